// The installable file system interface: what a file system driver exports
// and what the kernel host offers it.
//
// A driver is an ELF shared object (for example C:\TCPIP\BIN\KVDRV.IFS) that
// links libmeridol. The kernel host `meridold` loads it from an IFS= line of
// CONFIG.SYS, reads FS_NAME and FS_ATTRIBUTE, calls FS_INIT with the line's
// parameter string and then calls its entries by name. A missing entry
// answers ERROR_NOT_SUPPORTED (50) without reaching the driver.
//
// Every entry runs on a host thread that stands for the requesting process:
// fsh_caller_pid() names that process. Pointer arguments point into the
// host's own memory for this call only: the kernel's areas (instance data,
// per-file area, current-directory data, per-drive area, volume data and
// area, per-search area) and staging copies of the caller's buffers. A driver
// must probe a caller buffer (fsh_probe) before it reads or writes it; a
// probe accepts only a range inside a buffer of the current call that may be
// accessed that way.
//
// The areas are kept by the host between calls and handed back unchanged:
// what a driver stores in its own areas (the per-file, per-drive, volume and
// per-search areas) it finds there on the next call for the same object.
// Records travel as bytes: keep 32-bit handles in them, never Linux pointers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/errors.h"
#include "meridol/fsrecords.h"
#include "meridol/segment.h"
#include "meridol/sem.h"

#pragma pack(push, 1)

// The kernel's open-file instance data (37 bytes). The host fills it at open
// and keeps position and size in step with what the driver writes back.
struct FsFileInst {
  uint32_t open_mode;    // 0: access and sharing bits as the caller gave them
  uint32_t position;     // 4: current file position
  uint32_t size;         // 8: file size as last known
  uint16_t attribute;    // 12: file attributes
  uint16_t create_date;  // 14
  uint16_t create_time;  // 16
  uint16_t access_date;  // 18
  uint16_t access_time;  // 20
  uint16_t write_date;   // 22
  uint16_t write_time;   // 24
  uint16_t volume;       // 26: volume handle of the file's drive
  uint16_t pid;          // 28: low 16 bits of the opening process's id
  uint32_t file_id;      // 30: the host's id of this open file
  uint8_t flags;         // 34: FSFI_* bits
  uint8_t reserved[2];   // 35
};

enum : uint8_t {
  FSFI_DIRECT = 0x01,  // opened for direct access (open mode bit 15)
};

// The driver's per-file area (30 bytes), opaque to the host.
struct FsFileArea {
  uint8_t bytes[30];
};

// The kernel's current-directory data (265 bytes).
struct FsCurDir {
  uint16_t volume;   // 0: volume handle of the drive
  uint16_t flags;    // 2: FSCD_* bits
  uint8_t reserved;  // 4
  char dir[260];     // 5: the current directory "X:\DIR", NUL-terminated
};

enum : uint16_t {
  FSCD_VALID = 0x0001,  // dir holds the current directory
};

// The driver's per-drive area (8 bytes), opaque to the host.
struct FsDriveArea {
  uint8_t bytes[8];
};

// The kernel's part of the volume data (30 bytes).
struct FsVolData {
  uint32_t serial;      // 0: volume serial number
  uint16_t volume;      // 4: volume handle
  uint16_t flags;       // 6
  char label[12];       // 8: volume label, NUL-terminated
  uint8_t drive;        // 20: drive number, 0 = A
  uint8_t reserved[9];  // 21
};

// The driver's volume area (36 bytes), opaque to the host.
struct FsVolArea {
  uint8_t bytes[36];
};

// A search's instance part: the volume handle of its drive (one word).
struct FsSearchInst {
  uint16_t volume;
};

// The driver's per-search area (24 bytes), opaque to the host.
struct FsSearchArea {
  uint8_t bytes[24];
};

// A byte range of FS_FILELOCKS (8 bytes).
struct FsLockRange {
  uint32_t offset;
  uint32_t length;
};

#pragma pack(pop)

