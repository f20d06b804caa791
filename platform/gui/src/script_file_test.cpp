// A whole program run headless, driven by a script file and checked by its
// record file; and a program with neither a display nor a choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, so a missing record shows up as a failed
// comparison.
std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct RunResult {
  int status;
  std::string out;
};

RunResult run_demo(const std::string& env) {
  // env is put in front of the program in a shell command, and stderr joins stdout, so the tests
  // can search one string for printed results and error messages.
  std::string cmd = env + " " + MERIDOL_BIN_DIR + "/gwdemo 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int st = p ? pclose(p) : -1;
  // A status of -1 means the program could not be started or was ended by a signal, which keeps it
  // apart from any real exit code.
  return RunResult{WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class ScriptFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("gui_script_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  // The record is opened for appending, so a file left behind would add its old lines to a later
  // comparison.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = (dir / name).string();
    // The temporary stream is closed at the end of the statement, so the script is complete before
    // the program starts.
    std::ofstream(p) << text;
    return p;
  }
  std::filesystem::path dir;
};

TEST_F(ScriptFile, DrivesAProgramAndRecordsWhatItShowed) {
  // The blank in "al pha" raises the error box and is swallowed by the filter; the answer step
  // closes the box and typing goes on, which leaves "alpha".
  std::string script = write("demo.gws",
                             "# the filter refuses the blank\n"
                             "type 816 al pha\n"
                             "answer OK ENTRY FIELD ERROR\n"
                             "click 22\n"
                             "answer YES Question\n"
                             "key ENTER\n");
  std::string record = (dir / "demo.rec").string();
  RunResult r = run_demo("env -u DISPLAY MERIDOL_GUI=headless MERIDOL_GUI_SCRIPT=" + script +
                         " MERIDOL_GUI_RECORD=" + record);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("field=alpha answer=6 result=1"), std::string::npos) << r.out;
  // The whole file is compared, so an extra event or another order fails the test. The last field
  // of a box line is the answer as a number: 6 for YES.
  EXPECT_EQ(slurp(record),
            "task\tDemo\n"
            "beep\t1000\t70\n"
            "box\tENTRY FIELD ERROR\tSpaces are not allowed in this field.\t1\n"
            "box\tQuestion\tDo you really want to ask?\t6\n");
}

TEST_F(ScriptFile, UnexpectedBoxIsRecordedAndTheRunEnds) {
  std::string script = write("demo.gws", "type 816 a b\nkey ENTER\n");
  std::string record = (dir / "demo.rec").string();
  RunResult r = run_demo("env -u DISPLAY MERIDOL_GUI=headless MERIDOL_GUI_SCRIPT=" + script +
                         " MERIDOL_GUI_RECORD=" + record);
  // A script failure does not change the exit code; it shows in the record.
  EXPECT_EQ(r.status, 0) << r.out;
  std::string rec = slurp(record);
  EXPECT_NE(rec.find("failure\tunexpected message box \"ENTRY FIELD ERROR\""), std::string::npos)
      << rec;
}

TEST_F(ScriptFile, BadScriptAndNoDisplayFailPlainly) {
  std::string script = write("bad.gws", "click\n");
  RunResult bad = run_demo("env -u DISPLAY MERIDOL_GUI=headless MERIDOL_GUI_SCRIPT=" + script);
  // In all three cases gw_initialize yields no anchor and main returns 1, so the message is what
  // tells them apart.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("line 1: not understood: click"), std::string::npos) << bad.out;
  RunResult none = run_demo("env -u DISPLAY -u MERIDOL_GUI -u MERIDOL_ROOT");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("No display is open"), std::string::npos) << none.out;
  RunResult wrong = run_demo("env -u DISPLAY MERIDOL_GUI=curses");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("knows fltk and headless"), std::string::npos) << wrong.out;
}

}  // namespace
