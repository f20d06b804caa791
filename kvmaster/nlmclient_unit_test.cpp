// The pieces of the lock manager client and the lock requests that need no
// server: the owner text, the share mode and access of an open mode, and the
// checks of a lock command list.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fsrequest/fsctrl.h"
#include "kvmaster/lock_requests.h"
#include "kvmaster/nlm_client.h"

namespace {

std::string owner(const char* machine, uint16_t pid) {
  std::array<char, 1024> buf;
  const size_t n = nlm_owner_text(machine, pid, buf);
  return std::string(buf.data(), n);
}

TEST(NlmclientUnit, OwnerTextSeparatesNameAndProcess) {
  EXPECT_EQ(owner("pc1", 42), "pc1:42");
  // Without the separator these two owners would be one text.
  EXPECT_NE(owner("pc1", 42), owner("pc14", 2));
  EXPECT_EQ(owner("", 0), ":0");
  EXPECT_EQ(owner("quorvan-pc", 65535), "quorvan-pc:65535");
  // An owner that does not fit the room is refused, never cut.
  std::array<char, 5> small;
  EXPECT_EQ(nlm_owner_text("pc1", 42, small), 0u);
  const std::string long_name(1100, 'n');
  std::array<char, 1024> buf;
  EXPECT_EQ(nlm_owner_text(long_name.c_str(), 1, buf), 0u);
}

TEST(NlmclientUnit, ShareModeAndAccessOfOpenMode) {
  const struct {
    uint16_t mode;
    int share, access;
  } cases[] = {
      {0x10, 3, 1}, {0x20, 2, 1},  {0x30, 1, 1},  {0x40, 0, 1},  {0x21, 2, 2},
      {0x42, 0, 3}, {0x00, -1, 1}, {0x50, -1, 1}, {0x13, 3, -1}, {0x2022, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nlm_share_mode_of(c.mode), c.share) << std::hex << c.mode;
    EXPECT_EQ(nlm_share_access_of(c.mode), c.access) << std::hex << c.mode;
  }
}

// A command list built field by field.
struct ListBuilder {
  std::vector<uint8_t> bytes;
  ListBuilder& u16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
    return *this;
  }
  ListBuilder& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  ListBuilder& lock(uint16_t count) { return u16(LOCK_CMD_LOCK).u16(count).u32(0); }
  ListBuilder& lock_range(uint32_t start, uint32_t len) { return u16(0).u32(start).u32(len); }
  ListBuilder& unlock(uint16_t count) { return u16(LOCK_CMD_UNLOCK).u16(count); }
  ListBuilder& unlock_range(uint32_t start, uint32_t len) { return u32(start).u32(len); }
};

TEST(NlmclientUnit, CommandListsAreCheckedBeforeAnythingIsSent) {
  // No lock manager client: a sound list is served as a drive without
  // locking serves it (0), a malformed one is 87 whatever the drive.
  static const nfsproto::fhandle fh{};
  const LockTarget no_locking{&fh, 7, nullptr};
  const struct {
    const char* what;
    std::vector<uint8_t> list;
    APIRET rc;
  } cases[] = {
      {"empty list", {}, NO_ERROR},
      {"lock without ranges", ListBuilder().lock(0).bytes, NO_ERROR},
      {"two lock ranges", ListBuilder().lock(2).lock_range(0, 10).lock_range(20, 5).bytes,
       NO_ERROR},
      {"lock then unlock",
       ListBuilder().lock(1).lock_range(0, 1).unlock(1).unlock_range(0, 1).bytes, NO_ERROR},
      {"count past the data", ListBuilder().lock(2).lock_range(0, 10).bytes,
       ERROR_INVALID_PARAMETER},
      {"cut range",
       [] {
         auto b = ListBuilder().unlock(1).unlock_range(0, 10).bytes;
         b.pop_back();
         return b;
       }(),
       ERROR_INVALID_PARAMETER},
      {"no time-out", ListBuilder().u16(LOCK_CMD_LOCK).u16(0).bytes, ERROR_INVALID_PARAMETER},
      {"half a header", ListBuilder().u16(LOCK_CMD_UNLOCK).bytes, ERROR_INVALID_PARAMETER},
      {"unknown command", ListBuilder().u16(2).u16(0).bytes, ERROR_INVALID_PARAMETER},
      {"bad second command", ListBuilder().unlock(0).u16(9).u16(0).bytes, ERROR_INVALID_PARAMETER},
      {"count of 65535", ListBuilder().unlock(0xFFFF).unlock_range(0, 1).bytes,
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) EXPECT_EQ(serve_lock_commands(no_locking, c.list), c.rc) << c.what;
  // Ranges on a drive without locking: nothing to do, all granted.
  const LockRange r{0, 10};
  EXPECT_EQ(serve_lock_ranges(no_locking, &r, &r), NO_ERROR);
  EXPECT_EQ(serve_lock_ranges(no_locking, nullptr, nullptr), NO_ERROR);
}

}  // namespace
