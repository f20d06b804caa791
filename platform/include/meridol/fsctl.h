// The calls a program makes on installable file systems: the file-system
// control call, attaching and detaching drives, and the attachment query.
// They travel to the kernel host of the program's root (MERIDOL_ROOT); with no
// host running they answer ERROR_NOT_SUPPORTED (the query of a local drive
// needs no host).
#pragma once
#include <cstdint>

#include "meridol/errors.h"
#include "meridol/handle.h"

// The file-system control call. arg_type says what routes it:
//   FSCTL_ARG_NAME (3): arg is the file system's name ("NFS");
//   FSCTL_ARG_CURDIR (2): arg is a path on a drive of that file system;
//   FSCTL_ARG_FILEHANDLE (1): arg points to an HFILE of a file on such a drive.
// parm/data: buffers of parm_buf_len/data_buf_len bytes; *parm_len/*data_len
// hold the lengths sent in and the lengths the driver answered out. An answer
// longer than its buffer gives ERROR_BUFFER_OVERFLOW (111) with the needed
// length and no more than the buffer filled.
APIRET sys_fsctl(const void* arg, uint16_t arg_type, uint16_t func, void* parm,
                 uint16_t parm_buf_len, uint16_t* parm_len, void* data, uint16_t data_buf_len,
                 uint16_t* data_len);

// Attaches (FS_ATTACH_DRIVE) or detaches (FS_DETACH_DRIVE) drive device
// ("X:") to or from the file system fs_name, handing the driver parms. A
// letter with a local folder cannot be attached (85); an unknown file system
// is 252; detaching a drive that is not attached is 15. A drive leaves the
// table only when the driver's detach answers 0.
enum : uint16_t { FS_ATTACH_DRIVE = 0, FS_DETACH_DRIVE = 1 };
APIRET sys_fs_attach(const char* device, const char* fs_name, const void* parms, uint16_t parms_len,
                     uint16_t flag);

// The attachment query of a drive by name ("X:") at level 1. The answer is
// an AttachQueryRecord: type (16), name length (16), name + NUL, driver name
// length (16), driver name + NUL, attach data length (16), attach data. The
// last two are the driver's answer as it gave it.
// *buf_len holds the room in and the length of the answer out; a short room
// gives ERROR_BUFFER_OVERFLOW with the needed length and nothing written past
// the buffer. When the driver fails the query, its error is returned and the
// answer still holds the type, the name and the driver name (attach data
// length 0). Local drives answer type 3 with the driver name
// LOCAL_FS_NAME; a letter that is neither is 15.
enum : uint16_t {
  FSAT_CHARDEV = 1,
  FSAT_PSEUDODEV = 2,
  FSAT_LOCALDRV = 3,
  FSAT_REMOTEDRV = 4,
};
constexpr const char* LOCAL_FS_NAME = "LOCAL";
APIRET sys_query_fs_attach(const char* device, uint16_t ordinal, uint16_t level, void* buf,
                           uint32_t* buf_len);

// Unlocks and locks byte ranges of an open file of a driver drive in one
// call (either range may be null); timeout in milliseconds. A range held by
// another open gives ERROR_LOCK_VIOLATION (33). Handles of local files
// answer ERROR_INVALID_HANDLE.
struct FsLockRange;
APIRET sys_file_locks(HFILE h, const FsLockRange* unlock, const FsLockRange* lock,
                      uint32_t timeout_ms, uint32_t flags);

// The map of drives the host serves through a driver (bit 0 = A); 0 when no
// host runs.
uint32_t host_drive_map();

// The attach parameter block an outside mount program hands a driver of a
// network file system (265 bytes).
#pragma pack(push, 1)
struct AttachParms {
  char host[128];  // 0: server host name, NUL-terminated
  char path[128];  // 128: remote path, NUL-terminated
  uint32_t uid;    // 256
  uint32_t gid;    // 260
  uint8_t flags;   // 264: ATTACH_* bits
};
#pragma pack(pop)
static_assert(sizeof(AttachParms) == 265);

enum : uint8_t {
  ATTACH_UNIX_TEXT = 0x01,   // text conversion on write
  ATTACH_BLANK_TEXT = 0x02,  // the second text conversion on write
  ATTACH_ARCHIVE = 0x04,     // archive attribute kept as group-execute
  ATTACH_LOCK = 0x08,        // file locking through the lock manager
};
