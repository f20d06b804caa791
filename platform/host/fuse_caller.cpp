// Who asks through a FUSE view: ordinary Linux programs are served, the
// root's own programs are not.
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "fuse_view.h"

pid_t fuse_process_of(pid_t tid) {
  if (tid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Tgid:", 0) == 0) return pid_t(std::atol(line.c_str() + 5));
  return 0;
}

bool fuse_caller_is_system(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return true;
  std::vector<pid_t> conns;
  conn_pids(&conns);
  for (pid_t p : conns)
    if (p == pid) return true;
  // The daemons and every program started in this boot carry its mark.
  return proc_carries_boot_mark(pid);
}
