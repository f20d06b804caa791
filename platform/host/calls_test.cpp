// Control, attach, query and process-end calls between real programs and
// the host, through the test driver.
#include <csignal>
#include <poll.h>
#include <sys/wait.h>

#include "testsupport/host_root.h"

using namespace testsupport;

namespace {

class HostCalls : public HostRoot {
 protected:
  void SetUp() override {
    HostRoot::SetUp();
    write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
    RunResult r = boot();
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Waits (bounded) until mtp_host_call prints want for args.
  bool eventually(const std::vector<std::string>& args, const std::string& want) {
    for (int i = 0; i < 200; ++i) {
      if (call(args).out == want) return true;
      ::poll(nullptr, 0, 25);
    }
    return false;
  }
};

std::string word(const std::string& out, const std::string& key) {
  size_t at = out.find(key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 1;
  return out.substr(at, out.find_first_of(" \n", at) - at);
}

}  // namespace

TEST_F(HostCalls, ControlCallReachesTheDriverWithTheCallersIdAndAreas) {
  RunResult r = call({"echo"});
  ASSERT_EQ(word(r.out, "rc"), "0") << r.out;
  EXPECT_EQ(word(r.out, "pid"), word(r.out, "self"));
  EXPECT_EQ(word(r.out, "type"), "3");
  EXPECT_EQ(word(r.out, "pin"), "6");
  EXPECT_EQ(word(r.out, "din"), "3");
  EXPECT_EQ(word(r.out, "proom"), "16");
  EXPECT_EQ(word(r.out, "droom"), "40");
  EXPECT_EQ(word(r.out, "plen"), "6");
  EXPECT_EQ(word(r.out, "dlen"), "16");
  EXPECT_EQ(word(r.out, "parm"), "fedcba");
}

TEST_F(HostCalls, ControlCallRoutedByAPathOrAFileReachesItsDrive) {
  ASSERT_EQ(call({"attach", "P:", "TESTFS", "srv"}).out, "rc=0\n");
  EXPECT_EQ(call({"echopath", "P:\\some\\dir"}).out, "rc=0 type=2 path=1\n");
  EXPECT_EQ(call({"echopath", "W:\\some\\dir"}).out, "rc=15 type=0 path=0\n");
  // Routed by an open file of the drive: the driver gets that file's areas.
  EXPECT_EQ(call({"echofile", "P:\\F.DAT"}).out, "rc=0 type=1 file=2 local=6\n");
}

TEST_F(HostCalls, HelperServicesServeTheDriver) {
  // A segment the driver allocates is mapped by the program through its
  // ring-3 selector.
  EXPECT_EQ(call({"segment"}).out, "rc=0 ring3=3 text=segment text\n");
  EXPECT_EQ(call({"version"}).out, "rc=0 value=20\n");
  // Volume parameters: the driver finds its own volume area through the
  // volume handle (the first drive attached has mount id 1).
  ASSERT_EQ(call({"attach", "V:", "TESTFS", "srv"}).out, "rc=0\n");
  EXPECT_EQ(call({"alloc", "V:"}).out, "rc=0 units=1 drive=21 bytes=512\n");
}

TEST_F(HostCalls, AnswerLengthsAreHonouredAndNeverWritePastTheBuffer) {
  // The driver claims 50 bytes more than the 10 it was given.
  EXPECT_EQ(call({"toolong"}).out, "rc=111 dlen=60 guard=intact\n");
  // A probe past the buffer fails in the driver.
  EXPECT_EQ(call({"probepast"}).out, "rc=115 dlen=0 guard=intact\n");
  EXPECT_EQ(call({"badfs"}).out, "rc=252\n");
}

TEST_F(HostCalls, AttachQueryAndDetachWithAnAttachParameterBlock) {
  RunResult a =
      meridol({"attach", "x:", "srv:/export/home", "--uid", "7", "--lock", "--fs", "TESTFS"});
  ASSERT_EQ(a.status, 0) << a.out;
  RunResult q = meridol({"query", "X:"});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.out, "Remote\tX:\tTESTFS\tsrv:/export/home\n");
  // The level-1 answer: 4 + 3 + 2 + 7 + 2 + 16 + 1 bytes.
  EXPECT_EQ(call({"query", "X:", "200"}).out, "rc=0 len=35 type=4 fsd=TESTFS guard=intact\n");
  EXPECT_EQ(call({"query", "X:", "20"}).out, "rc=111 len=35 type=0 fsd= guard=intact\n");
  EXPECT_EQ(call({"query", "C:", "200"}).out, "rc=0 len=17 type=3 fsd=LOCAL guard=intact\n");
  // A letter taken, a local letter, a bad letter, a short block.
  EXPECT_EQ(call({"attach", "X:", "TESTFS", "other"}).out, "rc=85\n");
  EXPECT_EQ(call({"attach", "C:", "TESTFS", "other"}).out, "rc=85\n");
  EXPECT_EQ(call({"attach", "1:", "TESTFS", "other"}).out, "rc=15\n");
  EXPECT_EQ(call({"attach", "Y:", "NOSUCHFS", "other"}).out, "rc=252\n");
  EXPECT_EQ(call({"attach", "Y:", "TESTFS", "other", "100"}).out, "rc=87\n");
  EXPECT_EQ(call({"attach", "Y:", "TESTFS", "refuse"}).out, "rc=1\n");
  EXPECT_NE(meridol({"query", "Y:"}).status, 0);
  RunResult d = meridol({"detach", "X:"});
  EXPECT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(call({"query", "X:", "200"}).out, "rc=15 len=200 type=23130 fsd= guard=intact\n");
  EXPECT_EQ(call({"detach", "X:", "TESTFS"}).out, "rc=15\n");
}

TEST_F(HostCalls, QueryTheDriverFailsStillNamesTheDriver) {
  ASSERT_EQ(call({"attach", "S:", "TESTFS", "fail-query"}).out, "rc=0\n");
  EXPECT_EQ(call({"query", "S:", "200"}).out, "rc=15 len=18 type=4 fsd=TESTFS guard=intact\n");
  RunResult q = meridol({"query", "S:"});
  EXPECT_NE(q.status, 0);
  EXPECT_NE(q.out.find("Remote\tS:\tTESTFS\t\n"), std::string::npos) << q.out;
}

TEST_F(HostCalls, ADriveLeavesTheTableOnlyWhenTheDriverLetsItGo) {
  ASSERT_EQ(call({"attach", "T:", "TESTFS", "sticky"}).out, "rc=0\n");
  EXPECT_EQ(call({"detach", "T:", "TESTFS"}).out, "rc=5\n");
  EXPECT_EQ(word(call({"query", "T:", "200"}).out, "rc"), "0");
  EXPECT_EQ(call({"detach", "T:", "OTHERFS"}).out, "rc=252\n");
}

TEST_F(HostCalls, ExitReachesTheDriverForAProgramKilledInTheMiddleOfACall) {
  PipedChild c = start_program(root, {bin("mtp_host_call"), "block"});
  ASSERT_TRUE(c.wait_for("blocking"));
  ASSERT_TRUE(eventually({"waiting"}, "rc=0 count=1\n"));
  const pid_t pid = c.pid;
  ::kill(pid, SIGKILL);
  EXPECT_EQ(c.finish(), 128 + SIGKILL);
  EXPECT_TRUE(eventually({"exits", std::to_string(pid)}, "rc=0 count=1\n"));
  // The driver's wait for the vanished caller was interrupted, and the host
  // serves everybody else as before.
  EXPECT_TRUE(eventually({"interrupted"}, "rc=0 count=1\n"));
  EXPECT_EQ(call({"waiting"}).out, "rc=0 count=0\n");
  EXPECT_EQ(word(call({"echo"}).out, "rc"), "0");
}

TEST_F(HostCalls, AHandlerCallsTheHostWhileItsProgramWaitsInTheDriver) {
  PipedChild c = start_program(root, {bin("mtp_host_call"), "nested"});
  ASSERT_TRUE(c.wait_for("blocking"));
  ASSERT_TRUE(eventually({"waiting"}, "rc=0 count=1\n"));
  ::kill(c.pid, SIGUSR1);
  std::string seen;
  EXPECT_TRUE(c.wait_for("main rc=", &seen));
  EXPECT_EQ(c.finish(), 0);
  EXPECT_NE(seen.find("handler rc=0 version=20 release=0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("main rc=0\n"), std::string::npos) << seen;
}

TEST_F(HostCalls, ExitReachesTheDriverForAProgramThatEndsNormally) {
  PipedChild c = start_program(root, {bin("mtp_host_call"), "parms"});
  const pid_t pid = c.pid;
  EXPECT_EQ(c.finish(), 0);
  EXPECT_TRUE(eventually({"exits", std::to_string(pid)}, "rc=0 count=1\n"));
}
