// The terminal screen on ncursesw. Cells are drawn as wide characters from
// the code page 437 table with one colour pair per attribute, so what a text
// holds is only ever a glyph. The terminal is put back at the end, at exit
// and break (through the exit list) and on a fatal signal.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "meridol/process.h"

namespace textscr {
namespace {

SCREEN* g_term = nullptr;
volatile sig_atomic_t g_active = 0;
bool g_full_colours = false;
constexpr int kEscapeWaitMs = 60;

// PC colour number to the terminal's.
constexpr short kColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
struct sigaction g_prev[kFatalCount];

void restore() {
  if (!g_active) return;
  g_active = 0;
  endwin();
}

void on_fatal(int sig) {
  restore();
  for (int i = 0; i < kFatalCount; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_prev[i], nullptr);
  raise(sig);
}

void setup_colours() {
  if (!has_colors() || start_color() == ERR) return;
  g_full_colours = COLORS >= 16 && COLOR_PAIRS > 256;
  for (int attr = 0; attr < 256; ++attr) {
    const int fg = attr & 15, bg = attr >> 4;
    if (g_full_colours) {
      init_pair(static_cast<short>(attr + 1), static_cast<short>(kColour[fg & 7] + (fg & 8)),
                static_cast<short>(kColour[bg & 7] + (bg & 8)));
    } else if (attr < 64 && attr + 1 < COLOR_PAIRS) {
      init_pair(static_cast<short>(attr + 1), kColour[attr & 7], kColour[attr >> 3]);
    }
  }
}

void cell_of(uint8_t ch, uint8_t attr, cchar_t* cc) {
  wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
  const int fg = attr & 15, bg = attr >> 4;
  short pair;
  attr_t a = A_NORMAL;
  if (g_full_colours) {
    pair = static_cast<short>(attr + 1);
  } else {
    pair = static_cast<short>(((bg & 7) << 3) + (fg & 7) + 1);
    if (fg & 8) a |= A_BOLD;
  }
  setcchar(cc, text, a, pair, nullptr);
}

void draw_cursor(uint16_t row, uint16_t column) { wmove(stdscr, row, column); }

APIRET terminal_open() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("The text screen needs a terminal on standard input and output.\n", stderr);
    return ERROR_SCREEN_UNAVAILABLE;
  }
  // Wide characters need a UTF-8 character type.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  g_term = newterm(nullptr, stdout, stdin);
  if (!g_term) {
    std::fputs("The terminal type is not known; set TERM.\n", stderr);
    return ERROR_SCREEN_UNAVAILABLE;
  }
  g_active = 1;
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < SCREEN_ROWS || cols < SCREEN_COLUMNS) {
    restore();
    std::fprintf(stderr,
                 "The terminal has %d columns and %d rows; this program needs at least %d "
                 "columns and %d rows.\n",
                 cols, rows, SCREEN_COLUMNS, SCREEN_ROWS);
    return ERROR_SCREEN_TOO_SMALL;
  }
  struct sigaction sa {};
  sa.sa_handler = on_fatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &sa, &g_prev[i]);
  cbreak();  // Ctrl-C stays a break
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeWaitMs);
  setup_colours();
  // Start from the blank shown copy.
  const uint8_t* cells = shown_cells();
  for (unsigned i = 0; i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    cchar_t cc;
    cell_of(cells[i * 2], cells[i * 2 + 1], &cc);
    mvwadd_wch(stdscr, int(i / SCREEN_COLUMNS), int(i % SCREEN_COLUMNS), &cc);
  }
  curs_set(1);
  wmove(stdscr, 0, 0);
  wrefresh(stdscr);
  return NO_ERROR;
}

void terminal_paint(const uint8_t* shown, unsigned first, unsigned count) {
  if (!g_active) return;
  for (unsigned i = first; i < first + count && i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    cchar_t cc;
    cell_of(shown[i * 2], shown[i * 2 + 1], &cc);
    // The bottom-right cell is written although the cursor cannot move past it.
    mvwadd_wch(stdscr, int(i / SCREEN_COLUMNS), int(i % SCREEN_COLUMNS), &cc);
  }
  uint16_t row, column;
  cursor_position(&row, &column);
  draw_cursor(row, column);
  wrefresh(stdscr);
}

