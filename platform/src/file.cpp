// Opening files: local drives (with sharing between opens), drives a driver
// serves (through the routing hook), the null device and named pipes; and
// the calls that work on an open file's handle.
#include "meridol/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "file_local.h"
#include "meridol/path.h"
#include "meridol/pipe.h"
#include "remote_fs.h"

namespace {

// Opens files by name and carries out the calls on their handles. sys_open checks the flags, then
// tries the null device, then pipes, and last splits the path and lets the drive's kind choose
// between open_local and the remote file system. Either of these yields a FileObject, which
// handle_install puts behind a handle. The later calls come back through with_file, which looks up
// the object and hands it to a small function. LocalFile keeps the access mode it was opened with
// and checks it itself, because its descriptor may allow more than the caller asked for.
class LocalFile final : public FileObject {
 public:
  LocalFile(UniqueFd fd, UniqueFd lock_fd, std::string host, uint32_t mode)
      : fd_(std::move(fd)), lock_fd_(std::move(lock_fd)), host_(std::move(host)), mode_(mode) {}

  // One successful system read is enough, so fewer bytes than len can come back. Zero bytes with
  // NO_ERROR is the end of the file.
  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    *actual = 0;
    if (!can_read()) return ERROR_ACCESS_DENIED;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buf, len);
      if (n >= 0) {
        *actual = static_cast<uint32_t>(n);
        return NO_ERROR;
      }
      // A signal that breaks in before any byte was read only restarts the call.
      if (errno != EINTR) return errno_to_error(errno);
    }
  }

  APIRET write(const void* buf, uint32_t len, uint32_t* actual) override {
    *actual = 0;
    if (!can_write()) return ERROR_ACCESS_DENIED;
    const char* p = static_cast<const char*>(buf);
    // Linux may take only part of the data, so the rest is offered again. If a later round fails,
    // *actual still tells how many bytes went out.
    while (*actual < len) {
      const ssize_t n = ::write(fd_.get(), p + *actual, len - *actual);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_to_error(errno);
      }
      *actual += static_cast<uint32_t>(n);
    }
    // One mark per open is enough, and a write of zero bytes does not count as a change.
    if (len && !archived_) {
      local_mark_archive(host_, fd_.get());
      archived_ = true;
    }
    return NO_ERROR;
  }

  // Method 0 counts from the start, 1 from the current position and 2 from the end. The target is
  // worked out first and set with SEEK_SET, so a refused seek leaves the position where it was.
  APIRET seek(int64_t distance, int method, int64_t* new_pos) override {
    int64_t base = 0;
    if (method == 1) {
      base = lseek(fd_.get(), 0, SEEK_CUR);
    } else if (method == 2) {
      struct stat st {};
      if (fstat(fd_.get(), &st) != 0) return errno_to_error(errno);
      base = st.st_size;
    } else if (method != 0) {
      return ERROR_INVALID_FUNCTION;
    }
    if (base < 0) return errno_to_error(errno);
    // With base 10, a distance of -10 reaches 0 and is allowed, while -11 is refused.
    if (distance < 0 && base < -distance) return ERROR_NEGATIVE_SEEK;
    const off_t pos = lseek(fd_.get(), base + distance, SEEK_SET);
    if (pos < 0) return errno_to_error(errno);
    if (new_pos) *new_pos = pos;
    return NO_ERROR;
  }

  int native_fd() const override { return fd_.get(); }

  // A larger size fills the new part with zeros. The file position does not move, even when it
  // then lies past the end.
  APIRET set_size(uint32_t size) override {
    if (!can_write()) return ERROR_ACCESS_DENIED;
    if (ftruncate(fd_.get(), size) != 0) return errno_to_error(errno);
    local_mark_archive(host_, fd_.get());
    return NO_ERROR;
  }

  APIRET query_info(FileStatus* st) override {
    struct stat s {};
    if (fstat(fd_.get(), &s) != 0) return errno_to_error(errno);
    local_status(host_, fd_.get(), s, st);
    return NO_ERROR;
  }

  APIRET set_info(const FileStatus& st, bool with_attr) override {
    return local_set_status(host_, fd_.get(), st, with_attr);
  }

  APIRET commit() override {
    // EINVAL means that the file system has no sync for this file, which counts as done.
    if (fsync(fd_.get()) != 0 && errno != EINVAL) return errno_to_error(errno);
    return NO_ERROR;
  }

 private:
  bool can_read() const {
    // The access bits form one number, so they are compared whole and not tested bit by bit.
    const uint32_t a = mode_ & OMODE_ACCESS_MASK;
    return a == OMODE_READ || a == OMODE_READWRITE;
  }
  bool can_write() const {
    const uint32_t a = mode_ & OMODE_ACCESS_MASK;
    return a == OMODE_WRITE || a == OMODE_READWRITE;
  }

  UniqueFd fd_;
  UniqueFd lock_fd_;  // holds the sharing locks when fd_ cannot
  std::string host_;
  uint32_t mode_;
  bool archived_ = false;
};

