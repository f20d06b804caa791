// The argument slots of each request the NFS driver hands to the control
// daemon: slot k of the request area holds the offset of argument k in the
// argument data. The driver packs the arguments in this order, the daemon
// reads them by these names, and the driver's tests pin every table
// (count and empty slots). A slot the driver leaves empty (its contents
// travel in DataBuffer or AuxBuffer, or are not sent) reads offset 0.
#pragma once
#include <cstddef>

namespace slot {

// Every request on an open file but FS_CLOSE, FS_COMMIT and FS_FILEINFO
// starts with the file's instance data and per-file area.
namespace open_file {
enum : size_t { FILE_INST, FILE_AREA };
}

// FS_ATTACH. VOL_AREA is empty for a device; PARMS travel in DataBuffer.
namespace attach {
enum : size_t { FLAG, DEVICE, VOL_AREA, DRIVE_AREA, PARMS, PARMS_LEN, COUNT };
}
// FS_CHDIR. CURDIR is empty for CD_FREE, DIR unless CD_EXPLICIT.
namespace chdir {
enum : size_t { FLAG, CURDIR, DRIVE_AREA, DIR, CUR_DIR_END, COUNT };
}
// FS_CHGFILEPTR.
namespace chgfileptr {
enum : size_t { FILE_INST, FILE_AREA, OFFSET, TYPE, IO_FLAG, COUNT };
}
// FS_CLOSE and FS_COMMIT.
namespace close {
enum : size_t { TYPE, IO_FLAG, FILE_INST, FILE_AREA, COUNT };
}
// FS_COPY.
namespace copy {
enum : size_t {
  FLAG,
  CURDIR,
  DRIVE_AREA,
  SOURCE,
  SOURCE_END,
  TARGET,
  TARGET_END,
  NAME_TYPE,
  COUNT
};
}
// FS_DELETE and FS_RMDIR.
namespace name_call {
enum : size_t { CURDIR, DRIVE_AREA, NAME, CUR_DIR_END, COUNT };
}
// FS_FILEATTRIBUTE.
namespace fileattribute {
enum : size_t { FLAG, CURDIR, DRIVE_AREA, NAME, CUR_DIR_END, ATTRIBUTE, COUNT };
}
// FS_FILEINFO. BUFFER travels in DataBuffer.
namespace fileinfo {
enum : size_t { FLAG, FILE_INST, FILE_AREA, LEVEL, BUFFER, BUF_LEN, IO_FLAG, COUNT };
}
// FS_FILEIO. CMD_LIST travels in DataBuffer.
namespace fileio {
enum : size_t { FILE_INST, FILE_AREA, CMD_LIST, CMD_LEN, ERROR_OFFSET, IO_FLAG, COUNT };
}
// FS_FINDCLOSE.
namespace findclose {
enum : size_t { VOLUME, SEARCH_AREA, COUNT };
}
// FS_FINDFIRST. BUFFER travels in DataBuffer.
namespace findfirst {
enum : size_t {
  CURDIR,
  DRIVE_AREA,
  NAME,
  CUR_DIR_END,
  ATTRIBUTE,
  VOLUME,
  SEARCH_AREA,
  BUFFER,
  BUF_LEN,
  MATCH,
  LEVEL,
  FLAGS,
  COUNT
};
}
// FS_FINDNEXT: the search arguments of FS_FINDFIRST.
namespace findnext {
enum : size_t { VOLUME, SEARCH_AREA, BUFFER, BUF_LEN, MATCH, LEVEL, FLAG, COUNT };
}
// FS_FINDFROMNAME.
namespace findfromname {
enum : size_t { VOLUME, SEARCH_AREA, BUFFER, BUF_LEN, MATCH, LEVEL, POSITION, NAME, FLAGS, COUNT };
}
// FS_FLUSHBUF.
namespace flushbuf {
enum : size_t { VOLUME, FLAG, VOL_DATA, VOL_AREA, COUNT };
}
// FS_FSCTL. PARM and DATA travel in DataBuffer and AuxBuffer; the last
// slots name the file (FSCTL_ARG_FILEHANDLE) or the path (FSCTL_ARG_CURDIR).
namespace fsctl {
enum : size_t {
  ARG,
  ARG_TYPE,
  FUNC,
  PARM,
  PARM_ROOM,
  PARM_LEN,
  DATA,
  DATA_ROOM,
  DATA_LEN,
  FILE_INST = 9,
  FILE_AREA,
  HANDLE_COUNT,
  CURDIR = 9,
  DRIVE_AREA,
  NAME,
  CUR_DIR_END,
  PATH_COUNT
};
}
// FS_FSINFO. BUFFER travels in DataBuffer.
namespace fsinfo {
enum : size_t { FLAG, VOLUME, BUFFER, BUF_LEN, LEVEL, VOL_DATA, VOL_AREA, COUNT };
}
// FS_MKDIR. EA_BUFFER travels in DataBuffer.
namespace mkdir {
enum : size_t { CURDIR, DRIVE_AREA, NAME, CUR_DIR_END, EA_BUFFER, FLAGS, COUNT };
}
// FS_MOVE.
namespace move {
enum : size_t { CURDIR, DRIVE_AREA, SOURCE, SOURCE_END, TARGET, TARGET_END, FLAGS, COUNT };
}
// FS_NEWSIZE.
namespace newsize {
enum : size_t { FILE_INST, FILE_AREA, LENGTH, IO_FLAG, COUNT };
}
// FS_OPENCREATE. A direct open (mode bit 15) leaves CURDIR, DRIVE_AREA,
// CUR_DIR_END, OPEN_FLAG, ACTION and ATTRIBUTE empty; EA_BUFFER travels in
// DataBuffer.
namespace opencreate {
enum : size_t {
  CURDIR,
  DRIVE_AREA,
  NAME,
  CUR_DIR_END,
  FILE_INST,
  FILE_AREA,
  MODE,
  OPEN_FLAG,
  ACTION,
  ATTRIBUTE,
  EA_BUFFER,
  GENERAL_FLAGS,
  COUNT
};
}
// FS_PATHINFO. BUFFER travels in DataBuffer.
namespace pathinfo {
enum : size_t { FLAG, CURDIR, DRIVE_AREA, NAME, CUR_DIR_END, LEVEL, BUFFER, BUF_LEN, COUNT };
}
// FS_READ and FS_WRITE. BUFFER travels in DataBuffer.
namespace transfer {
enum : size_t { FILE_INST, FILE_AREA, BUFFER, LEN, IO_FLAG, COUNT };
}
// FS_FILELOCKS. UNLOCK or LOCK is empty when the caller gave none.
namespace filelocks {
enum : size_t { FILE_INST, FILE_AREA, UNLOCK, LOCK, TIMEOUT, FLAGS, COUNT };
}

constexpr bool starts_as_open_file(size_t inst, size_t area) {
  return inst == open_file::FILE_INST && area == open_file::FILE_AREA;
}
static_assert(starts_as_open_file(chgfileptr::FILE_INST, chgfileptr::FILE_AREA));
static_assert(starts_as_open_file(fileio::FILE_INST, fileio::FILE_AREA));
static_assert(starts_as_open_file(newsize::FILE_INST, newsize::FILE_AREA));
static_assert(starts_as_open_file(transfer::FILE_INST, transfer::FILE_AREA));
static_assert(starts_as_open_file(filelocks::FILE_INST, filelocks::FILE_AREA));

}  // namespace slot
