// File and directory calls on Meridol paths. Local drives are folders of the
// system root; drives that a file system driver serves go to the kernel host.
// Files opened here are handles of the process table (meridol/handle.h):
// sys_read, sys_write, sys_seek and sys_close work on them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/errors.h"
#include "meridol/fsrecords.h"
#include "meridol/handle.h"

// Open flags: what to do when the file exists (low nibble) and when it does
// not (high nibble). Neither bit of a nibble: fail with ERROR_OPEN_FAILED.
enum : uint32_t {
  OPENF_OPEN_EXISTING = 0x01,
  OPENF_REPLACE_EXISTING = 0x02,
  OPENF_CREATE_NEW = 0x10,
};

// Open mode: access (bits 0-2), sharing (bits 4-6) and flags.
enum : uint32_t {
  OMODE_READ = 0x00,
  OMODE_WRITE = 0x01,
  OMODE_READWRITE = 0x02,
  OMODE_ACCESS_MASK = 0x07,
  OMODE_DENY_ALL = 0x10,  // deny read and write
  OMODE_DENY_WRITE = 0x20,
  OMODE_DENY_READ = 0x30,
  OMODE_DENY_NONE = 0x40,
  OMODE_SHARE_MASK = 0x70,
  OMODE_NO_INHERIT = 0x80,
  OMODE_FAIL_ON_ERROR = 0x2000,
  OMODE_WRITE_THROUGH = 0x4000,
};

// Action taken by an open.
enum : uint32_t { ACTION_EXISTED = 1, ACTION_CREATED = 2, ACTION_REPLACED = 3 };

// File attribute bits.
enum : uint16_t {
  FATTR_NORMAL = 0x00,
  FATTR_READONLY = 0x01,
  FATTR_HIDDEN = 0x02,
  FATTR_SYSTEM = 0x04,
  FATTR_DIRECTORY = 0x10,
  FATTR_ARCHIVE = 0x20,
};

// Opens, creates or replaces path. size is the size of a created or replaced
// file; attr the attributes of a created one. Errors: 110 when the flags
// refuse (exists / missing), 32 when the sharing of another open forbids it,
// 5 for a directory or a write to a read-only file, 12 for a bad mode, 87 for
// bad flags, and the path errors of meridol/path.h. A name starting with
// \PIPE\ opens the client end of a named pipe; NUL and \DEV\NUL the null device.
APIRET sys_open(const char* path, HFILE* h, uint32_t* action, uint32_t size, uint32_t attr,
                uint32_t open_flags, uint32_t open_mode);
// Cuts or extends an open file (needs write access).
APIRET sys_set_file_size(HFILE h, uint32_t size);
// Writes buffered data of an open file to its drive.
APIRET sys_commit(HFILE h);

// Information of an open file or of a path, levels above. len is the room of
// buf; 122 (insufficient buffer) when it is short. Setting takes the dates
// and times (a zero date and time leaves that pair unchanged) and, when the
// record holds it, the attribute word.
APIRET sys_query_file_info(HFILE h, uint32_t level, void* buf, uint32_t len);
APIRET sys_set_file_info(HFILE h, uint32_t level, const void* buf, uint32_t len);
APIRET sys_query_path_info(const char* path, uint32_t level, void* buf, uint32_t len);
APIRET sys_set_path_info(const char* path, uint32_t level, const void* buf, uint32_t len);

// Attributes of a path. Read-only, hidden, system and archive can be set;
// the directory bit is the object's kind and cannot.
APIRET sys_query_file_attr(const char* path, uint16_t* attr);
APIRET sys_set_file_attr(const char* path, uint16_t attr);

// Deletes a file: 2 missing, 5 a directory or read-only, 32 open elsewhere.
APIRET sys_delete(const char* path);
// 5 when the name exists, 3 when its directory does not.
APIRET sys_make_dir(const char* path);
// 145 when not empty, 16 when it is a current directory of this process.
APIRET sys_remove_dir(const char* path);
// Renames or moves within a drive. Never replaces: 5 onto an existing name
// (other than the source itself in other letter case), 17 across drives,
// 32 when the file is open elsewhere.
APIRET sys_move(const char* from, const char* to);

enum : uint32_t { COPY_REPLACE = 0x01 };
// Copies one file with its dates and attributes. A target that is an
// existing directory receives the file under its own name. An existing
// target file is replaced only with COPY_REPLACE, else 5. On failure a
// target made by this call is removed again.
APIRET sys_copy(const char* from, const char* to, uint32_t flags);

// Allocation of drive_number (0 = current, 1 = A).
APIRET sys_query_fs_alloc(uint32_t drive_number, FsAllocate* out);

// Packs a Linux time as local date and time (dates before 1980 give 1980-01-01 00:00).
void pack_local_time(int64_t unix_seconds, uint16_t* date, uint16_t* time);
// The Linux time of a packed local date and time.
int64_t unpack_local_time(uint16_t date, uint16_t time);
