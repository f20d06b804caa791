// The call layer against nfstestd: every procedure, the case retries, the
// retries of a dropped reply, the status table on the wire, the reserved
// source port and the credentials the server sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "meridol/netsock.h"
#include "nfsproto/nfscall.h"
#include "nfsproto/xdr_mount.h"
#include "testsupport/testd_process.h"
#include "testsupport/export_handle.h"

namespace {

using namespace nfsproto;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::TestdProcess;
using testsupport::write_file;

constexpr uint32_t UID = 500, GID = 100;
constexpr const char* MACHINE = "bench7";

using testsupport::loopback;

int local_port(CLIENT* c) {
  int fd = -1;
  clnt_control(c, CLGET_FD, reinterpret_cast<char*>(&fd));
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A UDP socket bound to port, or -1 when it is taken.
int bound_socket(uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) close(fd);
  }
};

sattr unchanged_sattr() {
  sattr s;
  memset(&s, 0xFF, sizeof s);
  return s;
}

// A far copy of a name, freed at the end.
struct FarName {
  explicit FarName(const std::string& s) : far(far_strdup(s)) {}
  ~FarName() { far_free(far); }
  FarPtr far;
};

class NfscallRpc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "binding a reserved port needs root";
    saved_ = CallSettings;
    CallSettings = {1, 5, true, false};
    exp_ = tmp_.sub("export");
    ASSERT_EQ(mkdir(exp_.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(exp_ + "/README", "read me\n"));
    std::string err;
    ASSERT_TRUE(server_.start({"--export", exp_}, &err)) << err;
    root_ = mount_root();
    int bind_error = 0;
    ASSERT_EQ(rpc_client_create(loopback(), NFS2_PROGRAM, NFS2_VERSION, 1, MACHINE, UID, GID, &nfs_,
                                &bind_error),
              RPC_CLIENT_MADE);
  }
  void TearDown() override { CallSettings = saved_; }

  fhandle mount_root() {
    RpcClient m;
    int bind_error = 0;
    EXPECT_EQ(rpc_client_create(loopback(), MOUNT1_PROGRAM, MOUNT1_VERSION, 1, MACHINE, UID, GID,
                                &m, &bind_error),
              RPC_CLIENT_MADE);
    fhstatus st{};
    FarName path(exp_);
    EXPECT_EQ(call_with_retry(m.get(), MOUNT1PROC_MNT, reinterpret_cast<xdrproc_t>(xdr_dirpath),
                              &path.far, reinterpret_cast<xdrproc_t>(xdr_fhstatus), &st),
              0);
    EXPECT_EQ(+st.status, 0);
    return st.handle;
  }

  // Lines of the server's log for one procedure.
  std::vector<std::string> calls_of(const std::string& proc) const {
    std::vector<std::string> out;
    const std::string log = server_.log();
    size_t pos = 0;
    const std::string key = "call nfs " + proc + " ";
    while ((pos = log.find(key, pos)) != std::string::npos) {
      const size_t end = log.find('\n', pos);
      out.push_back(log.substr(pos, end - pos));
      pos = end;
    }
    return out;
  }

  createargs create_args(const FarName& name, uint32_t mode) const {
    createargs a;
    memset(&a, 0, sizeof a);
    a.where.dir = root_;
    a.where.name = name.far;
    a.attributes = unchanged_sattr();
    a.attributes.mode = mode;
    return a;
  }

  uint16_t create(const std::string& name, uint32_t mode, diropres* res) {
    FarName n(name);
    return nfs_create(nfs_.get(), create_args(n, mode), res);
  }

  uint16_t mkdir_call(const std::string& name) {
    FarName n(name);
    return nfs_mkdir(nfs_.get(), create_args(n, 040755));
  }

  TempDir tmp_;
  std::string exp_;
  TestdProcess server_;
  fhandle root_{};
  RpcClient nfs_;
  NfsCallSettings saved_{};
};

