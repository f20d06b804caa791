// The request area's fields at their fixed offsets, little-endian.
#include "fsrequest/fsctrl.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(DaemonFsCtrl, FieldsAtFixedOffsets) {
  alignas(4) std::array<uint8_t, FSCTRL_SIZE> area{};
  FsCtrl c(area.data());
  c.set_flags(0x8001);
  c.set_request_code(0x0A0B);
  c.set_status(0x0C0D);
  c.set_arg_count(0x0E0F);
  c.set_slot(0, 0x1011);
  c.set_slot(14, 0x2C2D);
  c.set_arg_total(0x2E2F);
  c.set_haseaop(0x3031);
  c.set_ea_names(0x35343332);
  c.set_ea_values(0x39383736);
  c.set_ea_error(0x3D3C3B3A);
  struct Case {
    size_t off;
    uint8_t lo, hi;
  };
  const Case cases[] = {
      {0x08, 0x01, 0x80}, {0x0A, 0x0B, 0x0A}, {0x0C, 0x0D, 0x0C}, {0x0E, 0x0F, 0x0E},
      {0x10, 0x11, 0x10}, {0x2C, 0x2D, 0x2C}, {0x2E, 0x2F, 0x2E}, {0x30, 0x31, 0x30},
      {0x32, 0x32, 0x33}, {0x34, 0x34, 0x35}, {0x36, 0x36, 0x37}, {0x38, 0x38, 0x39},
      {0x3A, 0x3A, 0x3B}, {0x3C, 0x3C, 0x3D},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(area[k.off], k.lo) << k.off;
    EXPECT_EQ(area[k.off + 1], k.hi) << k.off;
  }
  EXPECT_EQ(area[0x3E], 0);
  EXPECT_EQ(reinterpret_cast<volatile uint8_t*>(c.request_sem()), area.data());
  EXPECT_EQ(reinterpret_cast<volatile uint8_t*>(c.reply_sem()), area.data() + 4);
  EXPECT_EQ(c.arg_data().data(), area.data() + 0x3E);
  EXPECT_EQ(c.arg_data().size(), 4000u);
  EXPECT_EQ(c.ea_names(), 0x35343332u);
}

TEST(DaemonFsCtrl, SlotsStayInsideTheArea) {
  alignas(4) std::array<uint8_t, FSCTRL_SIZE> area{};
  FsCtrl c(area.data());
  c.set_slot(15, 0xFFFF);  // no sixteenth slot: the argument total is untouched
  EXPECT_EQ(c.arg_total(), 0);
  EXPECT_EQ(c.slot(15), 0);
  c.set_slot(2, 3990);
  EXPECT_EQ(c.arg(2).size(), 10u);
  c.set_slot(2, 4000);
  EXPECT_TRUE(c.arg(2).empty());
  c.set_slot(2, 0xFFFF);
  EXPECT_TRUE(c.arg(2).empty());
}

TEST(DaemonFsCtrl, CodesAndNames) {
  EXPECT_STREQ(REQUEST_NAMES[RQ_ATTACH], "FS_ATTACH");
  EXPECT_STREQ(REQUEST_NAMES[RQ_FSCTL], "FS_FSCTL");
  EXPECT_STREQ(REQUEST_NAMES[RQ_READ], "FS_READ");
  EXPECT_STREQ(REQUEST_NAMES[RQ_CANCELLOCKREQUEST], "FS_CANCELLOCKREQUEST");
  EXPECT_EQ(RQ_WRITE, 35);
  EXPECT_EQ(FSCTL_NFS_REGISTER, 0x8000);
  EXPECT_EQ(ERROR_NFS_NOT_OWNER, 0xEF02);
}

}  // namespace
