// Break signals and the exit list, between real processes: a break reaches
// a program blocked in a wait, its handler runs, and the exit list runs when
// the program ends.
#include <csignal>

#include "meridol/process.h"
#include "testing/process_kit.h"

using namespace proctest;

namespace {

// Sends real signals to a child program and checks its result codes and the log it writes. The
// fixture's break_child does one full round: start, wait until blocked, signal, collect. The
// remaining tests work inside the test process, raising SIGINT or running the exit list directly,
// and record what happened in file-level variables because the handlers are plain functions.
class PlatformProcSignal : public TempDir {
 protected:
  // Starts the child with args, waits until it is blocked, sends sig and
  // collects how it ended.
  ResultCodes break_child(const std::string& args, int sig) {
    PID pid = 0;
    const std::string block = arg_block("mtp_proc_child", args);
    EXPECT_EQ(proc_start(child_program().c_str(), block, {}, START_ASYNC, nullptr, &pid, {}),
              NO_ERROR);
    // The ready file alone is not enough: the child may have written it and not yet be in its
    // blocking call, and the signal would then test something else.
    EXPECT_TRUE(
        wait_until([&] { return exists(dir_ + "/ready") && is_blocked(static_cast<pid_t>(pid)); }));
    kill(static_cast<pid_t>(pid), sig);
    // Values no case expects, so a wait that leaves the record untouched is noticed.
    ResultCodes rc{99, 99};
    EXPECT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, nullptr, pid), NO_ERROR);
    return rc;
  }
};

// A handler that exits ends the process through its exit list; one that
// returns lets the blocked call come back interrupted.
TEST_F(PlatformProcSignal, HandlerRunsWhileBlocked) {
  // The code tells who ended the program: 42 goes with a handler that exits, 43 with one that
  // returns, where the log also shows the interrupted call before the exit list.
  struct Case {
    int sig;
    const char* then;
    const char* wait;
    uint16_t code;
    const char* log;
  } cases[] = {
      {SIGINT, "exit", "read", 42, "handler 1\nexitlist 0\n"},
      {SIGQUIT, "exit", "read", 42, "handler 4\nexitlist 0\n"},
      {SIGINT, "exit", "sleep", 42, "handler 1\nexitlist 0\n"},
      {SIGINT, "return", "read", 43, "handler 1\nread interrupted\nexitlist 0\n"},
      {SIGQUIT, "return", "sleep", 43, "handler 4\nsleep 95\nexitlist 0\n"},
      {SIGINT, "return", "sem", 43, "handler 1\nsem 95\nexitlist 0\n"},
      {SIGQUIT, "exit", "sem", 42, "handler 4\nexitlist 0\n"},
  };
  for (const Case& c : cases) {
    // All cases share one directory; an old ready file would let the signal go out too early, and
    // an old log would spoil the comparison.
    std::filesystem::remove(dir_ + "/ready");
    std::filesystem::remove(dir_ + "/log");
    const ResultCodes rc = break_child("break " + dir_ + " " + c.then + " " + c.wait, c.sig);
    const std::string what = std::to_string(c.sig) + " " + c.then + " " + c.wait;
    EXPECT_EQ(rc.how, END_NORMAL) << what;
    EXPECT_EQ(rc.code, c.code) << what;
    EXPECT_EQ(read_file(dir_ + "/log"), c.log) << what;
  }
}

TEST_F(PlatformProcSignal, TerminationAndUnhandledBreakRunTheExitList) {
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    std::filesystem::remove(dir_ + "/ready");
    std::filesystem::remove(dir_ + "/log");
    const ResultCodes rc = break_child("term " + dir_, sig);
    EXPECT_EQ(rc.how, END_KILLED) << sig;
    // For a killed program the code is the signal number. The exit list still runs and logs 3 for
    // each of these signals, against 0 after a normal end.
    EXPECT_EQ(rc.code, sig);
    EXPECT_EQ(read_file(dir_ + "/log"), "exitlist 3\n") << sig;
  }
}

