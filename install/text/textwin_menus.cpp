// The screen half of the text toolkit: the video buffer, the toolkit
// cursor, the window stack with the cells each window covers, inner boxes,
// scrolling, the message box and the list menu. Every cell goes through
// put_cell, which drops what lies off the screen, so no geometry can write
// outside the buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvsetupt/textwin.h"
#include "meridol/process.h"
#include "meridol/screen.h"

namespace {

constexpr const char* kFile = "textwin_menus";

// Frame characters of code page 437.
constexpr uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr uint8_t kHorizontal = 196, kVertical = 179, kTeeLeft = 195, kTeeRight = 180;

struct ColourPair {
  uint8_t background, foreground;
  uint8_t attr() const { return uint8_t(background * 16 + foreground); }
};

uint8_t* video = nullptr;
int video_length = 0;
ColourPair pair_default, pair_window, pair_selection, pair_box;
int cursor_column = 0, cursor_row = 0;
ScreenWindow windows[MAX_WINDOWS];
int lastW = -1;

int offset_of(int column, int row) { return row * SCREEN_WIDTH * 2 + column * 2; }

void put_cell(int column, int row, uint8_t ch, uint8_t attr) {
  if (!video || column < 0 || column >= SCREEN_WIDTH || row < 0 || row >= SCREEN_HEIGHT) return;
  const int at = offset_of(column, row);
  if (at + 1 >= video_length) return;
  video[at] = ch;
  video[at + 1] = attr;
}

// Shows the bytes from..to (exclusive), cut to the buffer.
void show(int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, video_length);
  if (to > from) scr_show_buffer(uint16_t(from), uint16_t(to - from));
}

void show_cells(int column, int row, int count) {
  if (row < 0 || row >= SCREEN_HEIGHT || count <= 0) return;
  const int first = std::max(column, 0), last = std::min(column + count, SCREEN_WIDTH);
  if (last > first) show(offset_of(first, row), offset_of(last, row));
}

// The origin of relative positions: the top window's interior.
int origin_left() { return lastW >= 0 ? windows[lastW].left : 0; }
int origin_top() { return lastW >= 0 ? windows[lastW].top : 0; }

// A frame row: first, width times fill, last.
void frame_row(int left, int row, int width, uint8_t first, uint8_t fill, uint8_t last,
               uint8_t attr) {
  put_cell(left, row, first, attr);
  for (int i = 0; i < width; ++i) put_cell(left + 1 + i, row, fill, attr);
  put_cell(left + width + 1, row, last, attr);
}

// A title or footer row: the text centred as the frame has always done it.
void centred_row(int left, int row, int width, const char* text, uint8_t attr) {
  const int length = int(std::strlen(text));
  const int pad = std::max(0, width / 2 - length / 2 - 1);
  frame_row(left, row, width, kVertical, ' ', kVertical, attr);
  for (int i = 0; i < length && pad + i < width; ++i)
    put_cell(left + 1 + pad + i, row, uint8_t(text[i]), attr);
}

void write_text(const char* text, int n) {
  const uint8_t attr = pair_window.attr();
  for (int i = 0; i < n; ++i) put_cell(cursor_column + i, cursor_row, uint8_t(text[i]), attr);
  show_cells(cursor_column, cursor_row, n);
  cursor_column += n;
}

void draw_button(int column, int row, const char* text, uint8_t attr) {
  for (int i = 0; text[i]; ++i) put_cell(column + i, row, uint8_t(text[i]), attr);
}

// Gives a row of the top window one attribute across the window's width.
void set_row_attribute(int row, uint8_t attr) {
  const ScreenWindow& w = windows[lastW];
  for (int c = w.left; c <= w.right; ++c) {
    const int at = offset_of(c, row);
    if (c >= 0 && c < SCREEN_WIDTH && row >= 0 && row < SCREEN_HEIGHT && at + 1 < video_length)
      video[at + 1] = attr;
  }
  show_cells(w.left, row, w.right - w.left + 1);
}

