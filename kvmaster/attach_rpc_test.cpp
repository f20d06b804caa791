// Drive attach, detach and query: the attach code in this process against
// nfstestd (parameter checks, the records in the areas, clean-up after
// failures, FREE_ALL), then the whole road: `meridol attach` -> meridold ->
// kvdrv -> kvmaster -> MOUNT and NFS over UDP -> nfstestd.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/programs.h"
#include "meridol/fsctl.h"
#include "kvmaster/daemon.h"
#include "kvmaster/mount.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/records.h"
#include "kvmaster/settings.h"
#include "testsupport/testd_process.h"

namespace {

using testsupport::TempDir;
using testsupport::TestdProcess;
namespace fs = std::filesystem;

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// nfstestd serving exp, with extra switches.
bool start_testd(TestdProcess* testd, const std::string& exp, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--export", exp};
  args.insert(args.end(), extra.begin(), extra.end());
  std::string err;
  const bool ok = testd->start(args, &err);
  EXPECT_TRUE(ok) << err;
  return ok;
}

// ---- the attach code in this process -------------------------------------------

class AttachCode : public testing::Test {
 protected:
  void SetUp() override {
    exp_ = dir_.sub("exp");
    fs::create_directories(exp_);
    snprintf(Settings.machine_name, sizeof Settings.machine_name, "attacher");
    Settings.rpc_wait = 1;
    Settings.inline_read = Settings.inline_write = true;
    CallSettings = {1, 1, true, false};
  }
  bool start_server(std::vector<std::string> extra = {}) {
    return start_testd(&testd_, exp_, extra);
  }
  std::array<uint8_t, AP_SIZE> parms(const char* host, uint8_t flags = 0) const {
    AttachParms p{};
    snprintf(p.host, sizeof p.host, "%s", host);
    snprintf(p.path, sizeof p.path, "%s", exp_.c_str());
    p.uid = 4321;
    p.gid = 77;
    p.flags = flags;
    std::array<uint8_t, AP_SIZE> b{};
    memcpy(b.data(), &p, sizeof p);
    return b;
  }
  APIRET attach(const char* device, std::span<const uint8_t> block, uint16_t len = AP_SIZE) {
    vol_.fill(0);
    drv_.fill(0);
    return attach_drive(block, len, device, vol_, drv_);
  }

