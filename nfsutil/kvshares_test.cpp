// kvshares against nfstestd's exports, against a MOUNT service whose export
// list is empty, and against hosts without an answering MOUNT service.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/rpc_stand_ins.h"
#include "testsupport/testd_process.h"
#include "testsupport/programs.h"
#include "toolsupport.h"

namespace {

using testsupport::Result;

const char kUsage[] =
    "kvshares: Show the export list of an NFS server\n"
    "Syntax:  kvshares hostname\n"
    "Example: kvshares fileserver\n";

// Pads as "%-20s" does: shorter names are filled with blanks, longer ones are never cut.
std::string pad20(const std::string& s) {
  return s.size() >= 20 ? s : s + std::string(20 - s.size(), ' ');
}

TEST(Kvshares, UsageForms) {
  // "-hostname" belongs here because only the character after the dash counts, and a server name
  // after "-h" changes nothing.
  const std::vector<std::vector<std::string>> cases = {
      {},     {"-h"}, {"-H"}, {"/h"},        {"/H"},          {"-?"},
      {"/?"}, {"?"},  {"?x"}, {"-hostname"}, {"-h", "server"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    const Result r = testsupport::run("kvshares", args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 100);
  }
}

TEST(Kvshares, ExportsWithGroupsAndWithout) {
  // /tmp/kvtXXXXXX is 14 characters: "/abcde" makes 20, "/abcdef" 21.
  testsupport::TempDir dir;
  const std::string d20 = dir.sub("abcde"), d21 = dir.sub("abcdef"), d16 = dir.sub("x");
  // Guards the assumption about the length of the temporary path. With another length the column
  // breaks expected below would be wrong.
  ASSERT_EQ(d20.size(), 20u);
  for (const std::string& d : {d20, d21, d16}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  testsupport::TestdProcess testd;
  std::string err;
  ASSERT_TRUE(testd.start(
      {"--export", d20 + "@staff,admins", "--export", d21 + "@pc-one", "--export", d16}, &err))
      << err;
  // Each group is followed by a blank, hence the one after "admins" at the line's end. The
  // 16-character path gets 4 blanks, and having no groups it is shown as open to everyone.
  const std::string body = d20 + "staff admins \n" +  // groups straight after 20 columns
                           d21 + "\n" + std::string(20, ' ') +
                           "pc-one \n" +  // groups on the next line
                           pad20(d16) + "everyone\n";
  // The dotted address is converted directly, while "localhost" goes through the name look-up. The
  // second argument shows that only the first is read.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const Result r = testsupport::run("kvshares", {host, "ignored"});
    EXPECT_EQ(r.out, std::string("export list for ") + host + ":\n" + body);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
  }
  EXPECT_TRUE(testd.wait_log("EXPORT"));
}

// A MOUNT service of its own whose export list is empty, in a child
// process of the test.
void serve_empty_exports(svc_req* req, SVCXPRT* xprt) {
  // A null list head is what the encoder sends as an empty list.
  nfsproto::FarPtr none = nfsproto::FAR_NULL;
  if (req->rq_proc == nfsproto::MOUNT1PROC_EXPORT)
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(nfsproto::xdr_exportlist),
                  reinterpret_cast<char*>(&none));
  else svcerr_noproc(xprt);
}

TEST(Kvshares, AnEmptyExportList) {
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  // The child leaves through _exit on every path, so it never returns into the test runner and
  // runs none of the parent's exit handlers. Coming back from svc_run counts as a failure.
  if (server == 0) {
    SVCXPRT* xprt = svcudp_create(RPC_ANYSOCK);
    if (!xprt || !svc_register(xprt, nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION,
                               serve_empty_exports, IPPROTO_UDP))
      _exit(1);
    svc_run();
    _exit(1);
  }
  // Registered once the port mapper names a port (bounded wait).
  int port = 0;
  // Polling no descriptors is a plain 10 ms sleep, so 1000 rounds wait about 10 seconds at most.
  for (int i = 0; i < 1000 && !(port = testsupport::mount_port()); ++i) poll(nullptr, 0, 10);
  ASSERT_NE(port, 0);
  const Result r = testsupport::run("kvshares", {"127.0.0.1"});
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  // A killed server cannot withdraw its own registration. Left in place, it would send later
  // look-ups to a dead port and spoil the test that expects MOUNT to be unregistered.
  pmap_unset(nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION);
  EXPECT_EQ(r.out, "export list for 127.0.0.1:\n       No exported file systems\n");
  EXPECT_EQ(r.code, 0);
}

TEST(Kvshares, TheClientOrTheCallFails) {
  // First the port mapper knows no MOUNT (no client is created), then MOUNT
  // is registered at a port where nothing listens (the call fails).
  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered, not answering" : "not registered");
    // Declared outside the if so that the registration object outlives the run of kvshares below.
    std::unique_ptr<testsupport::MountRegistration> reg;
    if (registered) {
      reg = std::make_unique<testsupport::MountRegistration>(testsupport::dead_udp_port());
      ASSERT_TRUE(reg->ok());
    }
    const Result r = testsupport::run("kvshares", {"127.0.0.1"});
    // The "export list for" heading is printed only after the call has succeeded, so stdout stays
    // empty in both cases.
    EXPECT_EQ(r.out, "");
    // Both RPC error printers put the given name and "RPC: " first. The text after that depends on
    // the failure and is left unchecked.
    EXPECT_EQ(r.err.rfind("kvshares: RPC: ", 0), 0u) << r.err;
    EXPECT_EQ(r.code, 1);
  }
}

TEST(Kvshares, AnUnknownHost) {
  if (!testsupport::loopback_only())
    GTEST_SKIP() << "a failing name look-up could leave this machine";
  const Result r = testsupport::run("kvshares", {"no-such-host.invalid"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kvshares: Unknown host\n");
  EXPECT_EQ(r.code, 1);
}

TEST(Kvshares, OnlyAFourByteInternetAddressIsTaken) {
  char v4[4] = {127, 0, 0, 9};
  char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  char* list4[] = {v4, nullptr};
  char* list6[] = {v6, nullptr};
  char* empty[] = {nullptr};
  struct Case {
    const char* name;
    hostent entry;
    bool taken;
  };
  // The third case has the right family but the wrong length, so checking the family alone would
  // not pass.
  const Case cases[] = {
      {"inet, 4 bytes", {nullptr, nullptr, AF_INET, 4, list4}, true},
      {"inet6, 16 bytes", {nullptr, nullptr, AF_INET6, 16, list6}, false},
      {"inet with a 16-byte length", {nullptr, nullptr, AF_INET, 16, list6}, false},
      {"inet without addresses", {nullptr, nullptr, AF_INET, 4, empty}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sockaddr_in to{};
    // A marker value that shows whether a refused entry leaves the destination address untouched.
    to.sin_addr.s_addr = 0x01020304;
    EXPECT_EQ(take_inet_address(&c.entry, &to), c.taken);
    EXPECT_EQ(to.sin_addr.s_addr, c.taken ? htonl(0x7F000009) : 0x01020304u);
  }
  // A failed look-up hands over a null entry. It has to be refused before the destination is used,
  // which is null here as well.
  EXPECT_FALSE(take_inet_address(nullptr, nullptr));
}

}  // namespace