static_assert(sizeof(FsFileInst) == 37);
static_assert(offsetof(FsFileInst, position) == 4 && offsetof(FsFileInst, size) == 8);
static_assert(offsetof(FsFileInst, volume) == 26 && offsetof(FsFileInst, file_id) == 30);
static_assert(sizeof(FsFileArea) == 30);
static_assert(sizeof(FsCurDir) == 265 && offsetof(FsCurDir, dir) == 5);
static_assert(sizeof(FsDriveArea) == 8);
static_assert(sizeof(FsVolData) == 30 && offsetof(FsVolData, drive) == 20);
static_assert(sizeof(FsVolArea) == 36);
static_assert(sizeof(FsSearchInst) == 2);
static_assert(sizeof(FsSearchArea) == 24);
static_assert(sizeof(FsLockRange) == 8);

// The area sizes as numbers, for code that moves them as bytes.
enum : uint16_t {
  FS_FILEINST_SIZE = 37,
  FS_FILEAREA_SIZE = 30,
  FS_CURDIR_SIZE = 265,
  FS_DRIVEAREA_SIZE = 8,
  FS_VOLDATA_SIZE = 30,
  FS_VOLAREA_SIZE = 36,
  FS_SEARCHAREA_SIZE = 24,
};

// FS_ATTACH flags.
enum : uint16_t { FSA_ATTACH = 0, FSA_DETACH = 1, FSA_ATTACH_INFO = 2 };
// FS_FSCTL argument types: an open file, a path, or the file system's name.
enum : uint16_t { FSCTL_ARG_FILEHANDLE = 1, FSCTL_ARG_CURDIR = 2, FSCTL_ARG_NAME = 3 };
// FS_FSCTL functions for what no entry point says, which a driver may offer
// (the FUSE view asks them of the drive it shows). Their parm is a name of
// the drive, NUL, a text, NUL: a symbolic link's target, or the permission
// bits as octal digits.
enum : uint16_t { FSCTL_MAKE_SYMLINK = 0x9000, FSCTL_SET_MODE = 0x9001 };
// A search attribute of FS_FINDFIRST beside the file attributes: names that
// are not 8.3 are found too, in their own case.
enum : uint16_t { FS_FIND_LONG_NAMES = 0x40 };
// FS_CLOSE and FS_COMMIT types: one of several handles, the process's last
// handle, the system's last handle (the file is gone after it).
enum : uint16_t { FS_CL_ORDINARY = 0, FS_CL_FORPROC = 1, FS_CL_FORSYS = 2 };
// FS_CHDIR flags: change to a directory, check the current one, forget it.
enum : uint16_t { CD_EXPLICIT = 0, CD_VERIFY = 1, CD_FREE = 2 };
// Get/set flags of the information entries.
enum : uint16_t { FS_INFO_GET = 0, FS_INFO_SET = 1 };
// FS_CHGFILEPTR types.
enum : uint16_t { FS_SEEK_BEGIN = 0, FS_SEEK_CURRENT = 1, FS_SEEK_END = 2 };
// FS_ATTRIBUTE bits.
enum : uint32_t { FSA_REMOTE = 0x1, FSA_UNC = 0x2, FSA_LOCK = 0x4 };

// Argument data of FS_FSCTL: which members are set depends on the argument
// type (FILEHANDLE: file, file_area; CURDIR: cd, drive_area, name,
// cur_dir_end; NAME: none).
struct FsFsctlArg {
  FsFileInst* file;
  FsFileArea* file_area;
  FsCurDir* cd;
  FsDriveArea* drive_area;
  const char* name;
  uint16_t cur_dir_end;
};