TEST_F(NfscallRpc, EveryProcedure) {
  statfsres fs;
  ASSERT_EQ(nfs_statfs(nfs_.get(), root_, &fs), 0);
  EXPECT_GT(+fs.ok.bsize, 0);

  attrstat at;
  ASSERT_EQ(nfs_getattr(nfs_.get(), root_, &at), 0);
  EXPECT_EQ(+at.attributes.type, NFDIR);

  diropres made;
  ASSERT_EQ(create("data.bin", 0100644, &made), 0);
  const fhandle file = made.ok.file;
  std::string bytes(5000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  FarPtr out = far_alloc(uint32_t(bytes.size()));
  memcpy(far_addr(out, uint32_t(bytes.size())), bytes.data(), bytes.size());
  writeargs w;
  memset(&w, 0, sizeof w);
  w.file = file;
  w.offset = 0;
  w.totalcount = w.data_len = uint32_t(bytes.size());
  w.data = out;
  ASSERT_EQ(nfs_write(nfs_.get(), w), 0);
  far_free(out);
  EXPECT_EQ(read_file(exp_ + "/data.bin"), bytes);

  FarPtr in = far_alloc(8192);
  readargs r;
  memset(&r, 0, sizeof r);
  r.file = file;
  r.offset = 1000;
  r.count = r.totalcount = 8192;
  readres rr;
  memset(&rr, 0, sizeof rr);
  readres_prepare(&rr, in, 8192);
  ASSERT_EQ(nfs_read(nfs_.get(), r, &rr), 0);
  ASSERT_EQ(+rr.ok.data_len, 4000u);
  EXPECT_EQ(+rr.ok.data, in);  // decoded in place
  EXPECT_EQ(std::string(static_cast<char*>(far_addr(in, 4000u)), 4000), bytes.substr(1000));
  far_free(in);

  sattrargs sa;
  memset(&sa, 0, sizeof sa);
  sa.file = file;
  sa.attributes = unchanged_sattr();
  sa.attributes.size = 10;
  ASSERT_EQ(nfs_setattr(nfs_.get(), sa), 0);
  ASSERT_EQ(nfs_getattr(nfs_.get(), file, &at), 0);
  EXPECT_EQ(+at.attributes.size, 10u);

  char name[256] = "data.bin";
  diropres found;
  ASSERT_EQ(nfs_lookup(nfs_.get(), root_, name, &found), 0);
  EXPECT_EQ(memcmp(&found.ok.file, &file, sizeof file), 0);

  ASSERT_EQ(mkdir_call("dir"), 0);
  EXPECT_EQ(mkdir_call("dir"), 5);  // an existing name: access denied, not 80

  ASSERT_EQ(nfs_symlink(nfs_.get(), root_, "link", "dir/target", UID, GID), 0);
  char lname[256] = "link";
  ASSERT_EQ(nfs_lookup(nfs_.get(), root_, lname, &found), 0);
  readlinkres rl;
  memset(&rl, 0x55, sizeof rl);  // the routine clears it first
  ASSERT_EQ(nfs_readlink(nfs_.get(), found.ok.file, &rl), 0);
  EXPECT_STREQ(static_cast<const char*>(far_addr(rl.data, 1u)), "dir/target");
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_readlinkres), reinterpret_cast<char*>(&rl));

  {
    FarName from_name("data.bin"), to_name("moved.bin");
    diropargs from{root_, from_name.far}, to{root_, to_name.far};
    ASSERT_EQ(nfs_rename(nfs_.get(), from, to), 0);
  }

  readdirres rd;
  memset(&rd, 0x55, sizeof rd);
  ASSERT_EQ(nfs_readdir(nfs_.get(), root_, 0, &rd), 0);
  std::vector<std::string> names;
  for (FarPtr p = rd.ok.entries; p != FAR_NULL;) {
    const auto* e = static_cast<const entry*>(far_addr(p, sizeof(entry)));
    ASSERT_NE(e, nullptr);
    names.emplace_back(e->name);
    p = e->next;
  }
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_readdirres), reinterpret_cast<char*>(&rd));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "README", "dir", "link", "moved.bin"}));
  EXPECT_EQ(calls_of("READDIR").back().find("count=2048") != std::string::npos, true);

  EXPECT_EQ(nfs_remove(nfs_.get(), root_, "moved.bin"), 0);
  EXPECT_EQ(nfs_remove(nfs_.get(), root_, "moved.bin"), 2);
  EXPECT_EQ(nfs_remove(nfs_.get(), root_, "link"), 0);
  EXPECT_EQ(nfs_rmdir(nfs_.get(), root_, "dir"), 0);
  EXPECT_EQ(nfs_rmdir(nfs_.get(), root_, "dir"), 2);
  // Names too long for the protocol are refused before they travel.
  EXPECT_EQ(nfs_remove(nfs_.get(), root_, std::string(256, 'x').c_str()), 206);
  EXPECT_EQ(nfs_symlink(nfs_.get(), root_, "l2", std::string(81, 't').c_str(), UID, GID), 206);
  EXPECT_EQ(far_live_blocks(), 0u);
}

