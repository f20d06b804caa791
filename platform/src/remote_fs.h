// The routing hook for drives that a file system driver serves (drives with
// no folder in the root). Every file, path and find call resolves its drive
// first; a drive with no folder goes to the installed RemoteFs. Without one,
// such a drive answers ERROR_INVALID_DRIVE (15).
//
// Paths reach the hook split and normalised (MeridolPath: drive, names with
// '.' and '..' gone); MeridolPath::text() gives the canonical "X:\A\B".
// Every call returns the system's error number.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "meridol/errors.h"
#include "meridol/handle.h"
#include "meridol/path.h"

class RemoteFs {
 public:
  virtual ~RemoteFs() = default;
  // True when drive d ('A'..'Z') is attached to a driver.
  virtual bool serves(char d) = 0;
  // Checks that p is a directory before it becomes the current directory.
  virtual APIRET change_dir(const MeridolPath& p) = 0;
};

// Installs the hook (null removes it); the hook must outlive its use.
void remote_fs_install(RemoteFs* fs);
// The installed hook, or null.
RemoteFs* remote_fs();
