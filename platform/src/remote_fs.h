// The routing hook for drives that a file system driver serves (drives with
// no folder in the root). Every file, path and find call resolves its drive
// first, in one place; a drive with no folder goes to the installed RemoteFs.
// Without one, such a drive answers ERROR_INVALID_DRIVE (15).
//
// Paths reach the hook split and normalised (MeridolPath: drive, names with
// '.' and '..' gone, checked for bad characters and length); text() gives the
// canonical "X:\A\B", dir_text() the same without "X:\". Every call returns
// the system's error number. A call is made only for a drive for which
// serves() answered true a moment before; the hook must still cope with a
// drive detached in between (answer 15).
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "meridol/errors.h"
#include "meridol/file.h"
#include "meridol/handle.h"
#include "meridol/path.h"

// An open file of any drive. The file calls that take a handle (size, info,
// commit) reach the object through these; a remote open file derives from it.
class FileObject : public HandleObject {
 public:
  virtual APIRET set_size(uint32_t size) = 0;
  virtual APIRET query_info(FileStatus* st) = 0;
  // Dates and times (a zero date and time leaves that pair) and, when
  // with_attr, the attribute word.
  virtual APIRET set_info(const FileStatus& st, bool with_attr) = 0;
  virtual APIRET commit() { return NO_ERROR; }
};

class RemoteFs {
 public:
  virtual ~RemoteFs() = default;
  // True when drive d ('A'..'Z') is attached to a driver.
  virtual bool serves(char d) = 0;
  // Every served drive at once, bit 0 = A (for the logical drive map).
  virtual uint32_t drive_map() {
    uint32_t map = 0;
    for (int i = 0; i < 26; ++i)
      if (serves(static_cast<char>('A' + i))) map |= 1u << i;
    return map;
  }

  // Open flags and mode as sys_open takes them (meridol/file.h), already
  // checked: access 0-2, sharing 0x10-0x40 (0 is turned into 0x10). On
  // success *file is the open file and *action the action taken.
  virtual APIRET open(const MeridolPath& p, uint32_t open_flags, uint32_t open_mode, uint32_t attr,
                      uint32_t size, uint32_t* action, std::unique_ptr<FileObject>* file) = 0;

  virtual APIRET delete_file(const MeridolPath& p) = 0;
  virtual APIRET make_dir(const MeridolPath& p) = 0;
  virtual APIRET remove_dir(const MeridolPath& p) = 0;
  // Both paths lie on the same drive.
  virtual APIRET move(const MeridolPath& from, const MeridolPath& to) = 0;

  // The level-1 record of a path (attr holds the attribute word).
  virtual APIRET query_path_info(const MeridolPath& p, FileStatus* st) = 0;
  // Dates and times (zero pairs unchanged) and, when with_attr, attributes.
  virtual APIRET set_path_info(const MeridolPath& p, const FileStatus& st, bool with_attr) = 0;
  virtual APIRET set_attr(const MeridolPath& p, uint16_t attr) = 0;

  // A search: the pattern's last name may hold wildcards. buf receives
  // level-1 records (FindEntry of meridol/find.h, packed back to back);
  // *count is the number wanted in and found out; 18 when nothing (more)
  // matches. *search is the hook's own id of the search, given back to
  // find_next and find_close. find_close is called for every search whose
  // find_first succeeded.
  virtual APIRET find_first(const MeridolPath& pattern, uint32_t attr, std::span<uint8_t> buf,
                            uint32_t* count, uint32_t* search) = 0;
  virtual APIRET find_next(uint32_t search, std::span<uint8_t> buf, uint32_t* count) = 0;
  virtual APIRET find_close(uint32_t search) = 0;

  virtual APIRET fs_alloc(char d, FsAllocate* out) = 0;
  // Checks that p is a directory before it becomes the current directory.
  virtual APIRET change_dir(const MeridolPath& p) = 0;
};

// Installs the hook (null removes it); the hook must outlive its use.
void remote_fs_install(RemoteFs* fs);
// The installed hook, or null.
RemoteFs* remote_fs();

// Where a path's drive lives: resolved once for every call.
enum class DriveKind { local, remote, invalid };
// Local when the drive has a folder in the root, remote when the hook
// serves it, else invalid (the call answers 15).
DriveKind drive_kind(char d);
