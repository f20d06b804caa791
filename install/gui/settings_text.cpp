// The texts the settings dialog builds from the user's entries and the kit
// list, kept apart from the dialog so that their rules can be read and
// tested on their own. Every text is built to its full length: a long kit
// description or a huge size from a response file only makes a longer line.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings_text.h"

namespace {

std::string format_number(const char* format, double value) {
  const int n = std::snprintf(nullptr, 0, format, value);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, value);
  out.resize(static_cast<size_t>(n));
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string kit_line(const char* size_text, const char* description) {
  double size = size_text ? std::strtod(size_text, nullptr) : 0.0;
  // The column is five wide; bigger kits show the widest number it holds.
  if (size > 99.99) size = 99.99;
  return "(" + format_number("%5.2f", size) + " MBytes) " + (description ? description : "");
}

std::string first_word(std::string_view entry) {
  size_t start = 0;
  while (start < entry.size() && is_blank(entry[start])) ++start;
  size_t end = start;
  while (end < entry.size() && !is_blank(entry[end])) ++end;
  return std::string(entry.substr(start, end - start));
}

std::string strip_leading_blanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  return std::string(text.substr(start));
}

bool only_blanks(std::string_view text) {
  for (char c : text)
    if (!is_blank(c)) return false;
  return true;
}

bool host_name_valid(std::string_view text) {
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  return true;
}

std::string disk_space_question(std::string_view s707, double need, std::string_view s708,
                                double free_mb, std::string_view s709) {
  std::string q(s707);
  q += format_number(" %.2f ", need);
  q += s708;
  q += format_number(" %.2f ", free_mb);
  q += s709;
  return q;
}

int arm_position(int done, int total, int shaft_length) {
  // A total of 0 (an empty kit) or less has no share to show; a count past
  // the total stops at the end of the shaft.
  if (total <= 0 || done <= 0 || shaft_length <= 0) return 0;
  if (done > total) done = total;
  return static_cast<int>(static_cast<double>(done) / total * shaft_length);
}
