// kvmaster as a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Starts the kvmaster binary as a child process in a fresh temporary root and checks its exit
// status and what it printed. Child redirects both output streams into pipes and gathers them
// through drain(), which wait_exit() and wait_output() call while they wait; its destructor kills
// a process that was not reaped. The fixture makes and removes the root, and the test runs one
// Child for each option list.
extern char** environ;

namespace {

const std::string kKvmaster = std::string(MERIDOL_BIN_DIR) + "/kvmaster";

// A program started with its output on pipes, in a root of its own.
class Child {
 public:
  Child(const std::string& root, std::vector<std::string> args) {
    int out[2], err[2];
    // Close-on-exec applies to these four descriptors but not to the copies on 1 and 2, so the
    // child keeps no stray end of its own pipes.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> env = {"MERIDOL_ROOT=" + root};
    // An inherited MERIDOL_ROOT is left out, or the child would find two. 13 is the length of the
    // name with its equals sign.
    for (char** e = environ; *e != nullptr; ++e)
      if (strncmp(*e, "MERIDOL_ROOT=", 13) != 0) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    args.insert(args.begin(), kKvmaster);
    // The pointers lead into the strings of args and env, so both vectors must be complete before
    // this.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, kKvmaster.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copies must go, or the pipes would never reach end of file.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }
  pid_t pid() const { return pid_; }

  // Waits (bounded) for the process to end; its exit status, or -1.
  int wait_exit(int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reaped_) {
      // Reading while waiting keeps a child that fills a pipe from blocking in write and never
      // ending.
      drain(50);
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        status_ = st;
      } else if (std::chrono::steady_clock::now() > end) {
        return -1;
      }
    }
    // Takes what was written between the last poll and the exit. At end of file read() gives 0, so
    // drain() returns false and the loop stops.
    while (drain(0)) {
    }
    // Death by a signal gives 128 plus its number, so SIGKILL (9) reads as 137.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  // Reads what the process wrote until text appears in its standard output
  // (bounded); true when it did.
  bool wait_output(const std::string& text, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      drain(50);
    }
    return true;
  }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // One poll of both pipes; true when anything was read.
  bool drain(int timeout_ms) {
    pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(p, 2, timeout_ms) <= 0) return false;
    bool any = false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if ((p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buf, size_t(n));
        any = true;
      }
    }
    return any;
  }
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string out_, err_;
};

class KvmasterNoDriver : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvnd.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(KvmasterNoDriver, RefusedWithExit10) {
  // Registration comes before the options: even -? and a bad option give
  // the refusal, and nothing else is set up.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"-?"}, {"-V"}, {"-s3", "-d", "ALL"}}) {
    Child k(root_, args);
    ASSERT_GT(k.pid(), 0);
    EXPECT_EQ(k.wait_exit(), 10);
    EXPECT_EQ(k.err(),
              "Error: The NFS installed file system is not loaded!\n"
              "Please add 'ifs=kvdrv.ifs' to your config.sys file.\n");
    EXPECT_EQ(k.out(), "");
  }
}

}  // namespace
