// The request area shared by the NFS driver (writer of requests) and the
// control daemon (writer of replies), the request codes, the control
// functions and the private return codes of registration. The driver and the
// daemon both include this header, so the two sides agree byte for byte.
//
// The area is one segment of FSCTRL_SIZE bytes, little-endian. The two RAM
// semaphores sit at offsets 0 and 4 (4-aligned, as the segment base is);
// every other field is read and written through the helpers below at its
// fixed offset, because several of them (the EA pointers at 0x32) are not
// naturally aligned.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/file.h"
#include "meridol/ifs.h"
#include "meridol/sem.h"
#include "meridol/segment.h"

// Offsets in bytes from the start of the area.
enum : uint16_t {
  FSC_REQUEST_SEM = 0x00,  // RAM semaphore: cleared by the driver to hand a request over
  FSC_REPLY_SEM = 0x04,    // RAM semaphore: cleared by the daemon when the reply is ready
  FSC_FLAGS = 0x08,
  FSC_REQUEST_CODE = 0x0A,
  FSC_STATUS = 0x0C,
  FSC_ARG_COUNT = 0x0E,
  FSC_ARG_SLOTS = 0x10,  // 15 words: offset of argument k's data in the argument data
  FSC_ARG_TOTAL = 0x2E,  // offset just past the last argument's data
  FSC_HASEAOP = 0x30,
  FSC_EA_NAMES = 0x32,   // far pointer to the EA name list
  FSC_EA_VALUES = 0x36,  // far pointer to the EA value list
  FSC_EA_ERROR = 0x3A,   // 32-bit EA error offset
  FSC_ARG_DATA = 0x3E,   // argument data, packed from offset 0
};

constexpr size_t FSC_SLOT_COUNT = 15;
constexpr size_t FSC_ARG_DATA_SIZE = 4000;
constexpr size_t FSCTRL_SIZE = 4062;
constexpr size_t TRANSFER_BUFFER_SIZE = 65536;  // DataBuffer and AuxBuffer

// A mirror of the layout, kept only so that the compiler checks the offsets
// against the widths; code never accesses the area through it.
struct __attribute__((packed)) FsCtrlLayout {
  uint32_t request_sem;
  uint32_t reply_sem;
  uint16_t flags;
  uint16_t request_code;
  uint16_t status;
  uint16_t arg_count;
  uint16_t arg_slots[FSC_SLOT_COUNT];
  uint16_t arg_total;
  uint16_t haseaop;
  uint32_t ea_names;
  uint32_t ea_values;
  uint32_t ea_error;
  uint8_t arg_data[FSC_ARG_DATA_SIZE];
};
static_assert(sizeof(FsCtrlLayout) == FSCTRL_SIZE);
static_assert(offsetof(FsCtrlLayout, request_sem) == FSC_REQUEST_SEM);
static_assert(offsetof(FsCtrlLayout, reply_sem) == FSC_REPLY_SEM);
static_assert(offsetof(FsCtrlLayout, flags) == FSC_FLAGS);
static_assert(offsetof(FsCtrlLayout, request_code) == FSC_REQUEST_CODE);
static_assert(offsetof(FsCtrlLayout, status) == FSC_STATUS);
static_assert(offsetof(FsCtrlLayout, arg_count) == FSC_ARG_COUNT);
static_assert(offsetof(FsCtrlLayout, arg_slots) == FSC_ARG_SLOTS);
static_assert(offsetof(FsCtrlLayout, arg_total) == FSC_ARG_TOTAL);
static_assert(offsetof(FsCtrlLayout, haseaop) == FSC_HASEAOP);
static_assert(offsetof(FsCtrlLayout, ea_names) == FSC_EA_NAMES);
static_assert(offsetof(FsCtrlLayout, ea_values) == FSC_EA_VALUES);
static_assert(offsetof(FsCtrlLayout, ea_error) == FSC_EA_ERROR);
static_assert(offsetof(FsCtrlLayout, arg_data) == FSC_ARG_DATA);
static_assert(FSC_ARG_DATA + FSC_ARG_DATA_SIZE == FSCTRL_SIZE);

// Bits of the flags word.
enum : uint16_t {
  FSC_FLAG_INTERRUPTED = 0x0001,  // the requester's wait was interrupted
  FSC_FLAG_BIT1 = 0x0002,         // cleared by the driver at every request start
  FSC_FLAG_DAEMON_GONE = 0x8000,  // the daemon's exit routine ran: send nothing more
};