TEST_F(NfscallRpc, SymlinkAttributes) {
  ASSERT_EQ(nfs_symlink(nfs_.get(), root_, "ln", "README", UID, GID), 0);
  char name[256] = "ln";
  diropres found;
  ASSERT_EQ(nfs_lookup(nfs_.get(), root_, name, &found), 0);
  EXPECT_EQ(+found.ok.attributes.type, NFLNK);
  const std::string line = calls_of("SYMLINK").back();
  EXPECT_NE(line.find("name=ln to=README"), std::string::npos) << line;
}

TEST_F(NfscallRpc, LookupCaseRetries) {
  struct Case {
    bool case_blind, lower;
    const char* asked;
    uint16_t rc;
    const char* after;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {true, false, "Readme", 0, "README", {"Readme", "Readme", "readme", "README"}},
      {true, false, "rEADME", 0, "README", {"rEADME", "README"}},
      {true, false, "nosuch", 2, "NOSUCH", {"nosuch", "Nosuch", "nosuch", "NOSUCH"}},
      {false, false, "Readme", 2, "Readme", {"Readme"}},  // -c
      {true, true, "Readme", 2, "readme", {"readme"}},    // -k
      {true, false, "README", 0, "README", {"README"}},
  };
  for (const Case& c : cases) {
    CallSettings.case_blind = c.case_blind;
    CallSettings.lower_lookups = c.lower;
    const size_t before = calls_of("LOOKUP").size();
    char name[256];
    snprintf(name, sizeof name, "%s", c.asked);
    diropres res;
    EXPECT_EQ(nfs_lookup(nfs_.get(), root_, name, &res), c.rc) << c.asked;
    EXPECT_STREQ(name, c.after);
    const std::vector<std::string> lines = calls_of("LOOKUP");
    std::vector<std::string> sent;
    for (size_t i = before; i < lines.size(); ++i) {
      const size_t at = lines[i].find("name=") + 5;
      sent.push_back(lines[i].substr(at, lines[i].find(' ', at) - at));
    }
    EXPECT_EQ(sent, c.sent) << c.asked;
  }
}

TEST_F(NfscallRpc, DroppedReplyRetriesThenFailsAndTheNextCallWorks) {
  CallSettings.rpc_wait = 1;
  CallSettings.rpc_retries = 1;
  ASSERT_EQ(server_.control("--drop nfs.GETATTR:0"), "ok");
  attrstat at;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(nfs_getattr(nfs_.get(), root_, &at), 50);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            ">>>>>>>>>>>RETRY!<<<<<<<<<<<\n>>>>>>>>>>>RETRY!<<<<<<<<<<<\n"
            ">>>>>>>>>>>RETRY failure!<<<<<<<<<<<\n");
  EXPECT_EQ(err, "RPC_TIMED_OUTRPC_TIMED_OUT");
  // Two tries of 1 and 2 seconds: the client sent at most one datagram per
  // second of waiting.
  const size_t sent = calls_of("GETATTR").size();
  EXPECT_GE(sent, 2u);
  EXPECT_LE(sent, 3u);

  ASSERT_EQ(server_.control("--reset"), "ok");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nfs_getattr(nfs_.get(), root_, &at), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(+at.attributes.type, NFDIR);

  // One reply lost: the second try answers.
  ASSERT_EQ(server_.control("--drop nfs.GETATTR:1"), "ok");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(nfs_getattr(nfs_.get(), root_, &at), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), ">>>>>>>>>>>RETRY!<<<<<<<<<<<\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RPC_TIMED_OUT");
}