  TempDir dir_;
  std::string exp_;
  TestdProcess testd_;
  std::array<uint8_t, VOLUME_AREA_SIZE> vol_{};
  std::array<uint8_t, DRIVE_AREA_SIZE> drv_{};
};

TEST_F(AttachCode, FillsBothRecordsAndTheServerText) {
  ASSERT_TRUE(start_server());
  const uint16_t before = AttachedDriveCount;
  ASSERT_EQ(attach("q:", parms("127.0.0.1", 0xF7)), 0u);
  EXPECT_EQ(AttachedDriveCount, before + 1);
  EXPECT_EQ(drive_attach_count('Q'), 1u);
  MountRecord* m = mount_of_drive_area(drv_);
  MountRecord* copy = mount_of_volume_area(vol_);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(m, copy);
  EXPECT_EQ(m->uid, 4321u);
  EXPECT_EQ(m->gid, 77u);
  EXPECT_EQ(m->flags, 0x07);  // bits 4-7 dropped; bit 3 clear: no lock manager client
  EXPECT_EQ(m->nlm_client, nullptr);
  EXPECT_NE(m->nfs_client, nullptr);
  EXPECT_EQ(m->biod_mount_id, 0);
  EXPECT_EQ(memcmp(copy, m, sizeof *m), 0);
  EXPECT_STREQ(drive_server_text(drv_), ("127.0.0.1:" + exp_).c_str());
  // The areas hold sealed handles, not the record handles themselves.
  const uint32_t h = mount_handle_of_drive_area(drv_);
  EXPECT_EQ(mount_of_handle(h), m);
  EXPECT_NE(get_le32(drv_, 0), h);

  detach_drive(vol_, drv_);
  EXPECT_EQ(mount_of_handle(h), nullptr);
  EXPECT_EQ(mount_of_drive_area(drv_), nullptr);
  EXPECT_EQ(mount_of_volume_area(vol_), nullptr);
  EXPECT_EQ(drive_server_text(drv_), nullptr);
}

TEST_F(AttachCode, ChecksTheParameterBlockAndTheLetter) {
  ASSERT_TRUE(start_server());
  std::array<uint8_t, AP_SIZE> no_host_end = parms("127.0.0.1");
  memset(no_host_end.data(), 'h', AP_TEXT_SIZE);
  std::array<uint8_t, AP_SIZE> no_path_end = parms("127.0.0.1");
  memset(no_path_end.data() + AP_PATH, 'p', AP_TEXT_SIZE);
  const std::array<uint8_t, AP_SIZE> good = parms("127.0.0.1");
  struct Row {
    const char* device;
    std::span<const uint8_t> block;
    uint16_t len;
    APIRET rc;
  };
  const Row rows[] = {
      {"Q:", good, AP_SIZE - 1, ERROR_INVALID_PARAMETER},
      {"Q:", good, 0, ERROR_INVALID_PARAMETER},
      {"Q:", std::span<const uint8_t>(good).first(100), AP_SIZE, ERROR_INVALID_PARAMETER},
      {"Q:", no_host_end, AP_SIZE, ERROR_INVALID_PARAMETER},
      {"Q:", no_path_end, AP_SIZE, ERROR_INVALID_PARAMETER},
      {"1:", good, AP_SIZE, ERROR_INVALID_DRIVE},
      {"@:", good, AP_SIZE, ERROR_INVALID_DRIVE},
      {"[:", good, AP_SIZE, ERROR_INVALID_DRIVE},
      {"QQ:", good, AP_SIZE, ERROR_INVALID_DRIVE},
      {"Q", good, AP_SIZE, ERROR_INVALID_DRIVE},
      {"", good, AP_SIZE, ERROR_INVALID_DRIVE},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(attach(r.device, r.block, r.len), r.rc) << r.device << " len " << r.len;
    EXPECT_EQ(mount_of_drive_area(drv_), nullptr);
  }
  EXPECT_EQ(testd_.log().find("MNT"), std::string::npos);  // none went to the server
  EXPECT_EQ(attach("z:", good), 0u);
  EXPECT_EQ(attach("Z:", good), ATTACH_DRIVE_IN_USE);
}

TEST_F(AttachCode, FailedAttachesLeaveNoReservedPortBehind) {
  // More failed attaches than there are reserved ports: a leak would leave
  // the last ones, and the good attach after them, without a port.
  ASSERT_TRUE(start_server({"--refuse-mnt", "13"}));
  const std::array<uint8_t, AP_SIZE> locking = parms("127.0.0.1", MNT_LOCKING);
  for (int i = 0; i < 320; ++i) {
    ASSERT_EQ(attach("R:", locking), 13u) << "attach " << i;
    ASSERT_EQ(mount_of_drive_area(drv_), nullptr);
  }
  EXPECT_EQ(drive_attach_count('R'), 0u);
  EXPECT_EQ(testd_.control("--accept-mnt"), "ok");
  EXPECT_EQ(attach("R:", locking), 0u);
  MountRecord* m = mount_of_drive_area(drv_);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->nlm_client, nullptr);
  detach_drive(vol_, drv_);
}

TEST_F(AttachCode, MountRefusalsOfEveryWidthAttachNothing) {
  // A refusal whose low 16 bits are 0 must not read as success (and a drive
  // with an all-zero root handle).
  ASSERT_TRUE(start_server());
  const std::array<uint8_t, AP_SIZE> good = parms("127.0.0.1");
  for (const char* status : {"65536", "4294901760", "13"}) {
    ASSERT_EQ(testd_.control(std::string("--refuse-mnt ") + status), "ok");
    EXPECT_NE(attach("R:", good), 0u) << status;
    EXPECT_EQ(mount_of_drive_area(drv_), nullptr) << status;
    EXPECT_EQ(drive_attach_count('R'), 0u) << status;
  }
  ASSERT_EQ(testd_.control("--accept-mnt"), "ok");
  ASSERT_EQ(attach("R:", good), 0u);
  detach_drive(vol_, drv_);
}