// The driver's entry points in their fixed order; the daemon's dispatch
// table is indexed by the same numbers.
enum RequestCode : uint16_t {
  RQ_ATTACH = 0,
  RQ_CHDIR = 1,
  RQ_CHGFILEPTR = 2,
  RQ_CLOSE = 3,
  RQ_COMMIT = 4,
  RQ_COPY = 5,
  RQ_DELETE = 6,
  RQ_EXIT = 7,
  RQ_FILEATTRIBUTE = 8,
  RQ_FILEINFO = 9,
  RQ_FILEIO = 10,
  RQ_FINDCLOSE = 11,
  RQ_FINDFIRST = 12,
  RQ_FINDFROMNAME = 13,
  RQ_FINDNEXT = 14,
  RQ_FINDNOTIFYCLOSE = 15,
  RQ_FINDNOTIFYFIRST = 16,
  RQ_FINDNOTIFYNEXT = 17,
  RQ_FLUSHBUF = 18,
  RQ_FSCTL = 19,
  RQ_FSINFO = 20,
  RQ_INIT = 21,
  RQ_IOCTL = 22,
  RQ_MKDIR = 23,
  RQ_MOVE = 24,
  RQ_MOUNT = 25,
  RQ_NEWSIZE = 26,
  RQ_NMPIPE = 27,
  RQ_OPENCREATE = 28,
  RQ_PATHINFO = 29,
  RQ_PROCESSNAME = 30,
  RQ_READ = 31,
  RQ_RMDIR = 32,
  RQ_SETSWAP = 33,
  RQ_SHUTDOWN = 34,
  RQ_WRITE = 35,
  RQ_FILELOCKS = 36,
  RQ_CANCELLOCKREQUEST = 37,
};
constexpr size_t REQUEST_CODE_COUNT = 38;

// The entry-point name of each request code ("FS_ATTACH" ...).
inline constexpr std::array<const char*, REQUEST_CODE_COUNT> REQUEST_NAMES = {
    "FS_ATTACH",
    "FS_CHDIR",
    "FS_CHGFILEPTR",
    "FS_CLOSE",
    "FS_COMMIT",
    "FS_COPY",
    "FS_DELETE",
    "FS_EXIT",
    "FS_FILEATTRIBUTE",
    "FS_FILEINFO",
    "FS_FILEIO",
    "FS_FINDCLOSE",
    "FS_FINDFIRST",
    "FS_FINDFROMNAME",
    "FS_FINDNEXT",
    "FS_FINDNOTIFYCLOSE",
    "FS_FINDNOTIFYFIRST",
    "FS_FINDNOTIFYNEXT",
    "FS_FLUSHBUF",
    "FS_FSCTL",
    "FS_FSINFO",
    "FS_INIT",
    "FS_IOCTL",
    "FS_MKDIR",
    "FS_MOVE",
    "FS_MOUNT",
    "FS_NEWSIZE",
    "FS_NMPIPE",
    "FS_OPENCREATE",
    "FS_PATHINFO",
    "FS_PROCESSNAME",
    "FS_READ",
    "FS_RMDIR",
    "FS_SETSWAP",
    "FS_SHUTDOWN",
    "FS_WRITE",
    "FS_FILELOCKS",
    "FS_CANCELLOCKREQUEST",
};

// File-system control functions routed to the file system "NFS".
enum : uint16_t {
  FSCTL_EA_LIMITS = 0x0002,
  FSCTL_NFS_REGISTER = 0x8000,
  FSCTL_NFS_UNREGISTER = 0x8001,
  FSCTL_NFS_SYMLINK = FSCTL_MAKE_SYMLINK,  // travels to the daemon as request 19
  FSCTL_NFS_SETMODE = FSCTL_SET_MODE,      // travels to the daemon as request 19
};

// Search attributes of FS_FINDFIRST as the driver passes them on.
enum : uint16_t {
  SATTR_DIRECTORY = FATTR_DIRECTORY,      // directories are listed
  SATTR_LONG_NAMES = FS_FIND_LONG_NAMES,  // names that are not 8.3 too, in their own case
  SATTR_MUST_READONLY = 0x100,
  SATTR_MUST_DIRECTORY = 0x1000,
  SATTR_MUST_ARCHIVE = 0x2000,
};

// Private return codes of registration and detach.
enum : APIRET {
  ERROR_NFS_ALREADY_REGISTERED = 0xEF00,
  ERROR_NFS_NOT_REGISTERED = 0xEF01,
  ERROR_NFS_NOT_OWNER = 0xEF02,
};

