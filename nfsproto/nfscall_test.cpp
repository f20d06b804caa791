#include "nfsproto/nfscall.h"

#include <gtest/gtest.h>

namespace {

TEST(NfscallStatus, Table) {
  struct Case {
    nfsproto::nfsstat status;
    uint16_t error;
  };
  const Case cases[] = {
      {0, 0},
      {1, 12},
      {2, 2},
      {5, 27},
      {6, 55},
      {13, 5},
      {17, 80},
      {19, 55},
      {20, 267},
      {21, 5},
      {27, 112},
      {28, 112},
      {30, 19},
      {63, 206},
      {66, 145},
      {69, 112},
      {70, 12},
      {99, 12},
      // Not in the table: an error, never success.
      {45, 12},
      {3, 12},
      {4, 12},
      {-1, 12},
      {10001, 12},
      {32767, 12},
      {-32768, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(nfs_status_to_error(c.status), c.error) << c.status;
}

TEST(NfscallRetry, WaitDoublesUpToItsCap) {
  struct Case {
    uint32_t wait, first, next;
  };
  const Case cases[] = {
      {1, 1, 2},
      {2, 1, 4},
      {16, 1, 32},
      {32, 1, 64},
      {64, 1, 64},
      {3, 3, 6},
      {48, 3, 64},
      {0, 0, 0},
      {100, 100, 100},
      {0x80000000u, 1, 64},
      {0xFFFFFFFFu, 1, 64},
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_retry_wait(c.wait, c.first), c.next) << c.wait << " " << c.first;
  // The defaults: 1, 2, 4, 8, 16 and 32 seconds.
  uint32_t w = 1, total = 0;
  for (int i = 0; i < 6; ++i, w = next_retry_wait(w, 1)) total += w;
  EXPECT_EQ(total, 63u);
}

TEST(NfscallTransfer, CapTable) {
  struct Case {
    int32_t requested, send_buf, recv_buf, expected;
  };
  const Case cases[] = {
      {8192, 8192, 4096, 3840},
      {8192, 4096, 8192, 3840},
      {8192, 65535, 65535, 8192},
      {4096, 8192, 8192, 4096},
      // Large buffers count as 32767, not as their low 16 bits.
      {8192, 212992, 212992, 8192},
      {8192, 65536 + 1000, 65536 + 1000, 8192},
      // A failed query does not count; both failed keeps the request.
      {8192, -1, 4096, 3840},
      {8192, 4096, -1, 3840},
      {8192, -1, -1, 8192},
      // Never below 512.
      {8192, 100, 100, 512},
      {8192, 700, 700, 512},
      {8192, 1024, 1024, 768},
      {100, 8192, 8192, 512},
      {0, -1, -1, 512},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transfer_cap(c.requested, c.send_buf, c.recv_buf), c.expected)
        << c.requested << " " << c.send_buf << " " << c.recv_buf;
}

TEST(NfscallTransfer, ProbeOfARealSocket) {
  ::testing::internal::CaptureStdout();
  const int32_t size = checkTransfer(8192);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_GE(size, 512);
  EXPECT_LE(size, 8192);
}

}  // namespace
