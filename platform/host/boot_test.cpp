// Booting and shutting down a root with the test driver.
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <poll.h>
#include <fstream>
#include <sys/stat.h>

#include "testsupport/hostfixture.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

using host_boot = HostRoot;

TEST_F(host_boot, ShowsTheDriverTextAndHandsItTheParameterString) {
  write_config({"REM test root", "IFS=C:\\DRV\\TESTDRV.IFS alpha beta /x", "SET HOSTNAME=box"});
  RunResult r = boot();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("TESTFS driver loaded with (alpha beta /x)"), std::string::npos) << r.out;
  RunResult p = call({"parms"});
  EXPECT_EQ(p.out, "rc=0 parms=(alpha beta /x)\n");
}

TEST_F(host_boot, BadLinesAndBadDriversAreReportedAndTheBootGoesOn) {
  write_config({"IFS=C:\\DRV\\MISSING.IFS", "IFS=C:\\CONFIG.SYS", "what is this",
                "IFS=C:\\DRV\\TESTDRV.IFS", "IFS=C:\\DRV\\TESTDRV.IFS again"});
  RunResult r = boot();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("line 1: C:\\DRV\\MISSING.IFS: driver file not found"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 2: C:\\CONFIG.SYS: not a file system driver"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 3: cannot read"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 5: C:\\DRV\\TESTDRV.IFS: a driver named TESTFS is loaded already"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(call({"parms"}).out, "rc=0 parms=()\n");
}

TEST_F(host_boot, DefaultRootNamesTheNfsDriverAndItsMissingFileIsReported) {
  RunResult r = boot();
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(root + "/C/CONFIG.SYS");
  std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cfg.find("IFS=C:\\TCPIP\\BIN\\KVDRV.IFS"), std::string::npos);
  EXPECT_NE(cfg.find("SET PATH=C:\\TCPIP\\BIN;"), std::string::npos);
  EXPECT_NE(cfg.find("SET UNIX.UID="), std::string::npos);
  EXPECT_TRUE(exists(root + "/C/TCPIP/BIN/MERIDOL.EXE"));
  if (!exists(bin("KVDRV.IFS"))) {
    EXPECT_NE(r.out.find("line 2: C:\\TCPIP\\BIN\\KVDRV.IFS: driver file not found"), std::string::npos) << r.out;
  }
  // A second boot finds the host running.
  RunResult again = meridol({"boot"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("booted already"), std::string::npos);
}

TEST_F(host_boot, ShutdownEndsTheRootsProgramsAndLeavesNothingBehind) {
  write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
  ASSERT_EQ(boot().status, 0);
  ASSERT_TRUE(exists(root + "/.run/host.sock"));
  // A segment of the driver's, which must not outlive the system.
  ASSERT_EQ(call({"segment"}).out, "rc=0 ring3=3 text=segment text\n");
  // A program started in the system, waiting inside the driver.
  Child c = start_program(root, {bin("meridol"), "--root", root, "run", bin("mtp_host_call"), "block"});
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

TEST(host_roots, TwoRootsRunSideBySide) {
  struct Root : HostRoot {
    void TestBody() override {}
    using HostRoot::boot;
    using HostRoot::call;
    using HostRoot::meridol;
    using HostRoot::root;
    using HostRoot::SetUp;
    using HostRoot::TearDown;
    using HostRoot::write_config;
    using HostRoot::booted;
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
      if (cmd.find("meridold") != std::string::npos && cmd.find(root + '\0') != std::string::npos) ++n;
    }
    ::closedir(d);
  }
  return n;
}

}  // namespace

TEST_F(host_boot, TwoBootsAtOnceStartOneHost) {
  write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
  Child a = start_program(root, {bin("meridol"), "--root", root, "boot"});
  Child b = start_program(root, {bin("meridol"), "--root", root, "boot"});
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  booted = true;
  EXPECT_EQ(hosts_of(root), 1);
  EXPECT_EQ(call({"parms"}).out, "rc=0 parms=()\n");
  EXPECT_EQ(meridol({"shutdown"}).status, 0);
  booted = false;
  EXPECT_EQ(hosts_of(root), 0);
}

TEST_F(host_boot, ShutdownEndsTheNfsDaemonThroughItsExitRoutine) {
  if (!exists(bin("kvmaster")) || !exists(bin("KVDRV.IFS"))) GTEST_SKIP() << "kvmaster or KVDRV.IFS not built";
  RunResult r = boot();  // the default root loads the NFS driver
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("driver (Release Aug 05 1993) is loaded."), std::string::npos) << r.out;
  Child d = start_program(root, {bin("meridol"), "--root", root, "run", "kvmaster", "-s0"});
  ASSERT_TRUE(d.wait_for("NFS Control Program Running."));
  EXPECT_EQ(meridol({"shutdown"}).status, 0);
  booted = false;
  std::string seen;
  EXPECT_TRUE(d.wait_for("Terminating", &seen)) << seen;
  d.finish();
  EXPECT_FALSE(exists(root + "/.run"));
}
