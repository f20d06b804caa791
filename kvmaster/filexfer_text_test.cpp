// Text conversion of written data and the reach of a seek.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvmaster/fileops.h"

namespace {

struct TextCase {
  const char* what;
  // Holds the length explicitly, so an input may contain NUL bytes, as the binary case does.
  std::string in;
  std::string unix_out;
  std::string blank_out;
};

// Runs fn in place on a copy of the input and returns the prefix whose length fn reports.
std::string convert(size_t (*fn)(std::span<uint8_t>), const std::string& in) {
  // One guard byte after the data: a conversion must neither read nor
  // change it.
  std::vector<uint8_t> buf(in.begin(), in.end());
  // The guard is LF on purpose: a conversion peeking past its span would take the final CR of
  // "ab\r" for a CR LF and drop it.
  buf.push_back('\n');
  const size_t n = fn(std::span<uint8_t>(buf.data(), in.size()));
  EXPECT_LE(n, in.size());
  EXPECT_EQ(buf.back(), '\n');
  return std::string(buf.begin(), buf.begin() + long(n));
}

TEST(FilexferText, Conversions) {
  // In "\r\r\n" only the second CR precedes the LF, so Unix text keeps the first, while blank text
  // turns both into blanks. The "\x1a" literals are split because a hex escape would swallow the
  // following "ab" or "cd".
  const TextCase cases[] = {
      {"CR LF", "a\r\nb", "a\nb", "a \nb"},
      {"lone CR kept", "\rx", "\rx", " x"},
      {"CR at the very end", "ab\r", "ab\r", "ab "},
      {"CR CR LF", "\r\r\n", "\r\n", "  \n"},
      {"only a Ctrl-Z", "\x1a", " ", " "},
      {"Ctrl-Z first, then text",
       "\x1a"
       "ab",
       " ab", " ab"},
      {"Ctrl-Z inside: only itself dropped",
       "ab\x1a"
       "cd",
       "abcd", "abcd"},
      {"Ctrl-Z before CR LF", "x\x1a\r\n", "x\n", "x \n"},
      {"plain LF untouched", "a\nb\n", "a\nb\n", "a\nb\n"},
      {"empty", "", "", ""},
      {"binary bytes pass", std::string("\0\xff\x7f", 3), std::string("\0\xff\x7f", 3),
       std::string("\0\xff\x7f", 3)},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(convert(to_unix_text, c.in), c.unix_out) << c.what;
    EXPECT_EQ(convert(to_blank_cr_text, c.in), c.blank_out) << c.what;
  }
}

// Removed bytes add up: 30000 bytes shrink to 25000, the last line moving down by 4999.
TEST(FilexferText, LongRequestConvertsEveryLine) {
  std::string in, want;
  for (int i = 0; i < 5000; ++i) {
    in += "line\r\n";
    want += "line\n";
  }
  EXPECT_EQ(convert(to_unix_text, in), want);
}

TEST(FilexferSeek, Reach) {
  struct {
    int64_t base;
    int32_t distance;
    // -1 marks an unreachable position: 5 + INT32_MIN is -2147483643, yet the result is -1.
    int64_t want;
  } cases[] = {
      {0, 0, 0},
      {0, 10, 10},
      {100, -100, 0},
      {100, -101, -1},
      {0, -1, -1},
      {0, INT32_MAX, INT32_MAX},
      {UINT32_MAX, 0, UINT32_MAX},
      {UINT32_MAX, 1, -1},
      {5, INT32_MIN, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(seek_target(c.base, c.distance), c.want) << c.base << " " << c.distance;
}

}  // namespace