// NUL: reads give end of file, writes vanish.
class NullDevice final : public HandleObject {
 public:
  APIRET read(void*, uint32_t, uint32_t* actual) override {
    *actual = 0;
    return NO_ERROR;
  }
  APIRET write(const void*, uint32_t len, uint32_t* actual) override {
    *actual = len;
    return NO_ERROR;
  }
  // The position is 0 whatever distance or method is given.
  APIRET seek(int64_t, int, int64_t* new_pos) override {
    if (new_pos) *new_pos = 0;
    return NO_ERROR;
  }
};

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_null_device(std::string_view p) {
  if (name_equal(p, "NUL")) return true;
  // The longer form is a separator, DEV, a separator and NUL, 1 + 3 + 1 + 3 = 8 characters, with
  // either slash.
  return p.size() == 8 && is_sep(p[0]) && name_starts(p.substr(1), "DEV") && is_sep(p[4]) &&
         name_equal(p.substr(5), "NUL");
}

// Refuses flags and modes that have no meaning, and writes the mode back only when all checks have
// passed.
APIRET check_mode(uint32_t open_flags, uint32_t* open_mode) {
  if (open_flags & ~static_cast<uint32_t>(0xFF)) return ERROR_INVALID_PARAMETER;
  // The low four bits say what to do with a file that exists, the next four what to do when there
  // is none.
  const uint32_t if_exists = open_flags & 0x0F;
  const uint32_t if_new = open_flags & 0xF0;
  if (if_exists > OPENF_REPLACE_EXISTING || (if_new != 0 && if_new != OPENF_CREATE_NEW))
    return ERROR_INVALID_PARAMETER;
  uint32_t mode = *open_mode;
  if ((mode & OMODE_ACCESS_MASK) > OMODE_READWRITE) return ERROR_INVALID_ACCESS;
  const uint32_t share = mode & OMODE_SHARE_MASK;
  // A mode without a sharing choice is taken as deny all.
  if (share == 0) mode |= OMODE_DENY_ALL;
  else if (share > OMODE_DENY_NONE) return ERROR_INVALID_ACCESS;
  *open_mode = mode;
  return NO_ERROR;
}

