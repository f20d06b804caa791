// The kernel host's fixture: a system root of the test's own, booted with
// the test driver, shut down and removed at the end; programs run in it
// with their output read together.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output and standard error together
};

// Runs a program (no shell) with MERIDOL_ROOT=root added to its environment.
RunResult run_program(const std::string& root, const std::vector<std::string>& argv);

// A child whose output can be read while it runs.
struct PipedChild {
  pid_t pid = -1;
  int out = -1;
  // Reads until a line containing text has come (false at end of output).
  bool wait_for(const std::string& text, std::string* seen = nullptr);
  int finish();  // waits for its end; the exit status or 128 + signal
  ~PipedChild();
};
PipedChild start_program(const std::string& root, const std::vector<std::string>& argv);

std::string bin(const std::string& name);  // a program of the build

class HostRoot : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes C/CONFIG.SYS (lines joined with CR LF); the test driver is
  // C:\DRV\TESTDRV.IFS.
  void write_config(const std::vector<std::string>& lines);
  void make_root();
  RunResult meridol(const std::vector<std::string>& args);
  RunResult boot();
  // The test program mtp_host_call with args.
  RunResult call(const std::vector<std::string>& args);
  std::string root;
  bool booted = false;
};

}  // namespace testsupport
