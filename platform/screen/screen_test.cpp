// The text screen's headless backend and keyboard script, the code page 437
// table, in one process with a root of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "meridol/root.h"
#include "meridol/screen.h"
#include "testsupport/test_root.h"

namespace {

// Checks the text screen through its public calls, with the headless backend standing in for a
// terminal. The set-up runs once for the suite, so all tests share one cell buffer, one shown
// screen and one log, and nothing clears them in between. A test writes pairs of character and
// attribute bytes into cells_, has them shown by scr_show_buffer or moved by scr_scroll_up, and
// reads the result back with scr_shown_char and scr_shown_attr. Keys take another path:
// scr_set_key_script queues them from a text and kbd_get_key takes them out one by one.
class Screen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TestRoot("mscr");
    // Both variables are set before scr_get_buffer, the suite's first screen call.
    setenv("MERIDOL_SCREEN", "headless", 1);
    log_ = root_->host("screen.log");
    setenv("MERIDOL_SCREEN_LOG", log_.c_str(), 1);
    ASSERT_EQ(scr_get_buffer(&far_, &length_), NO_ERROR);
    cells_ = static_cast<uint8_t*>(far_to_ptr(far_, length_));
  }
  static void TearDownTestSuite() { delete root_; }
  static TestRoot* root_;
  static std::string log_;
  static FarPtr far_;
  static uint16_t length_;
  static uint8_t* cells_;
};
TestRoot* Screen::root_;
std::string Screen::log_;
FarPtr Screen::far_;
uint16_t Screen::length_;
uint8_t* Screen::cells_;

TEST_F(Screen, BufferIsAFarPointerToBlankCells) {
  EXPECT_EQ(length_, 4000);
  ASSERT_NE(cells_, nullptr);
  EXPECT_FALSE(far_is_null(far_));
  // A second call must give the same address, because cells_ is worked out only once.
  FarPtr again = 0;
  uint16_t len = 0;
  ASSERT_EQ(scr_get_buffer(&again, &len), NO_ERROR);
  EXPECT_EQ(again, far_);
}

TEST_F(Screen, OnlyShowAndScrollChangeWhatIsShown) {
  // Byte offset of row 3, column 10: (240 + 10) * 2 = 500, at two bytes a cell.
  const unsigned at = (3 * 80 + 10) * 2;
  std::memcpy(cells_ + at,
              "A\x1e"
              "B\x1e"
              "C\x1e",
              6);
  EXPECT_EQ(scr_shown_char(10, 3), ' ') << "drawn but not shown";
  // The length counts bytes: 4 cover columns 10 and 11, so the C in column 12 stays hidden.
  ASSERT_EQ(scr_show_buffer(static_cast<uint16_t>(at), 4), NO_ERROR);
  EXPECT_EQ(scr_shown_char(10, 3), 'A');
  EXPECT_EQ(scr_shown_attr(11, 3), 0x1E);
  EXPECT_EQ(scr_shown_char(12, 3), ' ') << "outside the shown range";
  // A range past the end is cut, an offset past it refused.
  EXPECT_EQ(scr_show_buffer(3990, 100), NO_ERROR);
  EXPECT_EQ(scr_show_buffer(4000, 2), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(scr_show_buffer(0, 4000), NO_ERROR);

  // Rows 3..5, columns 10..12 up one line: row 3 gets row 4, row 5 the fill.
  std::memcpy(cells_ + (4 * 80 + 10) * 2, "x\x07", 2);
  const uint8_t fill[2] = {'.', 0x1E};
  ASSERT_EQ(scr_scroll_up(3, 10, 5, 12, 1, fill), NO_ERROR);
  // The x was put in the buffer but never shown, so seeing it here proves that the scroll moves
  // the buffer's cells and shows them itself.
  EXPECT_EQ(scr_shown_char(10, 3), 'x');
  EXPECT_EQ(scr_shown_char(9, 3), ' ') << "left of the rectangle";
  EXPECT_EQ(scr_shown_char(10, 5), '.');
  EXPECT_EQ(scr_shown_attr(12, 5), 0x1E);
  EXPECT_EQ(cells_[(5 * 80 + 11) * 2], '.') << "the buffer scrolls too";
  // Rows 24..99 and columns 0..99 shrink to row 24, columns 0..79. One line up then leaves nothing
  // but fill.
  EXPECT_EQ(scr_scroll_up(24, 0, 99, 99, 1, fill), NO_ERROR) << "cut to the screen";
  EXPECT_EQ(scr_shown_char(79, 24), '.');
}

TEST_F(Screen, CursorPositionAndShape) {
  // The row comes first here, while scr_shown_char takes the column first. Row 25 is the first one
  // refused.
  EXPECT_EQ(scr_set_cursor_pos(24, 79), NO_ERROR);
  EXPECT_EQ(scr_set_cursor_pos(25, 0), ERROR_INVALID_PARAMETER);
  uint16_t r = 0, c = 0;
  ASSERT_EQ(scr_get_cursor_pos(&r, &c), NO_ERROR);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 79);
  CursorShape shape{-30, -100, 0, 1}, got{};
  ASSERT_EQ(scr_set_cursor_shape(&shape), NO_ERROR);
  ASSERT_EQ(scr_get_cursor_shape(&got), NO_ERROR);
  EXPECT_EQ(got.start, -30);
}

