// kvready against "\SEM\nfsready" of a booted system root, and its wait
// budget as a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "meridol/sem.h"
#include "testsupport/programs.h"
#include "toolsupport.h"

namespace {

using testsupport::Result;
using testsupport::SystemRoot;

const char kUsage[] =
    "Usage: KVREADY [maxwait]\n"
    "  Waits for NFS to complete startup. Maxwait is the maximum time (in seconds)\n"
    "  to wait.  Supplied values are rounded up to the nearest 5 second interval.\n"
    "  If not specified, the interval defaults to 30 seconds.\n"
    "  KVREADY returns 0 if NFS available, 1 if not.\n";
// KVREADY prints this on stdout, like the start line, so a failed run yields both in the captured
// output, start line first.
const char kFailure[] = "KVREADY: Unable to access NFS shared segment\n";

// Takes the number as KVREADY prints it back after parsing, which can differ from the argument:
// "none" is shown as 0.
std::string start_line(const std::string& wait) {
  return "KVREADY: Waiting for NFS - maximum wait = " + wait + " seconds\n";
}

// The expected values fit wait + 5 - wait % 5 for anything that is not a multiple of 5. The C++
// remainder takes the sign of the dividend, so negative waits also move upwards, sometimes by more
// than 5: -7 % 5 is -2, giving -7 + 5 + 2 = 0, and -3 gives 5, which still buys one attempt.
TEST(Kvready, TheWaitIsRoundedUpToAMultipleOf5) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t wait;
    // Must be 64 bits wide: the largest wait rounds up to 2147483650, which no int32_t holds.
    int64_t budget;
  };
  const Case cases[] = {
      {0, 0},
      {1, 5},
      {5, 5},
      {7, 10},
      {12, 15},
      {30, 30},
      {-3, 5},
      {-5, -5},
      {-7, 0},
      {-12, -5},
      {kMax, int64_t(kMax) + 3},
      {kMin, int64_t(kMin) + 8},
  };
  for (const Case& c : cases) EXPECT_EQ(ready_budget(c.wait), c.budget) << c.wait;
}

TEST(Kvready, NumbersAreReadAsTheRuntimeReadsThem) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading blanks and one sign are accepted, then digits up to the first other character, so
  // "15s" is 15. Text without digits in that place gives 0, as in "- 5", where a blank follows the
  // sign. Values outside the 32-bit range stop at its nearer end.
  const Case cases[] = {
      {"12", 12},
      {"  7", 7},
      {"\t+9", 9},
      {"-12", -12},
      {"15s", 15},
      {"abc", 0},
      {"-?", 0},
      {"", 0},
      {"- 5", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"99999999999999999999", kMax},
      {"-2147483648", kMin},
      {"-99999999999999999999", kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << c.text;
}

class KvreadyRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A fatal failure in SetUp keeps the test body from running, so no test works on a root that
    // did not boot.
    ASSERT_TRUE(root_.boot(&why)) << why;
  }
  // "\SEM\nfsready", made and held by another program of the root.
  std::unique_ptr<testsupport::RootHolder> hold_ready_sem() {
    auto h = std::make_unique<testsupport::RootHolder>(root_.path(), [] {
      HSYSSEM sem = 0;
      return std::to_string(sys_sem_create("\\SEM\\nfsready", &sem));
    });
    // The return code of the create call comes back as text, so "0" stands for NO_ERROR. EXPECT is
    // used because ASSERT macros cannot appear in a function that returns a value.
    EXPECT_EQ(h->answer(), "0");
    return h;
  }
  SystemRoot root_;
};

TEST_F(KvreadyRoot, UsageForms) {
  // A leading '?' is enough whatever follows it, and more than one argument gives the usage even
  // when they are valid numbers.
  const std::vector<std::vector<std::string>> cases = {{"?"}, {"?x"}, {"5", "10"}, {"1", "2", "3"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " (" + std::to_string(args.size()) + " arguments)");
    const Result r = root_.tool("kvready", args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.code, 0);
  }
}

TEST_F(KvreadyRoot, ReadyWhenTheSemaphoreExists) {
  const auto sem = hold_ready_sem();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"5"}, {"12"}}) {
    const Result r = root_.tool("kvready", args);
    // The line shows the wait before rounding: "12" is printed as 12 although its budget is 15.
    EXPECT_EQ(r.out, start_line(args.empty() ? "30" : args[0]));
    EXPECT_EQ(r.code, 0);
  }
}

TEST_F(KvreadyRoot, ABudgetOf0OrBelowMakesNoAttempt) {
  // Even with the semaphore there: no attempt is made at all.
  const auto sem = hold_ready_sem();
  struct Case {
    const char* arg;
    const char* shown;
  };
  // None of these budgets is above 0, so the attempt loop is never entered: -7 gives 0, -12 gives
  // -5. "-?" is read as the number 0, since a question mark asks for the usage only as the first
  // character.
  const Case cases[] = {{"0", "0"},     {"-?", "0"},   {"-7", "-7"},
                        {"-12", "-12"}, {"none", "0"}, {"-99999999999", "-2147483648"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const Result r = root_.tool("kvready", {c.arg});
    EXPECT_EQ(r.out, start_line(c.shown) + kFailure);
    EXPECT_EQ(r.code, 1);
  }
}

TEST_F(KvreadyRoot, NotReadyAfterItsWait) {
  // One attempt and its 5-second pause.
  const Result r = root_.tool("kvready", {"1"});
  EXPECT_EQ(r.out, start_line("1") + kFailure);
  EXPECT_EQ(r.code, 1);
}

TEST_F(KvreadyRoot, ReadyOnceTheSemaphoreAppearsDuringTheWait) {
  testsupport::Child ready;
  ASSERT_TRUE(ready.start("kvready", {"60"}, {root_.env()}));
  // KVREADY flushes this line before its first attempt, so seeing it proves that the program is
  // running before the semaphore is made. A budget of 60 allows 12 attempts, 5 seconds apart.
  ASSERT_TRUE(ready.wait_output(start_line("60")));
  const auto sem = hold_ready_sem();
  const Result r = ready.wait(30000);
  EXPECT_EQ(r.out, start_line("60"));
  EXPECT_EQ(r.code, 0);
}

TEST_F(KvreadyRoot, AHugeWaitIsHeldInsteadOfWrappingRound) {
  // Past the 32-bit range the wait is held at its largest value: the
  // semaphore is looked for at once instead of giving up at once.
  const auto sem = hold_ready_sem();
  const Result r = root_.tool("kvready", {"4294967298"});
  // 4294967298 is 2 above 2^32, so a wrapped value would be printed as 2. The printed number is
  // what tells the two apart, as the semaphore exists and the exit code would be 0 either way.
  EXPECT_EQ(r.out, start_line("2147483647"));
  EXPECT_EQ(r.code, 0);
}

}  // namespace
