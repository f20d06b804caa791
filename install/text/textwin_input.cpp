// The input half of the text toolkit: keys, the one-line editor, the yes/no
// field and forms over a packed record.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvsetupt/textwin.h"
#include "meridol/process.h"
#include "meridol/screen.h"

namespace {

constexpr const char* kFile = "textwin_input";

// Integer, real and yes/no values are edited as text here, shared by all
// forms. Room for any value "%4.2f" or "%d" gives.
char scratch[352];

void (*break_hook)() = nullptr;
void (*failure_hook)() = nullptr;

bool printable(int ch) { return ch >= 32 && ch <= 126; }

// Rewrites the text from character pos (counted from 1) and one blank after it.
void print_tail(const char* text, int pos) {
  print_text(text + pos - 1);
  put_char(' ');
}

void insert_char(char* text, int pos, char ch) {
  const size_t n = std::strlen(text);
  std::memmove(text + pos, text + pos - 1, n - size_t(pos) + 2);
  text[pos - 1] = ch;
}

void delete_char(char* text, int pos) {
  const size_t n = std::strlen(text);
  std::memmove(text + pos - 1, text + pos, n - size_t(pos) + 1);
}

void pad_to_width(int shown, int width) {
  for (int i = shown; i < width; ++i) put_char(' ');
}

int field_size(const FormField& f) {
  switch (f.type) {
    case FIELD_INTEGER: return 4;
    case FIELD_REAL: return 8;
    case FIELD_YES_NO: return 4;
    case FIELD_STRING: return f.length;
  }
  return 0;
}

int32_t get_int(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void put_int(uint8_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

double get_real(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Leading blanks, an optional sign and digits; 0 when there are none.
int32_t decimal_value(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// A string place of a record always ends within its length.
void terminate_place(char* place, int length) {
  if (length > 0 && !std::memchr(place, 0, size_t(length))) place[length - 1] = 0;
}

}  // namespace

int read_key(int* extended) {
  for (;;) {
    KeyData key{};
    const APIRET rc = kbd_get_key(&key, KEY_WAIT, 0);
    if (rc == ERROR_INTERRUPT) {  // a break the program went on after
      if (break_hook) break_hook();
      continue;
    }
    if (rc != NO_ERROR) {
      if (failure_hook) failure_hook();
      scr_end();
      std::fputs("Reading the keyboard failed\n", stdout);
      std::fflush(stdout);
      proc_exit(1);
    }
    if (key.status & KEY_STATUS_EXTENDED) {
      *extended = 1;
      return key.scan;
    }
    *extended = 0;
    return key.ch;
  }
}

void set_key_break_hook(void (*hook)()) { break_hook = hook; }
void set_key_failure_hook(void (*hook)()) { failure_hook = hook; }

int edit_line(int x, int y, int len, char* text) {
  TEXTWIN_ASSERT(len > 0, kFile);
  const int max = len - 1;
  int pos = 1;
  int n = int(std::strlen(text));
  bool insert = false;
  window_width();
  set_cursor_shape(false);
  int cx = x;
  const int cy = y;
  set_cursor(cx, cy);
  print_text(text);
  for (;;) {
    set_cursor(cx, cy);
    int extended = 0;
    const int key = read_key(&extended);
    if (extended) {
      switch (key) {
        case SCAN_INSERT:
          insert = !insert;
          set_cursor_shape(insert);
          break;
        case SCAN_DELETE:
          if (n > 0 && pos <= n) {
            delete_char(text, pos);
            --n;
            set_cursor(cx, cy);
            print_tail(text, pos);
          }
          break;
        case SCAN_LEFT:
          if (pos > 1) --pos, --cx;
          break;
        case SCAN_RIGHT:
          if (pos <= n) ++pos, ++cx;
          break;
        case SCAN_HOME:
          cx -= pos - 1;
          pos = 1;
          break;
        case SCAN_END:
          cx += n + 1 - pos;
          pos = n + 1;
          break;
        default: set_cursor_shape(false); return key;
      }
      continue;
    }
    if (printable(key)) {
      if (insert || pos > n) {
        if (n >= max) continue;
        insert_char(text, pos, char(key));
        set_cursor(cx, cy);
        print_tail(text, pos);
        ++pos, ++n, ++cx;
      } else {
        text[pos - 1] = char(key);
        put_char(char(key));
        ++pos, ++cx;
      }
      continue;
    }
    switch (key) {
      case KEY_BACKSPACE_CODE:
        if (pos > 1) {
          --pos;
          delete_char(text, pos);
          --n, --cx;
          set_cursor(cx, cy);
          print_tail(text, pos);
        }
        break;
      case KEY_TAB_CODE:
      case KEY_ENTER_CODE:
      case KEY_CTRL_O_CODE:
      case KEY_ESC_CODE: set_cursor_shape(false); return key;
    }
  }
}

int edit_yes_no(int x, int y, char* text) {
  set_cursor(x, y);
  put_char(text[0] == '0' ? 'N' : 'Y');
  for (;;) {
    int extended = 0;
    const int key = read_key(&extended);
    set_cursor(x, y);
    if (extended) {
      if (key == SCAN_SHIFT_TAB || key == SCAN_F10) return key;
      continue;
    }
    switch (key) {
      case KEY_TAB_CODE:
      case KEY_ENTER_CODE:
      case KEY_ESC_CODE: return key;
      case 'N':
      case 'n':
        put_char('N');
        std::strcpy(text, "0");
        return KEY_ENTER_CODE;
      case 'Y':
      case 'y':
        put_char('Y');
        std::strcpy(text, "1");
        return KEY_ENTER_CODE;
    }
  }
}

void show_form(const FormField* fields, void* s) {
  TEXTWIN_ASSERT(s != NULL, kFile);
  auto* at = static_cast<uint8_t*>(s);
  char text[352];
  for (const FormField* f = fields; f->x != 0; ++f) {
    set_cursor(f->x, f->y);
    switch (f->type) {
      case FIELD_INTEGER:
        std::snprintf(text, sizeof text, "%d", get_int(at));
        print_text(text);
        pad_to_width(int(std::strlen(text)), f->length);
        break;
      case FIELD_REAL:
        std::snprintf(text, sizeof text, "%4.2f", get_real(at));
        print_text(text);
        pad_to_width(int(std::strlen(text)), f->length);
        break;
      case FIELD_YES_NO: put_char(get_int(at) ? 'Y' : 'N'); break;
      case FIELD_STRING: {
        const char* place = reinterpret_cast<const char*>(at);
        const int shown = int(strnlen(place, size_t(std::max(f->length - 1, 0))));
        print_text_n(place, shown);
        pad_to_width(shown, f->length);
        break;
      }
      default: continue;
    }
    at += field_size(*f);
  }
}

int run_form(const FormField* fields, void* s, FormHook hook) {
  TEXTWIN_ASSERT(s != NULL, kFile);
  int num = 0;
  while (fields[num].x != 0) ++num;
  int curr = 0;
  auto* at = static_cast<uint8_t*>(s);
  for (;;) {
    TEXTWIN_ASSERT(curr >= 0 && curr < num, kFile);
    const FormField& f = fields[curr];
    int key = KEY_TAB_CODE;
    switch (f.type) {
      case FIELD_INTEGER:
        std::snprintf(scratch, sizeof scratch, "%d", get_int(at));
        key = edit_line(f.x, f.y, 8, scratch);
        break;
      case FIELD_REAL:
        std::snprintf(scratch, sizeof scratch, "%4.2f", get_real(at));
        key = edit_line(f.x, f.y, 8, scratch);
        break;
      case FIELD_YES_NO:
        std::snprintf(scratch, sizeof scratch, "%d", get_int(at));
        key = edit_yes_no(f.x, f.y, scratch);
        break;
      case FIELD_STRING: {
        char* place = reinterpret_cast<char*>(at);
        terminate_place(place, f.length);
        key = edit_line(f.x, f.y, f.length, place);
        break;
      }
      default:
        // Nothing to edit: the form moves on as after Tab, and ends at the last.
        if (curr == num - 1) return KEY_ESC_CODE;
        break;
    }
    if (key == KEY_ESC_CODE) return key;
    if (key == KEY_TAB_CODE || key == KEY_ENTER_CODE || key == KEY_CTRL_O_CODE || key == SCAN_F10) {
      if (f.type == FIELD_INTEGER || f.type == FIELD_YES_NO) {
        put_int(at, decimal_value(scratch));
      } else if (f.type == FIELD_REAL) {
        const double v = std::strtod(scratch, nullptr);
        std::memcpy(at, &v, sizeof v);
      }
      if (key == SCAN_F10) return key;
      if (key == KEY_CTRL_O_CODE) {
        if (curr > 0) {
          --curr;
          at -= field_size(fields[curr]);
        }
      } else if (curr < num - 1) {
        at += field_size(f);
        ++curr;
      }
      continue;
    }
    if (!hook(key, s)) return key;
  }
}

int form_key_hook(int, void*) { return 1; }
