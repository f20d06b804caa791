// Record handles: never 0, never a stale record, never the wrong kind.
#include "kvmaster/records.h"

#include <gtest/gtest.h>

#include <vector>

#include "meridol/segment.h"

namespace {

// The table is shared by all tests of the process, so each handle kept here must be dropped again,
// or FullTable would run out of slots early.
TEST(DaemonRecords, KeepFindDrop) {
  int a = 1, b = 2;
  uint32_t ha = record_keep(RECORD_TEST, &a);
  uint32_t hb = record_keep(RECORD_FILE, &b);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  EXPECT_FALSE(far_is_null(ha));
  EXPECT_EQ(record_find(RECORD_TEST, ha), &a);
  EXPECT_EQ(record_find(RECORD_FILE, hb), &b);
  EXPECT_EQ(record_find(RECORD_MOUNT, hb), nullptr);
  EXPECT_EQ(record_find(RECORD_TEST, 0), nullptr);
  // Its low half, 0xFFFF, lies beyond the table, so it is refused before a slot is read.
  EXPECT_EQ(record_find(RECORD_TEST, 0xFFFFFFFF), nullptr);

  record_drop(ha);
  EXPECT_EQ(record_find(RECORD_TEST, ha), nullptr);
  // In a fresh table ha is 0x00010001; the drop raises the generation, so the same slot now gives
  // 0x00020001.
  uint32_t again = record_keep(RECORD_TEST, &b);  // the same slot, a new handle
  EXPECT_NE(again, ha);
  EXPECT_EQ(record_find(RECORD_TEST, ha), nullptr);
  EXPECT_EQ(record_find(RECORD_TEST, again), &b);
  record_drop(again);
  record_drop(hb);
  record_drop(hb);  // twice is harmless
  EXPECT_EQ(record_keep(RECORD_TEST, nullptr), 0u);
}

TEST(DaemonRecords, FullTable) {
  int x = 0;
  std::vector<uint32_t> kept;
  for (uint32_t i = 0; i < RECORD_TABLE_SIZE; ++i) {
    uint32_t h = record_keep(RECORD_TEST, &x);
    ASSERT_NE(h, 0u);
    kept.push_back(h);
  }
  // A full table answers 0, the same value as for a null record, and overwrites no slot.
  EXPECT_EQ(record_keep(RECORD_TEST, &x), 0u);
  for (uint32_t h : kept) record_drop(h);
  uint32_t h = record_keep(RECORD_TEST, &x);
  EXPECT_NE(h, 0u);
  record_drop(h);
}

}  // namespace
