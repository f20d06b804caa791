// Local attributes, status records and the sharing locks.
#include "file_local.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>

#include "meridol/root.h"

namespace {

// Presents a Linux file object in the system's own terms: attribute word, packed local dates,
// error numbers and share modes. Calls that take both a host path and fd use fd when it is 0 or
// higher, else the path. Attributes are split between the mode's write bits and one byte in an
// extended attribute, and local_attr joins them again. For sharing, a ShareGuard takes an flock,
// then probes reserved bytes with OFD locks; it has to stay alive until the open, delete or move
// it protects is done.
constexpr const char* kAttrName = "user.meridol.attr";
constexpr uint16_t kKeptBits = FATTR_HIDDEN | FATTR_SYSTEM | FATTR_ARCHIVE;

// The reserved bytes lie far past any file a program of the system writes
// (sizes are 32 bits), so byte-range locks of programs never meet them.
constexpr off_t kShareBase = 0x7FFFFFFFFFFF0000;
enum : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

struct flock share_byte(short type, off_t which) {
  // OFD lock calls require l_pid to be 0, which the empty initialiser provides.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + which;
  fl.l_len = 1;
  return fl;
}

// A write lock would conflict with any open holding the byte.
bool held_elsewhere(int fd, off_t which) {
  // F_OFD_GETLK sets l_type to F_UNLCK when nothing conflicts. Locks of fd's own open file
  // description never conflict, so only other opens count.
  struct flock fl = share_byte(F_WRLCK, which);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Shared, so two readers can both hold kHasRead. The call does not wait, and needs fd open for
// reading.
bool hold(int fd, off_t which) {
  struct flock fl = share_byte(F_RDLCK, which);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// -1 when the object has no kept attributes.
int read_kept(const std::string& host, int fd) {
  unsigned char v = 0;
  const ssize_t n =
      fd >= 0 ? fgetxattr(fd, kAttrName, &v, 1) : getxattr(host.c_str(), kAttrName, &v, 1);
  return n == 1 ? v : -1;
}

void write_kept(const std::string& host, int fd, uint16_t bits) {
  const unsigned char v = static_cast<unsigned char>(bits & kKeptBits);
  if (fd >= 0) fsetxattr(fd, kAttrName, &v, 1, 0);
  else setxattr(host.c_str(), kAttrName, &v, 1, 0);
}

}  // namespace

// EEXIST and ENOENT mean different things to different calls, so callers such as sys_make_dir and
// sys_remove_dir test errno themselves before falling back to this table.
APIRET errno_to_error(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EINVAL:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}

uint16_t local_attr(const std::string& host, int fd, const struct stat& st) {
  uint16_t attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= FATTR_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attr |= FATTR_READONLY;
  // A stored 0 differs from -1: 0 says archive was cleared and adds nothing, while -1 on anything
  // but a directory adds archive.
  const int kept = read_kept(host, fd);
  if (kept >= 0) attr |= static_cast<uint16_t>(kept & kKeptBits);
  else if (!S_ISDIR(st.st_mode)) attr |= FATTR_ARCHIVE;
  return attr;
}

APIRET local_set_attr(const std::string& host, int fd, uint16_t attr) {
  if (attr & ~(kKeptBits | FATTR_READONLY | FATTR_DIRECTORY)) return ERROR_INVALID_PARAMETER;
  struct stat st {};
  if ((fd >= 0 ? fstat(fd, &st) : stat(host.c_str(), &st)) != 0) return errno_to_error(errno);
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears all three write bits, and clearing it gives back the owner's alone:
  // 0664 becomes 0444, then 0644.
  if (attr & FATTR_READONLY) mode &= ~static_cast<mode_t>(0222);
  else mode |= S_IWUSR;
  // chmod is skipped when the mode already fits, because it fails with EPERM for a caller who does
  // not own the file.
  if (mode != (st.st_mode & 07777) && (fd >= 0 ? fchmod(fd, mode) : chmod(host.c_str(), mode)) != 0)
    return errno_to_error(errno);
  write_kept(host, fd, attr);
  return NO_ERROR;
}

void local_mark_archive(const std::string& host, int fd) {
  const int kept = read_kept(host, fd);
  if (kept >= 0 && !(kept & FATTR_ARCHIVE))
    write_kept(host, fd, static_cast<uint16_t>(kept | FATTR_ARCHIVE));
}

// The year has 7 bits counted from 1980 and seconds are kept in steps of two. 2024-03-15 13:45:31
// packs to date (44 << 9) | (3 << 5) | 15 = 0x586F and time (13 << 11) | (45 << 5) | 15 = 0x6DAF,
// which unpacks to 13:45:30.
void pack_local_time(int64_t unix_seconds, uint16_t* date, uint16_t* time) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127) {
    *date = (1 << 5) | 1;  // 1980-01-01
    *time = 0;
    return;
  }
  *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t unpack_local_time(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

void local_status(const std::string& host, int fd, const struct stat& st, FileStatus* out) {
  *out = FileStatus{};
  pack_local_time(st.st_ctim.tv_sec, &out->create_date, &out->create_time);
  pack_local_time(st.st_atim.tv_sec, &out->access_date, &out->access_time);
  pack_local_time(st.st_mtim.tv_sec, &out->write_date, &out->write_time);
  if (!S_ISDIR(st.st_mode)) {
    // Sizes of 4 GiB and more are capped, not wrapped: 5 GiB shows as 0xFFFFFFFF.
    out->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(st.st_size);
    const uint64_t alloc = static_cast<uint64_t>(st.st_blocks) * 512;
    out->alloc = alloc > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(alloc);
  }
  out->attr = local_attr(host, fd, st);
}

APIRET local_set_status(const std::string& host, int fd, const FileStatus& st, bool with_attr) {
  struct timespec ts[2];
  ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
  ts[0].tv_sec = ts[1].tv_sec = 0;
  if (st.access_date || st.access_time) {
    ts[0].tv_sec = unpack_local_time(st.access_date, st.access_time);
    ts[0].tv_nsec = 0;
  }
  if (st.write_date || st.write_time) {
    ts[1].tv_sec = unpack_local_time(st.write_date, st.write_time);
    ts[1].tv_nsec = 0;
  }
  const int rc = fd >= 0 ? futimens(fd, ts) : utimensat(AT_FDCWD, host.c_str(), ts, 0);
  if (rc != 0) return errno_to_error(errno);
  if (with_attr) return local_set_attr(host, fd, st.attr & static_cast<uint16_t>(~FATTR_DIRECTORY));
  return NO_ERROR;
}

// Each guard opens the lock file anew, so guards exclude each other within one process too; a
// second guard in the same thread would wait for the first forever.
ShareGuard::ShareGuard() {
  const std::string& run = run_dir();
  if (run.empty()) return;
  fd_ = ::open((run + "/share.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ShareGuard::~ShareGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

APIRET ShareGuard::acquire(int lock_fd, uint32_t open_mode, bool write_too) {
  const uint32_t access = open_mode & OMODE_ACCESS_MASK;
  const uint32_t share = open_mode & OMODE_SHARE_MASK;
  const bool reads = access == OMODE_READ || access == OMODE_READWRITE;
  const bool writes = access == OMODE_WRITE || access == OMODE_READWRITE || write_too;
  const bool denies_read = share == OMODE_DENY_ALL || share == OMODE_DENY_READ;
  const bool denies_write = share == OMODE_DENY_ALL || share == OMODE_DENY_WRITE;
  // The rules run both ways: an open for reading that denies writing is refused by a held
  // kDeniesRead or kHasWrite, and otherwise holds kHasRead and kDeniesWrite for later opens to
  // meet.
  if ((reads && held_elsewhere(lock_fd, kDeniesRead)) ||
      (writes && held_elsewhere(lock_fd, kDeniesWrite)) ||
      (denies_read && held_elsewhere(lock_fd, kHasRead)) ||
      (denies_write && held_elsewhere(lock_fd, kHasWrite)))
    return ERROR_SHARING_VIOLATION;
  const bool ok = (!reads || hold(lock_fd, kHasRead)) && (!writes || hold(lock_fd, kHasWrite)) &&
                  (!denies_read || hold(lock_fd, kDeniesRead)) &&
                  (!denies_write || hold(lock_fd, kDeniesWrite));
  return ok ? NO_ERROR : ERROR_SHARING_BUFFER_EXCEEDED;
}

bool ShareGuard::in_use(const std::string& host) {
  // A file this process cannot read cannot carry the locks either.
  UniqueFd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  // The fresh descriptor is an open file description of its own, so opens made by this process are
  // seen as well.
  return held_elsewhere(fd.get(), kHasRead) || held_elsewhere(fd.get(), kHasWrite);
}
