// Booting and shutting down a root with the test driver.
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <poll.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/host_root.h"
#include "testsupport/programs.h"

using namespace testsupport;

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

using HostBoot = HostRoot;

TEST_F(HostBoot, ShowsTheDriverTextAndHandsItTheParameterString) {
  write_config({"REM test root", "IFS=C:\\DRV\\TESTDRV.IFS alpha beta /x", "SET HOSTNAME=box"});
  RunResult r = boot();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("TESTFS driver loaded with (alpha beta /x)"), std::string::npos) << r.out;
  RunResult p = call({"parms"});
  EXPECT_EQ(p.out, "rc=0 parms=(alpha beta /x)\n");
}

TEST_F(HostBoot, BadLinesAndBadDriversAreReportedAndTheBootGoesOn) {
  write_config({"IFS=C:\\DRV\\MISSING.IFS", "IFS=C:\\CONFIG.SYS", "what is this",
                "IFS=C:\\DRV\\TESTDRV.IFS", "IFS=C:\\DRV\\TESTDRV.IFS again"});
  RunResult r = boot();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("line 1: C:\\DRV\\MISSING.IFS: driver file not found"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("line 2: C:\\CONFIG.SYS: not a file system driver"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("line 3: cannot read"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 5: C:\\DRV\\TESTDRV.IFS: a driver named TESTFS is loaded already"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(call({"parms"}).out, "rc=0 parms=()\n");
}

TEST_F(HostBoot, DefaultRootNamesTheNfsDriverAndItsMissingFileIsReported) {
  RunResult r = boot();
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(root + "/C/CONFIG.SYS");
  std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cfg.find("IFS=C:\\TCPIP\\BIN\\KVDRV.IFS"), std::string::npos);
  EXPECT_NE(cfg.find("SET PATH=C:\\TCPIP\\BIN;"), std::string::npos);
  EXPECT_NE(cfg.find("SET UNIX.UID="), std::string::npos);
  EXPECT_TRUE(exists(root + "/C/TCPIP/BIN/MERIDOL.EXE"));
  if (!exists(bin("KVDRV.IFS"))) {
    EXPECT_NE(r.out.find("line 2: C:\\TCPIP\\BIN\\KVDRV.IFS: driver file not found"),
              std::string::npos)
        << r.out;
  }
  // A second boot finds the host running.
  RunResult again = meridol({"boot"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("booted already"), std::string::npos);
}

TEST_F(HostBoot, ShutdownEndsTheRootsProgramsAndLeavesNothingBehind) {
  write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
  ASSERT_EQ(boot().status, 0);
  ASSERT_TRUE(exists(root + "/.run/host.sock"));
  // A segment of the driver's, which must not outlive the system.
  ASSERT_EQ(call({"segment"}).out, "rc=0 ring3=3 text=segment text\n");
  // A program started in the system, waiting inside the driver.
  PipedChild c =
      start_program(root, {bin("meridol"), "--root", root, "run", bin("mtp_host_call"), "block"});
  ASSERT_TRUE(c.wait_for("blocking"));
  for (int i = 0; i < 400 && call({"waiting"}).out != "rc=0 count=1\n"; ++i) ::poll(nullptr, 0, 25);
  RunResult s = meridol({"shutdown"});
  EXPECT_EQ(s.status, 0) << s.out;
  booted = false;
  EXPECT_NE(c.finish(), 0);  // ended by the shutdown
  EXPECT_FALSE(exists(root + "/.run"));
  EXPECT_NE(meridol({"query", "X:"}).status, 0);
  RunResult again = meridol({"shutdown"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("not booted"), std::string::npos);
}

TEST(HostRoots, TwoRootsRunSideBySide) {
  struct Root : HostRoot {
    void TestBody() override {}
    using HostRoot::boot;
    using HostRoot::booted;
    using HostRoot::call;
    using HostRoot::meridol;
    using HostRoot::root;
    using HostRoot::SetUp;
    using HostRoot::TearDown;
    using HostRoot::write_config;
  };
  Root a, b;
  a.SetUp();
  b.SetUp();
  a.write_config({"IFS=C:\\DRV\\TESTDRV.IFS first"});
  b.write_config({"IFS=C:\\DRV\\TESTDRV.IFS second"});
  EXPECT_EQ(a.boot().status, 0);
  EXPECT_EQ(b.boot().status, 0);
  EXPECT_EQ(a.meridol({"attach", "Q:", "ha:/a", "--fs", "TESTFS"}).status, 0);
  EXPECT_EQ(a.call({"parms"}).out, "rc=0 parms=(first)\n");
  EXPECT_EQ(b.call({"parms"}).out, "rc=0 parms=(second)\n");
  // The drive of one root is no drive of the other.
  EXPECT_EQ(a.meridol({"query", "Q:"}).status, 0);
  EXPECT_NE(b.meridol({"query", "Q:"}).status, 0);
  EXPECT_EQ(a.meridol({"shutdown"}).status, 0);
  a.booted = false;
  EXPECT_EQ(b.call({"parms"}).out, "rc=0 parms=(second)\n");
  a.TearDown();
  b.TearDown();
}

namespace {

// meridold processes serving root.
int hosts_of(const std::string& root) {
  int n = 0;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      // A process may end while it is read: read with plain calls, which
      // report that as an error rather than an exception.
      std::string cmd;
      const int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY);
      if (fd < 0) continue;
      char buf[4096];
      for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) cmd.append(buf, size_t(got));
      ::close(fd);
      if (cmd.find("meridold") != std::string::npos && cmd.find(root + '\0') != std::string::npos)
        ++n;
    }
    ::closedir(d);
  }
  return n;
}

}  // namespace

