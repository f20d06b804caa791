// The environment and the SET lines of the boot configuration.
#include "meridol/env.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>

#include "meridol/root.h"

namespace {

// One line of CONFIG.SYS as KEY and value; set is true for "SET KEY=value".
struct ConfigLine {
  bool set = false;
  std::string key;
  std::string value;
};

// The result is a view into the caller's text, valid only as long as that text is.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// On false, out may already have a new set flag beside an old key and value, so callers use it
// only after true.
bool parse_line(std::string_view line, ConfigLine* out) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::string_view rest = line;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  out->set = false;
  // The blank after SET is required: "SETTINGS=1" stays a plain line with the key SETTINGS.
  if (rest.size() > 4 && strncasecmp(rest.data(), "SET", 3) == 0 &&
      (rest[3] == ' ' || rest[3] == '\t')) {
    out->set = true;
    rest.remove_prefix(4);
  }
  const size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return false;
  // Blanks go from around the key only: "SET  Foo = bar" gives FOO and " bar", with the blank kept
  // in the value.
  const std::string_view key = trim_blanks(rest.substr(0, eq));
  if (key.empty()) return false;
  out->key.clear();
  for (char c : key) out->key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only the first = divides, so "A=b=c" has the value "b=c".
  out->value = std::string(rest.substr(eq + 1));
  return true;
}

template <typename Fn>
void for_each_line(const std::string& root, Fn fn) {
  const std::string path = config_sys_path(root);
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  char buf[4096];
  ConfigLine line;
  std::string text;
  while (std::fgets(buf, sizeof buf, f)) {
    text += buf;
    if (text.empty() || text.back() != '\n') {
      if (!std::feof(f)) continue;  // a line longer than buf: read on
    }
    if (parse_line(text, &line)) fn(line);
    text.clear();
  }
  // A last line of exactly 4095 characters without a newline fills buf before end of file is
  // noticed, so the loop ends with it still in text.
  if (!text.empty() && parse_line(text, &line)) fn(line);
  std::fclose(f);
}

// Names a SET line may not give a program here: they would change which
// Linux programs and libraries run.
bool protected_name(std::string_view name) {
  // Comparing capitals is enough, because parse_line has raised the key. A blank inside a name, as
  // in "SET A B=1", is refused too.
  return name == "PATH" || name.starts_with("LD_") || name.starts_with("MERIDOL_") ||
         name.find_first_of("= \t") != std::string_view::npos;
}

}  // namespace

// The result points into the environment itself, so a later change of that variable can make it
// stale. A variable set to an empty text counts as found.
APIRET env_scan(const char* name, const char** value) {
  if (value) *value = nullptr;
  if (!name || !*name || !value) return ERROR_INVALID_PARAMETER;
  const char* v = std::getenv(name);
  if (!v) return ERROR_ENVVAR_NOT_FOUND;
  *value = v;
  return NO_ERROR;
}

// Linux tells upper and lower case apart, so the directory is searched for the name in any case.
// An empty result means no root, no C directory or no such entry.
std::string config_sys_path(const std::string& root) {
  if (root.empty()) return {};
  const std::string drive = root + "/C";
  DIR* d = opendir(drive.c_str());
  if (!d) return {};
  std::string found;
  while (const dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, "CONFIG.SYS") == 0) {
      // The exact spelling wins over another case, so the choice is stable.
      if (found.empty() || std::string_view(e->d_name) == "CONFIG.SYS") found = e->d_name;
    }
  }
  closedir(d);
  return found.empty() ? std::string() : drive + "/" + found;
}

// Keeps the file's order and repeated names; env_apply_config_sys relies on the order.
std::vector<ConfigSet> config_sys_sets(const std::string& root) {
  std::vector<ConfigSet> sets;
  for_each_line(root, [&](const ConfigLine& l) {
    if (l.set) sets.emplace_back(l.key, l.value);
  });
  return sets;
}

std::string config_sys_value(const std::string& root, std::string_view key, bool set_line) {
  std::string want;
  for (char c : key) want += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string value;
  for_each_line(root, [&](const ConfigLine& l) {
    // Each match overwrites the one before, so the last line wins. A missing key and an empty
    // value both give an empty text.
    if (l.set == set_line && l.key == want) value = l.value;
  });
  return value;
}

int env_apply_config_sys(const std::string& root) {
  int count = 0;
  for (const ConfigSet& s : config_sys_sets(root)) {
    if (protected_name(s.first)) continue;
    // Values already in the environment are replaced. A name set twice ends with its later value
    // and counts twice.
    if (setenv(s.first.c_str(), s.second.c_str(), 1) == 0) ++count;
  }
  return count;
}
