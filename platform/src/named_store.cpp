/*
 * Turns object names into paths in the run folder and uses file locks there to tell live objects
 * from abandoned ones. A name passes through named_path, named_file and named_key, and run_path
 * puts the folder in front. With a RunLock held, the path then goes to the holder functions:
 * create and open first call holder_probe, which clears away a file nobody holds, and then take a
 * shared lock on a descriptor of their own. That descriptor is the holding, and holder_release
 * ends it. The state shared between processes is in the files and their locks, not in memory.
 */
#include "named_store.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "meridol/root.h"

namespace ipc {

// The source is emptied before the old descriptor is closed, so no descriptor has two owners at
// any moment.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// A signal can interrupt a waiting flock with EINTR, which says nothing about the lock, so the
// call is repeated. Other errors go back to the caller.
int flock_retry(int fd, int op) {
  for (;;) {
    if (::flock(fd, op) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// write may take fewer bytes than asked, so each round goes on from what is done. An interrupted
// call has written nothing and is repeated.
bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The range test also refuses bytes above 0x7E, whether char is signed or not. '|' must stay
// refused because named_key writes it for a separator: otherwise a|b and a\b would share one key.
bool name_char_ok(char c) {
  if (c < 0x20 || c > 0x7E) return false;
  switch (c) {
    case '<':
    case '>':
    case '|':
    case '"':
    case ':':
    case '?':
    case '*': return false;
    default: return true;
  }
}

// Changes ASCII letters only and ignores the locale, so processes with different locales still
// arrive at the same file name.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_sep(char c) { return c == '\\' || c == '/'; }

}  // namespace

RunLock::RunLock() {
  const std::string path = run_path("lock");
  if (path.empty()) return;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid() || flock_retry(fd.get(), LOCK_EX) != 0) return;
  // Stored only once the lock is held. On an earlier return fd_ stays empty, which is what ok()
  // reports.
  fd_ = std::move(fd);
}

APIRET named_key(std::string_view name, std::string_view prefix, size_t max_len, std::string* key) {
  key->clear();
  // Length is checked before form, so a name that is both too long and malformed gets the length
  // error.
  if (name.size() > max_len) return ERROR_FILENAME_EXCED_RANGE;
  // Refuses an empty name and a bare prefix, and also keeps name[i] within bounds in the loop
  // below.
  if (name.size() <= prefix.size()) return ERROR_INVALID_NAME;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char want = prefix[i];
    const char got = name[i];
    if (is_sep(want) ? !is_sep(got) : upper(got) != upper(want)) return ERROR_INVALID_NAME;
  }
  std::string out;
  out.reserve(name.size() - prefix.size());
  bool at_start = true;  // of a name: an empty name ("\\" or a trailing '\') is refused
  for (char c : name.substr(prefix.size())) {
    if (is_sep(c)) {
      // For \SEM\a\\b the first separator after A writes '|' and sets at_start; the second one
      // finds it still set and the name is refused.
      if (at_start) return ERROR_INVALID_NAME;
      out.push_back('|');
      at_start = true;
      continue;
    }
    if (!name_char_ok(c)) return ERROR_INVALID_NAME;
    out.push_back(upper(c));
    at_start = false;
  }
  if (at_start) return ERROR_INVALID_NAME;
  *key = std::move(out);
  return NO_ERROR;
}

APIRET named_file(const char* name, std::string_view prefix, std::string_view file_prefix,
                  size_t max_len, std::string* file) {
  if (!name) return ERROR_INVALID_NAME;
  std::string key;
  if (APIRET rc = named_key(name, prefix, max_len, &key); rc != NO_ERROR) return rc;
  *file = std::string(file_prefix) + key;
  return NO_ERROR;
}

std::string run_path(std::string_view file) {
  const std::string& run = run_dir();
  if (run.empty()) return {};
  std::string p = run;
  p += '/';
  p += file;
  return p;
}

APIRET named_path(const char* name, std::string_view prefix, std::string_view file_prefix,
                  std::string* path) {
  std::string file;
  if (APIRET rc = named_file(name, prefix, file_prefix, NAMED_MAX_NAME, &file); rc != NO_ERROR)
    return rc;
  *path = run_path(file);
  return NO_ERROR;
}

// A flock belongs to the open descriptor and not to the process, so a holding of the calling
// process counts as live too. The lock attempt does not wait, since a live holder may keep its
// lock for long.
HolderState holder_probe(const std::string& path, ReapFn reap) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return HolderState::absent;
  // A holder keeps a shared lock; an exclusive one is only free when none is left.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return HolderState::live;
  if (reap) reap(fd.get());
  ::unlink(path.c_str());
  return HolderState::absent;
}

APIRET holder_create(const std::string& path, std::span<const uint8_t> init, ReapFn reap,
                     UniqueFd* out) {
  if (holder_probe(path, reap) == HolderState::live) return ERROR_ALREADY_EXISTS;
  // O_EXCL makes the open fail if something still stands at the path, such as a symbolic link,
  // which the probe does not follow and reports as absent.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_CANNOT_MAKE;
  // When the lock or the first bytes fail, the file is removed again so that no half-written
  // object is left under the name.
  if (flock_retry(fd.get(), LOCK_SH) != 0 || !write_all(fd.get(), init)) {
    ::unlink(path.c_str());
    return ERROR_CANNOT_MAKE;
  }
  *out = std::move(fd);
  return NO_ERROR;
}

APIRET holder_open(const std::string& path, ReapFn reap, UniqueFd* out) {
  if (holder_probe(path, reap) == HolderState::absent) return ERROR_FILE_NOT_FOUND;
  // The probe's descriptor is already closed, so the file is opened again for a shared lock that
  // stands beside those of the other holders.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid() || flock_retry(fd.get(), LOCK_SH) != 0) return ERROR_FILE_NOT_FOUND;
  *out = std::move(fd);
  return NO_ERROR;
}

void holder_release(const std::string& path, UniqueFd held, ReapFn reap) {
  // The own shared lock has to go first; with it still held the probe would find the object live
  // and leave the file in place.
  held.reset();
  holder_probe(path, reap);
}

}  // namespace ipc