TEST_F(NfscallRpc, DuplicatedAndLateRepliesLeaveEveryLaterCallWorking) {
  // Each reply of a burst comes ten times more, the copies late: they are
  // still arriving while the next calls are made.
  ASSERT_EQ(server_.control("--duplicate 20:10:1"), "ok");
  attrstat at;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int failed = 0;
  for (int i = 0; i < 40; ++i) failed += nfs_getattr(nfs_.get(), root_, &at) != 0;
  // A clean network again: every call answers at its first try.
  for (int i = 0; i < 40; ++i)
    failed += nfs_getattr(nfs_.get(), root_, &at) != 0 || at.attributes.type != NFDIR;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(calls_of("GETATTR").size(), 80u);
}

TEST_F(NfscallRpc, ACallOutlastsAShortServerRestartWithItsPortClosed) {
  // While the server is away its port is closed, and every send comes back
  // refused at once: the tries must still wait their time. (The server is
  // started again from this thread, which it outlives only as its parent.)
  const std::string port = std::to_string(server_.port());
  ASSERT_TRUE(server_.stop());
  attrstat at;
  uint16_t rc = 1;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::thread call([&] { rc = nfs_getattr(nfs_.get(), root_, &at); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::string err;
  const bool restarted = server_.start({"--export", exp_, "--port", port}, &err);
  call.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string errs = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(restarted) << err;
  EXPECT_EQ(rc, 0) << errs;
  EXPECT_EQ(+at.attributes.type, NFDIR);
  EXPECT_NE(out.find("RETRY!"), std::string::npos);
  EXPECT_EQ(errs.find("RPC_CANT"), std::string::npos) << errs;
}

TEST_F(NfscallRpc, ARetryOfAChangeAlreadyMadeReportsSuccess) {
  // The first reply of each call is lost after the server made the change.
  // With the server's reply cache the retry gets that reply again; without
  // it the retry answers what the change made true, and a LOOKUP settles it.
  struct Case {
    const char* proc;
    std::function<void()> before;
    std::function<uint16_t()> call;
    std::function<bool()> done;
  };
  struct stat st;
  auto exists = [&](const char* n) { return lstat((exp_ + "/" + n).c_str(), &st) == 0; };
  const std::vector<Case> cases = {
      {"REMOVE", [&] { write_file(exp_ + "/r.txt", "x"); },
       [&] { return nfs_remove(nfs_.get(), root_, "r.txt"); }, [&] { return !exists("r.txt"); }},
      {"RMDIR", [&] { mkdir((exp_ + "/rd").c_str(), 0755); },
       [&] { return nfs_rmdir(nfs_.get(), root_, "rd"); }, [&] { return !exists("rd"); }},
      {"MKDIR", [] {}, [&] { return mkdir_call("md"); },
       [&] { return exists("md") && S_ISDIR(st.st_mode); }},
      {"CREATE", [] {},
       [&] {
         diropres made;
         const uint16_t rc = create("c.txt", 0100644, &made);
         attrstat at;
         // The handle answered is the file's own.
         return rc != 0 ? rc
                : nfs_getattr(nfs_.get(), made.ok.file, &at) == 0 && at.attributes.type == NFREG
                    ? 0
                    : 99;
       },
       [&] { return exists("c.txt") && S_ISREG(st.st_mode); }},
      {"RENAME", [&] { write_file(exp_ + "/from.txt", "x"); },
       [&] {
         FarName f("from.txt"), t("to.txt");
         diropargs from{root_, f.far}, to{root_, t.far};
         return nfs_rename(nfs_.get(), from, to);
       },
       [&] { return exists("to.txt") && !exists("from.txt"); }},
      {"SYMLINK", [] {}, [&] { return nfs_symlink(nfs_.get(), root_, "sl", "README", UID, GID); },
       [&] { return exists("sl") && S_ISLNK(st.st_mode); }},
  };
  // A server that answers a CREATE of a name that exists with "already
  // exists", as some do.
  ASSERT_EQ(server_.control("--create exclusive"), "ok");
  for (const char* cache : {"on", "off"}) {
    ASSERT_EQ(server_.control(std::string("--reply-cache ") + cache), "ok");
    for (const Case& c : cases) {
      c.before();
      ASSERT_EQ(server_.control(std::string("--drop nfs.") + c.proc + ":1"), "ok");
      const size_t calls = calls_of(c.proc).size();
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      const uint16_t rc = c.call();
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(rc, 0) << c.proc << " cache " << cache;
      EXPECT_TRUE(c.done()) << c.proc << " cache " << cache;
      const std::vector<std::string> lines = calls_of(c.proc);
      ASSERT_EQ(lines.size(), calls + 2) << c.proc;
      EXPECT_EQ(lines.back().find("replayed") != std::string::npos, std::string(cache) == "on")
          << lines.back();
      // Without the cache the retry was answered the error the LOOKUP found untrue.
      if (std::string(cache) == "off") {
        EXPECT_EQ(lines.back().find("status=0"), std::string::npos) << lines.back();
      }
      // Undone for the round without the cache.
      unlink((exp_ + "/to.txt").c_str());
      unlink((exp_ + "/c.txt").c_str());
      unlink((exp_ + "/sl").c_str());
      rmdir((exp_ + "/md").c_str());
    }
  }
  // A retry that answers "no such entry" while the name is still there
  // stays an error.
  write_file(exp_ + "/kept.txt", "x");
  ASSERT_EQ(server_.control("--drop nfs.REMOVE:1"), "ok");
  ASSERT_EQ(server_.control("--status nfs.REMOVE:2"), "ok");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const uint16_t rc = nfs_remove(nfs_.get(), root_, "kept.txt");
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 2);
  EXPECT_TRUE(exists("kept.txt"));
}

TEST_F(NfscallRpc, NoTryAtAllBelowZeroRetries) {
  CallSettings.rpc_retries = -1;
  const size_t before = calls_of("GETATTR").size();
  attrstat at;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nfs_getattr(nfs_.get(), root_, &at), 50);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), ">>>>>>>>>>>RETRY failure!<<<<<<<<<<<\n");
  EXPECT_EQ(calls_of("GETATTR").size(), before);
}