// Keeps a copy of the buffer's bytes start..end in the window entry.
void save_cells(ScreenWindow* w, int start, int end) {
  start = std::clamp(start, 0, video_length);
  end = std::clamp(end, start, video_length);
  w->save_start = uint16_t(start);
  w->save_end = uint16_t(end);
  w->saved = new uint8_t[size_t(end - start) + 2];
  std::memcpy(w->saved, video + start, size_t(end - start));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void textwin_assert_failed(const char* condition, const char* file, int line) {
  scr_end();
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
  std::fflush(stderr);
  proc_exit(1);
}

void screen_init() {
  pair_default = {0, 7};
  pair_window = {1, 14};
  pair_selection = {7, 0};
  pair_box = {1, 7};
  for (; lastW >= 0; --lastW) {
    delete[] windows[lastW].saved;
    windows[lastW].saved = nullptr;
  }
  cursor_column = cursor_row = 0;
  FarPtr far = 0;
  uint16_t length = 0;
  if (scr_get_buffer(&far, &length) == NO_ERROR) {
    video = static_cast<uint8_t*>(far_to_ptr(far, length));
    video_length = video ? length : 0;
  }
  if (!video) {
    // The screen did not open; its message has told the user why.
    std::fflush(stderr);
    proc_exit(1);
  }
  for (int r = 0; r < SCREEN_HEIGHT; ++r)
    for (int c = 0; c < SCREEN_WIDTH; ++c) put_cell(c, r, ' ', pair_default.attr());
  show(0, video_length);
}

void clear_top_area() {
  int from = 0, to = video_length;
  if (lastW >= 0) {
    from = windows[lastW].save_start;
    to = windows[lastW].save_end;
  }
  for (int at = from; at + 1 < to; at += 2) {
    video[at] = ' ';
    video[at + 1] = ATTR_CLEAR;
  }
  show(from, to);
}

void set_cursor(int column, int row) {
  cursor_column = column + origin_left();
  cursor_row = row + origin_top();
  if (cursor_row >= 0 && cursor_row < SCREEN_HEIGHT && cursor_column >= 0 &&
      cursor_column < SCREEN_WIDTH)
    scr_set_cursor_pos(uint16_t(cursor_row), uint16_t(cursor_column));
}

void set_cursor_shape(bool insert) {
  const CursorShape shape{int16_t(insert ? -30 : -75), -100, 0, 1};
  scr_set_cursor_shape(&shape);
}

void put_char(char ch) { write_text(&ch, 1); }

void print_text(const char* text) { write_text(text, int(std::strlen(text))); }

void print_text_n(const char* text, int n) {
  write_text(text, int(strnlen(text, size_t(std::max(n, 0)))));
}

int window_width() {
  return lastW >= 0 ? windows[lastW].right - windows[lastW].left + 1 : SCREEN_WIDTH;
}

void open_window(int left, int top, int right, int bottom, const char* title, const char* footer) {
  ++lastW;
  TEXTWIN_ASSERT(lastW < MAX_WINDOWS, kFile);
  const bool has_title = title && *title, has_footer = footer && *footer;
  ScreenWindow& w = windows[lastW];
  w.left = int16_t(left);
  w.top = int16_t(top);
  w.right = int16_t(right);
  w.bottom = int16_t(bottom);
  w.last_index = 0;
  const int width = right - left + 1, height = bottom - top + 1;
  const uint8_t attr = pair_window.attr();

  int row = has_title ? top - 3 : top - 1;
  const int last_row = has_footer ? bottom + 3 : bottom + 1;
  save_cells(&w, offset_of(left - 1, row), offset_of(right + 1, last_row) + 2);

  frame_row(left - 1, row++, width, kTopLeft, kHorizontal, kTopRight, attr);
  if (has_title) {
    centred_row(left - 1, row++, width, title, attr);
    frame_row(left - 1, row++, width, kTeeLeft, kHorizontal, kTeeRight, attr);
  }
  for (int i = 0; i < height; ++i)
    frame_row(left - 1, row++, width, kVertical, ' ', kVertical, attr);
  if (has_footer) {
    frame_row(left - 1, row++, width, kTeeLeft, kHorizontal, kTeeRight, attr);
    centred_row(left - 1, row++, width, footer, attr);
  }
  frame_row(left - 1, row, width, kBottomLeft, kHorizontal, kBottomRight, attr);
  show(w.save_start, w.save_end);
  set_cursor(0, 0);
}

void close_window() {
  TEXTWIN_ASSERT(lastW >= 0, kFile);
  ScreenWindow& w = windows[lastW];
  std::memcpy(video + w.save_start, w.saved, size_t(w.save_end - w.save_start));
  show(w.save_start, w.save_end);
  delete[] w.saved;
  w.saved = nullptr;
  --lastW;
}

void draw_box(int x, int y, int rows, const char* title) {
  const int left = origin_left(), top = origin_top();
  const int n = (lastW >= 0 ? windows[lastW].right : SCREEN_WIDTH - 1) - left - 2 * x;
  const int bx = left + x, by = top + y;
  const uint8_t attr = pair_box.attr();
  if (n < 1) return;
  // Top line: corner, three lines, the title from the fifth cell, lines, corner.
  put_cell(bx, by, kTopLeft, attr);
  const int title_length = title ? int(std::strlen(title)) : 0;
  for (int i = 1; i < n; ++i) {
    const int t = i - 4;
    put_cell(bx + i, by, t >= 0 && t < title_length ? uint8_t(title[t]) : kHorizontal, attr);
  }
  put_cell(bx + n, by, kTopRight, attr);
  for (int r = 1; r <= rows; ++r) {
    put_cell(bx, by + r, kVertical, attr);
    for (int i = 1; i < n; ++i) put_cell(bx + i, by + r, ' ', attr);
    put_cell(bx + n, by + r, kVertical, attr);
  }
  frame_row(bx, by + rows + 1, n - 1, kBottomLeft, kHorizontal, kBottomRight, attr);
  if (by >= SCREEN_HEIGHT) return;
  show(offset_of(std::max(bx, 0), std::max(by, 0)),
       offset_of(std::min(bx + n, SCREEN_WIDTH - 1), std::min(by + rows + 1, SCREEN_HEIGHT - 1)) +
           2);
}

void scroll_region_up(int x, int y, int rows) {
  const int left = origin_left() + x, top = origin_top() + y;
  const int right = (lastW >= 0 ? windows[lastW].right : SCREEN_WIDTH - 1) - x;
  const int bottom = top + rows;
  if (left < 0 || top < 0 || right < left || bottom < top) return;
  const uint8_t fill[2] = {' ', pair_window.attr()};
  scr_scroll_up(uint16_t(top), uint16_t(left), uint16_t(bottom), uint16_t(right), 1, fill);
}

int wrap_message(const char* text, int* starts, int* lengths, int max) {
  const int length = int(std::strlen(text));
  int pos = 0, lines = 0;
  for (;;) {
    while (pos < length && is_space(text[pos])) ++pos;
    if (pos >= length) break;
    const int start = pos;
    int room = MESSAGE_WRAP_ROOM;
    while (room > 1 && pos < length) {
      int end = pos;
      while (end < length && !is_space(text[end])) ++end;
      const int word = end - pos;
      if (word + 1 >= room) {
        // A word that no fresh line can hold is broken at the room left,
        // so that every line takes something and the text comes to an end.
        if (word + 1 >= MESSAGE_WRAP_ROOM) pos += room - 1;
        break;
      }
      const int taken = word + (end < length ? 1 : 0);
      pos += taken;
      room -= taken;
    }
    if (lines < max) {
      starts[lines] = start;
      lengths[lines] = pos - start;
    }
    ++lines;
  }
  return lines;
}

int text_message_box(int type, const char* title, const char* text) {
  int starts[MESSAGE_MAX_LINES], lengths[MESSAGE_MAX_LINES];
  const int lines =
      std::min(wrap_message(text, starts, lengths, MESSAGE_MAX_LINES), MESSAGE_MAX_LINES);
  const int n = lines + 1;
  const int top = 11 - n / 2;
  open_window(20, top, 60, top + n, title, nullptr);
  const uint8_t attr = pair_window.attr();
  for (int i = 0; i < lines; ++i)
    for (int j = 0; j < lengths[i]; ++j)
      put_cell(21 + j, top + i, uint8_t(text[starts[i] + j]), attr);
  show(windows[lastW].save_start, windows[lastW].save_end);

  struct Button {
    int column;
    const char* text;
  };
  Button buttons[2];
  int count = 2;
  if (type == TEXTWIN_BOX_OK_CANCEL) {
    buttons[0] = {27, "    OK    "};
    buttons[1] = {42, "  CANCEL  "};
  } else if (type == TEXTWIN_BOX_YES_NO) {
    buttons[0] = {27, "    YES   "};
    buttons[1] = {42, "    NO    "};
  } else {
    buttons[0] = {35, "    OK    "};
    count = 1;
  }
  const int row = top + n;
  int current = 0;
  for (;;) {
    for (int b = 0; b < count; ++b)
      draw_button(buttons[b].column, row, buttons[b].text,
                  b == current ? pair_selection.attr() : pair_window.attr());
    show_cells(20, row, 41);
    int extended = 0;
    const int key = read_key(&extended);
    if (extended && key == SCAN_LEFT) {
      if (current > 0 && count == 2) --current;
    } else if (extended && key == SCAN_RIGHT) {
      if (current < count - 1) ++current;
    } else if (!extended && key == KEY_ENTER_CODE) {
      break;
    }
  }
  close_window();
  return current;
}

void open_list_window(int left, int top, const char* title, const char* footer,
                      const char* const* items) {
  int count = 0, longest = 0;
  for (; items[count]; ++count) longest = std::max(longest, int(std::strlen(items[count])));
  const int title_length = title ? int(std::strlen(title)) : 0;
  const int footer_length = footer ? int(std::strlen(footer)) : 0;
  const int rows = std::clamp(count, 1, 10);
  const int width = (title_length > longest || footer_length > longest)
                        ? std::max(title_length, footer_length) + 10
                        : longest + 10;
  open_window(left, top, left + width - 1, top + rows - 1, title, footer);
  windows[lastW].last_index = int16_t(count - 1);
}

namespace {

// Writes the items on the rows of the top window, each padded to its width.
void draw_list(const char* const* items) {
  const ScreenWindow& w = windows[lastW];
  const int width = w.right - w.left + 1, rows = w.bottom - w.top + 1;
  const uint8_t attr = pair_window.attr();
  int j = 0;
  for (; j < rows && items[j]; ++j) {
    const int length = int(strnlen(items[j], size_t(width - 1)));
    for (int c = 0; c < width - 1; ++c)
      put_cell(w.left + c, w.top + j, c < length ? uint8_t(items[j][c]) : ' ', attr);
    show_cells(w.left, w.top + j, width);
  }
}

}  // namespace

int select_from_list(const char* const* items, int start) {
  TEXTWIN_ASSERT(lastW >= 0, kFile);
  draw_list(items);
  const ScreenWindow& w = windows[lastW];
  // The selection stays on the rows the window has and on its items.
  const int last = std::min<int>(w.last_index, w.bottom - w.top);
  if (last < 0) {
    for (;;) {
      int extended = 0;
      if (read_key(&extended) == KEY_ESC_CODE && !extended) return 0;
    }
  }
  int current = std::clamp(start, 0, last);
  for (;;) {
    set_row_attribute(w.top + current, pair_selection.attr());
    int extended = 0;
    const int key = read_key(&extended);
    if (!extended && key == KEY_ENTER_CODE) return current + 1;
    if (!extended && key == KEY_ESC_CODE) return 0;
    if (extended && key == SCAN_UP && current > 0) {
      set_row_attribute(w.top + current, pair_window.attr());
      --current;
    } else if (extended && key == SCAN_DOWN && current < last) {
      set_row_attribute(w.top + current, pair_window.attr());
      ++current;
    }
  }
}

void close_list_window() { close_window(); }

int open_window_count() { return lastW + 1; }

const ScreenWindow* top_window() { return lastW >= 0 ? &windows[lastW] : nullptr; }
