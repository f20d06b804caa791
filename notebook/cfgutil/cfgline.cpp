// The line normaliser every configuration reader applies before it compares
// a line, and the small text tests of the configuration programs.
#include <cctype>
#include <climits>
#include <cstring>

#include "notebook/cfgutil.h"

namespace {

// The runtime's space class: blank, tab, LF, VT, FF, CR.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Normalises [line, line + len) in place; returns the new length.
size_t normalize(char* line, size_t len) {
  size_t in = 0, out = 0;
  while (in < len && is_space(line[in])) ++in;
  while (in < len) {
    if (is_space(line[in])) {
      while (in < len && is_space(line[in])) ++in;
      line[out++] = ' ';
    } else {
      line[out++] = line[in++];
    }
  }
  return out;
}

}  // namespace

void normalize_line(char* line) {
  const size_t len = normalize(line, std::strlen(line));
  line[len] = '\0';
}

void normalize_line(std::string* line) { line->resize(normalize(line->data(), line->size())); }

std::string cfg_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool myisxdigit(const char* text) {
  for (; *text; ++text)
    if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

long myatol(const char* text) {
  if (*text == '\0') return -1;
  long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return -1;
    if (value > (LONG_MAX - 9) / 10) return -1;  // no number of the system is this long
    value = value * 10 + (*text - '0');
  }
  return value;
}
