// The host's reading of CONFIG.SYS: IFS= lines (drivers to load) and SET
// lines (the environment of programs started in the system). Other lines
// belong to other parts of the system and are passed over.
#include <cctype>
#include <fstream>
#include <sstream>

#include "host.h"
#include "meridol/path.h"

namespace {

constexpr size_t kMaxLine = 1024;

// A carriage return is cut only at the end, where CRLF text leaves it after the split at '\n'. The
// result is a view into the same text, so it lives no longer than that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string problem(int line, std::string_view what) {
  return "CONFIG.SYS line " + std::to_string(line) + ": " + std::string(what);
}

}  // namespace

// Adds to out without clearing it. A bad line is noted in problems with its number and reading
// goes on, so one mistake does not cost the lines after it. The strings stored are copies, so text
// may go away afterwards.
void config_parse(std::string_view text, ConfigSys* out) {
  int n = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    // The last line may lack its newline: find then gives npos, substr takes all that is left, and
    // the empty view ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Counted before any line is skipped, so that numbers match what an editor shows.
    ++n;
    if (raw.size() > kMaxLine) {
      out->problems.push_back(problem(n, "line too long, passed over"));
      continue;
    }
    std::string_view line = trim(raw);
    if (line.empty() || name_starts(line, "REM") || line[0] == ';') continue;
    bool bad_char = false;
    // Runs after the trim, so the carriage return of a CRLF ending is gone; one in the middle of a
    // line still makes it unreadable.
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') bad_char = true;
    if (bad_char) {
      out->problems.push_back(problem(n, "unreadable characters, line passed over"));
      continue;
    }
    if (name_starts(line, "IFS")) {
      std::string_view rest = trim(line.substr(3));
      if (rest.empty() || rest[0] != '=') {
        out->problems.push_back(problem(n, "IFS line without '=', passed over"));
        continue;
      }
      rest = trim(rest.substr(1));
      // The first blank ends the file name, and the rest is kept as one string with its inner
      // blanks: "C:\A.IFS  -a  b" gives parms "-a  b".
      size_t sp = rest.find_first_of(" \t");
      std::string_view file = rest.substr(0, sp);
      std::string_view parms = sp == std::string_view::npos ? "" : trim(rest.substr(sp));
      if (file.empty()) {
        out->problems.push_back(problem(n, "IFS line names no driver file"));
        continue;
      }
      out->ifs.push_back(ConfigIfs{n, std::string(file), std::string(parms)});
      continue;
    }
    if (name_starts(line, "SET") && line.size() > 3 && (line[3] == ' ' || line[3] == '\t')) {
      std::string_view rest = trim(line.substr(4));
      size_t eq = rest.find('=');
      std::string_view name = eq == std::string_view::npos ? "" : trim(rest.substr(0, eq));
      if (name.empty()) {
        out->problems.push_back(problem(n, "SET line without NAME=VALUE, passed over"));
        continue;
      }
      std::string upper;
      for (char c : name) upper += char(std::toupper(static_cast<unsigned char>(c)));
      // The value keeps blanks right after the '=' and may be empty; only the end of the line was
      // trimmed. The name is stored in capitals, and repeated names stay as separate entries in
      // file order.
      out->set.emplace_back(upper, std::string(rest.substr(eq + 1)));
      continue;
    }
    // A line with '=' is taken as a setting for another part and passed over silently; one without
    // is reported.
    if (line.find('=') == std::string_view::npos)
      out->problems.push_back(problem(n, "cannot read this line, passed over"));
  }
}

bool config_read(const std::string& host_path, ConfigSys* out) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  config_parse(ss.str(), out);
  return true;
}
