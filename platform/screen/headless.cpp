// The headless screen: nothing is drawn; the shown copy is the screen. Keys
// come from a key script, a text of words separated by white space:
//   "text"        types the characters of text (\" and \\ inside)
//   Enter Tab Esc Backspace S-Tab Left Right Up Down Home End PgUp PgDn
//   Ins Del F1 .. F12 C-A .. C-Z    the keys of those names
//   Ext:N         the extended key of scan code N;  Char:N  the character N
//   Break         a break (Ctrl-C) at this point of the reading
//   # ...         a comment to the end of the line
// The script is read from the file MERIDOL_KEYS names; its end reads as a
// failed read. With MERIDOL_SCREEN_LOG, the shown screen is appended to that
// file at every key read and at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "backend.h"
#include "meridol/process.h"

namespace textscr {
namespace {

struct ScriptKey {
  KeyData key;
  bool brk;
};

std::deque<ScriptKey> g_keys;
unsigned g_reads = 0;
void (*g_observer)(void*) = nullptr;
void* g_observer_context = nullptr;

KeyData plain(uint8_t ch) {
  KeyData k{};
  k.ch = ch;
  k.scan = scan_of_char(ch);
  k.status = KEY_STATUS_FINAL;
  if (ch >= 1 && ch <= 26 && ch != 8 && ch != 9 && ch != 13) k.shift = KEY_SHIFT_CTRL;
  return k;
}

KeyData extended(uint8_t scan) {
  KeyData k{};
  k.ch = 0xE0;
  k.scan = scan;
  k.status = KEY_STATUS_FINAL | KEY_STATUS_EXTENDED;
  return k;
}

struct Named {
  const char* name;
  bool ext;
  uint8_t code;
};

constexpr Named kNames[] = {
    {"Enter", false, 13}, {"Tab", false, 9},  {"Esc", false, 27},  {"Backspace", false, 8},
    {"S-Tab", true, 15},  {"Left", true, 75}, {"Right", true, 77}, {"Up", true, 72},
    {"Down", true, 80},   {"Home", true, 71}, {"End", true, 79},   {"PgUp", true, 73},
    {"PgDn", true, 81},   {"Ins", true, 82},  {"Del", true, 83},   {"F11", true, 133},
    {"F12", true, 134},
};

bool parse_number(const std::string& s, unsigned* out) {
  if (s.empty() || s.size() > 3) return false;
  unsigned v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v > 255) return false;
  *out = v;
  return true;
}

bool parse_word(const std::string& w, std::deque<ScriptKey>* out) {
  for (const Named& n : kNames)
    if (w == n.name) {
      out->push_back({n.ext ? extended(n.code) : plain(n.code), false});
      return true;
    }
  unsigned v = 0;
  if (w == "Break") {
    out->push_back({KeyData{}, true});
    return true;
  }
  if (w.size() >= 2 && w[0] == 'F' && parse_number(w.substr(1), &v) && v >= 1 && v <= 10) {
    out->push_back({extended(static_cast<uint8_t>(58 + v)), false});
    return true;
  }
  if (w.size() == 3 && w.compare(0, 2, "C-") == 0 &&
      std::isupper(static_cast<unsigned char>(w[2]))) {
    out->push_back({plain(static_cast<uint8_t>(w[2] - 'A' + 1)), false});
    return true;
  }
  if (w.compare(0, 4, "Ext:") == 0 && parse_number(w.substr(4), &v)) {
    out->push_back({extended(static_cast<uint8_t>(v)), false});
    return true;
  }
  if (w.compare(0, 5, "Char:") == 0 && parse_number(w.substr(5), &v)) {
    out->push_back({plain(static_cast<uint8_t>(v)), false});
    return true;
  }
  return false;
}

APIRET parse_script(std::string_view s, std::deque<ScriptKey>* out) {
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char ch = s[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch == '\\' && i < s.size()) ch = s[i++];
        out->push_back({plain(static_cast<uint8_t>(ch)), false});
      }
      if (!closed) return ERROR_INVALID_DATA;
    } else {
      const size_t start = i;
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (!parse_word(std::string(s.substr(start, i - start)), out)) return ERROR_INVALID_DATA;
    }
  }
  return NO_ERROR;
}

APIRET headless_open() {
  const char* path = std::getenv("MERIDOL_KEYS");
  if (!path || !*path) return NO_ERROR;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in || parse_script(text.str(), &g_keys) != NO_ERROR) {
    std::fprintf(stderr, "The key script %s cannot be read.\n", path);
    return ERROR_SCREEN_UNAVAILABLE;
  }
  return NO_ERROR;
}

void headless_paint(const uint8_t*, unsigned, unsigned) {}
void headless_cursor(uint16_t, uint16_t, const CursorShape&) {}

APIRET headless_read_key(KeyData* key, bool wait) {
  ++g_reads;
  char heading[48];
  std::snprintf(heading, sizeof heading, "key %u", g_reads);
  log_screen(heading);
  if (g_observer) g_observer(g_observer_context);
  while (!g_keys.empty() && g_keys.front().brk) {
    g_keys.pop_front();
    const uint32_t before = sig_break_count();
    raise(SIGINT);
    if (sig_break_count() != before) return ERROR_INTERRUPT;
  }
  if (g_keys.empty()) {
    if (!wait) return NO_ERROR;  // no key yet: status without KEY_STATUS_FINAL
    return ERROR_HANDLE_EOF;
  }
  *key = g_keys.front().key;
  key->time = key_clock();
  g_keys.pop_front();
  return NO_ERROR;
}

void headless_end() { log_screen("end"); }

}  // namespace

void log_screen(const char* heading) {
  const char* path = std::getenv("MERIDOL_SCREEN_LOG");
  if (!path || !*path) return;
  // Plain calls only: this also runs from the exit list of a break.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string out = "== ";
  out += heading;
  out += " ==\n";
  out += shown_text();
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  ::close(fd);
}

const Backend kHeadless = {headless_open, headless_paint, headless_cursor, headless_read_key,
                           headless_end};

}  // namespace textscr

APIRET scr_set_key_script(std::string_view script) {
  std::deque<textscr::ScriptKey> keys;
  if (APIRET rc = textscr::parse_script(script, &keys); rc != NO_ERROR) return rc;
  textscr::g_keys = std::move(keys);
  return NO_ERROR;
}

size_t scr_keys_left() { return textscr::g_keys.size(); }

void scr_set_key_observer(void (*observer)(void* context), void* context) {
  textscr::g_observer = observer;
  textscr::g_observer_context = context;
}
