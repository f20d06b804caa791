// Line-end conversion of written text on drives that ask for it. The data is
// converted in place: the result is never longer than the input, and nothing
// past the input's length is read.
#include "kvmaster/fileops.h"

namespace {

constexpr uint8_t CR = 13, LF = 10, CTRL_Z = 26, BLANK = 32;

size_t convert(std::span<uint8_t> data, bool unix_text) {
  size_t out = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t c = data[i];
    if (c == CTRL_Z) {
      // A request of only the end-of-text mark must still write something.
      if (i == 0) data[out++] = BLANK;
      continue;
    }
    if (c == CR) {
      if (!unix_text) {
        data[out++] = BLANK;
      } else if (i + 1 < data.size() && data[i + 1] == LF) {
        data[out++] = LF;
        ++i;
      } else {
        data[out++] = CR;
      }
      continue;
    }
    data[out++] = c;
  }
  return out;
}

}  // namespace

size_t to_unix_text(std::span<uint8_t> data) { return convert(data, true); }
size_t to_blank_cr_text(std::span<uint8_t> data) { return convert(data, false); }
