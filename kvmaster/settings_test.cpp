// Options, environment and the settings report of the daemon.
#include "kvmaster/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "nfsproto/identity.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/trace.h"
#include "testsupport/test_root.h"

namespace {

// Runs read_options on a command line after fresh defaults, catching what
// it prints.
struct Outcome {
  // What read_options returned: -1 when the daemon would go on, else its exit code.
  int code;
  std::string out;
  std::string err;
};

// Leaves the global Settings as the command line made them, for the caller to look at. It calls
// the steps of configure one by one, since configure itself would end the test process on a bad
// option and start the biods on a good one. The defaults are set inside the capture because
// set_transfer_size may print.
Outcome options(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "kvmaster";
  argv.push_back(program.data());
  // The pointers lead into args and program, which live until the function returns. No null
  // pointer closes the list; read_options goes by argc.
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  settings_defaults();
  int code = read_options(int(argv.size()), argv.data());
  // Also run after an error, where configure would already have left, so tests of bad options look
  // at the code and the output and not at the settings.
  reconcile_settings();
  Outcome r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return r;
}

std::string report(uint16_t priority = 0x0401) {
  testing::internal::CaptureStdout();
  print_settings_report(priority);
  return testing::internal::GetCapturedStdout();
}

// Within this unnamed namespace the name means the fixture and hides the settings type of the same
// name.
class DaemonSettings : public testing::Test {
 protected:
  void SetUp() override {
    // Start-up reads its defaults from the environment, so values from the shell running the
    // tests, or left by an earlier test, would change the results. The Environment test, for one,
    // leaves NFS.FILES and HOSTNAME set.
    for (const char* n : {"NFS.TRACE", "NFS.FILES", "NFS.UMASK", "NFS.PERMISSION.BITS",
                          "NFS.PERMISSION.DBITS", "HOSTNAME"})
      unsetenv(n);
  }
  // The trace mask is global and adds a line to the report when it is not zero, so a mask left
  // behind would break the exact reports of other tests.
  void TearDown() override { reset_trace(); }
};

TEST_F(DaemonSettings, DefaultsReport) {
  Outcome r = options({});
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(report(0x0401),
            "Buffer size:\t 8192\n"
            "RPC timeout:\t 1 seconds.\n"
            "No. of retries:\t 5\n"
            "No. of Biods:\t 4\n"
            "Priority:  class:4 level:1\n"
            "Parallel Read requests:\t on\n"
            "Parallel Write requests:\t off\n"
            "Respect case when creating files\\directories:\t off\n"
            "Case sensitive comparisons:\t off\n");
  EXPECT_STREQ(Settings.machine_name, "quorvan-pc");
  // The default count, used because SetUp has removed NFS.FILES.
  EXPECT_EQ(Settings.max_files, 250u);
  EXPECT_EQ(Settings.umask_text, nullptr);
}

TEST_F(DaemonSettings, OptionTable) {
  // One command line with the return code and the settings expected once reconcile_settings has
  // run. That is why -i alone expects 0 biods and both inline flags set.
  struct Case {
    std::vector<std::string> args;
    int code;
    int transfer, wait, retries, biods;
    bool inline_read, inline_write, case_blind, lower, keep;
  };
  // The rows cover both option signs, letters in either case, blanks before a number, values past
  // the limits, repeated options and reading that stops at a plain word. Rows with code 1 fill the
  // other columns with the defaults, but those are not compared.
  const Case cases[] = {
      {{"-b4096"}, -1, 4096, 1, 5, 4, false, true, true, false, false},
      {{"/B2048"}, -1, 2048, 1, 5, 4, false, true, true, false, false},
      {{"-b 1024"}, -1, 1024, 1, 5, 4, false, true, true, false, false},
      {{"-b16384"}, -1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-b99999999999"}, -1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-t3", "-r10"}, -1, 8192, 3, 10, 4, false, true, true, false, false},
      {{"/T7", "/R-2"}, -1, 8192, 7, 65534, 4, false, true, true, false, false},
      {{"-t3", "-r10", "foo", "-s2"}, -1, 8192, 3, 10, 4, false, true, true, false, false},
      {{"-s2"}, -1, 8192, 1, 5, 2, false, true, true, false, false},
      {{"-s99"}, -1, 8192, 1, 5, 99, false, true, true, false, false},
      {{"-s0"}, -1, 8192, 1, 5, 0, true, true, true, false, false},
      {{"-i"}, -1, 8192, 1, 5, 0, true, true, true, false, false},
      {{"-i", "-w"}, -1, 8192, 1, 5, 0, true, true, true, false, false},
      {{"-p"}, -1, 8192, 1, 5, 4, false, false, true, false, false},
      {{"-p", "-W"}, -1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-c"}, -1, 8192, 1, 5, 4, false, true, false, false, false},
      {{"/C"}, -1, 8192, 1, 5, 4, false, true, false, false, false},
      {{"-k", "-Z"}, -1, 8192, 1, 5, 4, false, true, true, true, true},
      {{"-@", "-x", "/X", "-v"}, -1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-h", "-l"}, -1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-s3", "-s5"}, -1, 8192, 1, 5, 5, false, true, true, false, false},
      {{"-V"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-q"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-b0"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-b-5"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-b"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-s100"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
      {{"-s-1"}, 1, 8192, 1, 5, 4, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Names the command line in any failure below, which would otherwise not tell the row.
    SCOPED_TRACE(line);
    Outcome r = options(c.args);
    EXPECT_EQ(r.code, c.code);
    // Reading stops at the bad option, so the settings are only partly applied and say nothing
    // about the row.
    if (c.code != -1) continue;
    EXPECT_EQ(Settings.transfer_size, c.transfer);
    EXPECT_EQ(Settings.rpc_wait, c.wait);
    EXPECT_EQ(Settings.rpc_retries, c.retries);
    EXPECT_EQ(Settings.biod_count, c.biods);
    EXPECT_EQ(Settings.inline_read, c.inline_read);
    EXPECT_EQ(Settings.inline_write, c.inline_write);
    EXPECT_EQ(Settings.case_blind, c.case_blind);
    EXPECT_EQ(Settings.lower_lookups, c.lower);
    EXPECT_EQ(Settings.keep_case, c.keep);
  }
}

// Checks the texts themselves. The error text must match in full, while the expected output need
// only occur somewhere in what was printed.
TEST_F(DaemonSettings, Messages) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_has, err;
  };
  // The messages put a dash before the argument as it was typed, so -V shows as --V and /y as -/y.
  // A lone dash is an unknown option too and shows as two.
  const Case cases[] = {
      {{"-V"}, 1, "", "kvmaster: unrecognized option: `--V'\n"},
      {{"/y"}, 1, "", "kvmaster: unrecognized option: `-/y'\n"},
      {{"-t2", "-"}, 1, "", "kvmaster: unrecognized option: `--'\n"},
      {{"-b16384"}, -1, "Requested transfer size (16384) exceeds maximum.  Using 8192.\n", ""},
      {{"-b0"}, 1, "", "kvmaster: the buffer size must be at least 1: `--b0'\n"},
      {{"-s100"}, 1, "", "kvmaster: the number of biod's must be 0 to 99: `--s100'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome r = options(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // A size the buffers allow prints nothing.
  Outcome r = options({"-b4096"});
  EXPECT_EQ(r.out.find("exceeds"), std::string::npos);
}

// The -? ends the reading with its own code, so the bad -V after it is never reached and nothing
// goes to the error output. The -t2 before it is applied without printing.
TEST_F(DaemonSettings, UsageExits100) {
  Outcome r = options({"-t2", "-?", "-V"});
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(r.err, "");
  // rfind with a start of 0 can match only at the very beginning, which makes this a test for the
  // opening text.
  EXPECT_EQ(r.out.rfind("Syntax:  kvmaster  [-options]\nDefinitions:\n", 0), 0u);
  EXPECT_NE(r.out.find("         -bdddd  set buffer size to dddd bytes. \n"), std::string::npos);
  std::string last = "    This example sets the number of biod's to 4.\n";
  // Stops the test here if the output is too short; the subtraction below would wrap round and
  // substr would throw.
  ASSERT_GE(r.out.size(), last.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 19);
}

// Here -s0 puts reads and writes inline, so both parallel lines say off although neither -i nor -w
// was given. The priority word 0x0301 must print as class 3, level 1.
TEST_F(DaemonSettings, ReportCombinations) {
  options({"-s0", "-c", "-z", "-b4096", "-t3", "-r10"});
  std::string r = report(0x0301);
  EXPECT_EQ(r,
            "Buffer size:\t 4096\n"
            "RPC timeout:\t 3 seconds.\n"
            "No. of retries:\t 10\n"
            "No. of Biods:\t 0\n"
            "Priority:  class:3 level:1\n"
            "Parallel Read requests:\t off\n"
            "Parallel Write requests:\t off\n"
            "Respect case when creating files\\directories:\t on\n"
            "Case sensitive comparisons:\t on\n");
  // Starts again from the defaults, so nothing of the first command line remains. With 4 biods and
  // both inline flags cleared, reconcile_settings has nothing to change and both lines say on.
  options({"-p"});
  r = report();
  EXPECT_NE(r.find("Parallel Read requests:\t on\n"), std::string::npos);
  EXPECT_NE(r.find("Parallel Write requests:\t on\n"), std::string::npos);
}

TEST_F(DaemonSettings, Environment) {
  setenv("NFS.UMASK", "022", 1);
  setenv("NFS.PERMISSION.BITS", "644", 1);
  setenv("NFS.PERMISSION.DBITS", "755", 1);
  setenv("HOSTNAME", "bench7", 1);
  struct Case {
    const char* files;
    uint32_t expected;
  };
  // A plain number, a text without one that falls back to 250, and a number with a blank before it
  // and a letter after it, which still counts as 12.
  for (const Case& c : {Case{"40", 40}, Case{"abc", 250}, Case{" 12x", 12}}) {
    setenv("NFS.FILES", c.files, 1);
    // The environment is read by settings_defaults within this call, so the variable has to be set
    // before it in each turn.
    options({});
    EXPECT_EQ(Settings.max_files, c.expected) << c.files;
  }
  EXPECT_STREQ(Settings.umask_text, "022");
  EXPECT_STREQ(Settings.permission_bits_text, "644");
  EXPECT_STREQ(Settings.permission_dbits_text, "755");
  EXPECT_STREQ(Settings.machine_name, "bench7");
  for (const char* n : {"NFS.UMASK", "NFS.PERMISSION.BITS", "NFS.PERMISSION.DBITS"}) unsetenv(n);
}

// A name needs room for its closing zero: 7 characters fill the 8 bytes of buf, while 8 characters
// give -1 and no shortened name. With HOSTNAME unset a fixed name of 10 characters is used, for
// which 11 bytes are just enough.
TEST_F(DaemonSettings, HostName) {
  char buf[8];
  setenv("HOSTNAME", "1234567", 1);
  EXPECT_EQ(get_host_name(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1234567");
  setenv("HOSTNAME", "12345678", 1);
  EXPECT_EQ(get_host_name(buf, sizeof buf), -1);
  unsetenv("HOSTNAME");
  EXPECT_EQ(get_host_name(buf, 10), -1);
  char big[11];
  EXPECT_EQ(get_host_name(big, sizeof big), 0);
  EXPECT_STREQ(big, "quorvan-pc");
}

// The smaller socket buffer decides: 4096 on either side brings a request of 8192 down to 3840. A
// size of -1 sets no limit, so with -1 on both sides the request stands. Large buffers never raise
// a request: 4096 stays 4096.
TEST_F(DaemonSettings, TransferCap) {
  struct Case {
    int32_t requested, send_buf, recv_buf, expected;
  };
  const Case cases[] = {
      {8192, 8192, 4096, 3840}, {8192, 65535, 65535, 8192}, {4096, 8192, 8192, 4096},
      {8192, -1, 4096, 3840},   {8192, 4096, -1, 3840},     {8192, -1, -1, 8192},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transfer_cap(c.requested, c.send_buf, c.recv_buf), c.expected)
        << c.send_buf << " " << c.recv_buf;
}

TEST_F(DaemonSettings, TraceOptionsReport) {
  TestRoot folder("kvset");
  std::string old = std::getenv("PWD") ? std::getenv("PWD") : "/";
  // Moves into the test's own folder before the options run, since -d opens a trace file.
  ASSERT_EQ(chdir(folder.dir.c_str()), 0);
  // -d twice: the masks add up and the file is opened once.
  Outcome r = options({"-d", "read|attach", "-D", "lock", "-d"});
  EXPECT_EQ(r.code, -1);
  // The masks of both -d options must be there together. The last -d has no argument after it and
  // changes nothing.
  EXPECT_EQ(TraceMask, TRACE_READ | TRACE_ATTACH | TRACE_LOCK);
  EXPECT_EQ(trace_to_file(), 1);
  std::string rep = report();
  // The three masks joined and printed in hexadecimal; the line is there only because the mask is
  // not zero.
  EXPECT_NE(rep.find("Trace mask: 2040001\n"), std::string::npos) << rep;
  // TearDown runs only after the folder object is gone, so tracing is reset here while the folder
  // still exists. The test then leaves the folder before its end.
  reset_trace();
  ASSERT_EQ(chdir(old.c_str()), 0);
}

}  // namespace