TEST_F(HostBoot, TwoBootsAtOnceStartOneHost) {
  write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
  PipedChild a = start_program(root, {bin("meridol"), "--root", root, "boot"});
  PipedChild b = start_program(root, {bin("meridol"), "--root", root, "boot"});
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  booted = true;
  EXPECT_EQ(hosts_of(root), 1);
  EXPECT_EQ(call({"parms"}).out, "rc=0 parms=()\n");
  EXPECT_EQ(meridol({"shutdown"}).status, 0);
  booted = false;
  EXPECT_EQ(hosts_of(root), 0);
}

TEST_F(HostBoot, ShutdownEndsTheNfsDaemonThroughItsExitRoutine) {
  if (!exists(bin("kvmaster")) || !exists(bin("KVDRV.IFS")))
    GTEST_SKIP() << "kvmaster or KVDRV.IFS not built";
  RunResult r = boot();  // the default root loads the NFS driver
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("driver (Release Aug 05 1993) is loaded."), std::string::npos) << r.out;
  PipedChild d = start_program(root, {bin("meridol"), "--root", root, "run", "kvmaster", "-s0"});
  ASSERT_TRUE(d.wait_for("NFS Control Program Running."));
  EXPECT_EQ(meridol({"shutdown"}).status, 0);
  booted = false;
  std::string seen;
  EXPECT_TRUE(d.wait_for("Terminating", &seen)) << seen;
  d.finish();
  EXPECT_FALSE(exists(root + "/.run"));
}

namespace {

// A Unix user of the test's own, made with useradd and removed at the end.
struct OtherUser {
  OtherUser() {
    if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) return;
    name = "mrdl" + std::to_string(::getpid());
    if (run_program("", {"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group",
                         "--shell", "/usr/sbin/nologin", name})
            .status != 0) {
      name.clear();
      return;
    }
    if (passwd* pw = ::getpwnam(name.c_str())) {
      uid = pw->pw_uid;
      gid = pw->pw_gid;
    }
  }
  ~OtherUser() {
    if (!name.empty()) run_program("", {"/usr/sbin/userdel", name});
  }
  bool made() const { return uid != 0; }
  // Runs step in a child process of this user; true when it returned true.
  bool as(const std::function<bool()>& step) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
      ::_exit(step() ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

int entries_of(const std::string& dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace

// Another user plants things where a root's run folder goes, or could change
// the root under the host: the boot refuses, says why, and touches nothing
// of that user's.
TEST_F(HostBoot, ARootAnotherUserCouldChangeIsRefusedAndTheirFolderLeftAlone) {
  OtherUser other;
  if (!other.made()) GTEST_SKIP() << "needs root and useradd to make a second user";
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  // The other user's own folder, where a planted link leads.
  const std::string theirs = root + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), other.uid, other.gid), 0);
  // A place every user may add to, like /tmp.
  const std::string shared = root + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string ours = root + "/ours";
  ASSERT_EQ(::mkdir(ours.c_str(), 0755), 0);
  const std::string uid = "(uid " + std::to_string(other.uid) + ")";