// ---------------------------------------------------------------------------
// Entry points a driver exports (extern "C", looked up by name). Every entry
// returns the system's error number. "end" arguments give the offset in the
// name where the current directory ends (0xFFFF when the name does not start
// with it). The order of the arguments is the kernel's and never changes.
extern "C" {

extern const char FS_NAME[];         // the file system's name, e.g. "NFS"
extern const uint32_t FS_ATTRIBUTE;  // FSA_* bits

APIRET FS_INIT(const char* parms, uint32_t reserved1, uint32_t reserved2);
// Attach (parms: the caller's block, *parms_len bytes, readable), detach, or
// attachment query (parms: room for the answer, *parms_len its size in, the
// answer's length out; the host puts the type, device and driver name in
// front of it). The host keeps the drive only after an attach answered 0 and
// lets it go only after a detach answered 0.
APIRET FS_ATTACH(uint16_t flag, const char* dev, FsVolArea* vol_area, FsDriveArea* drive_area,
                 void* parms, uint16_t* parms_len);
APIRET FS_CHDIR(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* dir,
                uint16_t cur_dir_end);
APIRET FS_CHGFILEPTR(FsFileInst* file, FsFileArea* file_area, int32_t offset, uint16_t type,
                     uint16_t io_flag);
APIRET FS_CLOSE(uint16_t type, uint16_t io_flag, FsFileInst* file, FsFileArea* file_area);
APIRET FS_COMMIT(uint16_t type, uint16_t io_flag, FsFileInst* file, FsFileArea* file_area);
APIRET FS_COPY(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* src,
               uint16_t src_end, const char* dst, uint16_t dst_end, uint16_t name_type);
APIRET FS_DELETE(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end);
// The process pid has ended, however it ended.
APIRET FS_EXIT(uint32_t pid);
APIRET FS_FILEATTRIBUTE(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                        uint16_t cur_dir_end, uint16_t* attribute);
APIRET FS_FILEINFO(uint16_t flag, FsFileInst* file, FsFileArea* file_area, uint16_t level,
                   void* buf, uint16_t buf_len, uint16_t io_flag);
APIRET FS_FILEIO(FsFileInst* file, FsFileArea* file_area, void* cmd_list, uint16_t cmd_len,
                 uint16_t* error_offset, uint16_t io_flag);
APIRET FS_FINDCLOSE(FsSearchInst* search, FsSearchArea* search_area);
APIRET FS_FINDFIRST(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end,
                    uint16_t attribute, FsSearchInst* search, FsSearchArea* search_area, void* buf,
                    uint16_t buf_len, uint16_t* match, uint16_t level, uint16_t flags);
APIRET FS_FINDFROMNAME(FsSearchInst* search, FsSearchArea* search_area, void* buf, uint16_t buf_len,
                       uint16_t* match, uint16_t level, uint32_t position, const char* name,
                       uint16_t flags);
APIRET FS_FINDNEXT(FsSearchInst* search, FsSearchArea* search_area, void* buf, uint16_t buf_len,
                   uint16_t* match, uint16_t level, uint16_t flag);
APIRET FS_FINDNOTIFYCLOSE(uint16_t handle);
APIRET FS_FINDNOTIFYFIRST(FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                          uint16_t cur_dir_end, uint16_t attribute, uint16_t* handle, void* buf,
                          uint16_t buf_len, uint16_t* match, uint16_t level, uint32_t timeout);
APIRET FS_FINDNOTIFYNEXT(uint16_t handle, void* buf, uint16_t buf_len, uint16_t* match,
                         uint16_t level, uint32_t timeout);
APIRET FS_FLUSHBUF(uint16_t volume, uint16_t flag);
// *parm_len / *data_len: the lengths the caller sent in, the lengths of the
// answer out (no more than the buffer lengths; a longer one reaches the
// caller as ERROR_BUFFER_OVERFLOW with that length).
APIRET FS_FSCTL(FsFsctlArg* arg, uint16_t arg_type, uint16_t func, void* parm,
                uint16_t parm_buf_len, uint16_t* parm_len, void* data, uint16_t data_buf_len,
                uint16_t* data_len);
APIRET FS_FSINFO(uint16_t flag, uint16_t volume, void* buf, uint16_t buf_len, uint16_t level);
APIRET FS_IOCTL(FsFileInst* file, FsFileArea* file_area, uint16_t category, uint16_t func,
                void* parm, uint16_t parm_buf_len, uint16_t* parm_len, void* data,
                uint16_t data_buf_len, uint16_t* data_len);
APIRET FS_MKDIR(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end,
                void* ea_buf, uint16_t flags);
APIRET FS_MOUNT(uint16_t flag, FsVolData* vol_data, FsVolArea* vol_area, uint16_t volume,
                void* boot);
APIRET FS_MOVE(FsCurDir* cd, FsDriveArea* drive_area, const char* src, uint16_t src_end,
               const char* dst, uint16_t dst_end, uint16_t flags);
APIRET FS_NEWSIZE(FsFileInst* file, FsFileArea* file_area, uint32_t length, uint16_t io_flag);
APIRET FS_NMPIPE(FsFileInst* file, FsFileArea* file_area, uint16_t op, void* op_rec, void* data,
                 const char* name);
// open_mode is 32-bit: bit 15 asks for direct access; the driver keeps what
// it needs of it.
APIRET FS_OPENCREATE(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end,
                     FsFileInst* file, FsFileArea* file_area, uint32_t open_mode,
                     uint16_t open_flag, uint16_t* action, uint16_t attribute, void* ea_buf,
                     uint16_t* general_flags);
APIRET FS_PATHINFO(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                   uint16_t cur_dir_end, uint16_t level, void* buf, uint16_t buf_len);
APIRET FS_PROCESSNAME(char* name);
APIRET FS_READ(FsFileInst* file, FsFileArea* file_area, void* buf, uint16_t* len, uint16_t io_flag);
APIRET FS_RMDIR(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end);
APIRET FS_SETSWAP(FsFileInst* file, FsFileArea* file_area);
APIRET FS_SHUTDOWN(uint16_t type, uint32_t reserved);
APIRET FS_WRITE(FsFileInst* file, FsFileArea* file_area, const void* buf, uint16_t* len,
                uint16_t io_flag);
APIRET FS_FILELOCKS(FsFileInst* file, FsFileArea* file_area, const FsLockRange* unlock,
                    const FsLockRange* lock, uint32_t timeout, uint32_t flags);
APIRET FS_CANCELLOCKREQUEST(FsFileInst* file, FsFileArea* file_area, const FsLockRange* lock);

}  // extern "C"

