// The input half of the toolkit driven by key scripts: the line editor, the
// yes/no field and forms over a packed record.
#include <cstring>
#include <string>

#include "testing/textwin_kit.h"

namespace {

using fstest::row_text;

class Input : public fstest::ScreenTest {};

TEST_F(Input, ReadKeyGivesCharactersAndScanCodes) {
  keys("\"a\" F10 S-Tab Char:15");
  int ext = -1;
  EXPECT_EQ(read_key(&ext), 'a');
  EXPECT_EQ(ext, 0);
  EXPECT_EQ(read_key(&ext), SCAN_F10);
  EXPECT_EQ(ext, 1);
  EXPECT_EQ(read_key(&ext), SCAN_SHIFT_TAB);
  EXPECT_EQ(ext, 1);
  EXPECT_EQ(read_key(&ext), 15);
  EXPECT_EQ(ext, 0);
}

TEST_F(Input, EndOfKeysEndsTheProgram) {
  keys("");
  EXPECT_EXIT(
      {
        int ext;
        read_key(&ext);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Input, LineEditor) {
  struct Case {
    const char* start;
    int size;
    const char* script;
    const char* text;
    int key;
  };
  const Case cases[] = {
      {"", 16, "\"hello\" Enter", "hello", 13},
      // The 16th character at the end of 15 is ignored; overwrite inside is not.
      {"abcdefghijklmno", 16, "End \"p\" Tab", "abcdefghijklmno", 9},
      {"abcdefghijklmno", 16, "\"XY\" Tab", "XYcdefghijklmno", 9},
      // Insert mode moves the rest; it is ignored when full.
      {"abc", 16, "Right Ins \"Z\" Enter", "aZbc", 13},
      {"abc", 4, "Ins \"Z\" Enter", "abc", 13},
      {"abc", 16, "End \"de\" Enter", "abcde", 13},
      // Backspace at the first position and Delete at the end do nothing.
      {"abc", 16, "Backspace Enter", "abc", 13},
      {"abc", 16, "End Del Enter", "abc", 13},
      {"abc", 16, "End Backspace Enter", "ab", 13},
      {"abc", 16, "Right Del Enter", "ac", 13},
      {"abc", 16, "End Home Del Enter", "bc", 13},
      {"abc", 16, "Left Left Right Right Right Right \"d\" Enter", "abcd", 13},
      // Esc keeps what was typed; unknown plain keys and high codes are ignored.
      {"abc", 16, "\"x\" Esc", "xbc", 27},
      {"", 16, "Char:200 Char:7 C-A \"q\" Enter", "q", 13},
      // Keys that end the editing.
      {"abc", 16, "C-O", "abc", 15},
      {"abc", 16, "S-Tab", "abc", SCAN_SHIFT_TAB},
      {"abc", 16, "F10", "abc", SCAN_F10},
      {"abc", 16, "Up", "abc", SCAN_UP},
      {"abc", 16, "Down", "abc", SCAN_DOWN},
  };
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.start);
    keys(c.script);
    EXPECT_EQ(edit_line(5, 3, c.size, text), c.key) << c.script;
    EXPECT_STREQ(text, c.text) << c.script;
    EXPECT_EQ(scr_keys_left(), 0u) << c.script;
    EXPECT_EQ(row_text(3, 5, 5 + int(std::strlen(c.text)) - 1), c.text) << c.script;
  }
  // Each call starts in overwrite mode and leaves the cursor in it.
  CursorShape shape{};
  scr_get_cursor_shape(&shape);
  EXPECT_EQ(shape.start, -75);
  EXPECT_EQ(shape.end, -100);
  EXPECT_EQ(shape.attribute, 1);
}

TEST_F(Input, DeletingRewritesTheTail) {
  char text[16] = "abcdef";
  keys("Right Del Del End Enter");
  edit_line(0, 0, 16, text);
  EXPECT_STREQ(text, "adef");
  EXPECT_EQ(row_text(0, 0, 6), "adef   ");
}

TEST_F(Input, YesNoEditor) {
  struct Case {
    const char* start;
    const char* script;
    const char* text;
    int key;
    const char* shown;
  };
  const Case cases[] = {
      {"0", "\"y\"", "1", 13, "Y"},
      {"1", "\"n\"", "0", 13, "N"},
      {"1", "\"N\"", "0", 13, "N"},
      {"0", "\"Y\"", "1", 13, "Y"},
      {"0", "Up Down \"x\" Tab", "0", 9, "N"},
      {"1", "Enter", "1", 13, "Y"},
      {"1", "Esc", "1", 27, "Y"},
      {"0", "S-Tab", "0", SCAN_SHIFT_TAB, "N"},
      {"0", "F10", "0", SCAN_F10, "N"},
      {"0", "C-O Tab", "0", 9, "N"},
  };
  for (const Case& c : cases) {
    char text[8];
    std::strcpy(text, c.start);
    keys(c.script);
    EXPECT_EQ(edit_yes_no(4, 2, text), c.key) << c.script;
    EXPECT_STREQ(text, c.text) << c.script;
    EXPECT_EQ(row_text(2, 4, 4), c.shown) << c.script;
  }
}

// A record of every field type, packed: int 0..3, string 4..13, yes/no
// 14..17, real 18..25. Its numbers are read as values (+r.flag): the
// checking macros take references, and a reference to a packed field is
// misaligned.
#pragma pack(push, 1)
struct Record {
  int32_t number;
  char name[10];
  int32_t flag;
  double real;
};
#pragma pack(pop)
static_assert(sizeof(Record) == 26);

const FormField kFields[] = {
    {2, 1, FIELD_INTEGER, 8},
    {2, 2, FIELD_STRING, 10},
    {2, 3, FIELD_YES_NO, 0},
    {2, 4, FIELD_REAL, 8},
    {0, 0, 0, 0},
};

TEST_F(Input, FormShowsEveryFieldPadded) {
  Record r{42, "box", 1, 3.5};
  show_form(kFields, &r);
  EXPECT_EQ(row_text(1, 2, 10), "42       ");
  EXPECT_EQ(row_text(2, 2, 12), "box        ");
  EXPECT_EQ(row_text(3, 2, 3), "Y ");
  EXPECT_EQ(row_text(4, 2, 10), "3.50     ");
}

TEST_F(Input, Forms) {
  struct Case {
    const char* script;
    int key;
    Record want;
  };
  const Case cases[] = {
      // Tab through all, F10 on the last.
      {"Tab Tab Tab F10", 68, {42, "box", 1, 3.5}},
      // Typing over the number: overwrite mode, then the scratch is stored.
      {"\"7\" Tab \"car\" Enter \"n\" F10", 68, {72, "car", 0, 3.5}},
      // An emptied integer stores 0; Esc leaves the current scratch field unstored.
      {"Del Del Tab Esc", 27, {0, "box", 1, 3.5}},
      {"End \"99\" Esc", 27, {42, "box", 1, 3.5}},
      // Esc in a string field keeps the typed text.
      {"Tab \"zz\" Esc", 27, {42, "zzx", 1, 3.5}},
      // Shift-Tab on the first field stays; from the yes/no back to the string.
      {"S-Tab \"5\" Tab Tab S-Tab \"Q\" Tab \"y\" F10", 68, {52, "Qox", 1, 3.5}},
      // Tab on the last field stays there.
      {"Tab Tab Tab Tab Home \"1\" Enter F10", 68, {42, "box", 1, 1.5}},
      // The integer scratch holds 7 characters at most.
      {"End \"34567890\" F10", 68, {4234567, "box", 1, 3.5}},
      // Keys the hook accepts go on editing the same field.
      {"Up Down \"8\" F10", 68, {82, "box", 1, 3.5}},
  };
  for (const Case& c : cases) {
    Record r{42, "box", 1, 3.5};
    keys(c.script);
    EXPECT_EQ(run_form(kFields, &r, form_key_hook), c.key) << c.script;
    EXPECT_EQ(+r.number, +c.want.number) << c.script;
    EXPECT_STREQ(r.name, c.want.name) << c.script;
    EXPECT_EQ(+r.flag, +c.want.flag) << c.script;
    EXPECT_DOUBLE_EQ(+r.real, +c.want.real) << c.script;
    EXPECT_EQ(scr_keys_left(), 0u) << c.script;
  }
}

TEST_F(Input, AHookThatRefusesEndsTheForm) {
  Record r{1, "a", 0, 0};
  keys("Up");
  EXPECT_EQ(run_form(kFields, &r, [](int, void*) { return 0; }), SCAN_UP);
}

TEST_F(Input, AStringPlaceWithoutEndIsCutToItsField) {
  Record r{1, "", 0, 0};
  std::memset(r.name, 'k', sizeof r.name);
  show_form(kFields, &r);
  EXPECT_EQ(row_text(2, 2, 12), "kkkkkkkkk  ");
  keys("F10");
  EXPECT_EQ(run_form(kFields, &r, form_key_hook), 68);
  EXPECT_EQ(+r.flag, 0) << "nothing beyond the string changed";
}

using InputDeath = Input;

TEST_F(InputDeath, Assertions) {
  char text[4] = "";
  EXPECT_EXIT(edit_line(0, 0, 0, text), ::testing::ExitedWithCode(1),
              "len > 0, file textwin_input");
  EXPECT_EXIT(show_form(kFields, nullptr), ::testing::ExitedWithCode(1),
              "s != NULL, file textwin_input");
  const FormField none[] = {{0, 0, 0, 0}};
  Record r{};
  EXPECT_EXIT(run_form(none, &r, form_key_hook), ::testing::ExitedWithCode(1),
              "curr >= 0 && curr < num, file textwin_input");
}

}  // namespace
