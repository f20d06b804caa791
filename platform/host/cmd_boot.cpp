// meridol boot and meridol shutdown.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cmd.h"
#include "meridol/hostcall.h"
#include "meridol/root.h"

namespace {

// Program files of the system: the name under C:\TCPIP\BIN and the build's
// file behind it. Only those that were built are linked.
struct ProgramFile {
  const char* name;
  const char* built;
};
const ProgramFile kPrograms[] = {
    {"KVDRV.IFS", "KVDRV.IFS"},   {"KVMASTER.EXE", "kvmaster"},   {"KVPUMP.EXE", "kvpump"},
    {"KVSHARES.EXE", "kvshares"}, {"KVWHOHAS.EXE", "kvwhohas"},   {"KVFOLDER.EXE", "kvfolder"},
    {"KVSWEEP.EXE", "kvsweep"},   {"KVREADY.EXE", "kvready"},     {"KVTOLF.EXE", "kvtolf"},
    {"KVTOCRLF.EXE", "kvtocrlf"}, {"KVHOOK.EXE", "kvhook"},       {"KVDSINFO.EXE", "kvdsinfo"},
    {"KVDSOLD.EXE", "kvdsold"},   {"KVHENTER.EXE", "kvhenter"},   {"KVHLEAVE.EXE", "kvhleave"},
    {"KVTUNER.EXE", "kvtuner"},   {"KVSETUP.EXE", "kvsetup"},     {"KVSETUPT.EXE", "kvsetupt"},
    {"MERIDOL.EXE", "meridol"},   {"KVTUNER.HLP", "KVTUNER.HLP"},
};

std::string self_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool make_dirs(const std::string& p) {
  for (size_t at = 1; at <= p.size(); ++at) {
    if (at != p.size() && p[at] != '/') continue;
    std::string part = p.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The CONFIG.SYS file of C:, whatever case its name has on disk.
std::string find_config(const std::string& cdir) {
  if (DIR* d = ::opendir(cdir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (::strcasecmp(e->d_name, "CONFIG.SYS") == 0) {
        std::string p = cdir + "/" + e->d_name;
        ::closedir(d);
        return p;
      }
    ::closedir(d);
  }
  return {};
}

std::string default_config() {
  std::string s;
  s += "REM Boot configuration of this system\r\n";
  s += "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\n";
  s += "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\n";
  s += "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n";
  s += "SET LIBPATH=C:\\TCPIP\\DLL;C:\\\r\n";
  s += "SET HOSTNAME=quorvan-pc\r\n";
  s += "SET NFS.PERMISSION.BITS=644\r\n";
  s += "SET NFS.PERMISSION.DBITS=755\r\n";
  s += "SET NFS.FILES=250\r\n";
  s += "SET UNIX.UID=" + std::to_string(::getuid()) + "\r\n";
  s += "SET UNIX.GID=" + std::to_string(::getgid()) + "\r\n";
  s += "SET TZ=UTC0\r\n";
  return s;
}

bool make_root(const std::string& root) {
  const std::string cdir = root + "/C";
  const std::string bin = cdir + "/TCPIP/BIN";
  if (!make_dirs(bin) || !make_dirs(cdir + "/TCPIP/DLL")) return false;
  if (find_config(cdir).empty()) {
    std::ofstream out(cdir + "/CONFIG.SYS", std::ios::binary);
    out << default_config();
    if (!out) return false;
  }
  const std::string built = self_dir();
  for (const ProgramFile& p : kPrograms) {
    const std::string target = built + "/" + p.built;
    const std::string link = bin + "/" + p.name;
    if (exists(target) && !exists(link)) (void)!::symlink(target.c_str(), link.c_str());
  }
  return true;
}

// The host of this root: its pid, or 0 when none answers.
uint32_t host_pid() {
  HostMsg req(HOP_PING);
  HostReply r;
  return host_call(req, &r) == NO_ERROR ? r.u32(field::ping::reply::HOST_PID) : 0;
}

// Another boot's host may hold the root's lock and not listen yet: wait for
// it (bounded) as long as some host holds the lock.
bool host_starting_or_up() {
  const std::string lock = run_dir() + "/meridold.lock";
  for (int i = 0; i < 500; ++i) {
    if (host_pid()) return true;
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (free) return false;
    ::poll(nullptr, 0, 20);
  }
  return false;
}

}  // namespace

int cmd_boot(const Args& a) {
  if (!a.empty()) return fail("boot takes no arguments");
  const std::string root = root_dir();
  if (!make_dirs(root))
    return fail("cannot make the system root " + root + ": " + std::strerror(errno));
  // Nothing goes into a root that another user could change under the host.
  if (const std::string why = host_refusal(); !why.empty()) return fail("boot: " + why);
  if (!make_root(root))
    return fail("cannot make the system root " + root + ": " + std::strerror(errno));
  if (host_pid()) {
    std::printf("meridol: %s is booted already\n", root.c_str());
    return 0;
  }
  const std::string host = self_dir() + "/meridold";
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail("boot: no pipe");
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child < 0) return fail("boot: cannot start meridold");
  if (child == 0) {
    // The host belongs to no terminal and to no process of ours.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execl(host.c_str(), "meridold", "--root", root.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "meridol: cannot start %s: %s\n", host.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  ::close(out[1]);
  int status;
  ::waitpid(child, &status, 0);
  // What the host says while booting; the end of it means booted (or gone).
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::fwrite(buf, 1, size_t(n), stdout);
  }
  ::close(out[0]);
  std::fflush(stdout);
  if (!host_starting_or_up()) return fail("boot: meridold did not start for " + root);
  return 0;
}

int cmd_shutdown(const Args& a) {
  if (!a.empty()) return fail("shutdown takes no arguments");
  const uint32_t pid = host_pid();
  if (!pid) {
    std::printf("meridol: %s is not booted\n", root_dir().c_str());
    return 0;
  }
  int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
  HostMsg req(HOP_SHUTDOWN);
  HostReply r;
  host_call(req, &r);
  // Done when the host itself has gone.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int n = ::poll(&p, 1, 15000);
    ::close(pidfd);
    if (n <= 0) return fail("shutdown: meridold did not end");
  }
  return 0;
}
