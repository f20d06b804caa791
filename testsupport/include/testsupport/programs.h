// The test kit's programs: a program of build/bin run with its output
// caught, programs of a root, and a system root of the test's own that is
// booted for the test and shut down and removed after it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/testd_process.h"

namespace testsupport {

struct Result {
  int code = -1;  // exit code, or -1 when it did not end by itself in time
  std::string out, err;
};

// One program of build/bin, started with its output going to files.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // env: NAME=VALUE lines added to this process's environment. in_child
  // runs in the child before the program starts (it may end it with 126).
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}, std::function<bool()> in_child = {}) {
    const std::string path =
        program[0] == '/' ? program : std::string(MERIDOL_BIN_DIR) + "/" + program;
    std::vector<std::string> argv_s = {path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // Emptied here, not only in the child: output_so_far() right after this
    // call must never see what an earlier program of this object wrote.
    if (::truncate(out_path().c_str(), 0) != 0 && errno != ENOENT) return false;
    if (::truncate(err_path().c_str(), 0) != 0 && errno != ENOENT) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      const int out = open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
      if (in_child && !in_child()) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : argv_s) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return true;
  }

  // Waits, bounded; a program still running then is killed (code -1).
  Result wait(int timeout_ms = 60000) {
    Result r;
    if (pid_ <= 0) return r;
    const int pidfd = int(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, timeout_ms);
      close(pidfd);
    }
    int status = 0;
    if (waitpid(pid_, &status, pidfd >= 0 ? WNOHANG : 0) != pid_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    } else if (WIFEXITED(status)) {
      r.code = WEXITSTATUS(status);
    }
    pid_ = -1;
    r.out = read_file(out_path());
    r.err = read_file(err_path());
    return r;
  }

  std::string output_so_far() const { return read_file(out_path()); }

  // Sends sig to the program while it has not been waited for.
  bool signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

  // True while the program has not ended (an ended one is left to wait()).
  bool running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

  // Waits, bounded, until the program's standard output holds needle.
  bool wait_output(const std::string& needle, int timeout_ms = 20000) const {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      if (output_so_far().find(needle) != std::string::npos) return true;
      poll(nullptr, 0, 10);
    }
    return false;
  }

 private:
  std::string out_path() const { return dir_.sub("out"); }
  std::string err_path() const { return dir_.sub("err"); }
  TempDir dir_;
  pid_t pid_ = -1;
};

inline Result run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, std::function<bool()> in_child = {}) {
  Child c;
  if (!c.start(program, args, env, in_child)) return {};
  return c.wait();
}

// The meridol command of build/bin on a system root: meridol --root root args.
inline Result run_meridol(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--root", root};
  all.insert(all.end(), args.begin(), args.end());
  return run("meridol", all);
}

// A field of /proc/PID/status ("PPid", "Name"), as it stands after the colon.
inline std::string proc_status_field(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  return {};
}

// The processes below ancestor (at any depth) whose name holds name; the
// programs of the system carry their file name, in capitals ("KVMASTER").
inline std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string n = entry.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(n));
    if (proc_status_field(pid, "Name").find(name) == std::string::npos) continue;
    for (pid_t up = pid; up > 1;) {
      const std::string parent = proc_status_field(up, "PPid");
      if (parent.empty()) break;
      up = pid_t(std::stol(parent));
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Runs fn in a child process of the root and returns what it answered. The
// test process itself never becomes a program of the system: the host ends
// every program of its root when it shuts down.
inline std::string in_root(const std::string& root, const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("MERIDOL_ROOT", root.c_str(), 1);
    const std::string answer = fn();
    const ssize_t n = ::write(fds[1], answer.data(), answer.size());
    _exit(n == ssize_t(answer.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; pid > 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    answer.append(buf, size_t(n));
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return answer;
}

// A child process of the root that runs hold, answers what it returned,
// and then holds on (keeping whatever hold opened) until it is destroyed.
class RootHolder {
 public:
  RootHolder(const std::string& root, const std::function<std::string()>& hold) {
    int ready[2], stay[2];
    if (pipe(ready) != 0) return;
    if (pipe(stay) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stay[1]);
      setenv("MERIDOL_ROOT", root.c_str(), 1);
      const std::string answer = hold();
      if (::write(ready[1], answer.data(), answer.size()) < 0) _exit(1);
      close(ready[1]);
      char c;
      while (::read(stay[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(stay[0]);
    stay_ = stay[1];
    char buf[512];
    for (ssize_t n; pid_ > 0 && (n = ::read(ready[0], buf, sizeof buf)) > 0;)
      answer_.append(buf, size_t(n));
    close(ready[0]);
  }
  ~RootHolder() {
    if (stay_ >= 0) close(stay_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  RootHolder(const RootHolder&) = delete;
  RootHolder& operator=(const RootHolder&) = delete;
  const std::string& answer() const { return answer_; }

 private:
  pid_t pid_ = -1;
  int stay_ = -1;
  std::string answer_;
};

// A system root with the given CONFIG.SYS lines. boot() starts its kernel
// host; the destructor shuts it down and removes the root.
class SystemRoot {
 public:
  explicit SystemRoot(const std::vector<std::string>& config_lines = {}) {
    std::filesystem::create_directories(dir_.sub("C"));
    std::string config;
    for (const std::string& l : config_lines) config += l + "\r\n";
    write_file(dir_.sub("C/CONFIG.SYS"), config);
  }
  ~SystemRoot() {
    if (booted_) meridol({"shutdown"});
  }
  SystemRoot(const SystemRoot&) = delete;
  SystemRoot& operator=(const SystemRoot&) = delete;

  const std::string& path() const { return dir_.path(); }
  // The host folder of a drive's path ("C", "C/SUB").
  std::string host(const std::string& rel) const { return dir_.sub(rel); }
  // Links a file of build/bin into the root (for driver files).
  bool link_built(const std::string& built, const std::string& rel) const {
    std::error_code ec;
    std::filesystem::create_symlink(std::string(MERIDOL_BIN_DIR) + "/" + built, dir_.sub(rel), ec);
    return !ec;
  }

  bool boot(std::string* why) {
    const Result r = meridol({"boot"});
    booted_ = r.code == 0;
    if (!booted_) *why = r.out + r.err;
    return booted_;
  }
  Result meridol(const std::vector<std::string>& args) const { return run_meridol(path(), args); }
  // A tool of build/bin run as a program of this root.
  Result tool(const std::string& program, const std::vector<std::string>& args) const {
    return run(program, args, {env()});
  }
  std::string env() const { return "MERIDOL_ROOT=" + path(); }

 private:
  TempDir dir_;
  bool booted_ = false;
};

}  // namespace testsupport
