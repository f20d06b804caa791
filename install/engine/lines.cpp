// The line-pattern matcher and the path-list helpers.
#include "engine/lines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "meridol/file_stream.h"
#include "meridol/path.h"

std::array<std::string, TOKEN_COUNT> tokens;
int token_count = 0;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

void alloc_tokens() {
  try {
    for (std::string& t : tokens) t.reserve(1024);
  } catch (...) {
    std::fputs("Couldn't allocate tokens!\n", stdout);
    std::exit(1);
  }
  token_count = 0;
}

bool read_line(std::string& line, Stream* s, std::string* ending) {
  line.clear();
  if (ending) ending->clear();
  int c = stream_getc(s);
  if (c < 0 || c == 0x1A) return false;
  while (c >= 0 && c != '\n' && c != 0x1A) {
    line += char(c);
    c = stream_getc(s);
  }
  if (c == 0x1A) stream_seek(s, 0, 2);  // nothing after the end marker counts
  const bool lf = c == '\n';
  const bool cr = lf && !line.empty() && line.back() == '\r';
  if (cr) line.pop_back();
  if (ending) *ending = cr ? "\r\n" : lf ? "\n" : "";
  return true;
}

int match_line(std::string_view pattern, std::string_view line) {
  for (std::string& t : tokens) t.clear();
  token_count = 0;
  size_t p = 0, l = 0;
  while (p < pattern.size() && l < line.size()) {
    const char pc = pattern[p];
    if (pc == '%' && p + 1 < pattern.size() && pattern[p + 1] == 's') {
      p += 2;
      while (p < pattern.size() && is_space(pattern[p])) ++p;
      const bool at_end = p >= pattern.size();
      char delim = 0;
      if (!at_end) {
        delim = pattern[p] == '_' ? ' ' : pattern[p];
        ++p;
      }
      // A pattern holds at most TOKEN_COUNT "%s"; more match into nothing.
      std::string scratch;
      std::string& tok = token_count < TOKEN_COUNT ? tokens[size_t(token_count)] : scratch;
      while (l < line.size()) {
        const char c = line[l];
        if (!at_end && (delim == ' ' ? is_space(c) : c == delim)) {
          ++l;
          break;
        }
        tok += c;
        ++l;
      }
      if (token_count < TOKEN_COUNT) ++token_count;
    } else if (pc == '_') {
      if (!is_space(line[l])) return -1;
      while (l < line.size() && is_space(line[l])) ++l;
      ++p;
    } else if (is_space(pc)) {
      while (l < line.size() && is_space(line[l])) ++l;
      ++p;
    } else {
      char want = pc;
      if (pc == '\\' && p + 1 < pattern.size()) want = pattern[++p];
      if (upper(want) != upper(line[l])) return -1;
      ++p;
      ++l;
    }
  }
  return token_count;
}

int dir_in_list(std::string_view list, std::string_view dir) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = list.substr(at, end - at);
    if (name_starts(entry, dir)) return 1;
    at = end + 1;
  }
  return 0;
}

int add_to_path_setting(const char* name, std::string_view dir, std::string& line) {
  if (dir_in_list(tokens[0], dir)) return LIST_PRESENT;
  std::string value = tokens[0];
  if (!value.empty() && value.back() == ';') value.pop_back();
  line.assign(name).append("=").append(value).append(";").append(dir).append(";");
  return LIST_REWRITTEN;
}

void LineOut::put(std::string_view text, std::string_view ending) {
  if (!s_) return;
  if (holding_) {
    const std::string_view end =
        held_.empty() ? std::string_view(line_end_) : std::string_view(held_);
    stream_write(end.data(), 1, end.size(), s_);
  }
  stream_write(text.data(), 1, text.size(), s_);
  held_.assign(ending);
  holding_ = true;
}

std::string line_end_of(Stream* s) {
  std::string line, ending;
  read_line(line, s, &ending);
  stream_seek(s, 0, 0);
  return ending.empty() ? "\r\n" : ending;
}

void LineOut::finish() {
  if (s_ && holding_ && !held_.empty()) stream_write(held_.data(), 1, held_.size(), s_);
  holding_ = false;
}

int write_unless_handled(LineOut& out, int state, std::string_view line) {
  if (state > 0) return state;
  out.put(line);
  return LIST_APPENDED;
}

size_t contains_nocase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return std::string_view::npos;
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (name_equal(text.substr(at, part.size()), part)) return at;
  return std::string_view::npos;
}