TEST_F(AttachCode, NoReservedPortFreeRefusesTheAttach) {
  if (geteuid() != 0) GTEST_SKIP() << "reserved ports need root";
  // Taking every reserved port would starve other tests outside a network
  // namespace of this test's own (one with nothing but the loopback).
  bool own_namespace = true;
  if (struct if_nameindex* names = if_nameindex()) {
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
      if (strcmp(n->if_name, "lo") != 0) own_namespace = false;
    if_freenameindex(names);
  }
  if (!own_namespace) GTEST_SKIP() << "not in a network namespace of its own";
  ASSERT_TRUE(start_server());
  std::vector<int> taken;
  for (int port = 725; port <= 1023; ++port) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      taken.push_back(s);
    } else if (s >= 0) {
      close(s);
    }
  }
  // The number is the socket library's for an address in use.
  const std::string mount_msg =
      "Unable to mount (127.0.0.1:" + exp_ + "); errno (48) binding socket\n";
  const std::string nlm_msg =
      "errno (48) binding socket to remote NLM server for (127.0.0.1:" + exp_ + ")\n";
  struct Row {
    uint8_t flags;
    APIRET rc;
    const std::string& message;
  };
  const Row rows[] = {
      {0, ATTACH_MOUNT_NOT_BOUND, mount_msg},
      {MNT_LOCKING, ATTACH_NLM_NOT_BOUND, nlm_msg},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(attach("T:", parms("127.0.0.1", r.flags)), r.rc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.message);
    EXPECT_EQ(mount_of_drive_area(drv_), nullptr);
  }
  for (int s : taken) close(s);
  EXPECT_EQ(attach("T:", parms("127.0.0.1", MNT_LOCKING)), 0u);
  detach_drive(vol_, drv_);
}

TEST_F(AttachCode, AStatfsThatGetsNoAnswerEndsTheAttachWithTheRpcStatus) {
  ASSERT_TRUE(start_server({"--drop", "nfs.STATFS:1"}));
  EXPECT_EQ(attach("S:", parms("127.0.0.1")), APIRET(RPC_TIMEDOUT));
  EXPECT_EQ(mount_of_drive_area(drv_), nullptr);
  EXPECT_EQ(attach("S:", parms("127.0.0.1")), 0u);
  detach_drive(vol_, drv_);
}

TEST_F(AttachCode, FreeAllGoesToEachServerOncePerDaemonStart) {
  ASSERT_TRUE(start_server());
  std::array<uint8_t, VOLUME_AREA_SIZE> vol2{};
  std::array<uint8_t, DRIVE_AREA_SIZE> drv2{};
  ASSERT_EQ(attach("L:", parms("127.0.0.1", MNT_LOCKING)), 0u);
  ASSERT_EQ(attach_drive(parms("127.0.0.1", MNT_LOCKING), AP_SIZE, "M:", vol2, drv2), 0u);
  detach_drive(vol_, drv_);
  ASSERT_EQ(attach("N:", parms("127.0.0.1", MNT_LOCKING)), 0u);
  ASSERT_TRUE(testd_.wait_log("call mount MNT"));
  const std::string log = testd_.log();
  EXPECT_EQ(count_of(log, " FREE_ALL "), 1u) << log;
  EXPECT_EQ(count_of(log, "call mount MNT"), 3u) << log;
  // FREE_ALL came before the first MNT.
  EXPECT_LT(log.find(" FREE_ALL "), log.find("call mount MNT"));
  detach_drive(vol_, drv_);
  detach_drive(vol2, drv2);
}

TEST_F(AttachCode, CallsComeFromReservedPortsWithTheAttachCredentials) {
  ASSERT_TRUE(start_server());
  ASSERT_EQ(attach("C:", parms("localhost")), 0u);
  ASSERT_TRUE(testd_.wait_log("STATFS"));
  const std::string log = testd_.log();
  const std::regex line(
      R"(call (mount MNT|nfs STATFS) .*machine=attacher uid=4321 gid=77 port=(\d+))");
  int seen = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it, ++seen) {
    const int port = std::stoi((*it)[2]);
    EXPECT_GE(port, 725) << (*it)[0];
    EXPECT_LE(port, 1023) << (*it)[0];
  }
  EXPECT_EQ(seen, 2) << log;
  detach_drive(vol_, drv_);
}

// ---- the whole road -----------------------------------------------------------------

