// The text screen and the keyboard of a full-screen program.
//
// The screen is a logical video buffer of 80 x 25 cells, two bytes a cell
// (character in code page 437, then the attribute: background in the high
// four bits, foreground in the low four), row after row. The program draws
// into the buffer and then shows a byte range of it; nothing reaches the
// screen before that. The buffer is a segment of the system root, handed out
// as a far pointer.
//
// Two backends, chosen by MERIDOL_SCREEN=terminal|headless in the program's
// environment or a SET MERIDOL_SCREEN= line of the root's CONFIG.SYS; by
// default the terminal when standard output is one, else headless.
//  - terminal: the real terminal through ncursesw. Every cell goes through
//    the code page 437 table, so no byte of a text can drive the terminal.
//    The terminal is put back on every way out of the program.
//  - headless: the buffer and a separate "shown" copy that only show and
//    scroll change; keys come from a key script (MERIDOL_KEYS names its
//    file) and its end reads as a failed read. MERIDOL_SCREEN_LOG names a
//    file to which the shown screen is appended at every key read and at
//    the end, as UTF-8 text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "meridol/errors.h"
#include "meridol/segment.h"

inline constexpr uint16_t SCREEN_COLUMNS = 80;
inline constexpr uint16_t SCREEN_ROWS = 25;
inline constexpr uint16_t SCREEN_BUFFER_SIZE = SCREEN_COLUMNS * SCREEN_ROWS * 2;

// The terminal is smaller than 80 x 25 (a message has told the user so).
inline constexpr APIRET ERROR_SCREEN_TOO_SMALL = 355;
// The screen could not be opened at all (no terminal, no system root).
inline constexpr APIRET ERROR_SCREEN_UNAVAILABLE = 356;

// The logical video buffer, blank (0x20, 0x07) at first. The same buffer at
// every call.
APIRET scr_get_buffer(FarPtr* buffer, uint16_t* length);
// Shows length bytes of the buffer from offset (cut at its end).
APIRET scr_show_buffer(uint16_t offset, uint16_t length);
// Moves the rectangle of rows top..bottom, columns left..right (inclusive,
// cut to the screen) up by lines rows in the buffer and shows it; the
// rows brought in take the fill cell (character, attribute).
APIRET scr_scroll_up(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                     const uint8_t fill[2]);
APIRET scr_set_cursor_pos(uint16_t row, uint16_t column);
APIRET scr_get_cursor_pos(uint16_t* row, uint16_t* column);

// Cursor shape: start and end line, negative values counting percent of the
// cell height; attribute -1 hides the cursor.
struct CursorShape {
  int16_t start;
  int16_t end;
  int16_t width;
  int16_t attribute;
};
static_assert(sizeof(CursorShape) == 8);
APIRET scr_set_cursor_shape(const CursorShape* shape);
APIRET scr_get_cursor_shape(CursorShape* shape);

// Puts the terminal back as it was before the screen opened (nothing for
// headless, apart from the last entry of the screen log). Also run by
// itself at exit, on a break and on a fatal signal; a program calls it before
// it prints its last words to standard output. Safe to call more than once.
void scr_end();

// Headless: appends the shown screen to the screen log under heading (a
// program's last screen before it clears it). Nothing on the terminal.
void scr_log_screen(const char* heading);

// One key as the keyboard gives it.
struct KeyData {
  uint8_t ch;      // character; 0 or 0xE0 for an extended key
  uint8_t scan;    // PC scan code
  uint8_t status;  // KEY_STATUS_* bits
  uint8_t reserved;
  uint16_t shift;  // KEY_SHIFT_* bits
  uint32_t time;   // milliseconds, as the clock ran when the key came
};
static_assert(sizeof(KeyData) == 12);

inline constexpr uint8_t KEY_STATUS_EXTENDED = 0x02;
inline constexpr uint8_t KEY_STATUS_FINAL = 0x40;
inline constexpr uint16_t KEY_SHIFT_SHIFT = 0x0001;
inline constexpr uint16_t KEY_SHIFT_CTRL = 0x0004;

inline constexpr uint16_t KEY_WAIT = 0;
inline constexpr uint16_t KEY_NOWAIT = 1;

// Reads one key of the default keyboard (handle 0). Waits with KEY_WAIT;
// with KEY_NOWAIT an empty keyboard answers a key whose status lacks
// KEY_STATUS_FINAL. ERROR_HANDLE_EOF when the input has ended (the key
// script is used up, the terminal is gone), ERROR_INTERRUPT when a break
// came meanwhile.
APIRET kbd_get_key(KeyData* key, uint16_t wait, uint16_t keyboard);

// What the headless screen shows, for tests: the shown copy, not the
// buffer. The row as UTF-8 (code page 437 through the table), trailing
// blanks kept.
uint8_t scr_shown_char(uint16_t column, uint16_t row);
uint8_t scr_shown_attr(uint16_t column, uint16_t row);
std::string scr_shown_row(uint16_t row);
// Replaces the headless key script (the syntax of a MERIDOL_KEYS file).
// 0, or ERROR_INVALID_DATA for a script with a word it does not know.
APIRET scr_set_key_script(std::string_view script);
// Keys of the script not read yet.
size_t scr_keys_left();
// Calls observer(context) at every headless key read, before the key is
// taken, so a test can look at the screen a program waits on. Null stops it.
void scr_set_key_observer(void (*observer)(void* context), void* context);

// The Unicode character of a code page 437 byte; 0 and 255 are blanks.
char32_t cp437_to_unicode(uint8_t code);
// Appends the UTF-8 form of a code page 437 text.
void cp437_append_utf8(std::string* out, std::string_view text);
