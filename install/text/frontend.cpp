// The text front end of the installation engine: one progress window for
// the whole run with two status lines and a scrolling region for the
// unpacker's lines, message boxes over it, and the settings forms
// (settings_screens.cpp).
#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/setup.h"
#include "frontend.h"
#include "kvsetupt/textwin.h"
#include "meridol/process.h"
#include "meridol/screen.h"

// The engine's box types reach the toolkit as they are.
static_assert(BOX_YES_NO == TEXTWIN_BOX_YES_NO && BOX_OK_CANCEL == TEXTWIN_BOX_OK_CANCEL);

namespace {

// The progress window's interior and its "Progress" box.
constexpr int kProgressLeft = 8, kProgressTop = 5, kProgressRight = 68, kProgressBottom = 20;
// Unpacker lines: column 3, rows 5 to 14 of the window, 55 characters.
constexpr int kUnzipColumn = 3, kUnzipFirstRow = 5, kUnzipRows = 9, kUnzipWidth = 55;
// Status texts begin in column 2 and end at the interior's edge.
constexpr int kStatusColumn = 2;

bool progress_open = false;
int status_length = 0;
int substatus_length = 0;
int message_line = 0;

// A break (Ctrl-C, Ctrl-Break) is taken at the next front-end call or key
// read: the engine's clean-up runs, the screen is put back, and the run
// ends as a failed one. Nothing is cleaned up from inside the signal.
volatile sig_atomic_t break_seen = 0;

void on_break(uint16_t, uint16_t) { break_seen = 1; }

void end_on_break() {
  if (!break_seen) return;
  break_seen = 0;
  remove_temp_dir();
  ui_finish();
  scr_end();
  proc_exit(EXIT_INSTALL_FAILED);
}

void open_progress_window() {
  progress_open = true;
  open_window(kProgressLeft, kProgressTop, kProgressRight, kProgressBottom,
              "TCP/IP Installation Status", nullptr);
  draw_box(2, 4, 10, "Progress");
}

// Writes a status line; blanks wipe what a longer text left. Texts are cut
// at the interior's edge so the frame stays whole.
void write_status_line(int row, const char* text, int* stored) {
  if (!progress_open) open_progress_window();
  const int room = window_width() - kStatusColumn;
  set_cursor(kStatusColumn, row);
  const int n = int(strnlen(text, size_t(room)));
  print_text_n(text, n);
  for (int i = n; i < std::min(*stored, room); ++i) put_char(' ');
  *stored = n;
}

}  // namespace

int ui_init() {
  screen_init();
  clear_settings_records();
  progress_open = false;
  status_length = substatus_length = message_line = 0;
  sig_set_handler(on_break, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_C);
  sig_set_handler(on_break, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_BREAK);
  set_key_break_hook(end_on_break);
  // A run that cannot read its keys ends, but leaves nothing behind.
  set_key_failure_hook([] { remove_temp_dir(); });
  open_progress_window();
  return 0;
}

int ui_finish() {
  scr_log_screen("finish");
  clear_top_area();
  return 0;
}

int ui_message_box(int type, const char* title, const char* text) {
  end_on_break();
  return text_message_box(type, title, text ? text : "");
}

int ui_error_box(const char* text) { return ui_message_box(BOX_OK, "ERROR", text); }

int ui_warning_box(const char* text) { return ui_message_box(BOX_OK_CANCEL, "WARNING", text); }

int ui_status(const char* text) {
  end_on_break();
  write_status_line(1, text ? text : "", &status_length);
  return 0;
}

int ui_substatus(const char* text) {
  end_on_break();
  write_status_line(2, text ? text : "", &substatus_length);
  return 0;
}

int ui_unzip_message(const char* line) {
  end_on_break();
  if (!progress_open) open_progress_window();
  // A line longer than the box goes on in the rows below: a reason at its
  // end is never cut off.
  const std::string_view text = line ? line : "";
  size_t at = 0;
  do {
    set_cursor(kUnzipColumn, message_line + kUnzipFirstRow);
    const std::string piece(text.substr(at, kUnzipWidth));
    print_text_n(piece.c_str(), kUnzipWidth);
    at += kUnzipWidth;
    if (message_line < kUnzipRows) ++message_line;
    else scroll_region_up(kUnzipColumn, kUnzipFirstRow, kUnzipRows);
  } while (at < text.size());
  return 0;
}

int ui_unzip_progress(int, int) {
  end_on_break();
  return 0;
}