TEST_F(Screen, KeyScriptGivesPcKeys) {
  struct Case {
    // A scan of 0 means that the scan code is not compared, as for the quote and character 200.
    uint8_t ch, scan;
    bool ext;
  };
  // In script order: the quoted text gives one key per character, and the comment gives none up to
  // its newline.
  const Case want[] = {{'a', 30, false}, {'"', 0, false},  {13, 28, false},  {9, 15, false},
                       {0xE0, 15, true}, {27, 1, false},   {8, 14, false},   {0xE0, 75, true},
                       {0xE0, 77, true}, {0xE0, 72, true}, {0xE0, 80, true}, {0xE0, 71, true},
                       {0xE0, 79, true}, {0xE0, 82, true}, {0xE0, 83, true}, {0xE0, 68, true},
                       {0xE0, 59, true}, {15, 24, false},  {0xE0, 99, true}, {200, 0, false}};
  ASSERT_EQ(scr_set_key_script("\"a\\\"\" Enter Tab S-Tab # a comment\n Esc Backspace Left Right "
                               "Up Down Home End Ins Del F10 F1 C-O Ext:99 Char:200"),
            NO_ERROR);
  for (const Case& c : want) {
    KeyData k{};
    ASSERT_EQ(kbd_get_key(&k, KEY_WAIT, 0), NO_ERROR);
    EXPECT_EQ(k.ch, c.ch);
    if (c.scan) {
      EXPECT_EQ(k.scan, c.scan);
    }
    EXPECT_EQ((k.status & KEY_STATUS_EXTENDED) != 0, c.ext) << int(c.scan);
    EXPECT_TRUE(k.status & KEY_STATUS_FINAL);
  }
  KeyData k{};
  // Without waiting, an empty queue is still a success, so a caller has to look at
  // KEY_STATUS_FINAL to know whether it got a key.
  EXPECT_EQ(kbd_get_key(&k, KEY_NOWAIT, 0), NO_ERROR);
  EXPECT_FALSE(k.status & KEY_STATUS_FINAL) << "nothing waiting";
  EXPECT_EQ(kbd_get_key(&k, KEY_WAIT, 0), ERROR_HANDLE_EOF) << "the script's end";
  EXPECT_EQ(kbd_get_key(&k, KEY_WAIT, 1), ERROR_INVALID_PARAMETER);
  // An unknown name, an unclosed string, a code too big for a byte and a small letter after C- are
  // each refused.
  for (const char* bad : {"Enterr", "\"open", "Ext:300", "C-o"})
    EXPECT_EQ(scr_set_key_script(bad), ERROR_INVALID_DATA) << bad;
}

TEST_F(Screen, EveryCodeIsAGlyphNeverAControlCharacter) {
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const char32_t u = cp437_to_unicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0)) << c;
  }
  std::string frame;
  // The last byte, 0x1B, is Esc to a terminal but must come out as an arrow.
  cp437_append_utf8(&frame, "\xDA\xC4\xBF\xB3\xC3\xB4\xC0\xD9\x1B");
  EXPECT_EQ(frame, "┌─┐│├┤└┘←");
}

TEST_F(Screen, LogHoldsTheShownScreenAtEveryKeyRead) {
  std::memcpy(cells_ + (24 * 80) * 2,
              "\xC9\x1E"
              "Z\x1E",
              4);
  ASSERT_EQ(scr_show_buffer(24 * 160, 4), NO_ERROR);
  ASSERT_EQ(scr_set_key_script("Enter"), NO_ERROR);
  KeyData k{};
  ASSERT_EQ(kbd_get_key(&k, KEY_WAIT, 0), NO_ERROR);
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  // Key reads of earlier tests may have logged screens too, so only the text after the last mark
  // counts.
  const size_t last = log.rfind("== key ");
  ASSERT_NE(last, std::string::npos);
  // The newline before the corner pins it to column 0.
  EXPECT_NE(log.find("\n╔Z", last), std::string::npos) << log.substr(last);
}

}  // namespace
