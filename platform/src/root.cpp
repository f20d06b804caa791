#include "meridol/root.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex g_lock;
std::string g_root;
std::string g_run;
std::string g_run_problem;  // why g_run is empty though there is a root
bool g_loaded = false;

void load_locked() {
  if (g_loaded) return;
  g_loaded = true;
  if (const char* env = std::getenv("MERIDOL_ROOT"); env && *env) g_root = env;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}
}  // namespace

const std::string& root_dir() {
  std::lock_guard<std::mutex> guard(g_lock);
  load_locked();
  return g_root;
}

void set_root_dir(const std::string& dir) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_loaded = true;
  g_root = dir;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
  g_run.clear();
  g_run_problem.clear();
  setenv("MERIDOL_ROOT", g_root.c_str(), 1);
}

namespace {

// The run folder as it stands, made 0700 when missing; opened without
// following a link, so a link planted there never leads anywhere. Below 0
// with *why when it cannot be opened: -1 when it must not be used at all
// (a link, no folder), -2 when it is merely out of this user's reach, so
// that whatever is done in it meets the same refusal.
int open_run(const std::string& run, std::string* why) {
  const int made = ::mkdir(run.c_str(), 0700) == 0 ? 0 : errno;
  const int fd = ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  struct stat st {};
  if (::lstat(run.c_str(), &st) != 0) {
    const int lerr = errno;
    *why = "cannot make the run folder " + run + ": " + std::strerror(made ? made : lerr);
    return lerr == EACCES ? -2 : -1;
  }
  if (S_ISLNK(st.st_mode)) {
    *why = "the run folder " + run + " is a symbolic link";
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "the run folder " + run + " is not a folder";
    return -1;
  }
  *why = "cannot open the run folder " + run + ": " + std::strerror(err);
  return -2;
}

// Why a folder of the system cannot be trusted by a host of this user:
// another user could put other things into it.
std::string foreign(const std::string& what, const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
    return what + " may be changed by every user";
  return {};
}

}  // namespace

const std::string& run_dir() {
  std::lock_guard<std::mutex> guard(g_lock);
  load_locked();
  if (g_run.empty() && !g_root.empty()) {
    std::string run = g_root + "/.run";
    const int fd = open_run(run, &g_run_problem);
    if (fd == -1) return g_run;
    if (fd >= 0) {
      // Another user's folder keeps its mode: only its owner may open it up.
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
      ::close(fd);
    }
    g_run = run;
    g_run_problem.clear();
  }
  return g_run;
}

std::string host_refusal() {
  const std::string root = root_dir();
  if (root.empty()) return "no system root";
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0)
    return "cannot reach the system root " + root + ": " + std::strerror(errno);
  // A link of another user's could be turned to another folder at any time.
  if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0)
    return "the system root " + root + " is a symbolic link of another user (uid " +
           std::to_string(st.st_uid) + ")";
  if (::stat(root.c_str(), &st) != 0)
    return "cannot reach the system root " + root + ": " + std::strerror(errno);
  if (std::string why = foreign("the system root " + root, st); !why.empty()) return why;
  const std::string run = run_dir();
  if (run.empty()) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_run_problem;
  }
  std::string why;
  const int fd = open_run(run, &why);
  if (fd < 0) return why;
  if (::fstat(fd, &st) != 0)
    why = "cannot reach the run folder " + run + ": " + std::strerror(errno);
  else if (st.st_uid != ::geteuid())
    why = "the run folder " + run + " belongs to another user (uid " + std::to_string(st.st_uid) +
          ")";
  else if (st.st_mode & 077) why = "the run folder " + run + " is open to other users";
  ::close(fd);
  return why;
}

std::string drive_dir(char letter) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (up < 'A' || up > 'Z') return {};
  const std::string& root = root_dir();
  if (root.empty()) return {};
  return root + "/" + up;
}
