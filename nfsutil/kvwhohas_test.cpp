// kvwhohas against nfstestd after MNT calls made by the test itself, each
// with the machine name of a different client.
#include <gtest/gtest.h>

#include <rpc/rpc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/rpc_stand_ins.h"
#include "testsupport/testd_process.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Result;

// MNT of path as client machine; true when the server handed out a handle.
bool mount_as(const std::string& machine, const std::string& path) {
  CLIENT* cl = clnt_create("127.0.0.1", nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION, "udp");
  if (!cl) return false;
  // The client starts with default credentials. They are released before the pointer is
  // overwritten, or they would leak.
  auth_destroy(cl->cl_auth);
  cl->cl_auth = authunix_create(const_cast<char*>(machine.c_str()), 0, 0, 0, nullptr);
  nfsproto::FarPtr dir = nfsproto::far_strdup(path);
  nfsproto::fhstatus res{};
  const timeval wait = {10, 0};
  const clnt_stat st =
      clnt_call(cl, nfsproto::MOUNT1PROC_MNT, reinterpret_cast<xdrproc_t>(nfsproto::xdr_dirpath),
                reinterpret_cast<char*>(&dir), reinterpret_cast<xdrproc_t>(nfsproto::xdr_fhstatus),
                reinterpret_cast<char*>(&res), wait);
  // The path is encoded during the call, so it can be freed only afterwards. The credentials go
  // before the client because clnt_destroy does not release them.
  nfsproto::far_free(dir);
  auth_destroy(cl->cl_auth);
  clnt_destroy(cl);
  // RPC_SUCCESS only says that a reply arrived; the server's own verdict is in status. Both are
  // needed, as res starts zeroed and would look like a granted mount after a failed call.
  return st == RPC_SUCCESS && res.status == 0;
}

class Kvwhohas : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = dir_.sub("a");
    b_ = dir_.sub("b");
    ASSERT_EQ(mkdir(a_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b_.c_str(), 0755), 0);
    std::string err;
    ASSERT_TRUE(testd_.start({"--export", a_, "--export", b_}, &err)) << err;
  }
  // Members are destroyed in reverse order, so testd_ goes before the directory that holds its
  // exports.
  testsupport::TempDir dir_;
  std::string a_, b_;
  testsupport::TestdProcess testd_;
};

TEST_F(Kvwhohas, AnEmptyMountListPrintsNothing) {
  // There is no heading for an empty list, so success with nothing mounted is told from failure
  // only by the exit code and stderr.
  const Result r = testsupport::run("kvwhohas", {"127.0.0.1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

TEST_F(Kvwhohas, TheMountListInTheOrderReceived) {
  ASSERT_TRUE(mount_as("pc-one", a_));
  ASSERT_TRUE(mount_as("pc-two", b_));
  // Each line has a blank before its line break, and the entries are expected in the order of the
  // two mounts above.
  const std::string expected = "pc-one : " + a_ + " \npc-two : " + b_ + " \n";
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const Result r = testsupport::run("kvwhohas", {host, "ignored"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
  }
}

TEST_F(Kvwhohas, WithoutAnArgumentTheLocalMachineIsAsked) {
  // The program runs with a machine name of its own, "localhost".
  if (unshare(CLONE_NEWUTS) != 0) GTEST_SKIP() << "no private machine name here";
  // The 9 is the length of "localhost" without a terminator. The private name is set after
  // unshare, so the real machine name stays as it was, and the kvwhohas process started below
  // inherits it.
  ASSERT_EQ(sethostname("localhost", 9), 0);
  ASSERT_TRUE(mount_as("pc-one", b_));
  const Result r = testsupport::run("kvwhohas", {});
  EXPECT_EQ(r.out, "pc-one : " + b_ + " \n");
  EXPECT_EQ(r.code, 0);
}

TEST(KvwhohasNoServer, TheCallFails) {
  // Nothing registered with the port mapper, then a registration whose
  // port does not answer.
  Result r = testsupport::run("kvwhohas", {"127.0.0.1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("kvwhohas: RPC: ", 0), 0u) << r.err;
  // The first line break is also the last character, so the message is exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.code, 1);

  // This object stays in scope until the test ends, covering the second run. Both failures come
  // back as a callrpc status, so they share one message form.
  testsupport::MountRegistration reg(testsupport::dead_udp_port());
  ASSERT_TRUE(reg.ok());
  r = testsupport::run("kvwhohas", {"127.0.0.1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("kvwhohas: RPC: ", 0), 0u) << r.err;
  EXPECT_EQ(r.code, 1);
}

}  // namespace
