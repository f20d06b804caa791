// What the headless screen shows, for the tests of this folder: rows as
// text, attributes as letters, and a fixture with a root and a fresh screen.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kvsetupt/textwin.h"
#include "meridol/root.h"
#include "meridol/screen.h"

namespace fstest {

// The shown row from column from to column to (inclusive), as UTF-8.
inline std::string row_text(int row, int from = 0, int to = SCREEN_WIDTH - 1) {
  std::string bytes, out;
  for (int c = from; c <= to; ++c)
    bytes.push_back(char(scr_shown_char(uint16_t(c), uint16_t(row))));
  cp437_append_utf8(&out, bytes);
  return out;
}

// The attributes of a shown row as letters: . default, w window,
// s selection, b box, c cleared, ? anything else.
inline std::string row_attrs(int row, int from = 0, int to = SCREEN_WIDTH - 1) {
  std::string out;
  for (int c = from; c <= to; ++c) {
    switch (scr_shown_attr(uint16_t(c), uint16_t(row))) {
      case ATTR_DEFAULT: out += '.'; break;
      case ATTR_WINDOW: out += 'w'; break;
      case ATTR_SELECTION: out += 's'; break;
      case ATTR_BOX: out += 'b'; break;
      case ATTR_CLEAR: out += 'c'; break;
      default: out += '?';
    }
  }
  return out;
}

// The whole shown screen, characters and attributes, for comparing two moments.
inline std::string snapshot() {
  std::string out;
  for (int r = 0; r < SCREEN_HEIGHT; ++r) out += row_text(r) + "|" + row_attrs(r) + "\n";
  return out;
}

// The shown screen at every key read while it lives, with the attribute
// rows kept apart: rows[k][r] and attrs[k][r] for the k-th read.
struct ScreensAtKeys {
  std::vector<std::vector<std::string>> rows, attrs, raw;  // raw: code page 437 bytes
  ScreensAtKeys() { scr_set_key_observer(&ScreensAtKeys::take, this); }
  ~ScreensAtKeys() { scr_set_key_observer(nullptr, nullptr); }
  ScreensAtKeys(const ScreensAtKeys&) = delete;
  ScreensAtKeys& operator=(const ScreensAtKeys&) = delete;
  static void take(void* self) {
    auto* s = static_cast<ScreensAtKeys*>(self);
    s->rows.emplace_back();
    s->attrs.emplace_back();
    s->raw.emplace_back();
    for (int r = 0; r < SCREEN_HEIGHT; ++r) {
      s->rows.back().push_back(row_text(r));
      std::string bytes;
      for (int c = 0; c < SCREEN_WIDTH; ++c)
        bytes.push_back(char(scr_shown_char(uint16_t(c), uint16_t(r))));
      s->raw.back().push_back(bytes);
      s->attrs.back().push_back(row_attrs(r));
    }
  }
};

// A root of its own and the headless screen; each test starts from a
// cleared screen with no window open and closes what it left open.
class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/fstk.XXXXXX";
    root_ = mkdtemp(tmpl);
    set_root_dir(root_);
    setenv("MERIDOL_SCREEN", "headless", 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void SetUp() override { screen_init(); }
  void TearDown() override {
    while (open_window_count() > 0) close_window();
  }
  static void keys(const char* script) {
    ASSERT_EQ(scr_set_key_script(script), NO_ERROR) << script;
  }
  static inline std::string root_;
};

}  // namespace fstest
