// The screen half of the toolkit on the headless screen: window geometry,
// titles, stacking and restore, inner boxes, scrolling, the message box and
// the list menu, compared cell by cell with what the screen shows.
#include <cstring>
#include <string>

#include "testing/textwin_kit.h"

namespace {

using fstest::row_attrs;
using fstest::row_text;
using fstest::ScreensAtKeys;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// text padded with blanks to width characters (text is plain ASCII).
std::string pad(const std::string& text, int width) {
  return text + std::string(size_t(std::max(0, width - int(text.size()))), ' ');
}

class Menus : public fstest::ScreenTest {};

TEST_F(Menus, OneLineMessageBoxRows) {
  keys("Enter");
  ScreensAtKeys seen;
  EXPECT_EQ(text_message_box(3, "ERROR", "Mount failed"), 0);
  ASSERT_EQ(seen.rows.size(), 1u);
  const auto& rows = seen.rows[0];
  const auto& attrs = seen.attrs[0];
  // Frame rows 7 to 13, columns 19 to 61: border, title, separator, the
  // text on 10, a blank row, the button row 12, the bottom border.
  const std::string want[] = {
      "┌" + repeat("─", 41) + "┐", "│" + pad(std::string(17, ' ') + "ERROR", 41) + "│",
      "├" + repeat("─", 41) + "┤", "│" + pad(" Mount failed", 41) + "│",
      "│" + pad("", 41) + "│",     "│" + pad(std::string(15, ' ') + "    OK    ", 41) + "│",
      "└" + repeat("─", 41) + "┘",
  };
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rows[7 + i].substr(0, 19), std::string(19, ' ')) << "row " << 7 + i;
    EXPECT_NE(rows[7 + i].find(want[i]), std::string::npos)
        << "row " << 7 + i << ": " << rows[7 + i];
    const std::string a = attrs[7 + i].substr(19, 43);
    const std::string wanted_attrs =
        i == 5 ? std::string(16, 'w') + std::string(10, 's') + std::string(17, 'w')
               : std::string(43, 'w');
    EXPECT_EQ(a, wanted_attrs) << "row " << 7 + i;
  }
  EXPECT_EQ(row_text(6), std::string(80, ' '));
  EXPECT_EQ(row_text(14), std::string(80, ' '));
  EXPECT_EQ(open_window_count(), 0);
  EXPECT_EQ(row_text(10), std::string(80, ' ')) << "closed and restored";
}

TEST_F(Menus, MessageWrapping) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string w36(36, 'a'), w37(37, 'b'), w40(40, 'c');
  const Case cases[] = {
      {"Mount failed", {"Mount failed"}},
      // 37 characters of words: the last word needs room for the character
      // after it, so the rule moves it to a second line.
      {"aaaaaaaa bbbbbbbb cccccccc dddddddd ee", {"aaaaaaaa bbbbbbbb cccccccc dddddddd ", "ee"}},
      {"aaaaaaaa bbbbbbbb cccccccc ddddddd e", {"aaaaaaaa bbbbbbbb cccccccc ddddddd e"}},
      {w36, {w36}},
      {w37, {w37}},
      {"Path " + w40 + " gone", {"Path " + w40.substr(0, 32), w40.substr(32) + " gone"}},
      {"  two  blanks\tand\ttabs  ", {"two  blanks\tand\ttabs  "}},
      {"", {}},
      {" \n\t ", {}},
  };
  for (const Case& c : cases) {
    int starts[40], lengths[40];
    const int n = wrap_message(c.text.c_str(), starts, lengths, 40);
    ASSERT_EQ(n, int(c.lines.size())) << c.text;
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(c.text.substr(size_t(starts[i]), size_t(lengths[i])), c.lines[i]) << c.text;
  }
}

TEST_F(Menus, LongTextsAndControlBytesStayInsideTheScreen) {
  // 1024 bytes of words and control bytes: the box keeps 16 lines, its frame
  // starts on row 0 or below, and every control byte is a glyph in a cell.
  std::string text;
  while (text.size() < 1023) text += "word\x1b[2J\x07 ";
  text.resize(1023);
  keys("Enter");
  ScreensAtKeys seen;
  EXPECT_EQ(text_message_box(3, "TRACE", text.c_str()), 0);
  ASSERT_EQ(seen.rows.size(), 1u);
  // n = 17: top = 3, frame from row 0 to row 21.
  EXPECT_NE(seen.rows[0][0].find("┌"), std::string::npos);
  EXPECT_NE(seen.rows[0][1].find("TRACE"), std::string::npos);
  EXPECT_NE(seen.rows[0][3].find("word←[2J•"), std::string::npos) << seen.rows[0][3];
  EXPECT_NE(seen.rows[0][20].find("OK"), std::string::npos);
  EXPECT_NE(seen.rows[0][21].find("└"), std::string::npos);
  EXPECT_EQ(seen.rows[0][22], std::string(80, ' '));

  // A word of 300 characters ends too, broken into lines of 37.
  keys("Enter");
  EXPECT_EQ(text_message_box(3, "", std::string(300, 'x').c_str()), 0);
}

