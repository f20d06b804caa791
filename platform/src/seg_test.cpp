/*
 * Exercises selector segments and their named, shared form, each test under a TempRoot of its own.
 * Allocation, bounds and selector order are checked within one process; helper programs then show
 * that memory, bounds and lifetime hold across processes. A helper that holds a name prints a line
 * once it is ready, and the test reads that line before going on, so the name exists by then. Some
 * tests end by expecting run_files() to be empty, which catches a segment or name left behind.
 */
#include "meridol/segment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "testing/named_kit.h"

namespace {

using ipctest::Child;
using ipctest::TempRoot;

TEST(PlatformSegSelector, SizesAndSelectorShape) {
  TempRoot root;
  struct Case {
    uint32_t size;
    APIRET expect;
  };
  // 0 and 65537 lie just outside the valid range 1..65536, whose two ends are tried as well.
  const Case cases[] = {{0, ERROR_INVALID_PARAMETER},
                        {65537, ERROR_INVALID_PARAMETER},
                        {1, NO_ERROR},
                        {4062, NO_ERROR},
                        {65536, NO_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SEL sel = 0;
    ASSERT_EQ(seg_alloc(c.size, &sel), c.expect);
    if (c.expect != NO_ERROR) continue;
    EXPECT_EQ(sel & 7, 7);
    EXPECT_FALSE(far_is_null(make_far(sel, 0)));
    EXPECT_EQ(seg_size(sel), c.size);
    const auto* bytes = static_cast<const uint8_t*>(far_to_ptr(make_far(sel, 0), c.size));
    ASSERT_NE(bytes, nullptr);
    for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(seg_free(sel), NO_ERROR);
    // Freeing drops this process's mapping along with the file, so the old size cannot be answered
    // from the mapping table.
    EXPECT_EQ(seg_size(sel), 0u);
    EXPECT_EQ(far_to_ptr(make_far(sel, 0)), nullptr);
    EXPECT_EQ(seg_free(sel), ERROR_INVALID_SEGMENT_NUMBER);
  }
  EXPECT_EQ(seg_alloc(16, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ipctest::run_files().empty());
}

TEST(PlatformSegSelector, FarPointersAreCheckedAgainstTheSegment) {
  TempRoot root;
  SEL sel = 0;
  ASSERT_EQ(seg_alloc(4062, &sel), NO_ERROR);
  auto* base = static_cast<uint8_t*>(far_to_ptr(make_far(sel, 0)));
  ASSERT_NE(base, nullptr);
  struct Case {
    FarPtr p;
    uint32_t len;
    bool inside;
  };
  // Offset 4000 leaves 4062 - 4000 = 62 bytes, so a length of 62 fits and 63 does not. Offset 10
  // plus 0xFFFFFFFF would wrap to 9 in 32 bits; comparing the length with the space left refuses
  // it.
  const Case cases[] = {
      {make_far(sel, 4061), 1, true},
      {make_far(sel, 4062), 1, false},  // just past the end
      {make_far(sel, 0), 4062, true},
      {make_far(sel, 0), 4063, false},
      {make_far(sel, 4000), 62, true},
      {make_far(sel, 4000), 63, false},
      {make_far(sel, 65535), 1, false},
      {make_far(sel, 10), 0xFFFFFFFF, false},      // a length that would wrap
      {make_far(SEL(sel & ~7) | 3, 0), 1, false},  // not a ring-3 local selector
      {make_far(7, 0), 1, false},                  // index 0: null
      {make_far(SEL(sel + 8), 0), 1, false},       // no such segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.p << " len " << c.len);
    void* p = far_to_ptr(c.p, c.len);
    if (c.inside) {
      EXPECT_EQ(p, base + far_off(c.p));
      EXPECT_EQ(ptr_to_far(p), c.p);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  int local = 0;
  EXPECT_EQ(ptr_to_far(&local), 0u);
  // This address is still in the mapped page, but past the segment's size, so it has no far
  // pointer.
  EXPECT_EQ(ptr_to_far(base + 4062), 0u);
  EXPECT_EQ(seg_free(sel), NO_ERROR);
}

TEST(PlatformSegSelector, WhatOneProcessWritesAnotherReads) {
  TempRoot root;
  SEL sel = 0;
  ASSERT_EQ(seg_alloc(65536, &sel), NO_ERROR);
  auto* base = static_cast<char*>(far_to_ptr(make_far(sel, 0), 65536));
  ASSERT_NE(base, nullptr);
  std::memcpy(base + 65530, "hello", 5);
  Child reader("mtp_ipc_far", {"read", std::to_string(sel), "65530", "5"});
  EXPECT_EQ(reader.read_all(), "hello");
  EXPECT_EQ(reader.wait_exit(), 0);
  Child writer("mtp_ipc_far", {"write", std::to_string(sel), "0x100", "world"});
  EXPECT_EQ(writer.wait_exit(), 0);
  // Read through the pointer taken before the writer ran: the mapping is shared, so no new lookup
  // is needed.
  EXPECT_EQ(std::string(base + 0x100, 5), "world");
  // The other process checks the bounds too.
  Child past("mtp_ipc_far", {"write", std::to_string(sel), "65534", "xyz"});
  // Offset 65534 leaves two bytes, and three were to be written.
  EXPECT_EQ(past.wait_exit(), 2);
  ASSERT_EQ(seg_free(sel), NO_ERROR);
  // A new process has no mapping yet and must open the segment's file, which is gone.
  Child gone("mtp_ipc_far", {"read", std::to_string(sel), "0", "1"});
  EXPECT_EQ(gone.wait_exit(), 2);
}

TEST(PlatformSegSelector, FreedSelectorsComeBackLast) {
  TempRoot root;
  SEL a = 0, b = 0;
  ASSERT_EQ(seg_alloc(16, &a), NO_ERROR);
  ASSERT_EQ(seg_free(a), NO_ERROR);
  ASSERT_EQ(seg_alloc(16, &b), NO_ERROR);
  // With no counter file yet, a gets index 1 (selector 15) and the counter moves to 2. So b gets
  // index 2 (selector 23), although index 1 is free again.
  EXPECT_NE(a, b);
  EXPECT_EQ(seg_free(b), NO_ERROR);
}

TEST(PlatformSegShared, CreateOpenCloseIgnoresCase) {
  TempRoot root;
  SEL a = 0, b = 0, c = 0;
  ASSERT_EQ(shared_seg_create("\\SHAREMEM\\uid\\00000000", 2, &a), NO_ERROR);
  EXPECT_EQ(shared_seg_create("\\sharemem\\UID\\00000000", 2, &c), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(shared_seg_open("\\SHAREMEM\\UID\\00000000", &b), NO_ERROR);
  EXPECT_EQ(a, b);
  EXPECT_EQ(seg_size(a), 2u);
  *static_cast<uint16_t*>(far_to_ptr(make_far(a, 0), 2)) = 1234;
  Child reader("mtp_ipc_holder", {"oshm", "\\SHAREMEM\\uid\\00000000", "exit"});
  EXPECT_EQ(reader.read_line(), "word 1234");
  EXPECT_EQ(reader.wait_exit(), 0);
  // a and b are the same selector held twice; this close removes one entry and leaves the other to
  // keep the name alive.
  EXPECT_EQ(shared_seg_close(a), NO_ERROR);
  EXPECT_EQ(shared_seg_open("\\SHAREMEM\\uid\\00000000", &c), NO_ERROR);  // b holds it
  EXPECT_EQ(shared_seg_close(c), NO_ERROR);
  EXPECT_EQ(shared_seg_close(b), NO_ERROR);
  EXPECT_EQ(shared_seg_close(b), ERROR_INVALID_SEGMENT_NUMBER);
  EXPECT_EQ(shared_seg_open("\\SHAREMEM\\uid\\00000000", &c), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(ipctest::run_files().empty());
  for (uint32_t size : {0u, 65537u})
    EXPECT_EQ(shared_seg_create("\\SHAREMEM\\nfs\\00000000", size, &c), ERROR_INVALID_PARAMETER);
}

TEST(PlatformSegShared, GoneWhenItsOnlyHolderIsKilled) {
  TempRoot root;
  Child holder("mtp_ipc_holder", {"cshm", "\\SHAREMEM\\nfs\\00000000", "600", "77"});
  ASSERT_EQ(holder.read_line(), "ready");
  SEL sel = 0;
  ASSERT_EQ(shared_seg_open("\\SHAREMEM\\nfs\\00000000", &sel), NO_ERROR);
  EXPECT_EQ(seg_size(sel), 600u);
  EXPECT_EQ(*static_cast<uint16_t*>(far_to_ptr(make_far(sel, 0), 2)), 77);
  // This process's own hold must go first, or it would keep the segment alive after the kill.
  ASSERT_EQ(shared_seg_close(sel), NO_ERROR);
  EXPECT_EQ(holder.kill9(), 128 + SIGKILL);
  // A killed holder cannot clean up after itself. This open finds the name without a live holder,
  // and the reaper removes the segment too.
  EXPECT_EQ(shared_seg_open("\\SHAREMEM\\nfs\\00000000", &sel), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(ipctest::run_files().empty());  // the segment went with its name
}

TEST(PlatformSegShared, StaysWhileAnotherHolderLives) {
  TempRoot root;
  Child first("mtp_ipc_holder", {"cshm", "\\SHAREMEM\\gid\\00000000", "2", "100"});
  ASSERT_EQ(first.read_line(), "ready");
  Child second("mtp_ipc_holder", {"oshm", "\\SHAREMEM\\GID\\00000000"});
  ASSERT_EQ(second.read_line(), "word 100");
  ASSERT_EQ(second.read_line(), "ready");
  // The creator dies here; a process that merely opened the name is enough to keep it.
  first.kill9();
  SEL sel = 0;
  ASSERT_EQ(shared_seg_open("\\SHAREMEM\\gid\\00000000", &sel), NO_ERROR);
  EXPECT_EQ(*static_cast<uint16_t*>(far_to_ptr(make_far(sel, 0), 2)), 100);
  ASSERT_EQ(shared_seg_close(sel), NO_ERROR);
  second.kill9();
  EXPECT_EQ(shared_seg_open("\\SHAREMEM\\gid\\00000000", &sel), ERROR_FILE_NOT_FOUND);
}

}  // namespace