TEST_F(NfscallRpc, ServerStatusesThroughTheTable) {
  struct Case {
    const char* proc;
    int status;
    uint16_t rc;
  };
  const Case cases[] = {
      {"GETATTR", 45, 12},   {"GETATTR", 70, 12}, {"GETATTR", 13, 5},  {"GETATTR", 5, 27},
      {"GETATTR", 1234, 12}, {"REMOVE", 30, 19},  {"REMOVE", 66, 145}, {"MKDIR", 17, 5},
      {"CREATE", 17, 80},    {"CREATE", 28, 112},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(server_.control("--status nfs." + std::string(c.proc) + ":" +
                              std::to_string(c.status) + ":1"),
              "ok");
    uint16_t rc = 0;
    const std::string proc = c.proc;
    if (proc == "GETATTR") {
      attrstat at;
      rc = nfs_getattr(nfs_.get(), root_, &at);
    } else if (proc == "REMOVE") {
      rc = nfs_remove(nfs_.get(), root_, "README");
    } else if (proc == "MKDIR") {
      rc = mkdir_call("newdir");
    } else {
      diropres d;
      rc = create("new.txt", 0100644, &d);
      EXPECT_EQ(+d.status, c.status);  // the caller's record keeps the status
    }
    EXPECT_EQ(rc, c.rc) << c.proc << " " << c.status;
  }
}

TEST_F(NfscallRpc, ReadRefusesMoreThanAsked) {
  CallSettings.rpc_retries = 0;
  diropres d;
  char name[256] = "README";
  ASSERT_EQ(nfs_lookup(nfs_.get(), root_, name, &d), 0);
  ASSERT_EQ(server_.control("--oversized-read 4"), "ok");
  FarPtr buf = far_alloc(64);
  readargs r;
  memset(&r, 0, sizeof r);
  r.file = d.ok.file;
  r.count = r.totalcount = 4;
  readres rr;
  memset(&rr, 0, sizeof rr);
  readres_prepare(&rr, buf, 64);  // room enough, but only 4 were asked for
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(nfs_read(nfs_.get(), r, &rr), 50);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RPC_CANTDECODERES");
  EXPECT_EQ(+rr.ok.data, buf);  // left pointing at the caller's buffer
  ASSERT_EQ(server_.control("--reset"), "ok");
  ASSERT_EQ(nfs_read(nfs_.get(), r, &rr), 0);
  EXPECT_EQ(std::string(static_cast<char*>(far_addr(buf, 4u)), rr.ok.data_len), "read");
  far_free(buf);
}