class AttachRoad : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "kvmaster binds reserved ports: run as root";
    root_ = dir_.sub("root");
    exp_ = dir_.sub("exp");
    fs::create_directories(exp_);
    fs::create_directories(root_);
    testsupport::Result boot = meridol({"boot"});
    ASSERT_EQ(boot.code, 0) << boot.out << boot.err;
    booted_ = true;
  }
  void TearDown() override {
    if (booted_) meridol({"shutdown"});
  }
  testsupport::Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_, args);
  }
  // A kvmaster that has registered and serves, in the root's folder; its
  // process id goes to the file "pid" of the test's folder.
  void start_daemon(std::unique_ptr<testsupport::Child>* k,
                    std::vector<std::string> args = {"-s0", "-t1", "-r1"}) {
    const std::string root = root_, pid_file = dir_.sub("pid");
    for (int attempt = 0; attempt < 20; ++attempt) {
      *k = std::make_unique<testsupport::Child>();
      ASSERT_TRUE((*k)->start("kvmaster", args, {"MERIDOL_ROOT=" + root}, [root, pid_file] {
        return testsupport::write_file(pid_file, std::to_string(getpid())) &&
               chdir(root.c_str()) == 0;
      }));
      if ((*k)->wait_output("NFS Control Program Running.\n", 10000)) return;
      // The driver may still be letting an earlier daemon go.
      const testsupport::Result r = (*k)->wait(10000);
      ASSERT_EQ(r.code, 10) << r.out << r.err;
    }
    FAIL() << "kvmaster never registered";
  }
  pid_t daemon_pid() const {
    return pid_t(std::atoi(testsupport::read_file(dir_.sub("pid")).c_str()));
  }
  bool start_server(std::vector<std::string> extra = {}) {
    return start_testd(&testd_, exp_, extra);
  }
  std::string where() const { return "127.0.0.1:" + exp_; }

  TempDir dir_;
  std::string root_, exp_;
  TestdProcess testd_;
  bool booted_ = false;
};

TEST_F(AttachRoad, AttachQueryDetach) {
  ASSERT_TRUE(start_server());
  std::unique_ptr<testsupport::Child> k;
  start_daemon(&k);
  testsupport::Result a = meridol({"attach", "N:", where(), "--uid", "4321", "--gid", "77"});
  ASSERT_EQ(a.code, 0) << a.out << a.err << k->output_so_far();
  EXPECT_TRUE(k->wait_output("Mounted (" + where() + ")\n"));
  ASSERT_TRUE(testd_.wait_log("STATFS"));
  EXPECT_NE(testd_.log().find("uid=4321 gid=77"), std::string::npos);

  testsupport::Result q = meridol({"query", "N:"});
  EXPECT_EQ(q.code, 0) << q.err;
  EXPECT_NE(q.out.find("\tN:\tNFS\t" + where() + "\n"), std::string::npos) << q.out;

  // The answer: the host's header (13 bytes for "N:" on "NFS"), then the
  // daemon's: the length word and the server text with its NUL. A short buffer gets 111
  // and the length it needs.
  const std::string text = where();
  const std::string answers = testsupport::in_root(root_, [] {
    std::string out;
    for (uint32_t room : {16u, 4096u}) {
      std::vector<uint8_t> buf(room);
      uint32_t len = room;
      const APIRET rc = sys_query_fs_attach("N:", 0, 1, buf.data(), &len);
      out += std::to_string(rc) + " " + std::to_string(len) + " ";
      if (rc == 0 && len >= 16)
        out += std::to_string(buf[13] | buf[14] << 8) + " " + (char*)&buf[15];
    }
    return out;
  });
  EXPECT_EQ(answers, "111 " + std::to_string(13 + text.size() + 3) + " 0 " +
                         std::to_string(13 + text.size() + 3) + " " + std::to_string(text.size()) +
                         " " + text);

  // The kernel refuses a second attach of the letter.
  testsupport::Result again = meridol({"attach", "N:", where()});
  EXPECT_NE(again.code, 0);
  EXPECT_NE(again.err.find("error 85"), std::string::npos) << again.err;

  testsupport::Result d = meridol({"detach", "N:"});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(meridol({"query", "N:"}).code, 0);
  // The letter is free again, and so is everything the first attach took.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(meridol({"attach", "N:", where()}).code, 0) << i;
    ASSERT_EQ(meridol({"detach", "N:"}).code, 0) << i;
  }
}

