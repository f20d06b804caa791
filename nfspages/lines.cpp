// What one line of CONFIG.SYS, EXPORTS or FSTAB gives. Every line arrives
// normalised: no leading white space, each run of white space one blank, and
// a line read with its line feed ends in one blank.
#include <cctype>
#include <cstring>

#include "nfsdata.h"
#include "meridol/path.h"

const std::array<NfsSettingInfo, NFS_SETTING_COUNT> kNfsSettings = {{
    {"TZ", "SET TZ=", 9, "est5edt"},
    {"UNIX.UID", "SET UNIX.UID=", 8, ""},
    {"UNIX.GID", "SET UNIX.GID=", 8, ""},
    {"NFS.PERMISSION.BITS", "SET NFS.PERMISSION.BITS=", 8, "700"},
    {"NFS.PERMISSION.DBITS", "SET NFS.PERMISSION.DBITS=", 8, "700"},
}};

namespace {

bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

size_t word_end(std::string_view s, size_t from) {
  while (from < s.size() && !is_white(s[from])) ++from;
  return from;
}

// The text after '#' without the blank that the line's end became.
std::string comment_of(std::string_view rest) {
  while (!rest.empty() && is_white(rest.back())) rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace

int config_line_setting(std::string_view line) {
  for (int i = 0; i < NFS_SETTING_COUNT; ++i)
    if (name_starts(line, kNfsSettings[i].prefix)) return i;
  return -1;
}

void config_line_value(NfsSettings* settings, std::string_view line) {
  const int i = config_line_setting(line);
  if (i < 0) return;
  const std::string_view rest = line.substr(std::strlen(kNfsSettings[i].prefix));
  const std::string_view value = rest.substr(0, word_end(rest, 0));
  std::string& text = settings->s[i].text;
  // A later line replaces the value, unless the earlier one filled the text.
  if (value.empty() || text.size() >= kNfsSettings[i].capacity) return;
  text.assign(value.substr(0, kNfsSettings[i].capacity));
}

bool exports_line_entry(std::string_view s, ExportsEntry* e) {
  if (s.empty() || s[0] == '#') return false;
  *e = ExportsEntry{};
  // The directory is the whole first word: a longer path is never split.
  size_t at = word_end(s, 0);
  e->directory.assign(s.substr(0, at));
  if (at < s.size()) ++at;
  const size_t hash = s.find('#', at);
  const std::string_view part = s.substr(at, hash == std::string_view::npos ? s.npos : hash - at);
  // Options are whole words starting with '-'; they go with the blank after
  // them. A '-' inside a client name is part of the name.
  for (size_t w = 0; w < part.size();) {
    const size_t end = word_end(part, w);
    const size_t next = end < part.size() ? end + 1 : end;
    const std::string_view word = part.substr(w, end - w);
    if (!word.empty() && word[0] == '-') {
      if (word == "-ro") e->read_only = 1;
      else e->options.append(word).push_back(' ');
    } else {
      e->clients.append(part.substr(w, next - w));
    }
    w = next;
  }
  if (hash != std::string_view::npos) e->comment = comment_of(s.substr(hash + 1));
  return true;
}

bool fstab_line_entry(std::string_view s, FstabEntry* e) {
  if (s.empty()) return false;
  *e = FstabEntry{};
  size_t at = word_end(s, 0);
  e->command.assign(s.substr(0, at));  // the whole word, however long
  if (at < s.size()) ++at;
  const size_t hash = s.find('#', at);
  if (hash == std::string_view::npos) {
    e->subcommands.assign(s.substr(at));
  } else {
    e->subcommands.assign(s.substr(at, hash - at));
    e->comment = comment_of(s.substr(hash + 1));
  }
  return true;
}

std::string trim_field(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool nfs_value_valid(int setting, std::string_view v) {
  if (v.empty()) return true;
  if (setting == NFS_TZ) {  // one word: a SET line's value ends at a blank
    for (char c : v)
      if (is_white(c)) return false;
    return true;
  }
  const bool octal = setting == NFS_BITS || setting == NFS_DBITS;
  unsigned long value = 0;
  for (char c : v) {
    if (c < '0' || c > (octal ? '7' : '9')) return false;
    value = value * (octal ? 8 : 10) + unsigned(c - '0');
    if (value > (octal ? 0777ul : 65535ul)) return false;
  }
  return true;
}

std::string pad_column(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
