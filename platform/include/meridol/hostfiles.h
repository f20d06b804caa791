// The file client of the host conversation: every file, path, search,
// volume, lock and control call on a drive that a driver serves, as its
// request to the host. libmeridol carries the requests on its process's
// connection; the host's FUSE view hands them to its own routing.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "meridol/fsrecords.h"
#include "meridol/hostcall.h"

struct FsLockRange;

// An answer record (an information call's, a volume's): the reply and the
// record's bytes in it, empty when the call failed.
struct HostRecord {
  HostReply reply;
  std::span<const uint8_t> bytes;
  // Copies the record into *out; false when it is shorter than T.
  template <typename T>
  bool as(T* out) const {
    if (bytes.size() < sizeof *out) return false;
    std::memcpy(out, bytes.data(), sizeof *out);
    return true;
  }
};

// A search's answer: its id (the first call's), the records found and their
// count.
struct HostFound {
  HostReply reply;
  uint32_t search = 0;
  uint16_t count = 0;
  std::span<const uint8_t> records;
};

// A control call's answer: what the driver gave back in the parameter and
// data areas (no more than their room) and the lengths it answered, when the
// reply carries them.
struct HostControlled {
  HostReply reply;
  bool answered = false;
  std::span<const uint8_t> parm, data;
  uint16_t parm_len = 0, data_len = 0;
};

class HostFileClient {
 public:
  virtual ~HostFileClient() = default;
  // Carries req to the host and its reply back: the reply's error number.
  virtual APIRET carry(HostMsg& req, HostReply* reply) = 0;
  // The same for a read whose data may land in into (*landed its length,
  // see host_call_into); by default it comes as the reply's field.
  virtual APIRET carry_into(HostMsg& req, std::span<uint8_t>, size_t* landed, HostReply* reply) {
    *landed = 0;
    return carry(req, reply);
  }

  struct Opened {
    uint32_t id = 0;
    uint16_t action = 0;
    uint32_t size = 0;
    uint16_t attribute = 0;
  };
  APIRET open(std::string_view path, uint32_t open_mode, uint16_t open_flag, uint16_t attribute,
              Opened* out);
  // One request each: at most HOST_MAX_TRANSFER bytes; *got what came or
  // went (host_pieces cuts larger transfers).
  APIRET read(uint32_t id, std::span<uint8_t> into, uint32_t* got);
  APIRET write(uint32_t id, std::span<const uint8_t> data, uint32_t* got);
  APIRET seek(uint32_t id, int32_t distance, uint16_t method, uint32_t* position);
  APIRET close(uint32_t id);
  APIRET commit(uint32_t id);
  APIRET newsize(uint32_t id, uint32_t size);
  // The status record (FileStatus) of an open file or a path, and setting it.
  APIRET file_status(uint32_t id, HostRecord* out);
  APIRET set_file_status(uint32_t id, const FileStatus& st);
  APIRET path_status(std::string_view path, HostRecord* out);
  APIRET set_path_status(std::string_view path, const FileStatus& st);
  APIRET set_attribute(std::string_view path, uint16_t attribute);
  // HOP_MKDIR, HOP_RMDIR, HOP_DELETE or HOP_CHDIR on one name.
  APIRET name_call(HostOp op, std::string_view path);
  APIRET move(std::string_view from, std::string_view to);
  // Level-1 records (FindEntry) of at most room bytes, count wanted.
  APIRET find_first(std::string_view pattern, uint16_t attribute, uint16_t room, uint16_t count,
                    HostFound* out);
  APIRET find_next(uint32_t search, uint16_t room, uint16_t count, HostFound* out);
  APIRET find_close(uint32_t search);
  // The allocation record (FsAllocate) of drive (0 = A).
  APIRET allocation(uint16_t drive, HostRecord* out);
  // Unlocks and locks ranges of an open file (either may be null).
  APIRET locks(uint32_t id, const FsLockRange* unlock, const FsLockRange* lock, uint32_t timeout_ms,
               uint32_t flags);
  // The file-system control call: arg_text names the file system or the
  // path, file_id the file (FSCTL_ARG_FILEHANDLE); parm and data are sent
  // with the room the driver may answer into.
  APIRET control(uint16_t arg_type, std::string_view arg_text, uint32_t file_id, uint16_t func,
                 std::span<const uint8_t> parm, uint16_t parm_room, std::span<const uint8_t> data,
                 uint16_t data_room, HostControlled* out);

 private:
  APIRET info_call(HostMsg& req, HostRecord* out);
};

// The file client on this process's own connection to its root's host.
HostFileClient& host_files();
