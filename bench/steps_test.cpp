// The pairing of a pass's stamps into the steps of each request, on logs
// made here the way the road writes them.
#include "steps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "testsupport/testd_process.h"

namespace {

constexpr uint32_t kProgram = 10, kHost = 20, kDaemon = 30, kPump = 40, kOther = 50;

// Stamps at microseconds of a made-up clock.
struct Log {
  std::vector<StepRecord> r;
  Log& at(uint64_t us, uint32_t tid, StepMark mark, StepOp op = STEP_OP_NONE) {
    r.push_back({us * 1000, tid, mark, op});
    return *this;
  }
  // One piece handed from the driver at t: the daemon wakes 5 us later.
  Log& piece(uint64_t t, uint64_t work, uint32_t daemon = kDaemon) {
    return at(t, kHost, STEP_DRIVER_OUT)
        .at(t + 5, daemon, STEP_DAEMON_IN)
        .at(t + 5 + work, daemon, STEP_DAEMON_OUT)
        .at(t + 5 + work + 7, kHost, STEP_DRIVER_IN);
  }
};

// A read of two pieces: program to host 20, host to driver 3 (then 2
// between the pieces), driver to daemon 5, daemon to driver 7, driver to
// host 4, host to program 30. The daemon's calls: an attribute call and a
// read in the first piece, a pump round holding a call of its own in the
// second, the pump's calls (another thread) inside it not counted.
TEST(BenchSteps, AReadOfTwoPiecesIsSplitIntoItsSteps) {
  Log l;
  l.at(100, kProgram, STEP_PROGRAM_OUT, STEP_OP_READ).at(120, kHost, STEP_HOST_IN, STEP_OP_READ);
  l.piece(123, 50)
      .at(130, kDaemon, STEP_CALL_BEGIN)
      .at(140, kDaemon, STEP_CALL_END)
      .at(145, kDaemon, STEP_CALL_BEGIN)
      .at(165, kDaemon, STEP_CALL_END);
  // The first piece ends at 123 + 5 + 50 + 7 = 185.
  l.piece(187, 60)
      .at(195, kDaemon, STEP_ROUND_BEGIN)
      .at(196, kPump, STEP_CALL_BEGIN)
      .at(200, kDaemon, STEP_CALL_BEGIN)
      .at(210, kDaemon, STEP_CALL_END)
      .at(230, kPump, STEP_CALL_END)
      .at(240, kDaemon, STEP_ROUND_END);
  // The second ends at 187 + 72 = 259.
  l.at(263, kHost, STEP_HOST_OUT, STEP_OP_READ).at(293, kProgram, STEP_PROGRAM_BACK, STEP_OP_READ);
  // Out of time order, as places in the log are taken.
  std::reverse(l.r.begin(), l.r.end());
  const bench::StepSplit s = bench::split_steps(l.r);
  EXPECT_TRUE(s.writes.empty());
  EXPECT_EQ(s.dropped, 0u);
  ASSERT_EQ(s.reads.size(), 1u);
  const bench::RequestSteps& r = s.reads[0];
  EXPECT_DOUBLE_EQ(r.to_host, 20);
  EXPECT_DOUBLE_EQ(r.to_driver, 3 + 2);
  EXPECT_DOUBLE_EQ(r.to_daemon, 5 + 5);
  EXPECT_DOUBLE_EQ(r.calls, 10 + 20 + 45);
  EXPECT_DOUBLE_EQ(r.daemon_work, 50 + 60 - 75);
  EXPECT_DOUBLE_EQ(r.back_driver, 7 + 7);
  EXPECT_DOUBLE_EQ(r.back_host, 4);
  EXPECT_DOUBLE_EQ(r.back_program, 30);
  EXPECT_DOUBLE_EQ(r.whole, 193);
}

// A write whose stamps are whole, then requests that did not make the whole
// road: each is dropped, and the ones around them still count.
TEST(BenchSteps, RequestsWithoutTheirWholeRoadAreDropped) {
  auto whole_write = [](Log& l, uint64_t t) {
    l.at(t, kProgram, STEP_PROGRAM_OUT, STEP_OP_WRITE)
        .at(t + 10, kHost, STEP_HOST_IN, STEP_OP_WRITE);
    l.piece(t + 12, 20);
    l.at(t + 50, kHost, STEP_HOST_OUT, STEP_OP_WRITE);
    l.at(t + 60, kProgram, STEP_PROGRAM_BACK, STEP_OP_WRITE);
  };
  struct Case {
    const char* what;
    std::function<void(Log&, uint64_t)> add;
  };
  const Case cases[] = {
      {"the log filled before its answer",
       [](Log& l, uint64_t t) {
         l.at(t, kProgram, STEP_PROGRAM_OUT, STEP_OP_WRITE)
             .at(t + 10, kHost, STEP_HOST_IN, STEP_OP_WRITE);
       }},
      {"no piece reached the driver",
       [](Log& l, uint64_t t) {
         l.at(t, kProgram, STEP_PROGRAM_OUT, STEP_OP_READ)
             .at(t + 10, kHost, STEP_HOST_IN, STEP_OP_READ)
             .at(t + 20, kHost, STEP_HOST_OUT, STEP_OP_READ)
             .at(t + 30, kProgram, STEP_PROGRAM_BACK, STEP_OP_READ);
       }},
      {"the daemon's answer is missing",
       [](Log& l, uint64_t t) {
         l.at(t, kProgram, STEP_PROGRAM_OUT, STEP_OP_READ)
             .at(t + 10, kHost, STEP_HOST_IN, STEP_OP_READ)
             .at(t + 12, kHost, STEP_DRIVER_OUT)
             .at(t + 15, kDaemon, STEP_DAEMON_IN)
             .at(t + 40, kHost, STEP_DRIVER_IN)
             .at(t + 50, kHost, STEP_HOST_OUT, STEP_OP_READ)
             .at(t + 60, kProgram, STEP_PROGRAM_BACK, STEP_OP_READ);
       }},
      {"another request went through the driver meanwhile",
       [](Log& l, uint64_t t) {
         l.at(t, kProgram, STEP_PROGRAM_OUT, STEP_OP_READ)
             .at(t + 10, kHost, STEP_HOST_IN, STEP_OP_READ)
             .at(t + 12, kHost, STEP_DRIVER_OUT)
             .at(t + 13, kOther, STEP_DRIVER_OUT);
         l.piece(t + 14, 10);
         l.at(t + 50, kHost, STEP_HOST_OUT, STEP_OP_READ)
             .at(t + 60, kProgram, STEP_PROGRAM_BACK, STEP_OP_READ);
       }},
      {"the host answered another kind of call",
       [](Log& l, uint64_t t) {
         l.at(t, kProgram, STEP_PROGRAM_OUT, STEP_OP_READ)
             .at(t + 10, kHost, STEP_HOST_IN, STEP_OP_WRITE);
         l.piece(t + 12, 20);
         l.at(t + 50, kHost, STEP_HOST_OUT, STEP_OP_WRITE)
             .at(t + 60, kProgram, STEP_PROGRAM_BACK, STEP_OP_READ);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log l;
    whole_write(l, 1000);
    c.add(l, 2000);
    whole_write(l, 3000);
    // A request the driver made with no program's stamps around it (the
    // view's, say) is no request of a pass.
    l.piece(4000, 10);
    const bench::StepSplit s = bench::split_steps(l.r);
    EXPECT_EQ(s.dropped, 1u);
    EXPECT_TRUE(s.reads.empty());
    ASSERT_EQ(s.writes.size(), 2u);
    EXPECT_DOUBLE_EQ(s.writes[1].whole, 60);
    EXPECT_DOUBLE_EQ(s.writes[1].daemon_work, 20);
  }
}

// A pass divides into the time inside its requests of one kind and the time
// between them; requests of the other kind and ones that never came back
// count for neither.
TEST(BenchSteps, APassIsSharedBetweenItsRequestsAndWhatLiesBetween) {
  Log l;
  const auto request = [&](uint64_t t, uint64_t took, StepOp op, uint32_t tid = kProgram) {
    l.at(t, tid, STEP_PROGRAM_OUT, op).at(t + took, tid, STEP_PROGRAM_BACK, op);
  };
  request(1000, 60, STEP_OP_WRITE);
  request(1100, 40, STEP_OP_READ);
  request(1200, 100, STEP_OP_WRITE);
  l.at(1350, kOther, STEP_PROGRAM_OUT, STEP_OP_WRITE);  // never back
  request(1400, 40, STEP_OP_WRITE);
  std::reverse(l.r.begin(), l.r.end());
  const bench::PassShare w = bench::share_of_requests(l.r, STEP_OP_WRITE);
  EXPECT_EQ(w.requests, 3u);
  EXPECT_DOUBLE_EQ(w.span_us, 440);
  EXPECT_DOUBLE_EQ(w.in_requests_us, 200);
  EXPECT_NEAR(w.between_percent(), 100.0 * 240 / 440, 1e-9);
  EXPECT_EQ(bench::share_of_requests({}, STEP_OP_READ).between_percent(), 0);
}

// A log is read as far as its head says, never past its room; a file that
// is no log, or is cut short, says so.
TEST(BenchSteps, ALogIsReadAsItsHeadSays) {
  testsupport::TempDir dir;
  const std::string path = dir.sub("steps.log");
  auto make = [&](StepLogHead head, size_t records) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, &head, sizeof head), ssize_t(sizeof head));
    std::vector<StepRecord> r(records, StepRecord{1, 2, STEP_DAEMON_IN, 0});
    const ssize_t n = ssize_t(r.size() * sizeof(StepRecord));
    ASSERT_EQ(::write(fd, r.data(), size_t(n)), n);
    ::close(fd);
  };
  std::vector<StepRecord> got;
  std::string why;
  make({STEP_LOG_MAGIC, STEP_LOG_CAPACITY, 3, 0}, STEP_LOG_CAPACITY);
  ASSERT_TRUE(bench::read_step_log(path, &got, &why)) << why;
  EXPECT_EQ(got.size(), 3u);
  make({STEP_LOG_MAGIC, STEP_LOG_CAPACITY, STEP_LOG_CAPACITY + 9, 0}, STEP_LOG_CAPACITY);
  ASSERT_TRUE(bench::read_step_log(path, &got, &why)) << why;
  EXPECT_EQ(got.size(), STEP_LOG_CAPACITY);

  make({STEP_LOG_MAGIC, STEP_LOG_CAPACITY, 10, 0}, 9);
  EXPECT_FALSE(bench::read_step_log(path, &got, &why));
  EXPECT_NE(why.find("not a whole step log"), std::string::npos);
  make({0x12345678, STEP_LOG_CAPACITY, 1, 0}, 1);
  EXPECT_FALSE(bench::read_step_log(path, &got, &why));
  EXPECT_FALSE(bench::read_step_log(dir.sub("none"), &got, &why));
  EXPECT_NE(why.find("none"), std::string::npos);
}

}  // namespace