void terminal_cursor(uint16_t row, uint16_t column, const CursorShape& shape) {
  if (!g_active) return;
  if (shape.attribute == -1) {
    curs_set(0);
  } else {
    // A cursor that takes much of the cell (insert mode) is the very visible one.
    curs_set(shape.start < 0 && shape.start > -50 ? 2 : 1);
  }
  draw_cursor(row, column);
  wrefresh(stdscr);
}

void repaint_all() { terminal_paint(shown_cells(), 0, SCREEN_ROWS * SCREEN_COLUMNS); }

// After an Esc that came with more bytes at once: a sequence the terminal
// database does not know. It is read to its end and dropped, so it cannot
// count as Esc.
bool swallow_unknown_sequence() {
  wtimeout(stdscr, 0);
  wint_t next = 0;
  int r = wget_wch(stdscr, &next);
  if (r == ERR) {
    wtimeout(stdscr, -1);
    return false;
  }
  wtimeout(stdscr, kEscapeWaitMs);
  if (r == OK && (next == '[' || next == 'O')) {
    const bool csi = next == '[';
    for (int i = 0; i < 32; ++i) {
      if (wget_wch(stdscr, &next) == ERR) break;
      if (!csi || (next >= 0x40 && next <= 0x7E)) break;
    }
  }
  wtimeout(stdscr, -1);
  return true;
}

uint8_t cp437_of(wint_t u) {
  for (unsigned c = 128; c < 255; ++c)
    if (cp437_to_unicode(static_cast<uint8_t>(c)) == static_cast<char32_t>(u))
      return static_cast<uint8_t>(c);
  return 0;
}

uint8_t scan_of_curses_key(int k) {
  switch (k) {
    case KEY_LEFT: return 75;
    case KEY_RIGHT: return 77;
    case KEY_UP: return 72;
    case KEY_DOWN: return 80;
    case KEY_HOME: return 71;
    case KEY_END: return 79;
    case KEY_PPAGE: return 73;
    case KEY_NPAGE: return 81;
    case KEY_IC: return 82;
    case KEY_DC: return 83;
    case KEY_BTAB: return 15;
    case KEY_F(11): return 133;
    case KEY_F(12): return 134;
  }
  if (k >= KEY_F(1) && k <= KEY_F(10)) return static_cast<uint8_t>(59 + (k - KEY_F(1)));
  return 0;
}

void set_plain(KeyData* key, uint8_t ch) {
  key->ch = ch;
  key->scan = scan_of_char(ch);
  key->status = KEY_STATUS_FINAL;
  key->time = key_clock();
}

APIRET terminal_read_key(KeyData* key, bool wait) {
  if (!g_active) return ERROR_HANDLE_EOF;
  wtimeout(stdscr, wait ? -1 : 0);
  for (int eintr = 0;;) {
    const uint32_t breaks = sig_break_count();
    wint_t wch = 0;
    errno = 0;
    const int r = wget_wch(stdscr, &wch);
    if (r == ERR) {
      if (sig_break_count() != breaks) return ERROR_INTERRUPT;
      if (!wait) return NO_ERROR;
      if (errno == EINTR && ++eintr < 1000) continue;
      return ERROR_HANDLE_EOF;
    }
    if (r == KEY_CODE_YES) {
      if (wch == KEY_RESIZE) {
        repaint_all();
        continue;
      }
      if (wch == KEY_BACKSPACE) return set_plain(key, 8), NO_ERROR;
      if (wch == KEY_ENTER) return set_plain(key, 13), NO_ERROR;
      const uint8_t scan = scan_of_curses_key(static_cast<int>(wch));
      if (scan == 0) continue;  // a key the PC keyboard has no code for
      key->ch = 0xE0;
      key->scan = scan;
      key->status = KEY_STATUS_FINAL | KEY_STATUS_EXTENDED;
      key->time = key_clock();
      return NO_ERROR;
    }
    if (wch == 27) {
      if (swallow_unknown_sequence()) continue;
      return set_plain(key, 27), NO_ERROR;
    }
    if (wch == 127) return set_plain(key, 8), NO_ERROR;
    if (wch == '\n') return set_plain(key, 13), NO_ERROR;
    if (wch < 128) return set_plain(key, static_cast<uint8_t>(wch)), NO_ERROR;
    if (const uint8_t c = cp437_of(wch)) return set_plain(key, c), NO_ERROR;
  }
}

}  // namespace

const Backend kTerminal = {terminal_open, terminal_paint, terminal_cursor, terminal_read_key,
                           restore};

}  // namespace textscr