// Each round resolves the name afresh, opens or creates the file, checks sharing and only then
// changes size or attributes. The outputs are set on success alone.
APIRET open_local(const MeridolPath& mp, uint32_t open_flags, uint32_t mode, uint32_t attr,
                  uint32_t size, uint32_t* action, std::unique_ptr<FileObject>* out) {
  if (mp.parts.empty()) return ERROR_ACCESS_DENIED;  // the root is a directory
  const uint32_t access = mode & OMODE_ACCESS_MASK;
  // O_NONBLOCK keeps the open from hanging if, say, a FIFO has taken the name since the stat. It
  // is cleared once the file is open.
  const int flags = (access == OMODE_READ    ? O_RDONLY
                     : access == OMODE_WRITE ? O_WRONLY
                                             : O_RDWR) |
                    O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A name can vanish or appear between the look and the open; a few rounds
  // settle it.
  for (int round = 0; round < 8; ++round) {
    HostPath hp;
    if (APIRET rc = path_resolve_local(mp, &hp)) return rc;
    UniqueFd fd;
    bool created = false;
    if (hp.exists) {
      struct stat st {};
      if (stat(hp.host.c_str(), &st) != 0) continue;
      if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
      if (!(open_flags & (OPENF_OPEN_EXISTING | OPENF_REPLACE_EXISTING))) return ERROR_OPEN_FAILED;
      const bool replace = open_flags & OPENF_REPLACE_EXISTING;
      // A read-only file may be opened for reading, but not replaced, even when the caller asks
      // for read access only.
      if ((access != OMODE_READ || replace) && (local_attr(hp.host, -1, st) & FATTR_READONLY))
        return ERROR_ACCESS_DENIED;
      // Replacing needs a descriptor that may cut the file.
      const int oflags = replace && access == OMODE_READ ? (flags & ~O_ACCMODE) | O_RDWR : flags;
      fd.reset(::open(hp.host.c_str(), oflags));
      if (!fd) {
        if (errno == ENOENT) continue;
        return errno_to_error(errno);
      }
    } else {
      if (!(open_flags & OPENF_CREATE_NEW)) return ERROR_OPEN_FAILED;
      // O_EXCL makes sure that this call made the file: if another process was first, EEXIST leads
      // to a new round that treats it as existing. The descriptor is O_RDWR whatever the mode, as
      // setting the size needs write access.
      fd.reset(::open(hp.host.c_str(), (flags & ~O_ACCMODE) | O_RDWR | O_CREAT | O_EXCL, 0666));
      if (!fd) {
        if (errno == EEXIST) continue;
        return errno_to_error(errno);
      }
      created = true;
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    UniqueFd lock_fd;
    int lock_on = fd.get();
    // The locks go on a descriptor that can read, so a write-only one gets a companion. A file
    // created here is O_RDWR and needs none.
    if ((fcntl(fd.get(), F_GETFL) & O_ACCMODE) == O_WRONLY) {
      lock_fd.reset(::open(hp.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      lock_on = lock_fd.get();
    }
    // A file created just now was not replaced, even if the flags would allow that.
    const bool replace = !created && (open_flags & OPENF_REPLACE_EXISTING);
    {
      ShareGuard guard;
      struct stat st {};
      // With no links left, the descriptor holds a file that no name leads to, so the name is
      // looked up again.
      if (fstat(fd.get(), &st) != 0 || st.st_nlink == 0) continue;  // removed meanwhile
      if (lock_on >= 0) {
        if (APIRET rc = guard.acquire(lock_on, mode, replace)) {
          // A failed open must not leave behind the empty file it made.
          if (created) unlink(hp.host.c_str());
          return rc;
        }
      }
    }
    if (created || replace) {
      // The size is set only after the sharing check, so a refused open leaves an existing file's
      // contents alone. With size 100 a new file starts as 100 zero bytes; a file that is merely
      // opened keeps its own size.
      if (ftruncate(fd.get(), size) != 0) {
        const APIRET rc = errno_to_error(errno);
        if (created) unlink(hp.host.c_str());
        return rc;
      }
    }
    if (created) {
      // Only the read-only, hidden and system bits are taken from the caller. A file created
      // read-only can still be written through this open, since the descriptor exists already.
      local_set_attr(hp.host, fd.get(),
                     static_cast<uint16_t>((attr & (FATTR_READONLY | FATTR_HIDDEN | FATTR_SYSTEM)) |
                                           FATTR_ARCHIVE));
    } else if (replace) {
      local_mark_archive(hp.host, fd.get());
    }
    *action = created ? ACTION_CREATED : replace ? ACTION_REPLACED : ACTION_EXISTED;
    *out = std::make_unique<LocalFile>(std::move(fd), std::move(lock_fd), hp.host, mode);
    return NO_ERROR;
  }
  // Eight rounds in a row met a name that kept changing, which is reported as a file in use.
  return ERROR_SHARING_VIOLATION;
}

template <class T>
APIRET with_file(HFILE h, T&& fn) {
  auto obj = handle_get(h);
  if (!obj) return ERROR_INVALID_HANDLE;
  auto* file = dynamic_cast<FileObject*>(obj.get());
  // The handle is valid but its object is no file: NullDevice, for one, is a plain HandleObject
  // and ends here.
  if (!file) return ERROR_INVALID_FUNCTION;
  return fn(*file);
}

}  // namespace

APIRET sys_open(const char* path, HFILE* h, uint32_t* action, uint32_t size, uint32_t attr,
                uint32_t open_flags, uint32_t open_mode) {
  if (!path || !h) return ERROR_INVALID_PARAMETER;
  *h = HFILE_NONE;
  uint32_t ignored = 0;
  if (!action) action = &ignored;
  *action = 0;
  if (APIRET rc = check_mode(open_flags, &open_mode)) return rc;
  const std::string_view p = path;
  // Device and pipe names are tested before path_split, so they are never looked up on a drive.
  // The flags were checked above, so bad ones fail for these names too.
  if (is_null_device(p)) {
    *action = ACTION_EXISTED;
    return handle_install(std::make_unique<NullDevice>(), h);
  }
  if (is_pipe_name(p)) {
    const APIRET rc = pipe_open_client(path, h);
    if (rc == NO_ERROR) *action = ACTION_EXISTED;
    return rc;
  }
  MeridolPath mp;
  if (APIRET rc = path_split(p, 0, &mp)) return rc;
  std::unique_ptr<FileObject> file;
  // This stays the answer for an invalid drive, whose case sets nothing.
  APIRET rc = ERROR_INVALID_DRIVE;
  switch (drive_kind(mp.drive)) {
    case DriveKind::local:
      rc = open_local(mp, open_flags, open_mode, attr, size, action, &file);
      break;
    case DriveKind::remote:
      rc = remote_fs()->open(mp, open_flags, open_mode, attr, size, action, &file);
      break;
    case DriveKind::invalid: break;
  }
  if (rc != NO_ERROR) return rc;
  // A success without an object must not reach handle_install as a null pointer.
  if (!file) return ERROR_OPEN_FAILED;
  return handle_install(std::move(file), h);
}

APIRET sys_set_file_size(HFILE h, uint32_t size) {
  return with_file(h, [&](FileObject& f) { return f.set_size(size); });
}

APIRET sys_commit(HFILE h) {
  return with_file(h, [&](FileObject& f) { return f.commit(); });
}

APIRET sys_query_file_info(HFILE h, uint32_t level, void* buf, uint32_t len) {
  // Level and buffer are checked before the handle, so a call with several mistakes reports these
  // first.
  if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) return ERROR_INVALID_LEVEL;
  // The second level needs four more bytes, for the size written behind the status.
  const uint32_t need = level == INFO_LEVEL_STANDARD ? sizeof(FileStatus) : sizeof(FileStatus) + 4;
  if (!buf || len < need) return ERROR_INSUFFICIENT_BUFFER;
  return with_file(h, [&](FileObject& f) -> APIRET {
    FileStatus st{};
    if (APIRET rc = f.query_info(&st)) return rc;
    std::memcpy(buf, &st, sizeof st);
    if (level == INFO_LEVEL_EASIZE) {
      const uint32_t ea_size = 4;  // an empty list
      std::memcpy(static_cast<char*>(buf) + sizeof st, &ea_size, 4);
    }
    return NO_ERROR;
  });
}

APIRET sys_set_file_info(HFILE h, uint32_t level, const void* buf, uint32_t len) {
  if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) return ERROR_INVALID_LEVEL;
  // A buffer shorter than FileStatus is accepted from 12 bytes on. The fields it does not reach
  // stay zero in st, and set_info is told through its second argument that the attributes were not
  // given.
  if (!buf || len < 12) return ERROR_INSUFFICIENT_BUFFER;
  FileStatus st{};
  std::memcpy(&st, buf, len < sizeof st ? len : sizeof st);
  return with_file(h, [&](FileObject& f) { return f.set_info(st, len >= sizeof st); });
}