TEST_F(Menus, MessageBoxButtons) {
  struct Case {
    int type;
    const char* script;
    int result;
    int reads;
  };
  const Case cases[] = {
      {1, "Enter", 0, 1},        // YES is first
      {1, "Right Enter", 1, 2},  // NO
      {1, "Esc Right Left Left Enter", 0, 5},
      {2, "Right Right Enter", 1, 3},       // CANCEL, and no further
      {3, "Right Left Right Enter", 0, 4},  // one button ignores both
      {2, "\"y\" Tab Right Enter", 1, 4},
  };
  for (const Case& c : cases) {
    keys(c.script);
    ScreensAtKeys seen;
    EXPECT_EQ(text_message_box(c.type, "T", "Question?"), c.result) << c.script;
    EXPECT_EQ(int(seen.rows.size()), c.reads) << c.script;
    EXPECT_EQ(scr_keys_left(), 0u);
  }
  // The button row of a YES/NO box after Right: NO selected.
  keys("Right Enter");
  ScreensAtKeys seen;
  text_message_box(1, "T", "Question?");
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(row_text(0), std::string(80, ' '));
  EXPECT_EQ(seen.attrs[0][12].substr(27, 25),
            std::string(10, 's') + std::string(5, 'w') + std::string(10, 'w'));
  EXPECT_EQ(seen.attrs[1][12].substr(27, 25), std::string(15, 'w') + std::string(10, 's'));
  EXPECT_NE(seen.rows[1][12].find("    YES        "), std::string::npos);
}

TEST_F(Menus, TitledWindowWithFooter) {
  // The progress window's geometry: interior 8..68 x 5..20, title centred.
  open_window(8, 5, 68, 20, "TCP/IP Installation Status", "F1 - Help");
  EXPECT_EQ(window_width(), 61);
  EXPECT_EQ(row_text(2, 7, 69), "┌" + repeat("─", 61) + "┐");
  EXPECT_EQ(row_text(3, 7, 69),
            "│" + pad(std::string(16, ' ') + "TCP/IP Installation Status", 61) + "│");
  EXPECT_EQ(row_text(4, 7, 69), "├" + repeat("─", 61) + "┤");
  EXPECT_EQ(row_text(20, 7, 69), "│" + pad("", 61) + "│");
  EXPECT_EQ(row_text(21, 7, 69), "├" + repeat("─", 61) + "┤");
  // 61 / 2 - 9 / 2 - 1 = 25 blanks before the footer.
  EXPECT_EQ(row_text(22, 7, 69), "│" + pad(std::string(25, ' ') + "F1 - Help", 61) + "│");
  EXPECT_EQ(row_text(23, 7, 69), "└" + repeat("─", 61) + "┘");
  EXPECT_EQ(row_attrs(2, 7, 69), std::string(63, 'w'));
  EXPECT_EQ(row_attrs(23, 7, 69), std::string(63, 'w'));
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  // The save range: from the top-left corner to just past the bottom-right.
  const ScreenWindow* w = top_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->save_start, 2 * 160 + 7 * 2);
  EXPECT_EQ(w->save_end, 23 * 160 + 69 * 2 + 2);
  // Positions are relative to the interior now.
  set_cursor(2, 1);
  print_text("Status");
  EXPECT_EQ(row_text(6, 10, 15), "Status");
  EXPECT_EQ(row_attrs(6, 10, 15), "wwwwww");
}

TEST_F(Menus, WithoutWindowsPositionsAreAbsolute) {
  EXPECT_EQ(window_width(), 80);
  set_cursor(78, 24);
  print_text("abcd");  // what runs off the screen is dropped
  EXPECT_EQ(row_text(24, 78, 79), "ab");
  uint16_t r = 0, c = 0;
  scr_get_cursor_pos(&r, &c);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 78);
  set_cursor(0, 0);
  print_text_n("Hello world", 5);
  put_char('!');
  EXPECT_EQ(row_text(0, 0, 7), "Hello!  ");
}