TEST_F(AttachRoad, FailuresAnswerTheirCodesAndMessages) {
  std::unique_ptr<testsupport::Child> k;
  start_daemon(&k);
  // No server registered yet: no MOUNT service to be had.
  testsupport::Result none = meridol({"attach", "P:", where()});
  EXPECT_NE(none.err.find("attach P: error 1003\n"), std::string::npos) << none.err;
  EXPECT_TRUE(k->wait_output("Unable to mount (" + where() + "); server not responding\n"));

  testsupport::Result host = meridol({"attach", "P:", "nosuchhost.invalid:/x"});
  EXPECT_NE(host.err.find("attach P: error 1\n"), std::string::npos) << host.err;
  EXPECT_TRUE(k->wait_output("nfs_mount: nosuchhost.invalid not in hosts database\n"));

  ASSERT_TRUE(start_server({"--refuse-mnt", "13"}));
  testsupport::Result refused = meridol({"attach", "P:", where()});
  EXPECT_NE(refused.err.find("attach P: error 13\n"), std::string::npos) << refused.err;
  EXPECT_EQ(k->output_so_far().find("Mounted"), std::string::npos) << k->output_so_far();
  EXPECT_NE(meridol({"query", "P:"}).code, 0);

  EXPECT_EQ(testd_.control("--accept-mnt"), "ok");
  EXPECT_EQ(meridol({"attach", "P:", where()}).code, 0);
  EXPECT_EQ(meridol({"detach", "P:"}).code, 0);
}

TEST_F(AttachRoad, ADrivesOfAnEarlierDaemonAnswer15ToAQueryAndGoOnDetach) {
  ASSERT_TRUE(start_server());
  {
    std::unique_ptr<testsupport::Child> first;
    start_daemon(&first);
    ASSERT_EQ(meridol({"attach", "W:", where()}).code, 0) << first->output_so_far();
    // A break ends it; the kernel keeps the drive.
    ASSERT_GT(daemon_pid(), 0);
    ASSERT_EQ(kill(daemon_pid(), SIGINT), 0);
    const testsupport::Result ended = first->wait(20000);
    EXPECT_EQ(ended.code, 0) << ended.out << ended.err;
    // It counted the drive, so its last words say so.
    EXPECT_NE(ended.out.find("There are mounted drives."), std::string::npos) << ended.out;
  }
  std::unique_ptr<testsupport::Child> second;
  start_daemon(&second);
  testsupport::Result q = meridol({"query", "W:"});
  EXPECT_NE(q.err.find("error 15"), std::string::npos) << q.out << q.err;
  EXPECT_TRUE(
      second->wait_output("RUDE0002: Drive 'W:' is not attached and therefore\n"
                          "          cannot be queried.\n"));
  EXPECT_EQ(meridol({"detach", "W:"}).code, 0);
  EXPECT_TRUE(
      second->wait_output("RUDE0001: Drive 'W:' is not properly attached and will be detached.\n"));
  EXPECT_NE(meridol({"query", "W:"}).code, 0);
  // A drive it attaches and detaches again leaves it with none when it ends.
  ASSERT_EQ(meridol({"attach", "V:", where()}).code, 0);
  ASSERT_EQ(meridol({"detach", "V:"}).code, 0);
  ASSERT_GT(daemon_pid(), 0);
  ASSERT_EQ(kill(daemon_pid(), SIGINT), 0);
  const testsupport::Result ended = second->wait(20000);
  EXPECT_NE(ended.out.find("NFS Control Program Terminating."), std::string::npos) << ended.out;
  EXPECT_EQ(ended.out.find("There are mounted drives."), std::string::npos) << ended.out;
}

TEST_F(AttachRoad, BlockIoMountIdsComeBackAfterADetach) {
  // The pumps keep clients for 40 mount ids; more attaches than that over
  // the daemon's life must go on working while each is detached in turn.
  testsupport::write_file(exp_ + "/data.txt", "through the pump");
  ASSERT_TRUE(start_server());
  std::unique_ptr<testsupport::Child> k;
  start_daemon(&k, {"-s1", "-t1", "-r1"});
  for (int i = 0; i < 45; ++i) {
    const testsupport::Result a = meridol({"attach", "B:", where()});
    ASSERT_EQ(a.code, 0) << "attach " << i << ": " << a.err << k->output_so_far();
    if (i == 44) {
      const testsupport::Result t = meridol({"type", "B:\\data.txt"});
      EXPECT_EQ(t.out, "through the pump") << t.err;
    }
    ASSERT_EQ(meridol({"detach", "B:"}).code, 0) << i;
  }
}

