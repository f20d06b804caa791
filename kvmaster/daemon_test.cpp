// The daemon's registration texts, terminate report and kept areas.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "meridol/root.h"
#include "meridol/segment.h"
#include "kvmaster/daemon.h"
#include "testsupport/test_root.h"

namespace {

// The result and the text are checked together, because kind 1 answers 10 with an explanation on
// stderr while kind 2 answers 0 and prints nothing.
TEST(DaemonStart, RegistrationRefusals) {
  struct Case {
    int kind;
    APIRET rc;
    int result;
    std::string err;
  };
  // Two different codes share the "not loaded" text, so each has its own row and a change to one
  // mapping cannot hide behind the other.
  const Case cases[] = {
      {1, ERROR_NFS_ALREADY_REGISTERED, 10,
       "The NFS Client is already executing (process id:4660)\n"
       "Only one instance of the NFS Client can be invoked.\n"},
      {1, ERROR_NOT_SUPPORTED, 10,
       "Error: The NFS installed file system is not loaded!\n"
       "Please add 'ifs=kvdrv.ifs' to your config.sys file.\n"},
      {1, ERROR_PROTECTION_VIOLATION, 10,
       "Error: The NFS installed file system is not loaded!\n"
       "Please add 'ifs=kvdrv.ifs' to your config.sys file.\n"},
      {2, ERROR_NFS_NOT_OWNER, 0, ""},
  };
  std::array<uint8_t, REGISTER_DATA_SIZE> data{};
  // 0x1234 is 4660 in decimal, the process id that the first row expects in its message; the other
  // rows leave it unprinted.
  put_le16(data, REG_PID, 0x1234);
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(report_register_error(c.kind, c.rc, data), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.rc;
  }
}

TEST(DaemonStart, TerminateReport) {
  struct Case {
    uint16_t drives;
    std::string out;
  };
  const Case cases[] = {
      {0, "NFS Control Program Terminating.\n"},
      {2,
       "NFS Control Program Terminating.\n"
       "\aThere are mounted drives.\a\n"
       "Please use the program 'kvsweep' to unmount the mounted drives.\n"
       "after restarting this program.\n"},
  };
  for (const Case& c : cases) {
    // The count is a global that the report reads, so each row sets it before the call.
    AttachedDriveCount = c.drives;
    testing::internal::CaptureStdout();
    EXPECT_EQ(report_terminating(), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
  // Put back to zero so that later tests in this process do not start with two mounted drives.
  AttachedDriveCount = 0;
}

TEST(DaemonStart, KeptAreas) {
  TestRoot root("kvkeep");
  SEL ctrl = 0, data = 0, aux = 0;
  ASSERT_EQ(seg_alloc(FSCTRL_SIZE, &ctrl), NO_ERROR);
  ASSERT_EQ(seg_alloc(TRANSFER_BUFFER_SIZE, &data), NO_ERROR);
  ASSERT_EQ(seg_alloc(TRANSFER_BUFFER_SIZE, &aux), NO_ERROR);
  std::array<uint8_t, REGISTER_DATA_SIZE> reg{};
  put_le16(reg, REG_FSCTRL_SEL, ctrl);
  put_le16(reg, REG_DATA_SEL, data);
  put_le16(reg, REG_AUX_SEL, aux);
  ASSERT_TRUE(keep_shared_areas(reg));
  EXPECT_EQ(FSCtrlPtr, make_far(ctrl, 0));
  EXPECT_EQ(DataBufferPtr, make_far(data, 0));
  EXPECT_EQ(AuxBufferPtr, make_far(aux, 0));
  // The accessors must view the very memory that the far pointers name, not a copy of it.
  EXPECT_EQ(fsctrl_area().bytes().data(), far_to_ptr(FSCtrlPtr));
  EXPECT_EQ(data_buffer().size(), TRANSFER_BUFFER_SIZE);
  EXPECT_EQ(aux_buffer().data(), far_to_ptr(AuxBufferPtr));
  // A transfer buffer too small for its role is refused, not overrun.
  put_le16(reg, REG_AUX_SEL, ctrl);
  EXPECT_FALSE(keep_shared_areas(reg));
  // The first call had kept a valid aux area; after the refusal the accessor gives an empty view
  // instead of that earlier one.
  EXPECT_TRUE(aux_buffer().empty());
  seg_free(ctrl);
  seg_free(data);
  seg_free(aux);
}

}  // namespace
