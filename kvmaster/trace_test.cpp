// Trace records by mask into the trace file.
#include "kvmaster/trace.h"
#include "testsupport/test_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <memory>
#include <string>

namespace {

class DaemonTrace : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NFS.TRACE");
    reset_trace();
    folder_ = std::make_unique<TestRoot>("kvtrc");
    dir_ = folder_->dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    reset_trace();
    EXPECT_EQ(chdir(old_.c_str()), 0);
    folder_.reset();
    unsetenv("NFS.TRACE");
  }
  std::string file() {
    std::ifstream in(dir_ + "/trace.nfs");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool file_exists() { return access((dir_ + "/trace.nfs").c_str(), F_OK) == 0; }
  std::unique_ptr<TestRoot> folder_;  // the working folder of each test
  std::string dir_, old_;
};

TEST_F(DaemonTrace, NameTable) {
  struct Case {
    const char* name;
    uint32_t mask;
  };
  const Case cases[] = {
      {"ATTACH", 0x1},
      {"chdir", 0x2},
      {"ChgFilePtr", 0x4},
      {"CLOSE", 0x8},
      {"DELETE", 0x10},
      {"FILEATTRIBUTE", 0x20},
      {"FILEINFO", 0x40},
      {"FINDCLOSE", 0x80},
      {"FINDFIRST", 0x100},
      {"FINDFROMNAME", 0x200},
      {"FINDNEXT", 0x400},
      {"FSCTL", 0x800},
      {"FSINFO", 0x1000},
      {"MKDIR", 0x2000},
      {"MOVE", 0x4000},
      {"NEWSIZE", 0x8000},
      {"OPENCREATE", 0x10000},
      {"PATHINFO", 0x20000},
      {"read", 0x40000},
      {"RMDIR", 0x80000},
      {"WRITE", 0x100000},
      {"path-search", 0x200000},
      {"BIOD", 0x800000},
      {"LINK", 0x1000000},
      {"LOCK", 0x2000000},
      {"all", 0xFFFFFFFF},
      {"READX", 0},
      {"", 0},
      {"REA", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(trace_mask_of(c.name), c.mask) << c.name;
}

TEST_F(DaemonTrace, NoMaskWritesNothing) {
  set_trace_mask("bogus||");
  EXPECT_EQ(TraceMask, 0u);
  EXPECT_FALSE(file_exists());
  trace_log(TRACE_ALL, "never");
  EXPECT_EQ(trace_to_file(), 0);
}

TEST_F(DaemonTrace, RecordsByMask) {
  char names[] = "attach|read|nonsense";
  set_trace_mask(names);
  EXPECT_STREQ(names, "attach|read|nonsense");  // the caller's text stays as it was
  EXPECT_EQ(TraceMask, TRACE_ATTACH | TRACE_READ);
  ASSERT_EQ(trace_to_file(), 1);
  trace_log(TRACE_ATTACH, "attach %s", "x:");
  trace_log(TRACE_WRITE, "write %d", 1);
  trace_log(TRACE_FIXED, "commit");
  trace_log(TRACE_READ | TRACE_WRITE, "read %d", 2);
  EXPECT_EQ(file(), "attach x:\nread 2\n");
}

TEST_F(DaemonTrace, AllSelectsFixedAnswers) {
  set_trace_mask("ALL");
  trace_log(TRACE_FIXED, "FS_COMMIT");
  trace_log_stamped(TRACE_LOCK, "lock %u", 7u);
  std::string text = file();
  EXPECT_EQ(text.substr(0, 10), "FS_COMMIT\n");
  std::regex stamped(R"(\[[1-5]?[0-9]:[1-6]?[0-9]\.[1-9]?[0-9]\] lock 7\n)");
  EXPECT_TRUE(std::regex_match(text.substr(10), stamped)) << text;
}

TEST_F(DaemonTrace, HostNameGoesToFile) {
  struct Case {
    const char* value;
  };
  // Anything but a dotted address: a name, or digits that make no address.
  for (const char* v : {"tracehost", "10.1.2", "127.0.0.1x", "1"}) {
    SCOPED_TRACE(v);
    reset_trace();
    unlink((dir_ + "/trace.nfs").c_str());
    setenv("NFS.TRACE", v, 1);
    testing::internal::CaptureStdout();
    set_trace_mask("READ");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "NFS.TRACE must be IP address; trace going to file...\n");
    EXPECT_EQ(trace_to_file(), 1);
    EXPECT_EQ(trace_to_socket(), 0);
    trace_log(TRACE_READ, "r");
    EXPECT_EQ(file(), "r\n");
  }
}

TEST_F(DaemonTrace, SecondSelectionOpensOnce) {
  set_trace_mask("READ");
  trace_log(TRACE_READ, "one");
  testing::internal::CaptureStdout();
  set_trace_mask("WRITE");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  trace_log(TRACE_WRITE, "two");
  // Opened again, the file would have been emptied and lost "one".
  EXPECT_EQ(file(), "one\ntwo\n");
}

TEST_F(DaemonTrace, UnwritableDirectory) {
  if (geteuid() == 0) {
    // root writes anywhere: take a directory that is gone instead.
    ASSERT_EQ(chdir(old_.c_str()), 0);
    std::string gone = dir_ + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
  } else {
    ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  }
  testing::internal::CaptureStdout();
  set_trace_mask("READ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to open trace log.  Tracing suspended.\n");
  EXPECT_EQ(trace_to_file(), 0);
  trace_log(TRACE_READ, "lost");  // no crash, nothing written
  chmod(dir_.c_str(), 0700);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

}  // namespace