TEST_F(NfscallRpc, ServerSeesReservedPortAndCredentials) {
  attrstat at;
  ASSERT_EQ(nfs_getattr(nfs_.get(), root_, &at), 0);
  const std::string line = calls_of("GETATTR").back();
  const std::regex shape(" auth=unix machine=bench7 uid=500 gid=100 port=([0-9]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, shape)) << line;
  const int port = std::stoi(m[1]);
  EXPECT_GE(port, 725);
  EXPECT_LE(port, 1023);
  EXPECT_EQ(port, local_port(nfs_.get()));
  // The MOUNT call came from a reserved port too.
  const std::string log = server_.log();
  const size_t mnt = log.find("call mount MNT ");
  ASSERT_NE(mnt, std::string::npos);
  const std::string mline = log.substr(mnt, log.find('\n', mnt) - mnt);
  ASSERT_TRUE(std::regex_search(mline, m, shape)) << mline;
  EXPECT_LE(std::stoi(m[1]), 1023);
}

TEST_F(NfscallRpc, BindSkipsTakenPortsAndStopsAt725) {
  // The fixture's own clients hold the highest ports already: take the next
  // two free ones; the free one after them is the one to be had.
  Sockets held;
  uint16_t p = 1023;
  for (int taken = 0; taken < 2 && p > 725; --p) {
    const int t = bound_socket(p);
    if (t >= 0) {
      held.fds.push_back(t);
      ++taken;
    }
  }
  ASSERT_EQ(held.fds.size(), 2u);
  uint16_t expected = p;
  for (; expected >= 725; --expected) {
    const int t = bound_socket(expected);
    if (t >= 0) {
      close(t);
      break;
    }
  }
  ASSERT_GE(expected, 725);
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind_reserved_port(s), 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_EQ(ntohs(a.sin_port), expected);
  close(s);

  // Every port of 1023 to 725 taken (724 left free): none to be had.
  for (uint16_t q = 1023; q >= 725; --q) {
    const int t = bound_socket(q);
    if (t >= 0) held.fds.push_back(t);
  }
  const int t = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(bind_reserved_port(t), 1);
  close(t);
  // So a client cannot be made either, and says why; nothing is left open.
  RpcClient c;
  int bind_error = 0;
  EXPECT_EQ(rpc_client_create(loopback(), NFS2_PROGRAM, NFS2_VERSION, 1, MACHINE, UID, GID, &c,
                              &bind_error),
            RPC_CLIENT_NOT_BOUND);
  EXPECT_EQ(bind_error, netsock::SOCK_EADDRINUSE);
  EXPECT_FALSE(c);
}

TEST_F(NfscallRpc, DestroyingAClientFreesItsPort) {
  RpcClient c;
  int bind_error = 0;
  ASSERT_EQ(rpc_client_create(loopback(), NFS2_PROGRAM, NFS2_VERSION, 1, MACHINE, UID, GID, &c,
                              &bind_error),
            RPC_CLIENT_MADE);
  const int port = local_port(c.get());
  EXPECT_LT(bound_socket(uint16_t(port)), 0);
  RpcClient moved = std::move(c);
  EXPECT_FALSE(c);
  moved.reset();
  const int s = bound_socket(uint16_t(port));
  EXPECT_GE(s, 0);
  if (s >= 0) close(s);
}

TEST_F(NfscallRpc, ClientOfAProgramNobodyServes) {
  RpcClient c;
  int bind_error = 0;
  EXPECT_EQ(rpc_client_create(loopback(), 100099, 1, 1, MACHINE, UID, GID, &c, &bind_error),
            RPC_CLIENT_NOT_CREATED);
  EXPECT_FALSE(c);
  EXPECT_EQ(rpc_createerr.cf_stat, RPC_PROGNOTREGISTERED);
}

}  // namespace
