#include "nfsproto/far_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace nfsproto {
namespace {

TEST(NfsprotoFarHeap, BlocksAreZeroFilledAndBounded) {
  const FarPtr p = far_alloc(100);
  ASSERT_NE(p, FAR_NULL);
  EXPECT_NE(p >> 16 & 0x8000, 0u);  // heap selectors keep bit 15
  std::uint32_t avail = 0;
  auto* bytes = static_cast<std::uint8_t*>(far_addr(p, &avail));
  ASSERT_NE(bytes, nullptr);
  EXPECT_GE(avail, 100u);
  for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0);
  // An interior pointer sees the rest of its block, no further.
  std::uint32_t rest = 0;
  EXPECT_EQ(far_addr(p + 40, &rest), bytes + 40);
  EXPECT_EQ(rest, avail - 40);
  EXPECT_EQ(far_addr(p, avail + 1), nullptr);
  EXPECT_FALSE(far_is_decoded(p));
  far_free(p);
  EXPECT_EQ(far_addr(p, 1u), nullptr);  // released: no longer reachable
}

TEST(NfsprotoFarHeap, SizesAndForeignPointers) {
  EXPECT_EQ(far_alloc(0), FAR_NULL);
  EXPECT_EQ(far_alloc(FAR_BLOCK_MAX + 1), FAR_NULL);
  const FarPtr big = far_alloc(FAR_BLOCK_MAX);
  EXPECT_NE(big, FAR_NULL);
  far_free(big);
  const std::uint32_t live = far_live_blocks();
  far_free(0x00170000);  // a segment pointer: not the heap's to release
  far_free(FAR_NULL);
  EXPECT_EQ(far_live_blocks(), live);
  const FarPtr d = far_alloc_decoded(8);
  EXPECT_TRUE(far_is_decoded(d));
  EXPECT_FALSE(far_is_decoded(d + 4));  // only the start of a block
  far_free(d + 4);                      // nor is an interior pointer released
  EXPECT_EQ(far_live_blocks(), live + 1);
  far_free(d);
  EXPECT_EQ(far_live_blocks(), live);
}

std::uint8_t g_segment[256];

void* resolve(FarPtr p, std::uint32_t* avail) {
  if ((p >> 16) != 0x0017 || (p & 0xFFFF) >= sizeof g_segment) return nullptr;
  *avail = std::uint32_t(sizeof g_segment - (p & 0xFFFF));
  return g_segment + (p & 0xFFFF);
}

TEST(NfsprotoFarHeap, SegmentPointersGoThroughTheResolver) {
  EXPECT_EQ(far_addr(0x00170010, 1u), nullptr);
  far_set_resolver(resolve);
  EXPECT_EQ(far_addr(0x00170010, 16u), g_segment + 16);
  EXPECT_EQ(far_addr(0x00170010, 241u), nullptr);
  EXPECT_EQ(far_addr(0x00180000, 1u), nullptr);
  far_set_resolver(nullptr);
}

TEST(NfsprotoFarHeap, ManyBlocksAcrossArenas) {
  const std::uint32_t live = far_live_blocks();
  std::vector<FarPtr> all;
  for (int i = 0; i < 3000; ++i) {
    all.push_back(far_alloc(268));
    ASSERT_NE(all.back(), FAR_NULL);
    std::memset(far_addr(all.back(), 268u), i & 0xFF, 268);
  }
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(static_cast<std::uint8_t*>(far_addr(all[i], 268u))[267], i & 0xFF);
  const FarPtr s = far_strdup("text");
  EXPECT_STREQ(static_cast<const char*>(far_addr(s, 5u)), "text");
  far_free(s);
  for (FarPtr p : all) far_free(p);
  EXPECT_EQ(far_live_blocks(), live);
}

}  // namespace
}  // namespace nfsproto