  struct Case {
    const char* what;
    std::string at;
    std::function<bool(const std::string&)> plant;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"the other user made the root open to all, its run folder a link to theirs",
       shared + "/made",
       [&](const std::string& r) {
         return other.as([&] {
           return ::mkdir(r.c_str(), 0777) == 0 && ::chmod(r.c_str(), 0777) == 0 &&
                  ::symlink(theirs.c_str(), (r + "/.run").c_str()) == 0;
         });
       },
       "belongs to another user " + uid},
      {"the root is a link of the other user's to a folder of ours", shared + "/link",
       [&](const std::string& r) {
         return other.as([&] { return ::symlink(ours.c_str(), r.c_str()) == 0; });
       },
       "is a symbolic link of another user " + uid},
      {"our root is open to every user", root + "/open",
       [&](const std::string& r) {
         return ::mkdir(r.c_str(), 0777) == 0 && ::chmod(r.c_str(), 0777) == 0;
       },
       "may be changed by every user"},
      {"a link of the other user's to their folder stands where the run folder goes",
       root + "/linked",
       [&](const std::string& r) {
         const std::string run = r + "/.run";
         return ::mkdir(r.c_str(), 0755) == 0 && ::symlink(theirs.c_str(), run.c_str()) == 0 &&
                ::lchown(run.c_str(), other.uid, other.gid) == 0;
       },
       "/linked/.run is a symbolic link"},
      {"a file stands where the run folder goes", root + "/file",
       [&](const std::string& r) {
         return ::mkdir(r.c_str(), 0755) == 0 &&
                ::close(::open((r + "/.run").c_str(), O_CREAT | O_WRONLY, 0600)) == 0;
       },
       "/file/.run is not a folder"},
      {"the run folder is the other user's", root + "/owned",
       [&](const std::string& r) {
         const std::string run = r + "/.run";
         return ::mkdir(r.c_str(), 0755) == 0 && ::mkdir(run.c_str(), 0700) == 0 &&
                ::chown(run.c_str(), other.uid, other.gid) == 0;
       },
       "/owned/.run belongs to another user " + uid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.plant(c.at));
    RunResult b = run_program(c.at, {bin("meridol"), "--root", c.at, "boot"});
    EXPECT_NE(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("meridol: boot: "), std::string::npos) << b.out;
    EXPECT_NE(b.out.find(c.why), std::string::npos) << b.out;
    if (hosts_of(c.at) != 0) {
      ADD_FAILURE() << "a host serves " << c.at;
      run_program(c.at, {bin("meridol"), "--root", c.at, "shutdown"});
    }
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, other.uid);
    EXPECT_EQ(entries_of(theirs), 0);
    EXPECT_EQ(entries_of(ours), 0);
  }

  // A run folder of ours that was left open is closed again, and the boot goes on.
  write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
  ASSERT_EQ(::mkdir((root + "/.run").c_str(), 0755), 0);
  ASSERT_EQ(boot().status, 0);
  struct stat st {};
  ASSERT_EQ(::lstat((root + "/.run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(call({"parms"}).out, "rc=0 parms=()\n");
}

namespace {

// A listener on a Unix socket in a child process of the other user's: what
// reached it is told when it is stopped.
class FakeHost {
 public:
  // sock: the path to listen on. bound_fd >= 0: a socket bound there
  // already, on which the other user only calls listen().
  FakeHost(const OtherUser& other, const std::string& sock, int bound_fd) {
    int ready[2], stop[2], result[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(result) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      ::close(result[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(other.gid) != 0 || ::setuid(other.uid) != 0)
        ::_exit(2);
      int fd = bound_fd;
      if (fd < 0) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
      }
      if (::listen(fd, 8) != 0) ::_exit(4);
      (void)!::write(ready[1], "r", 1);
      int conns = 0;
      long bytes = 0;
      std::vector<int> peers;
      for (;;) {
        std::vector<pollfd> fds = {{stop[0], POLLIN, 0}, {fd, POLLIN, 0}};
        for (int p : peers) fds.push_back({p, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 1000);
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
          const int c = ::accept(fd, nullptr, nullptr);
          if (c >= 0) {
            ++conns;
            peers.push_back(c);
          }
        }
        // A request that came is counted and its connection closed, so
        // that its sender does not wait for an answer.
        for (size_t i = 2; i < fds.size(); ++i)
          if (fds[i].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) bytes += n;
            ::close(fds[i].fd);
            std::erase(peers, fds[i].fd);
          }
      }
      const std::string told = std::to_string(conns) + " " + std::to_string(bytes);
      (void)!::write(result[1], told.data(), told.size());
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    ::close(result[1]);
    stop_ = stop[1];
    result_ = result[0];
    char ch;
    listening_ = ::read(ready[0], &ch, 1) == 1;
    ::close(ready[0]);
  }
  ~FakeHost() { stop(); }
  bool listening() const { return listening_; }
  // "connections bytes" that reached it.
  std::string stop() {
    if (pid_ <= 0) return told_;
    ::close(stop_);
    char buf[64] = {};
    const ssize_t n = ::read(result_, buf, sizeof buf - 1);
    told_ = n > 0 ? std::string(buf, size_t(n)) : "";
    ::close(result_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return told_;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1, result_ = -1;
  bool listening_ = false;
  std::string told_;
};

}  // namespace

// A host socket that another user listens on gets nothing from the root's
// commands: a root and run folder of theirs are refused before any
// connection, and a listener that is not the connecting user gets no request.
TEST_F(HostBoot, AHostSocketOfAnotherUserGetsNothing) {
  OtherUser other;
  if (!other.made()) GTEST_SKIP() << "needs root and useradd to make a second user";
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  const std::string shared = root + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_TRUE(testsupport::write_file(root + "/in.txt", "secret\n"));
  const std::vector<std::vector<std::string>> commands = {
      {"type", "N:\\F.TXT"}, {"dir", "N:\\*"}, {"copy", root + "/in.txt", "N:\\X.TXT"},
      {"del", "N:\\F.TXT"},  {"query", "N:"},  {"attach", "N:", "h:/x", "--fs", "TESTFS"}};

  // Their root, their run folder, their socket.
  const std::string theirs = shared + "/theirs";
  ASSERT_TRUE(other.as([&] {
    return ::mkdir(theirs.c_str(), 0755) == 0 && ::mkdir((theirs + "/.run").c_str(), 0700) == 0;
  }));
  {
    FakeHost fake(other, theirs + "/.run/host.sock", -1);
    ASSERT_TRUE(fake.listening());
    for (const auto& c : commands) {
      std::vector<std::string> argv = {bin("meridol"), "--root", theirs};
      argv.insert(argv.end(), c.begin(), c.end());
      const RunResult r = run_program(theirs, argv);
      EXPECT_NE(r.status, 0) << c[0] << ": " << r.out;
      EXPECT_NE(r.out.find("belongs to another user (uid " + std::to_string(other.uid) + ")"),
                std::string::npos)
          << c[0] << ": " << r.out;
    }
    EXPECT_EQ(fake.stop(), "0 0");
  }

  // Our root and run folder, and a socket there that the other user listens on.
  const std::string ours = root + "/ours";
  ASSERT_EQ(::mkdir(ours.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((ours + "/.run").c_str(), 0700), 0);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (ours + "/.run/host.sock").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  {
    FakeHost fake(other, "", fd);
    ::close(fd);
    ASSERT_TRUE(fake.listening());
    for (const auto& c : commands) {
      std::vector<std::string> argv = {bin("meridol"), "--root", ours};
      argv.insert(argv.end(), c.begin(), c.end());
      const RunResult r = run_program(ours, argv);
      EXPECT_NE(r.status, 0) << c[0] << ": " << r.out;
    }
    const std::string told = fake.stop();
    EXPECT_EQ(told.substr(told.find(' ') + 1), "0") << told;  // not one byte of a request
  }
}

namespace {

// The first process below ancestor whose name holds name; 0 when none.
pid_t descendant_named(pid_t ancestor, const std::string& name) {
  const std::vector<pid_t> found = testsupport::descendants_named(ancestor, name);
  return found.empty() ? 0 : found.front();
}

// Waits, bounded, for a process (not necessarily a child) to end.
bool ends_within(pid_t pid, int ms) {
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return errno == ESRCH;
  pollfd p{pidfd, POLLIN, 0};
  const int n = ::poll(&p, 1, ms);
  ::close(pidfd);
  return n == 1;
}

}  // namespace

// A termination signal to meridol run goes on to its program, and the
// command ends when the program does: a daemon stopped so takes its pumps.
TEST_F(HostBoot, RunHandsTerminationSignalsOnToItsProgram) {
  if (!exists(bin("kvmaster")) || !exists(bin("KVDRV.IFS")))
    GTEST_SKIP() << "kvmaster or KVDRV.IFS not built";
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    RunResult r = boot();
    ASSERT_EQ(r.status, 0) << r.out;
    PipedChild d = start_program(root, {bin("meridol"), "--root", root, "run", "kvmaster", "-s2"});
    ASSERT_TRUE(d.wait_for("NFS Control Program Running."));
    const pid_t daemon = descendant_named(d.pid, "KVMASTER");
    const pid_t pump = descendant_named(daemon, "KVPUMP");
    ASSERT_GT(daemon, 0);
    ASSERT_GT(pump, 0);
    ASSERT_EQ(::kill(d.pid, sig), 0);
    EXPECT_TRUE(ends_within(d.pid, 20000)) << "meridol run goes on";
    EXPECT_TRUE(ends_within(daemon, 20000)) << "kvmaster goes on";
    EXPECT_TRUE(ends_within(pump, 20000)) << "kvpump goes on";
    d.finish();
    EXPECT_EQ(meridol({"shutdown"}).status, 0);
    booted = false;
  }
}
