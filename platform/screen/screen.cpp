// The text screen's common part: the logical video buffer (a segment of the
// root), the shown copy, the cursor, and the choice of backend.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "backend.h"
#include "meridol/env.h"
#include "meridol/process.h"
#include "meridol/root.h"

namespace textscr {
namespace {

struct State {
  bool tried = false;
  APIRET open_rc = NO_ERROR;
  const Backend* backend = nullptr;
  SEL sel = 0;
  uint8_t* buffer = nullptr;
  uint8_t shown[SCREEN_BUFFER_SIZE];
  uint16_t row = 0, column = 0;
  CursorShape shape{-75, -100, 0, 1};
  volatile bool ended = false;
};

State g;
std::mutex g_open_lock;

const Backend* choose_backend() {
  std::string want;
  if (const char* v = std::getenv("MERIDOL_SCREEN")) want = v;
  if (want.empty() && !root_dir().empty())
    want = config_sys_value(root_dir(), "MERIDOL_SCREEN", true);
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (want == "terminal") return &kTerminal;
  if (want == "headless") return &kHeadless;
  return isatty(STDOUT_FILENO) ? &kTerminal : &kHeadless;
}

void on_exit_list(uint32_t) {
  scr_end();
  exit_list_done();
}

void fill_blank(uint8_t* cells) {
  for (unsigned i = 0; i < SCREEN_BUFFER_SIZE; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
}

// Opens the screen on first use; every call of the service starts here.
APIRET ready() {
  std::lock_guard<std::mutex> guard(g_open_lock);
  if (g.tried) return g.open_rc;
  g.tried = true;
  SEL sel = 0;
  if (seg_alloc(SCREEN_BUFFER_SIZE, &sel) != NO_ERROR) {
    std::fputs("The text screen needs a system root to keep its buffer in.\n", stderr);
    return g.open_rc = ERROR_SCREEN_UNAVAILABLE;
  }
  g.buffer = static_cast<uint8_t*>(far_to_ptr(make_far(sel, 0), SCREEN_BUFFER_SIZE));
  if (!g.buffer) {
    seg_free(sel);
    return g.open_rc = ERROR_SCREEN_UNAVAILABLE;
  }
  g.sel = sel;
  fill_blank(g.buffer);
  fill_blank(g.shown);
  g.backend = choose_backend();
  if (APIRET rc = g.backend->open(); rc != NO_ERROR) {
    g.backend = nullptr;
    return g.open_rc = rc;
  }
  exit_list_add(on_exit_list);
  return NO_ERROR;
}

void paint(unsigned first, unsigned count) {
  if (!g.ended) g.backend->paint(g.shown, first, count);
}

}  // namespace

const uint8_t* shown_cells() { return g.shown; }

void cursor_position(uint16_t* row, uint16_t* column) {
  *row = g.row;
  *column = g.column;
}

std::string shown_text() {
  std::string out;
  for (uint16_t r = 0; r < SCREEN_ROWS; ++r) {
    std::string line = scr_shown_row(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

uint8_t scan_of_char(uint8_t ch) {
  static constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                          "\\zxcvbnm,./"};
  static constexpr uint8_t kFirst[] = {2, 16, 30, 43};
  switch (ch) {
    case 8: return 14;
    case 9: return 15;
    case 13: return 28;
    case 27: return 1;
    case ' ': return 57;
  }
  const uint8_t lower = static_cast<uint8_t>(std::tolower(ch));
  for (int i = 0; i < 4; ++i)
    if (const char* p = std::strchr(kRows[i], lower); p && lower)
      return static_cast<uint8_t>(kFirst[i] + (p - kRows[i]));
  if (ch >= 1 && ch <= 26) return scan_of_char(static_cast<uint8_t>('a' + ch - 1));  // Ctrl-letter
  return 0;
}

uint32_t key_clock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

}  // namespace textscr

using namespace textscr;

APIRET scr_get_buffer(FarPtr* buffer, uint16_t* length) {
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  *buffer = make_far(g.sel, 0);
  *length = SCREEN_BUFFER_SIZE;
  return NO_ERROR;
}

APIRET scr_show_buffer(uint16_t offset, uint16_t length) {
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  if (offset >= SCREEN_BUFFER_SIZE) return ERROR_INVALID_PARAMETER;
  const unsigned end = std::min<unsigned>(SCREEN_BUFFER_SIZE, unsigned(offset) + length);
  // Whole cells: a range that starts on an attribute byte shows its cell.
  const unsigned first = offset / 2, last = (end + 1) / 2;
  std::memcpy(g.shown + first * 2, g.buffer + first * 2, (last - first) * 2);
  paint(first, last - first);
  return NO_ERROR;
}

APIRET scr_scroll_up(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                     const uint8_t fill[2]) {
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  if (!fill) return ERROR_INVALID_PARAMETER;
  bottom = std::min<uint16_t>(bottom, SCREEN_ROWS - 1);
  right = std::min<uint16_t>(right, SCREEN_COLUMNS - 1);
  if (top > bottom || left > right) return NO_ERROR;
  const unsigned height = bottom - top + 1u, width = right - left + 1u;
  const unsigned shift = std::min<unsigned>(lines, height);
  // The rectangle moves in the buffer and is shown at once.
  for (unsigned r = 0; r < height; ++r) {
    uint8_t* dst = g.buffer + ((top + r) * SCREEN_COLUMNS + left) * 2;
    if (r + shift < height) {
      std::memmove(dst, dst + shift * SCREEN_COLUMNS * 2, width * 2);
    } else {
      for (unsigned c = 0; c < width; ++c) {
        dst[c * 2] = fill[0];
        dst[c * 2 + 1] = fill[1];
      }
    }
    std::memcpy(g.shown + (dst - g.buffer), dst, width * 2);
  }
  for (unsigned r = top; r <= bottom; ++r) paint(r * SCREEN_COLUMNS + left, width);
  return NO_ERROR;
}

APIRET scr_set_cursor_pos(uint16_t row, uint16_t column) {
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  if (row >= SCREEN_ROWS || column >= SCREEN_COLUMNS) return ERROR_INVALID_PARAMETER;
  g.row = row;
  g.column = column;
  if (!g.ended) g.backend->cursor(g.row, g.column, g.shape);
  return NO_ERROR;
}

APIRET scr_get_cursor_pos(uint16_t* row, uint16_t* column) {
  if (!row || !column) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  cursor_position(row, column);
  return NO_ERROR;
}

APIRET scr_set_cursor_shape(const CursorShape* shape) {
  if (!shape) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  g.shape = *shape;
  if (!g.ended) g.backend->cursor(g.row, g.column, g.shape);
  return NO_ERROR;
}

APIRET scr_get_cursor_shape(CursorShape* shape) {
  if (!shape) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  *shape = g.shape;
  return NO_ERROR;
}

void scr_log_screen(const char* heading) {
  if (g.backend == &kHeadless && !g.ended) log_screen(heading ? heading : "");
}

void scr_end() {
  if (g.ended || !g.backend) return;
  g.ended = true;
  g.backend->end();
}

APIRET kbd_get_key(KeyData* key, uint16_t wait, uint16_t keyboard) {
  if (!key || keyboard != 0 || wait > KEY_NOWAIT) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = ready(); rc != NO_ERROR) return rc;
  if (g.ended) return ERROR_HANDLE_EOF;
  *key = KeyData{};
  return g.backend->read_key(key, wait == KEY_WAIT);
}

uint8_t scr_shown_char(uint16_t column, uint16_t row) {
  if (column >= SCREEN_COLUMNS || row >= SCREEN_ROWS) return 0;
  return g.shown[(row * SCREEN_COLUMNS + column) * 2];
}

uint8_t scr_shown_attr(uint16_t column, uint16_t row) {
  if (column >= SCREEN_COLUMNS || row >= SCREEN_ROWS) return 0;
  return g.shown[(row * SCREEN_COLUMNS + column) * 2 + 1];
}

std::string scr_shown_row(uint16_t row) {
  std::string text, out;
  if (row >= SCREEN_ROWS) return out;
  for (uint16_t c = 0; c < SCREEN_COLUMNS; ++c)
    text.push_back(static_cast<char>(scr_shown_char(c, row)));
  cp437_append_utf8(&out, text);
  return out;
}
