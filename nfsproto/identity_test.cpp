#include "nfsproto/identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "meridol/root.h"
#include "meridol/segment.h"
#include "testsupport/test_root.h"

namespace {

// A private system root, so the override segments of one test are nobody
// else's; the identity settings unset around each test.
class IdentityEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>("ident");
    for (const char* n : {"HOSTNAME", "UNIX.UID", "UNIX.GID"}) unsetenv(n);
  }
  void TearDown() override {
    for (const char* n : {"HOSTNAME", "UNIX.UID", "UNIX.GID"}) unsetenv(n);
    root_.reset();
  }
  // An override segment holding word; closed by the caller.
  SEL make_segment(const char* name, uint16_t word) {
    SEL sel = 0;
    EXPECT_EQ(shared_seg_create(name, 2, &sel), NO_ERROR);
    void* p = far_to_ptr(make_far(sel, 0), 2);
    EXPECT_NE(p, nullptr);
    if (p != nullptr) memcpy(p, &word, sizeof word);
    return sel;
  }

  std::unique_ptr<TestRoot> root_;
};

TEST_F(IdentityEnv, HostNameFromSettingOrDefault) {
  char buf[16];
  memset(buf, 'x', sizeof buf);
  ASSERT_EQ(get_host_name(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "quorvan-pc");
  // The default needs 11 bytes with its zero byte.
  char small[11];
  EXPECT_EQ(get_host_name(small, 11), 0);
  EXPECT_EQ(get_host_name(small, 10), -1);

  setenv("HOSTNAME", "bench7", 1);
  ASSERT_EQ(get_host_name(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "bench7");
  // Exactly as long as the buffer: refused, nothing copied.
  setenv("HOSTNAME", "0123456789abcdef", 1);
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(get_host_name(buf, sizeof buf), -1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(get_host_name(nullptr, 0), -1);
}

TEST_F(IdentityEnv, ParseTable) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"200", 200},  {"  \t42", 42},      {"+7", 7},     {"0", 0},    {"65535", 65535},
      {"65536", -1}, {"99999999999", -1}, {"-5", -1},    {"-1", -1},  {"abc", -1},
      {"", -1},      {"   ", -1},         {"12abc", -1}, {"12 ", 12}, {"1 2", -1},
      {"0x10", -1},  {"+", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_unix_id(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(parse_unix_id(nullptr), -1);
}

TEST_F(IdentityEnv, IdsFromSettings) {
  EXPECT_EQ(get_unix_uid(), -1);
  EXPECT_EQ(get_unix_gid(), -1);
  setenv("UNIX.UID", "200", 1);
  setenv("UNIX.GID", "100", 1);
  EXPECT_EQ(get_unix_uid(), 200);
  EXPECT_EQ(get_unix_gid(), 100);
  // Not a number, or out of range: unset, never 0.
  setenv("UNIX.UID", "root", 1);
  setenv("UNIX.GID", "70000", 1);
  EXPECT_EQ(get_unix_uid(), -1);
  EXPECT_EQ(get_unix_gid(), -1);
}

TEST_F(IdentityEnv, SegmentOverridesSetting) {
  setenv("UNIX.UID", "200", 1);
  setenv("UNIX.GID", "bad", 1);
  const SEL uid = make_segment("\\SHAREMEM\\uid\\00000000", 500);
  EXPECT_EQ(get_unix_uid(), 500);
  EXPECT_EQ(get_unix_gid(), -1);
  const SEL gid = make_segment("\\SHAREMEM\\gid\\00000000", 0xFFFE);
  EXPECT_EQ(get_unix_gid(), 0xFFFE);  // the word is unsigned
  // Reading leaves the segments as they were: still there, still the owner's.
  EXPECT_EQ(get_unix_uid(), 500);
  EXPECT_EQ(shared_seg_close(uid), NO_ERROR);
  EXPECT_EQ(shared_seg_close(gid), NO_ERROR);
  EXPECT_EQ(get_unix_uid(), 200);
  SEL sel = 0;
  EXPECT_EQ(shared_seg_open("\\SHAREMEM\\uid\\00000000", &sel), ERROR_FILE_NOT_FOUND);
}

}  // namespace
