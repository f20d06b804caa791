// Helpers of the local drives shared by the file, find and stream calls:
// descriptor ownership, attributes kept beside the file, status records and
// the sharing locks between opens.
#pragma once
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "meridol/file.h"
#include "meridol/path.h"

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The system error number for a Linux errno of a file call.
APIRET errno_to_error(int err);
// 0 for a Linux call that returned 0, else errno as the system's error.
inline APIRET result_of(int rc) { return rc == 0 ? APIRET{NO_ERROR} : errno_to_error(errno); }

// The attribute word of a local object: read-only from the owner's write
// bit, directory from its kind, hidden/system/archive from the extended
// attribute "user.meridol.attr" (a file without one reads as archive).
// fd may be -1 (then the path is used).
uint16_t local_attr(const std::string& host, int fd, const struct stat& st);
// Keeps hidden/system/archive in the extended attribute (where the file
// system allows it) and read-only in the write bits.
APIRET local_set_attr(const std::string& host, int fd, uint16_t attr);
// Adds archive after a change of the file's data.
void local_mark_archive(const std::string& host, int fd);
// The level-1 record of a local object.
void local_status(const std::string& host, int fd, const struct stat& st, FileStatus* out);
// Applies the dates and times of st (zero pairs left) and, when with_attr,
// its attribute word.
APIRET local_set_status(const std::string& host, int fd, const FileStatus& st, bool with_attr);

// Sharing between opens of the system: each open holds shared OFD locks on
// reserved bytes of the file (one per access it has and per sharing it
// denies), so opens in any process and in one process see each other, and a
// process that dies drops its locks with its descriptors. Checks and takes
// happen under a short lock of the run folder, so two opens never both pass.
class ShareGuard {
 public:
  // Takes the run-folder lock (released at destruction).
  ShareGuard();
  ~ShareGuard();
  ShareGuard(const ShareGuard&) = delete;
  ShareGuard& operator=(const ShareGuard&) = delete;
  // 32 when an open elsewhere forbids access/sharing (open_mode bits), else
  // takes the locks on lock_fd (a descriptor open for reading). write_too
  // counts as write access for the check (replacing a file).
  APIRET acquire(int lock_fd, uint32_t open_mode, bool write_too);
  // True when any open of the system holds the file of host path.
  bool in_use(const std::string& host);

 private:
  int fd_ = -1;
};