int g_count = 0;
// Counts and returns without accepting again, which is what makes the next signal wait.
void count_only(uint16_t, uint16_t) { ++g_count; }

TEST(PlatformProcSignalCalls, HeldUntilAcknowledged) {
  g_count = 0;
  SignalHandler prev = nullptr;
  uint16_t prev_action = 99;
  ASSERT_EQ(sig_set_handler(count_only, &prev, &prev_action, SIGACT_ACCEPT, SIGNAL_CTRL_C),
            NO_ERROR);
  EXPECT_EQ(prev_action, SIGACT_DEFAULT);
  const uint32_t breaks = sig_break_count();
  raise(SIGINT);
  raise(SIGINT);  // held: the handler did not accept again
  EXPECT_EQ(g_count, 1);
  // Two signals were raised, but the held one is not counted yet.
  EXPECT_EQ(sig_break_count(), breaks + 1);
  // Acknowledging needs no handler argument and leaves count_only in place; prev and prev_action
  // report it as still installed.
  ASSERT_EQ(sig_set_handler(nullptr, &prev, &prev_action, SIGACT_ACKNOWLEDGE, SIGNAL_CTRL_C),
            NO_ERROR);
  EXPECT_EQ(prev, count_only);
  EXPECT_EQ(prev_action, SIGACT_ACCEPT);
  EXPECT_EQ(g_count, 2);  // the held one comes now
  ASSERT_EQ(sig_set_handler(nullptr, nullptr, nullptr, SIGACT_IGNORE, SIGNAL_CTRL_C), NO_ERROR);
  // Ignored means neither the handler nor the default action runs, so the process survives and the
  // count stays at 2.
  raise(SIGINT);
  EXPECT_EQ(g_count, 2);
}

TEST(PlatformProcSignalCalls, BadRequests) {
  EXPECT_EQ(sig_set_handler(count_only, nullptr, nullptr, SIGACT_ACCEPT, 2),
            ERROR_INVALID_SIGNAL_NUMBER);
  EXPECT_EQ(sig_set_handler(nullptr, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_C),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sig_set_handler(count_only, nullptr, nullptr, SIGACT_ERROR, SIGNAL_CTRL_C),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sig_set_handler(count_only, nullptr, nullptr, 9, SIGNAL_CTRL_C),
            ERROR_INVALID_PARAMETER);
  // These tests raise no SIGQUIT in this process, so there is no Ctrl-Break to acknowledge.
  EXPECT_EQ(sig_set_handler(nullptr, nullptr, nullptr, SIGACT_ACKNOWLEDGE, SIGNAL_CTRL_BREAK),
            ERROR_INVALID_FUNCTION);
}

int g_order[4];
int g_ran = 0;
// Notes its turn in the next free slot of g_order, then reports itself finished with
// exit_list_done, as second does too.
void first(uint32_t) {
  g_order[g_ran++] = 1;
  exit_list_done();
}
void second(uint32_t) {
  g_order[g_ran++] = 2;
  exit_list_done();
}

TEST(PlatformProcExitList, RunsOnceLastAddedFirst) {
  EXPECT_EQ(exit_list_add(nullptr), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(exit_list_add(first), NO_ERROR);
  ASSERT_EQ(exit_list_add(second), NO_ERROR);
  ASSERT_EQ(exit_list_add(second), NO_ERROR);  // already there: kept once
  EXPECT_EQ(exit_list_remove(first), NO_ERROR);
  EXPECT_EQ(exit_list_remove(first), ERROR_INVALID_PARAMETER);
  // Removing and adding again makes first the newest entry, so it runs before second, giving 1, 2.
  ASSERT_EQ(exit_list_add(first), NO_ERROR);
  exit_list_run(END_NORMAL);
  // The list is used up by the first run; a repeat would push g_ran past 2.
  exit_list_run(END_NORMAL);
  ASSERT_EQ(g_ran, 2);
  EXPECT_EQ(g_order[0], 1);
  EXPECT_EQ(g_order[1], 2);
}

}  // namespace
