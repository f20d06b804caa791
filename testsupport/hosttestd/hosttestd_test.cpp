// hosttestd on its own: its switches, its data file, its registration and
// its end on SIGTERM.
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>

#include <string>

#include "testsupport/hosttestd_process.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Result;

int registered_port(rpcprog_t prog) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&a, prog, 1, IPPROTO_UDP);
}

TEST(Hosttestd, RegistersBothProgramsAndUnregistersOnSigterm) {
  testsupport::HostTestd testd;
  std::string err;
  ASSERT_TRUE(testd.start({}, &err)) << err;
  const int port = registered_port(100059);
  EXPECT_GT(port, 0);
  EXPECT_EQ(registered_port(100044), port);
  testd.stop();
  EXPECT_EQ(registered_port(100059), 0);
  EXPECT_EQ(registered_port(100044), 0);
  EXPECT_NE(testd.log().find("stopped"), std::string::npos);
}

TEST(Hosttestd, BadSwitchesAndDataAreRefused) {
  testsupport::TempDir dir;
  const std::string bad_key = dir.sub("k"), no_path = dir.sub("p");
  testsupport::write_file(bad_key, "path /x\nlrecl 80\n");
  testsupport::write_file(no_path, "status 1\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "hosttestd: unknown switch --bogus (--help lists them)\n"},
      {{"--release", "newest"}, "hosttestd: --release is current or older\n"},
      {{"--expect-uid", "x"}, "hosttestd: --expect-uid wants a number, not 'x'\n"},
      {{"--data"}, "hosttestd: --data needs a value\n"},
      {{"--data", bad_key}, "hosttestd: " + bad_key + ": line 2: unknown key lrecl\n"},
      {{"--data", no_path}, "hosttestd: " + no_path + ": line 1: 'path' must come first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Result r = testsupport::run("hosttestd", c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, 2);
  }
  const Result help = testsupport::run("hosttestd", {"--help"});
  EXPECT_NE(help.out.find("--system-error"), std::string::npos);
  EXPECT_EQ(help.code, 0);
}

// A system error stands for every failed call: the tools report the RPC
// library's text and end with 1.
TEST(Hosttestd, SystemErrorsFailTheToolsCalls) {
  testsupport::HostTestd testd;
  std::string err;
  ASSERT_TRUE(testd.start({"--system-error"}, &err)) << err;
  const std::vector<std::string> id = {"UNIX.UID=1", "UNIX.GID=1"};
  const std::string bin = MERIDOL_BIN_DIR;
  const struct {
    const char* tool;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"kvhenter",
       {"127.0.0.1", "alice"},
       "KXTB977I " + bin + "/kvhenter: RPC: Remote system error\n"},
      {"kvhleave", {"127.0.0.1"}, "KXTB977I " + bin + "/kvhleave: RPC: Remote system error\n"},
      {"kvdsinfo",
       {"127.0.0.1"},
       "KXTB976I " + bin + "/kvdsinfo: 127.0.0.1: RPC: Remote system error\n"},
      {"kvdsinfo_old",
       {"127.0.0.1"},
       "KXTB976I " + bin + "/kvdsinfo_old: 127.0.0.1: RPC: Remote system error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const Result r = testsupport::run(c.tool, c.args, id);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, 1);
  }
}

}  // namespace
