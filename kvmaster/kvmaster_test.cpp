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

#include "meridol/fsctl.h"
#include "meridol/ifs.h"
#include "meridol/root.h"
#include "meridol/segment.h"
#include "meridol/sem.h"
#include "kvmaster/daemon.h"
#include "testing/stats_kit.h"
#include "fsrequest/fsctrl.h"
#include "testsupport/test_root.h"

extern char** environ;

namespace {

const std::string kKvmaster = std::string(MERIDOL_BIN_DIR) + "/kvmaster";
const std::string kMeridol = std::string(MERIDOL_BIN_DIR) + "/meridol";

// A program started with its output on pipes, in a root of its own.
class Child {
 public:
  Child(const std::string& root, std::vector<std::string> args)
      : Child(kKvmaster, root, std::move(args)) {}
  Child(const std::string& program, const std::string& root, std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // In the root's folder, so that whatever it writes there (trace.nfs)
    // goes with the root.
    posix_spawn_file_actions_addchdir_np(&fa, root.c_str());
    std::vector<std::string> env = {"MERIDOL_ROOT=" + root};
    for (char** e = environ; *e != nullptr; ++e)
      if (strncmp(*e, "MERIDOL_ROOT=", 13) != 0) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    args.insert(args.begin(), program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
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
    while (drain(0)) {
    }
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
  TestRoot folder_{"kvnd"};
  std::string root_ = folder_.dir;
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

// A call made by a program of the system, in a process of its own: a
// program connected to the host is ended with the root, and this test must
// outlive its root. The result comes back on a pipe.
class SystemCall {
 public:
  explicit SystemCall(APIRET (*call)()) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      APIRET rc = call();
      (void)!write(p[1], &rc, sizeof rc);
      _exit(0);
    }
    close(p[1]);
    fd_ = p[0];
  }
  ~SystemCall() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  // The call's result, or 0xFFFF when it has not returned within the bound.
  APIRET result(int timeout_ms = 10000) {
    pollfd p{fd_, POLLIN, 0};
    APIRET rc = 0xFFFF;
    if (poll(&p, 1, timeout_ms) == 1 && read(fd_, &rc, sizeof rc) != sizeof rc) rc = 0xFFFF;
    return rc;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

APIRET call_now(APIRET (*call)()) { return SystemCall(call).result(); }

// A booted system root with the NFS driver loaded.
class KvmasterSystem : public testing::Test {
 protected:
  TestRoot folder_{"kvsys"};
  std::string root_ = folder_.dir;
  void SetUp() override {
    Child boot(kMeridol, root_, {"--root", root_, "boot"});
    ASSERT_EQ(boot.wait_exit(20000), 0) << boot.out() << boot.err();
    ASSERT_NE(boot.out().find("The NFS (Network File System) driver"), std::string::npos);
    set_root_dir(root_);
  }
  void TearDown() override {
    Child down(kMeridol, root_, {"--root", root_, "shutdown"});
    EXPECT_EQ(down.wait_exit(20000), 0) << down.err();
  }

  // A daemon that has registered and is serving. The driver may still be
  // letting the one before go (it has been marked gone, and is being
  // detached): then the registration is refused and tried again.
  std::unique_ptr<Child> start_daemon(std::vector<std::string> args = {"-s0"}) {
    for (int attempt = 0;; ++attempt) {
      auto k = std::make_unique<Child>(root_, args);
      if (k->wait_output("NFS Control Program Running.\n", attempt < 20 ? 2000 : 10000) ||
          attempt >= 20 || k->wait_exit() != 10) {
        EXPECT_NE(k->out().find("NFS Control Program Running.\n"), std::string::npos)
            << k->out() << k->err();
        return k;
      }
    }
  }

  // A request that travels to the daemon as FS_FSCTL.
  static APIRET forwarded_fsctl() {
    char parm[4] = "abc";
    uint16_t parm_len = sizeof parm, data_len = 0;
    char data[16] = {};
    return sys_fsctl("NFS", FSCTL_ARG_NAME, FSCTL_NFS_SYMLINK, parm, sizeof parm, &parm_len, data,
                     sizeof data, &data_len);
  }

  static APIRET attach_x() {
    uint8_t parms[265] = {};
    memcpy(parms, "127.0.0.1", 10);
    memcpy(parms + 128, "/export", 8);
    return sys_fs_attach("X:", "NFS", parms, sizeof parms, FS_ATTACH_DRIVE);
  }

  static APIRET ea_limits() {
    uint8_t limits[6];
    uint16_t limits_len = sizeof limits;
    return sys_fsctl("NFS", FSCTL_ARG_NAME, FSCTL_EA_LIMITS, nullptr, 0, nullptr, limits,
                     sizeof limits, &limits_len);
  }

  // The selector of the request area that the driver handed to the daemon:
  // the one segment of its size in the root; 0 when there is none.
  static SEL fsctrl_sel() {
    for (uint32_t s = 3; s < 0x10000; s += 4) {
      if (seg_size(SEL(s)) == FSCTRL_SIZE) return SEL(s);
    }
    return 0;
  }
  static FsCtrl find_fsctrl() {
    SEL sel = fsctrl_sel();
    return FsCtrl(sel == 0 ? nullptr
                           : static_cast<uint8_t*>(far_to_ptr(make_far(sel, 0), FSCTRL_SIZE)));
  }
  // A daemon killed outright runs no exit list; the driver marks it gone
  // (and lets it go) once the host has seen its end.
  static bool wait_daemon_gone(FsCtrl ctrl) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((ctrl.flags() & FSC_FLAG_DAEMON_GONE) == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      poll(nullptr, 0, 5);
    }
    return true;
  }

  static bool ready_sem_exists() {
    HSYSSEM sem = 0;
    if (sys_sem_open("\\SEM\\nfsready", &sem) != NO_ERROR) return false;
    sys_sem_close(sem);
    return true;
  }
};

TEST_F(KvmasterSystem, SecondDaemonIsRefused) {
  auto first = start_daemon();
  Child second(root_, {"-s0"});
  EXPECT_EQ(second.wait_exit(), 10);
  EXPECT_EQ(second.err(), "The NFS Client is already executing (process id:" +
                              std::to_string(first->pid() & 0xFFFF) +
                              ")\nOnly one instance of the NFS Client can be invoked.\n");
  EXPECT_EQ(second.out(), "");
  // The first one serves on.
  EXPECT_EQ(call_now(forwarded_fsctl), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(stats_word(1 + RQ_FSCTL), 1);
}

TEST_F(KvmasterSystem, RequestsAreAnsweredAndCounted) {
  auto k = start_daemon();
  EXPECT_EQ(k->out().rfind("Quorvan TCP/IP Meridol NFS Client Release (Aug 05 1993)\n", 0), 0u);
  // The banner, the report from the CONFIG.SYS settings and the last line.
  EXPECT_NE(k->out().find("No. of Biods:\t 0\n"), std::string::npos);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call_now(forwarded_fsctl), ERROR_NOT_SUPPORTED);
  // No MOUNT service answers for the export here: the attach fails.
  EXPECT_NE(call_now(attach_x), NO_ERROR);
  // Answered by the driver itself: never reaches the daemon.
  EXPECT_EQ(call_now(ea_limits), NO_ERROR);
  EXPECT_EQ(stats_word(0), 0);
  EXPECT_EQ(stats_word(1 + RQ_FSCTL), 3);
  EXPECT_EQ(stats_word(1 + RQ_ATTACH), 1);
  for (size_t code = 0; code < REQUEST_CODE_COUNT; ++code) {
    if (code != RQ_FSCTL && code != RQ_ATTACH) {
      EXPECT_EQ(stats_word(1 + code), 0) << code;
    }
  }
}

TEST_F(KvmasterSystem, ReadySemaphoreLivesWithTheDaemon) {
  EXPECT_FALSE(ready_sem_exists());
  auto k = start_daemon();
  EXPECT_TRUE(ready_sem_exists());
  FsCtrl ctrl = find_fsctrl();
  ASSERT_TRUE(ctrl.valid());
  kill(k->pid(), SIGKILL);
  EXPECT_EQ(k->wait_exit(), 128 + SIGKILL);
  EXPECT_FALSE(ready_sem_exists());
  ASSERT_TRUE(wait_daemon_gone(ctrl));
  // Killed outright it ran no exit list; the driver let it go all the same.
  auto next = start_daemon();
  EXPECT_TRUE(ready_sem_exists());
}

TEST_F(KvmasterSystem, BreakDetaches) {
  for (int sig : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    auto k = start_daemon();
    kill(k->pid(), sig);
    EXPECT_EQ(k->wait_exit(), 0);
    EXPECT_EQ(k->err(), "\a>>>Break request\n");
    const std::string last = "NFS Control Program Running.\nNFS Control Program Terminating.\n";
    ASSERT_GE(k->out().size(), last.size());
    EXPECT_EQ(k->out().substr(k->out().size() - last.size()), last);
    // Detached: the driver answers by itself again, and is free for the next.
    EXPECT_EQ(call_now(forwarded_fsctl), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(stats_word(1 + RQ_FSCTL), 0xDEAD);  // the statistics went with the daemon
  }
  auto next = start_daemon();
}

TEST_F(KvmasterSystem, KilledWhileARequestWaits) {
  auto k = start_daemon();
  FsCtrl ctrl = find_fsctrl();
  ASSERT_TRUE(ctrl.valid());
  kill(k->pid(), SIGSTOP);
  SystemCall request(forwarded_fsctl);
  // The driver has handed the request over when it clears the request
  // semaphore; the stopped daemon cannot take it.
  ASSERT_EQ(ram_sem_wait(ctrl.request_sem(), 10000), NO_ERROR);
  kill(k->pid(), SIGKILL);
  EXPECT_EQ(request.result(), ERROR_INTERRUPT);
  EXPECT_EQ(k->wait_exit(), 128 + SIGKILL);
  auto next = start_daemon();
  EXPECT_EQ(call_now(forwarded_fsctl), ERROR_NOT_SUPPORTED);
}

TEST_F(KvmasterSystem, TerminatedRunsTheExitList) {
  auto k = start_daemon();
  kill(k->pid(), SIGTERM);
  EXPECT_EQ(k->wait_exit(), 128 + SIGTERM);
  EXPECT_NE(k->out().find("NFS Control Program Terminating.\n"), std::string::npos);
  EXPECT_EQ(k->err(), "");
  auto next = start_daemon();
}

TEST_F(KvmasterSystem, OptionsEndTheDaemon) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_has, err;
  };
  const std::string program = kKvmaster;
  const Case cases[] = {
      {{"-?"}, 100, "Syntax:  kvmaster  [-options]\n", ""},
      {{"/?", "-V"}, 100, "    This example sets the number of biod's to 4.\n", ""},
      {{"-V"}, 1, "", program + ": unrecognized option: `--V'\n"},
      {{"-t3", "/q"}, 1, "", program + ": unrecognized option: `-/q'\n"},
      {{"-b0"}, 1, "", program + ": the buffer size must be at least 1: `--b0'\n"},
      {{"-s100"}, 1, "", program + ": the number of biod's must be 0 to 99: `--s100'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Registered first, so each one detaches on its way out and the next
    // one registers.
    Child k(root_, c.args);
    EXPECT_EQ(k.wait_exit(), c.code);
    EXPECT_NE(k.out().find(c.out_has), std::string::npos) << k.out();
    EXPECT_EQ(k.err(), c.err);
    EXPECT_EQ(k.out().find("NFS Control Program Running."), std::string::npos);
    const std::string last = "NFS Control Program Terminating.\n";
    ASSERT_GE(k.out().size(), last.size());
    EXPECT_EQ(k.out().substr(k.out().size() - last.size()), last);
  }
  auto next = start_daemon({"-s0", "-d", "read|attach", "-b4096"});
  EXPECT_NE(next->out().find("Buffer size:\t 4096\n"), std::string::npos);
  EXPECT_NE(next->out().find("Trace mask: 40001\n"), std::string::npos) << next->out();
  // No NFS.TRACE: the trace goes to the file in the daemon's directory.
  EXPECT_TRUE(std::filesystem::exists(root_ + "/trace.nfs"));
}

}  // namespace