// ---- names on the whole road ----------------------------------------------------

struct NameRow {
  const char* path;     // on drive N:
  const char* content;  // what `meridol type` shows, or null
  const char* error;    // the failure it reports, or null
};

struct OptionCase {
  const char* option;  // kvmaster's case option, or "" for none
  std::vector<NameRow> rows;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << (*c.option ? c.option : "default"); }

class AttachNames : public AttachRoad, public testing::WithParamInterface<OptionCase> {};

// A server that matches names exactly; programs of the system name files in
// other cases and through links.
TEST_P(AttachNames, OpenThroughCaseRetriesAndLinks) {
  fs::create_directories(exp_ + "/UPPER");
  fs::create_directories(exp_ + "/sub/deeper");
  testsupport::write_file(exp_ + "/UPPER/lower.txt", "lower");
  testsupport::write_file(exp_ + "/sub/deeper/file.txt", "deep");
  testsupport::write_file(exp_ + "/top.txt", "top");
  auto link = [&](const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink(target.c_str(), (exp_ + "/" + at).c_str()), 0) << at;
  };
  link("/sub/deeper", "abs");
  link("../../top.txt", "sub/deeper/last");
  link(std::string(300, 'x'), "long");
  for (int i = 1; i <= 10; ++i)
    link(i < 10 ? "chain" + std::to_string(i + 1) : "top.txt", "chain" + std::to_string(i));
  ASSERT_TRUE(start_server());
  std::vector<std::string> args = {"-s0", "-t1", "-r1"};
  if (*GetParam().option) args.push_back(GetParam().option);
  std::unique_ptr<testsupport::Child> k;
  start_daemon(&k, args);
  ASSERT_EQ(meridol({"attach", "N:", where()}).code, 0) << k->output_so_far();
  for (const NameRow& r : GetParam().rows) {
    const testsupport::Result t = meridol({"type", r.path});
    if (r.content != nullptr) {
      EXPECT_EQ(t.code, 0) << r.path << ": " << t.err;
      EXPECT_EQ(t.out, r.content) << r.path;
    } else {
      EXPECT_NE(t.code, 0) << r.path;
      EXPECT_NE(t.err.find(r.error), std::string::npos) << r.path << ": " << t.err;
    }
  }
  EXPECT_EQ(meridol({"detach", "N:"}).code, 0);
}

const std::vector<NameRow> kLinkRows = {
    {"N:\\abs\\file.txt", "deep", nullptr}, {"N:\\sub\\deeper\\last", "top", nullptr},
    {"N:\\chain2", "top", nullptr},         {"N:\\chain1", nullptr, "error 161"},
    {"N:\\long", nullptr, "error 206"},     {"N:\\long\\x", nullptr, "error 206"},
    {"N:\\top.txt\\x", nullptr, "error 3"},
};

std::vector<NameRow> with_links(std::vector<NameRow> rows) {
  rows.insert(rows.end(), kLinkRows.begin(), kLinkRows.end());
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    options, AttachNames,
    testing::Values(
        // LOOKUP tries the name as given, then first letter capital, all
        // lower, all upper.
        OptionCase{"", with_links({{"N:\\upper\\LOWER.TXT", "lower", nullptr},
                                   {"N:\\SUB\\DEEPER\\FILE.TXT", "deep", nullptr}})},
        // -c: names only as given. (An open of a name not found answers
        // "open failed".)
        OptionCase{"-c", with_links({{"N:\\upper\\LOWER.TXT", nullptr, "error 110"},
                                     {"N:\\UPPER\\lower.txt", "lower", nullptr},
                                     {"N:\\SUB\\deeper\\file.txt", nullptr, "error 110"}})},
        // -k: every name lower-cased, nothing retried.
        OptionCase{"-k", with_links({{"N:\\SUB\\DEEPER\\FILE.TXT", "deep", nullptr},
                                     {"N:\\UPPER\\lower.txt", nullptr, "error 110"}})},
        // -z changes what is created, not how names are found.
        OptionCase{"-z", with_links({{"N:\\upper\\LOWER.TXT", "lower", nullptr},
                                     {"N:\\SUB\\DEEPER\\FILE.TXT", "deep", nullptr}})}),
    [](const testing::TestParamInfo<OptionCase>& i) {
      return std::string(*i.param.option ? i.param.option + 1 : "default");
    });

}  // namespace
