// Watching the root's processes: when one ends, however it ends, every
// driver hears FS_EXIT for it (after its open files and searches are closed).
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "host.h"
#include "meridol/root.h"

namespace {

// Keeps a table of processes and has route_exit called for one when it has ended and its last
// connection is closed. These two events can come in either order: watch_loop sees the end through
// a pidfd, proc_conn_closed counts the connections down, and both call settle, which acts on the
// later one. g_lock guards the table, and procwatch_start has to run first, because it makes the
// eventfd that tells the loop about new entries. The boot mark finds further processes of this
// boot through /proc.
struct Proc {
  int pidfd = -1;
  int conns = 0;
  bool ended = false;
};

std::mutex g_lock;
std::map<pid_t, Proc> g_procs;
int g_wake = -1;

int open_pidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

void wake() {
  uint64_t one = 1;
  if (g_wake >= 0) (void)!::write(g_wake, &one, sizeof one);
}

// Callers hold g_lock, so the driver calls get a thread of their own; otherwise a slow driver
// would stall all use of the table.
void deliver(pid_t pid) {
  std::thread([pid] { route_exit(pid); }).detach();
}

// Called with g_lock held: the entry goes and FS_EXIT follows once nothing
// of the process is left open.
void settle(std::map<pid_t, Proc>::iterator it) {
  if (!it->second.ended || it->second.conns > 0) return;
  // Copied first, because erase destroys the key that the iterator points to.
  pid_t pid = it->first;
  g_procs.erase(it);
  deliver(pid);
}

// Needs g_lock held. A new entry wakes the loop, whose current poll was started without this pidfd
// and would not notice the process ending.
Proc& entry(pid_t pid) {
  auto [it, fresh] = g_procs.try_emplace(pid);
  if (fresh) {
    it->second.pidfd = open_pidfd(pid);
    if (it->second.pidfd < 0) it->second.ended = true;  // gone already
    wake();
  }
  return it->second;
}

void watch_loop() {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<pid_t> pids;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      fds.push_back(pollfd{g_wake, POLLIN, 0});
      // A filler for the eventfd's slot, so that pids[i] belongs to fds[i].
      pids.push_back(0);
      for (auto& [pid, p] : g_procs)
        if (p.pidfd >= 0) {
          fds.push_back(pollfd{p.pidfd, POLLIN, 0});
          pids.push_back(pid);
        }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      uint64_t v;
      (void)!::read(g_wake, &v, sizeof v);
    }
    std::lock_guard<std::mutex> guard(g_lock);
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = g_procs.find(pids[i]);
      // The lock was free during the poll, so the entry is looked up afresh and must still hold
      // the descriptor that was polled.
      if (it == g_procs.end() || it->second.pidfd != fds[i].fd) continue;
      ::close(it->second.pidfd);
      // Takes the entry out of the next poll; it may stay in the table until its connections
      // close.
      it->second.pidfd = -1;
      it->second.ended = true;
      settle(it);
    }
  }
}

}  // namespace

void procwatch_start() {
  // Made before the thread starts, since the loop polls it from its first round. Being
  // non-blocking, it cannot hold up wake, which runs under g_lock.
  g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread(watch_loop).detach();
}

void proc_watch(pid_t pid) {
  if (pid <= 0) return;
  std::lock_guard<std::mutex> guard(g_lock);
  entry(pid);
  auto it = g_procs.find(pid);
  // Needed for a process that was already gone: it has no pidfd, so the loop would never report
  // it.
  settle(it);
}

void proc_conn_open(pid_t pid) {
  std::lock_guard<std::mutex> guard(g_lock);
  entry(pid).conns++;
}

void proc_conn_closed(pid_t pid) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_procs.find(pid);
  if (it == g_procs.end()) return;
  it->second.conns--;
  settle(it);
}

std::string boot_mark() {
  // Worked out once, so the time in it stays that of the first call and later comparisons still
  // match.
  static const std::string mark = [] {
    std::ostringstream s;
    s << "MERIDOL_BOOT=" << ::getpid() << "-" << ::time(nullptr);
    return s.str();
  }();
  return mark;
}

bool proc_carries_boot_mark(pid_t pid) {
  // The initial environment of pid: what it was started with.
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string env = ss.str();
  const std::string mark = boot_mark();
  for (size_t at = 0; at < env.size();) {
    size_t z = env.find('\0', at);
    if (z == std::string::npos) z = env.size();
    // Entries are separated by zero bytes and compared whole, so a mark ending in 90 does not
    // match one ending in 901.
    if (env.compare(at, z - at, mark) == 0) return true;
    at = z + 1;
  }
  return false;
}

// A process can appear twice, once from the table and once from /proc; host_shutdown skips the
// repeats.
std::vector<pid_t> proc_known() {
  std::vector<pid_t> out;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& [pid, p] : g_procs)
      if (!p.ended) out.push_back(pid);
  }
  // Programs started in this boot carry its mark in their environment, and
  // so do the programs they start.
  const pid_t self = ::getpid();
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (!end || *end || pid <= 0 || pid == self) continue;
      if (proc_carries_boot_mark(pid_t(pid))) out.push_back(pid_t(pid));
    }
    ::closedir(d);
  }
  return out;
}
