// Test helpers for the semaphore, segment and pipe tests: a private system
// root, child programs with a line-reading standard output, and bounded
// waits for them. Header-only; tests include it.
#pragma once
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "meridol/root.h"

extern char** environ;

namespace ipctest {

// A root of its own under /tmp for one test; removed with everything in it.
class TempRoot {
 public:
  TempRoot() {
    char tmpl[] = "/tmp/mipc.XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    set_root_dir(dir_);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The names in the run folder, apart from the lock and counter files that
// belong to the folder itself.
inline std::vector<std::string> run_files() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(run_dir(), ec)) {
    const std::string n = e.path().filename().string();
    if (n != "lock" && n != "sel.next") out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A child program of build/bin, its standard input and output on pipes. When
// the test ends first, the child sees its input end; it is killed and reaped
// in any case.
class Child {
 public:
  Child(const std::string& prog, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string path = std::string(MERIDOL_BIN_DIR) + "/" + prog;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, pidfd_})
      if (fd >= 0) ::close(fd);
  }

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  pid_t pid() const { return pid_; }

  // The next line of output without its newline; "" when none came in time.
  std::string read_line(int timeout_ms = 10000) {
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return {};
      char tmp[256];
      ssize_t n = ::read(out_, tmp, sizeof tmp);
      if (n <= 0) return {};
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  // Everything the child wrote until it closed its output.
  std::string read_all(int timeout_ms = 10000) {
    std::string all = buf_;
    buf_.clear();
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return all;
      char tmp[256];
      ssize_t n = ::read(out_, tmp, sizeof tmp);
      if (n <= 0) return all;
      all.append(tmp, static_cast<size_t>(n));
    }
  }
  // Exit code, 128 + signal when killed, -1 when it did not end in time.
  int wait_exit(int timeout_ms = 20000) {
    if (status_ >= 0) return status_;
    pollfd p{pidfd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    int st = 0;
    if (waitpid(pid_, &st, 0) != pid_) return -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  // Ends its standard input: a holder then lets go and exits.
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  int kill9() {
    ::kill(pid_, SIGKILL);
    return wait_exit();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int pidfd_ = -1;
  int status_ = -1;
  std::string buf_;
};

// True once the thread or process whose /proc ".../syscall" file is path
// sits in one of the system calls nrs (bounded).
inline bool wait_until_in_syscall(const std::string& path, std::initializer_list<long> nrs) {
  for (int i = 0; i < 100000; ++i) {
    FILE* f = std::fopen(path.c_str(), "r");
    long now = -1;
    const bool got = f != nullptr && std::fscanf(f, "%ld", &now) == 1;
    if (f != nullptr) std::fclose(f);
    if (got && std::find(nrs.begin(), nrs.end(), now) != nrs.end()) return true;
    usleep(100);
  }
  return false;
}
inline bool wait_until_in_syscall(pid_t tid, std::initializer_list<long> nrs) {
  return wait_until_in_syscall("/proc/self/task/" + std::to_string(tid) + "/syscall", nrs);
}

}  // namespace ipctest
