// What the two screen backends do; the common part (screen.cpp) keeps the
// buffer, the shown copy and the cursor, and calls these.
#pragma once
#include <cstdint>

#include "meridol/screen.h"

namespace textscr {

struct Backend {
  // 0, or an error after a message that tells the user why.
  APIRET (*open)();
  // Cells first .. first + count - 1 of the shown copy changed; the cursor
  // stands at (row, column).
  void (*paint)(const uint8_t* shown, unsigned first, unsigned count);
  void (*cursor)(uint16_t row, uint16_t column, const CursorShape& shape);
  APIRET (*read_key)(KeyData* key, bool wait);
  // Puts the terminal back; may run in a signal handler.
  void (*end)();
};

extern const Backend kHeadless;
extern const Backend kTerminal;

// The shown copy and the cursor, for the backends.
const uint8_t* shown_cells();
void cursor_position(uint16_t* row, uint16_t* column);
// The shown screen as 25 lines of UTF-8, trailing blanks dropped.
std::string shown_text();

// Headless screen log: appends the shown screen under a heading line.
void log_screen(const char* heading);

// PC scan code of a plain character, 0 when it has none.
uint8_t scan_of_char(uint8_t ch);
uint32_t key_clock();

}  // namespace textscr