// The registration data area: in, word 0 = the daemon's process id; out, the
// selectors of the three areas (or, refused with 0xEF00, the registered
// daemon's id in word 0). Word 3 is not used.
constexpr size_t REGISTER_DATA_SIZE = 8;
enum : size_t { REG_PID = 0, REG_FSCTRL_SEL = 0, REG_DATA_SEL = 2, REG_AUX_SEL = 4 };

// Little-endian fields at fixed offsets of any byte record.
inline uint16_t get_le16(std::span<const uint8_t> b, size_t off) {
  if (off + 2 > b.size()) return 0;
  return uint16_t(b[off] | (b[off + 1] << 8));
}
inline uint32_t get_le32(std::span<const uint8_t> b, size_t off) {
  if (off + 4 > b.size()) return 0;
  return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) |
         (uint32_t(b[off + 3]) << 24);
}
inline void put_le16(std::span<uint8_t> b, size_t off, uint16_t v) {
  if (off + 2 > b.size()) return;
  b[off] = uint8_t(v);
  b[off + 1] = uint8_t(v >> 8);
}
inline void put_le32(std::span<uint8_t> b, size_t off, uint32_t v) {
  if (off + 4 > b.size()) return;
  for (size_t i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// A view of one mapped request area.
class FsCtrl {
 public:
  explicit FsCtrl(uint8_t* base) : base_(base) {}
  bool valid() const { return base_ != nullptr; }
  std::span<uint8_t> bytes() const { return {base_, FSCTRL_SIZE}; }

  volatile RamSem* request_sem() const { return sem_at(FSC_REQUEST_SEM); }
  volatile RamSem* reply_sem() const { return sem_at(FSC_REPLY_SEM); }

  uint16_t flags() const { return get_le16(bytes(), FSC_FLAGS); }
  void set_flags(uint16_t v) const { put_le16(bytes(), FSC_FLAGS, v); }
  uint16_t request_code() const { return get_le16(bytes(), FSC_REQUEST_CODE); }
  void set_request_code(uint16_t v) const { put_le16(bytes(), FSC_REQUEST_CODE, v); }
  uint16_t status() const { return get_le16(bytes(), FSC_STATUS); }
  void set_status(uint16_t v) const { put_le16(bytes(), FSC_STATUS, v); }
  uint16_t arg_count() const { return get_le16(bytes(), FSC_ARG_COUNT); }
  void set_arg_count(uint16_t v) const { put_le16(bytes(), FSC_ARG_COUNT, v); }
  // Slot k of 0..14; a slot past the end reads 0 and ignores writes.
  uint16_t slot(size_t k) const {
    return k < FSC_SLOT_COUNT ? get_le16(bytes(), FSC_ARG_SLOTS + 2 * k) : 0;
  }
  void set_slot(size_t k, uint16_t v) const {
    if (k < FSC_SLOT_COUNT) put_le16(bytes(), FSC_ARG_SLOTS + 2 * k, v);
  }
  uint16_t arg_total() const { return get_le16(bytes(), FSC_ARG_TOTAL); }
  void set_arg_total(uint16_t v) const { put_le16(bytes(), FSC_ARG_TOTAL, v); }
  uint16_t haseaop() const { return get_le16(bytes(), FSC_HASEAOP); }
  void set_haseaop(uint16_t v) const { put_le16(bytes(), FSC_HASEAOP, v); }
  FarPtr ea_names() const { return get_le32(bytes(), FSC_EA_NAMES); }
  void set_ea_names(FarPtr v) const { put_le32(bytes(), FSC_EA_NAMES, v); }
  FarPtr ea_values() const { return get_le32(bytes(), FSC_EA_VALUES); }
  void set_ea_values(FarPtr v) const { put_le32(bytes(), FSC_EA_VALUES, v); }
  uint32_t ea_error() const { return get_le32(bytes(), FSC_EA_ERROR); }
  void set_ea_error(uint32_t v) const { put_le32(bytes(), FSC_EA_ERROR, v); }

  std::span<uint8_t> arg_data() const { return {base_ + FSC_ARG_DATA, FSC_ARG_DATA_SIZE}; }
  // The argument data from slot k's offset to the end of the argument data
  // (empty when the offset lies past it), so a reader can never run off the
  // area whatever the slot holds.
  std::span<uint8_t> arg(size_t k) const {
    size_t off = slot(k);
    if (off >= FSC_ARG_DATA_SIZE) return {};
    return arg_data().subspan(off);
  }

 private:
  volatile RamSem* sem_at(size_t off) const {
    return reinterpret_cast<volatile RamSem*>(base_ + off);
  }
  uint8_t* base_;
};
