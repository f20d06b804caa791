// The request loop against a driver played by the test: status 50 for every
// code without a handler (and for all while no areas are kept), statistics
// for the dispatched ones, and the semaphore hand-over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "meridol/root.h"
#include "meridol/segment.h"
#include "meridol/sem.h"
#include "kvmaster/daemon.h"
#include "testing/stats_kit.h"
#include "testsupport/test_root.h"

namespace {

class DaemonDispatch : public testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = new TestRoot("kvdsp"); }
  static void TearDownTestSuite() { delete root_; }
  void SetUp() override {
    SEL sel = 0;
    ASSERT_EQ(seg_alloc(FSCTRL_SIZE, &sel), NO_ERROR);
    sel_ = sel;
    ctrl_ = static_cast<uint8_t*>(far_to_ptr(make_far(sel, 0), FSCTRL_SIZE));
    ASSERT_NE(ctrl_, nullptr);
  }
  void TearDown() override { seg_free(sel_); }

  static inline TestRoot* root_ = nullptr;
  SEL sel_ = 0;
  uint8_t* ctrl_ = nullptr;
};

TEST_F(DaemonDispatch, WithoutKeptAreasEveryCodeIs50AndDispatchedOnesCount) {
  FsCtrl c(ctrl_);
  // The entries the driver answers itself.
  bool empty[REQUEST_CODE_COUNT] = {};
  for (size_t k : {15, 16, 17, 21, 22, 25, 27, 33}) empty[k] = true;
  uint16_t before[REQUEST_CODE_COUNT];
  c.set_request_code(RQ_ATTACH);
  dispatch_request(c);  // creates the statistics
  for (size_t k = 0; k < REQUEST_CODE_COUNT; ++k) before[k] = stats_word(1 + k);
  for (uint16_t code = 0; code < 60; ++code) {
    c.set_request_code(code);
    c.set_status(0x1234);
    dispatch_request(c);
    EXPECT_EQ(c.status(), ERROR_NOT_SUPPORTED) << code;
  }
  for (size_t k = 0; k < REQUEST_CODE_COUNT; ++k) {
    uint16_t expected = uint16_t(before[k] + (empty[k] ? 0 : 1));
    EXPECT_EQ(stats_word(1 + k), expected) << REQUEST_NAMES[k];
    EXPECT_EQ(RequestDispatchTable[k] == nullptr, empty[k]) << REQUEST_NAMES[k];
  }
  for (size_t w = 39; w < 300; ++w) ASSERT_EQ(stats_word(w), 0) << w;
  EXPECT_EQ(stats_word(0), 0);  // idle between requests
}

TEST_F(DaemonDispatch, HandOverThroughTheSemaphores) {
  FsCtrl c(ctrl_);
  ram_sem_set(c.request_sem());  // as registration leaves it
  // The segment is made at the first dispatched request.
  auto count = [](size_t code) {
    uint16_t v = stats_word(1 + code);
    return v == 0xDEAD ? uint16_t(0) : v;
  };
  uint16_t reads = count(RQ_READ), writes = count(RQ_WRITE);
  const uint16_t codes[] = {RQ_READ,  RQ_READ, RQ_WRITE, RQ_READ, 77,
                            RQ_MOUNT, RQ_READ, RQ_WRITE, RQ_READ};
  std::thread daemon([&] {
    for (size_t i = 0; i < std::size(codes); ++i) ASSERT_EQ(serve_one_request(c), NO_ERROR);
  });
  for (uint16_t code : codes) {
    c.set_request_code(code);
    c.set_status(ERROR_NOT_SUPPORTED);
    ASSERT_EQ(ram_sem_set(c.reply_sem()), NO_ERROR);
    ASSERT_EQ(ram_sem_clear(c.request_sem()), NO_ERROR);
    ASSERT_EQ(ram_sem_wait(c.reply_sem(), 10000), NO_ERROR) << code;
    EXPECT_EQ(c.status(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(stats_word(0), 0);
  }
  daemon.join();
  EXPECT_EQ(stats_word(1 + RQ_READ), uint16_t(reads + 5));
  EXPECT_EQ(stats_word(1 + RQ_WRITE), uint16_t(writes + 2));
  // The request semaphore is set again: the next turn waits.
  EXPECT_EQ(ram_sem_wait(c.request_sem(), 0), ERROR_SEM_TIMEOUT);
}

}  // namespace
