// The text-window toolkit of kvsetupt: the screen half (textwin_menus:
// windows, boxes, scrolling, message box, list menu) and the input half
// (textwin_input: keys, line editor, yes/no fields, forms).
//
// Everything is drawn into the text screen's logical video buffer and then
// shown as a byte range. Positions are relative to the top window's interior
// (absolute with no window open), except open_window's and
// open_list_window's, which are absolute. Nothing is ever written outside
// the buffer: cells off the screen are dropped.
#pragma once
#include <cstdint>

#include "meridol/screen.h"

// ---- textwin_menus ----

inline constexpr int MAX_WINDOWS = 10;
inline constexpr int SCREEN_WIDTH = SCREEN_COLUMNS;
inline constexpr int SCREEN_HEIGHT = SCREEN_ROWS;

// Colour attributes: background * 16 + foreground.
inline constexpr uint8_t ATTR_DEFAULT = 0x07;
inline constexpr uint8_t ATTR_WINDOW = 0x1E;
inline constexpr uint8_t ATTR_SELECTION = 0x70;
inline constexpr uint8_t ATTR_BOX = 0x17;
inline constexpr uint8_t ATTR_CLEAR = 0x0D;

// Message box types of text_message_box (the engine's box types, which the
// front end passes on); any other type has OK alone.
inline constexpr int TEXTWIN_BOX_YES_NO = 1;
inline constexpr int TEXTWIN_BOX_OK_CANCEL = 2;

// A message-box line holds at most 37 characters (the wrap room less one);
// at most 16 lines fit the screen, the rest of a longer text is left out.
inline constexpr int MESSAGE_WRAP_ROOM = 38;
inline constexpr int MESSAGE_MAX_LINES = 16;

// One entry of the window stack; coordinates are the interior's, absolute.
struct ScreenWindow {
  int16_t left, top, right, bottom;
  uint16_t save_start, save_end;  // byte offsets into the video buffer
  int16_t last_index;             // last item of a list window
  uint8_t* saved;                 // heap copy of the cells save_start..save_end
};

void screen_init();
void clear_top_area();
void set_cursor(int column, int row);
void set_cursor_shape(bool insert);
void put_char(char ch);
void print_text(const char* text);
void print_text_n(const char* text, int n);
int window_width();
void open_window(int left, int top, int right, int bottom, const char* title, const char* footer);
void close_window();
void draw_box(int x, int y, int rows, const char* title);
void scroll_region_up(int x, int y, int rows);
int text_message_box(int type, const char* title, const char* text);
void open_list_window(int left, int top, const char* title, const char* footer,
                      const char* const* items);
int select_from_list(const char* const* items, int start);
void close_list_window();

// The number of open windows and the top one (null with none).
int open_window_count();
const ScreenWindow* top_window();
// The lines a message-box text wraps to: start and length of each, at most
// max of them; returns the number of lines (not cut to max).
int wrap_message(const char* text, int* starts, int* lengths, int max);

// A failed assertion of the toolkit: puts the screen back, reports the
// condition, the source file and the line, and ends the program.
[[noreturn]] void textwin_assert_failed(const char* condition, const char* file, int line);
#define TEXTWIN_ASSERT(cond, file) ((cond) ? (void)0 : textwin_assert_failed(#cond, file, __LINE__))

// ---- textwin_input ----

inline constexpr int KEY_BACKSPACE_CODE = 8;
inline constexpr int KEY_TAB_CODE = 9;
inline constexpr int KEY_ENTER_CODE = 13;
inline constexpr int KEY_CTRL_O_CODE = 15;
inline constexpr int KEY_ESC_CODE = 27;
// Scan codes of extended keys.
inline constexpr int SCAN_SHIFT_TAB = 15;
inline constexpr int SCAN_F10 = 68;
inline constexpr int SCAN_HOME = 71;
inline constexpr int SCAN_UP = 72;
inline constexpr int SCAN_LEFT = 75;
inline constexpr int SCAN_RIGHT = 77;
inline constexpr int SCAN_END = 79;
inline constexpr int SCAN_DOWN = 80;
inline constexpr int SCAN_INSERT = 82;
inline constexpr int SCAN_DELETE = 83;

enum FieldType : int32_t { FIELD_INTEGER = 1, FIELD_STRING = 2, FIELD_REAL = 3, FIELD_YES_NO = 4 };

// One field of a form; a list ends with an entry whose x is 0.
struct FormField {
  int32_t x, y, type, length;
};
static_assert(sizeof(FormField) == 16);

// Called with every key that ends a field other than Esc, F10, Tab, Enter
// and Shift-Tab; nonzero goes on editing the same field.
using FormHook = int (*)(int key, void* record);

// The next key: the character, or the scan code with *extended nonzero. A
// failed keyboard ends the program with "Reading the keyboard failed".
int read_key(int* extended);
// Called when a break interrupted a key read, before reading on; it may end
// the program. Null: the read goes on.
void set_key_break_hook(void (*hook)());
// Called when a key cannot be read, before the program ends with 1.
void set_key_failure_hook(void (*hook)());
int edit_line(int x, int y, int size, char* text);
int edit_yes_no(int x, int y, char* text);
void show_form(const FormField* fields, void* record);
int run_form(const FormField* fields, void* record, FormHook hook);
int form_key_hook(int key, void* record);
