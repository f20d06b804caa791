// The lock manager client against nfstestd's lock manager, with the test as
// the driver: how every status a server can answer maps to the system's
// error numbers, what the calls carry, and command lists of several ranges.
#include <cstring>

#include "testing/handler_kit.h"
#include "kvmaster/fileops.h"
#include "kvmaster/lock_requests.h"
#include "kvmaster/mount.h"
#include "kvmaster/nlm_client.h"

namespace {

using handlertest::DriveAreas;

class NlmclientHarness : public handlertest::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(attach("L:", &drive_, 0x08), NO_ERROR);
    mount_ = mount_of_drive_area(drive_.drive);
    ASSERT_NE(mount_, nullptr);
    ASSERT_NE(mount_->nlm_client, nullptr);
  }

  // Forces the next answer of proc ("nlm.NM_LOCK") to stat.
  void force(const std::string& proc, int stat) {
    ASSERT_EQ(testd_.control("--status " + proc + ":" + std::to_string(stat) + ":1"), "ok");
  }

  DriveAreas drive_;
  MountRecord* mount_ = nullptr;
};

TEST_F(NlmclientHarness, EveryStatusMapsToAnErrorNumber) {
  CLIENT* nlm = mount_->nlm_client;
  const nfsproto::fhandle& fh = mount_->root;
  const struct {
    const char* proc;
    int stat;
    APIRET rc;
  } cases[] = {
      {"NM_LOCK", 0, NO_ERROR},
      {"NM_LOCK", 1, ERROR_LOCK_VIOLATION},
      {"NM_LOCK", 2, ERROR_LOCK_VIOLATION},
      {"NM_LOCK", 3, ERROR_NOT_SUPPORTED},  // blocked: never waited for
      {"NM_LOCK", 4, ERROR_LOCK_VIOLATION},
      {"NM_LOCK", 9, ERROR_NOT_SUPPORTED},
      {"UNLOCK", 0, NO_ERROR},
      {"UNLOCK", 1, ERROR_NOT_SUPPORTED},
      {"UNLOCK", 4, ERROR_LOCK_VIOLATION},
      {"SHARE", 0, NO_ERROR},
      {"SHARE", 1, ERROR_SHARING_VIOLATION},
      {"SHARE", 2, ERROR_SHARING_BUFFER_EXCEEDED},
      {"SHARE", 3, ERROR_NOT_SUPPORTED},
      {"UNSHARE", 1, NO_ERROR},  // whatever the server says
      {"UNSHARE", 7, NO_ERROR},
  };
  for (const auto& c : cases) {
    force(std::string("nlm.") + c.proc, c.stat);
    const std::string p = c.proc;
    APIRET rc;
    if (p == "NM_LOCK") rc = nlm_lock(fh, 0, 10, 42, nlm);
    else if (p == "UNLOCK") rc = nlm_unlock(fh, 0, 10, 42, nlm);
    else if (p == "SHARE") rc = nlm_share(fh, 0x22, 42, nlm);
    else rc = nlm_unshare(fh, 0x22, 42, nlm);
    EXPECT_EQ(rc, c.rc) << c.proc << " status " << c.stat;
  }
  // What a share carries (a forced answer logs none of it): the owner of
  // machine and process, deny-write (2) and read-write access (3).
  EXPECT_EQ(nlm_share(fh, 0x22, 42, nlm), NO_ERROR);
  EXPECT_NE(testd_.log().find("caller=handlertest oh=handlertest:42 mode=2 access=3"),
            std::string::npos)
      << testd_.log();
  // A server that does not answer: 50 after the tries.
  CallSettings.rpc_wait = 1;
  CallSettings.rpc_retries = 0;
  ASSERT_EQ(testd_.control("--drop nlm.NM_LOCK:1"), "ok");
  EXPECT_EQ(nlm_lock(fh, 0, 10, 42, nlm), ERROR_NOT_SUPPORTED);
  ASSERT_EQ(testd_.control("--drop nlm.UNSHARE:1"), "ok");
  EXPECT_EQ(nlm_unshare(fh, 0x22, 42, nlm), ERROR_NOT_SUPPORTED);
}

TEST_F(NlmclientHarness, CommandListServesEveryRangeOrGivesItsLocksBack) {
  const nfsproto::fhandle& fh = mount_->root;
  const LockTarget mine{&fh, 1, mount_->nlm_client}, other{&fh, 2, mount_->nlm_client};
  auto list = [](std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::vector<uint8_t> b;
    auto u16 = [&](uint16_t v) {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      u16(uint16_t(v));
      u16(uint16_t(v >> 16));
    };
    u16(LOCK_CMD_LOCK);
    u16(uint16_t(ranges.size()));
    u32(0);
    for (const auto& r : ranges) {
      u16(0);
      u32(r.first);
      u32(r.second);
    }
    return b;
  };
  // Both ranges are taken, not just the first.
  EXPECT_EQ(serve_lock_commands(other, list({{0, 10}, {100, 10}})), NO_ERROR);
  EXPECT_EQ(nlm_lock(fh, 105, 1, 1, mount_->nlm_client), ERROR_LOCK_VIOLATION);
  // The second range conflicts: the list fails and its first range is
  // given back, so nothing of it stays locked.
  EXPECT_EQ(serve_lock_commands(mine, list({{50, 10}, {5, 1}})), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(nlm_lock(fh, 50, 10, 3, mount_->nlm_client), NO_ERROR);
}

}  // namespace