// ---------------------------------------------------------------------------
// Helper services a driver calls.

// Segments with selectors that ring-3 programs of the root may map.
APIRET fsh_seg_alloc(uint32_t size, SEL* sel);
APIRET fsh_seg_free(SEL sel);

// RAM semaphores; time-outs in milliseconds, -1 waits for ever. A wait of a
// call whose caller has gone (or that is interrupted) returns ERROR_INTERRUPT.
APIRET fsh_sem_request(volatile RamSem* sem, int32_t timeout_ms);
APIRET fsh_sem_clear(volatile RamSem* sem);
APIRET fsh_sem_set(volatile RamSem* sem);
APIRET fsh_sem_wait(volatile RamSem* sem, int32_t timeout_ms);

// Checks that len bytes at p lie in a caller buffer of the current call that
// may be read (FSH_PROBE_READ) or written (FSH_PROBE_WRITE). A length of 0 is
// always fine. Failure: ERROR_PROTECTION_VIOLATION.
enum : uint16_t { FSH_PROBE_READ = 0, FSH_PROBE_WRITE = 1 };
APIRET fsh_probe(uint16_t op, const void* p, uint32_t len);

// The volume data and volume area of a volume handle; 15 for an unknown one.
APIRET fsh_volume_params(uint16_t volume, FsVolData** vol_data, FsVolArea** vol_area);

// The system's major version (20).
uint8_t fsh_major_version();

// The process the current call stands for (its Linux process id); 0 outside
// a call (FS_INIT).
uint32_t fsh_caller_pid();

// Writes a message on the host's handle 1 (standard output) or 2.
APIRET fsh_message(uint16_t handle, const char* text, uint32_t len);

// ---------------------------------------------------------------------------
// The kernel side of the helper services: used by the kernel host (and by
// tests that call a driver's entries directly).

constexpr uint8_t MERIDOL_MAJOR_VERSION = 20;

enum : uint16_t { FSH_BUF_READ = 1, FSH_BUF_WRITE = 2 };

struct FshBuffer {
  const void* ptr;
  uint32_t len;
  uint16_t access;  // FSH_BUF_* bits
};

// Sets the calling thread's current call (caller and buffers) for as long as
// the scope lives. Buffers are added one by one (at most 8 per call).
class FshCallScope {
 public:
  explicit FshCallScope(uint32_t pid);
  ~FshCallScope();
  FshCallScope(const FshCallScope&) = delete;
  FshCallScope& operator=(const FshCallScope&) = delete;
  void add_buffer(const void* p, uint32_t len, uint16_t access);
};

// The host's lookup of a volume handle, used by fsh_volume_params.
using FshVolumeLookup = APIRET (*)(uint16_t volume, FsVolData** vol_data, FsVolArea** vol_area);
void fsh_set_volume_lookup(FshVolumeLookup lookup);
