// meridold: the kernel host of one system root. Loads the drivers that
// CONFIG.SYS names, owns the drive table and serves the root's processes.
//
//   meridold --root DIR
//
// What it has to say while booting goes to its standard output; once it
// serves, its output goes to meridold.log in the run folder.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuse_view.h"
#include "host.h"
#include "meridol/root.h"

namespace {

std::string g_socket;

void say(const std::string& s) {
  std::string line = s + "\n";
  fsh_message(1, line.data(), uint32_t(line.size()));
}

int listen_socket(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    if (alive) return -2;
  }
  ::unlink(path.c_str());  // left by a host that did not end cleanly
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

bool wait_gone(const std::vector<int>& pidfds, int ms) {
  for (int waited = 0; waited <= ms; waited += 50) {
    bool all = true;
    for (int fd : pidfds) {
      pollfd p{fd, POLLIN, 0};
      if (fd >= 0 && ::poll(&p, 1, 0) == 0) all = false;
    }
    if (all) return true;
    ::poll(nullptr, 0, 50);
  }
  return false;
}

}  // namespace

[[noreturn]] void host_shutdown(pid_t keep, int reply_fd) {
  // The views go first: the root's programs ending below include the
  // helpers that would otherwise leave their mount points behind.
  fuse_stop_all();
  // The socket stays until the processes have gone: their exit routines may
  // still have to tell a driver.
  std::vector<pid_t> pids = proc_known();
  conn_pids(&pids);
  std::vector<int> pidfds;
  std::vector<pid_t> targets;
  for (pid_t p : pids) {
    if (p == keep || p == ::getpid()) continue;
    if (std::find(targets.begin(), targets.end(), p) != targets.end()) continue;
    int fd = int(::syscall(SYS_pidfd_open, p, 0));
    if (fd < 0) continue;
    targets.push_back(p);
    pidfds.push_back(fd);
    ::kill(p, SIGTERM);
  }
  if (!wait_gone(pidfds, 3000)) {
    for (size_t i = 0; i < targets.size(); ++i)
      ::syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
    wait_gone(pidfds, 3000);
  }
  for (int fd : pidfds) ::close(fd);
  ::unlink(g_socket.c_str());
  for (Driver* d : drivers_all())
    if (d->e.shutdown) {
      FshCallScope scope(0);
      d->e.shutdown(0, 0);
    }
  // Segments, named objects and pipes of the root live in the run folder;
  // nothing of this boot may outlive it.
  const std::string run = run_dir();
  if (!run.empty()) ::nftw(run.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  HostMsg done(HOP_SHUTDOWN, NO_ERROR);
  host_send(reply_fd, done.wire());
  ::_exit(0);
}

int main(int argc, char** argv) {
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else {
      std::fprintf(stderr, "usage: meridold --root DIR\n");
      return 2;
    }
  }
  if (!root.empty()) set_root_dir(root);
  if (root_dir().empty()) {
    std::fprintf(stderr, "meridold: no system root (give --root or set MERIDOL_ROOT)\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (const std::string why = host_refusal(); !why.empty()) {
    std::fprintf(stderr, "meridold: %s\n", why.c_str());
    return 1;
  }
  // One host per root: the lock lives as long as this process.
  const std::string lock = run_dir() + "/meridold.lock";
  int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "meridold: a host already serves %s\n", root_dir().c_str());
    return 1;
  }
  g_socket = host_socket_path();
  int lfd = listen_socket(g_socket);
  if (lfd == -2) {
    std::fprintf(stderr, "meridold: a host already serves %s\n", root_dir().c_str());
    return 1;
  }
  if (lfd < 0) {
    std::fprintf(stderr, "meridold: cannot listen on %s: %s\n", g_socket.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // The programs this boot starts are known by this mark.
  std::string mark = boot_mark();
  ::putenv(mark.data());

  drives_install_volume_lookup();
  procwatch_start();

  ConfigSys cfg;
  const std::string config = drive_dir('C') + "/CONFIG.SYS";
  if (!config_read(config, &cfg))
    say("meridold: no CONFIG.SYS in " + drive_dir('C') + ", no drivers loaded");
  for (const std::string& p : cfg.problems) say(p);
  for (const ConfigIfs& line : cfg.ifs) {
    std::string problem;
    if (!driver_load(line, &problem)) say(problem);
  }

  // Booted: from now on the output goes to the log, which also tells the
  // booting command (reading our output) that we are ready.
  const std::string log = run_dir() + "/meridold.log";
  int lf = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int nul = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nul >= 0) ::dup2(nul, 0);
  if (lf >= 0) {
    ::dup2(lf, 1);
    ::dup2(lf, 2);
  }
  conn_serve(lfd);
  return 1;
}
