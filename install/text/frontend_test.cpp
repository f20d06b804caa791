// The text front-end operations on the headless screen: the progress
// window's status lines and unpacker lines, and the boxes over it.
#include <string>

#include "engine/setup.h"
#include "testing/textwin_kit.h"

namespace {

using fstest::row_attrs;
using fstest::row_text;
using fstest::ScreensAtKeys;

class Front : public fstest::ScreenTest {
 protected:
  void SetUp() override { ui_init(); }
};

TEST_F(Front, ProgressWindowAndStatusLines) {
  EXPECT_EQ(open_window_count(), 1);
  EXPECT_NE(row_text(3).find("TCP/IP Installation Status"), std::string::npos);
  EXPECT_EQ(row_text(9, 10, 21), "┌───Progress");
  // Status on row 6, substatus on row 7, both from column 10.
  ui_status("Loading UNZIP...");
  ui_status("Initializing...");
  EXPECT_EQ(row_text(6, 9, 27), " Initializing...   ");
  ui_substatus("Installing NFS Kit");  // 18 characters
  EXPECT_EQ(row_text(7, 10, 27), "Installing NFS Kit");
  ui_substatus("");
  EXPECT_EQ(row_text(7, 8, 68), std::string(61, ' '));
  EXPECT_EQ(row_attrs(7, 8, 68), std::string(61, 'w'));
  // A status longer than the interior is cut at its edge; the frame stays.
  const std::string long_status(70, 'S');
  ui_status(long_status.c_str());
  EXPECT_EQ(row_text(6, 10, 69), std::string(59, 'S') + "│");
  ui_status("Short");
  EXPECT_EQ(row_text(6, 10, 69), "Short" + std::string(54, ' ') + "│");
}

TEST_F(Front, TheEleventhUnpackerLineScrolls) {
  for (int i = 1; i <= 11; ++i) ui_unzip_message(("  inflating: FILE" + std::to_string(i)).c_str());
  // Window rows 5 to 12 (screen 10 to 17) hold lines 3 to 10, row 13 line 11, row 14 is blank.
  for (int i = 3; i <= 10; ++i)
    EXPECT_EQ(row_text(10 + i - 3, 11, 30),
              "  inflating: FILE" + std::to_string(i) + std::string(i < 10 ? 2 : 1, ' '));
  EXPECT_EQ(row_text(18, 11, 30), "  inflating: FILE11 ");
  EXPECT_EQ(row_text(19, 11, 65), std::string(55, ' '));
  EXPECT_EQ(row_text(20, 10, 10), "└");
  // A line of 70 characters goes on in the next row, and leaves the box's
  // border alone.
  ui_unzip_message((std::string(55, 'L') + std::string(15, 'M')).c_str());
  EXPECT_EQ(row_text(17, 11, 66), std::string(55, 'L') + "│");
  EXPECT_EQ(row_text(18, 11, 66), std::string(15, 'M') + std::string(40, ' ') + "│");
  EXPECT_EQ(row_attrs(18, 11, 65), std::string(55, 'w'));
  EXPECT_EQ(ui_unzip_progress(0, 0), 0);
  EXPECT_EQ(ui_unzip_progress(5, 10), 0);
}

TEST_F(Front, BoxesOverTheProgressWindowRestoreIt) {
  ui_status("Installing Selected Kits...");
  ui_unzip_message("  inflating: C:\\TCPIP\\BIN\\KVMASTER.EXE");
  const std::string before = fstest::snapshot();
  struct Case {
    const char* script;
    int (*call)();
    int result;
  };
  const Case cases[] = {
      {"Right Enter", [] { return ui_warning_box("Failed to copy."); }, 1},
      {"Esc Enter", [] { return ui_warning_box("Failed to copy."); }, 0},
      {"Right Enter",
       [] { return ui_message_box(BOX_YES_NO, "Installation Failure", "Continue?"); }, 1},
      {"Enter", [] { return ui_error_box("Mount failed"); }, 0},
      {"Right Enter", [] { return ui_message_box(7, "T", "odd type: OK alone"); }, 0},
  };
  for (const Case& c : cases) {
    keys(c.script);
    ScreensAtKeys seen;
    EXPECT_EQ(c.call(), c.result) << c.script;
    EXPECT_EQ(fstest::snapshot(), before) << c.script;
    EXPECT_EQ(open_window_count(), 1);
  }
  keys("Enter");
  ScreensAtKeys seen;
  ui_error_box("Mount failed");
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_NE(seen.rows[0][8].find("ERROR"), std::string::npos);
  EXPECT_NE(seen.rows[0][10].find("│ Mount failed"), std::string::npos);
  keys("Enter");
  ScreensAtKeys warned;
  ui_warning_box("x");
  EXPECT_NE(warned.rows[0][8].find("WARNING"), std::string::npos);
  EXPECT_NE(warned.rows[0][12].find("    OK           CANCEL  "), std::string::npos);
}

TEST_F(Front, FinishBlanksTheProgressWindowsStretch) {
  ui_status("done");
  ui_finish();
  for (int r = 2; r <= 21; ++r) EXPECT_EQ(row_attrs(r, 7, 69), std::string(63, 'c')) << r;
  EXPECT_EQ(row_attrs(22), std::string(80, '.'));
  EXPECT_EQ(open_window_count(), 1);
}

}  // namespace