TEST_F(Menus, StackedWindowsRestoreExactlyWhatTheyCovered) {
  open_window(8, 5, 68, 20, "TCP/IP Installation Status", nullptr);
  draw_box(2, 4, 10, "Progress");
  set_cursor(2, 1);
  print_text("Installing Selected Kits...");
  const std::string before = fstest::snapshot();
  open_window(3, 4, 76, 21, "Install TCP/IP 2.0 for Meridol", "F10 - Install");
  keys("Right Enter");
  EXPECT_EQ(text_message_box(2, "WARNING", "The netmask is invalid."), 1);
  EXPECT_EQ(open_window_count(), 2);
  close_window();
  EXPECT_EQ(fstest::snapshot(), before);
  EXPECT_EQ(open_window_count(), 1);
}

TEST_F(Menus, InnerBoxAndScrolling) {
  open_window(8, 5, 68, 20, "TCP/IP Installation Status", nullptr);
  draw_box(2, 4, 10, "Progress");
  // Box columns 10 to 66, rows 9 to 20; its interior 11..65 x 10..19.
  EXPECT_EQ(row_text(9, 10, 66), "┌───Progress" + repeat("─", 44) + "┐");
  EXPECT_EQ(row_text(10, 10, 66), "│" + pad("", 55) + "│");
  EXPECT_EQ(row_text(20, 10, 66), "└" + repeat("─", 55) + "┘");
  EXPECT_EQ(row_attrs(9, 9, 67), "w" + std::string(57, 'b') + "w");
  EXPECT_EQ(row_attrs(15, 10, 66), std::string(57, 'b'));

  set_cursor(3, 5);
  print_text("line A");
  set_cursor(3, 6);
  print_text("line B");
  scroll_region_up(3, 5, 9);
  EXPECT_EQ(row_text(10, 11, 16), "line B");
  EXPECT_EQ(row_text(11, 11, 16), "      ");
  EXPECT_EQ(row_attrs(19, 11, 65), std::string(55, 'w')) << "the row brought in";
  EXPECT_EQ(row_text(10, 10, 10), "│");
  EXPECT_EQ(row_text(10, 66, 66), "│");
}

TEST_F(Menus, ClearTopAreaBlanksTheWindowsRange) {
  set_cursor(5, 0);
  print_text("above");
  open_window(8, 5, 68, 20, "Title", nullptr);
  clear_top_area();
  EXPECT_EQ(open_window_count(), 1);
  for (int r = 2; r <= 21; ++r) EXPECT_EQ(row_attrs(r, 7, 69), std::string(63, 'c')) << r;
  // The range is linear: whole rows between the two corners.
  EXPECT_EQ(row_attrs(3, 0, 6), std::string(7, 'c'));
  EXPECT_EQ(row_attrs(2, 0, 6), std::string(7, '.'));
  EXPECT_EQ(row_attrs(21, 70, 79), std::string(10, '.'));
  EXPECT_EQ(row_text(0, 5, 9), "above");
}

TEST_F(Menus, ListMenuKeepsItsSelectionOnItsRows) {
  const char* items[] = {"one",   "two",  "three", "four",   "five",   "six",  "seven",
                         "eight", "nine", "ten",   "eleven", "twelve", nullptr};
  open_list_window(10, 5, "Pick", nullptr, items);
  const ScreenWindow* w = top_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->right - w->left + 1, 16);  // longest item 6 + 10
  EXPECT_EQ(w->bottom - w->top + 1, 10);
  EXPECT_EQ(w->last_index, 11);
  keys("Down Down Down Down Down Down Down Down Down Down Down Down Down Enter");
  EXPECT_EQ(select_from_list(items, 0), 10);
  EXPECT_EQ(row_text(14, 10, 25), pad("ten", 16));
  EXPECT_EQ(row_attrs(14, 10, 25), std::string(16, 's'));
  keys("Up Up Esc");
  EXPECT_EQ(select_from_list(items, 99), 0);
  keys("Up Enter");
  EXPECT_EQ(select_from_list(items, 0), 1);
  close_list_window();
  EXPECT_EQ(row_text(8), std::string(80, ' '));
}

using MenusDeath = Menus;

TEST_F(MenusDeath, AssertionsNameConditionFileAndLine) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 11; ++i) open_window(10, 5, 20, 6, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "Assertion failed: lastW < MAX_WINDOWS, file textwin_menus, line [0-9]+");
  EXPECT_EXIT(close_window(), ::testing::ExitedWithCode(1), "lastW >= 0, file textwin_menus");
}

TEST_F(Menus, TenWindowsOpenAndCloseInOrder) {
  for (int i = 0; i < MAX_WINDOWS; ++i) {
    open_window(10 + i, 5 + i, 30 + i, 8 + i, "w", nullptr);
    set_cursor(0, 0);
    put_char(char('0' + i));
  }
  EXPECT_EQ(open_window_count(), 10);
  for (int i = MAX_WINDOWS - 1; i >= 0; --i) close_window();
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << r;
}

}  // namespace
