// Initialisation profiles. The file's text is kept as read; a write edits
// only the bytes of one value, one line or one new section, and goes to the
// file at once, so a program that ends without closing loses nothing.
#include <cstring>

#include "core.h"
#include "meridol/path.h"

namespace gw {
namespace {

struct Profile {
  std::string path;
  std::string text;
};

std::mutex g_profile_mu;
std::map<GwProfile, Profile> g_profiles;
GwProfile g_next_profile = 1;

std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// One line of the text: [start, end) without its line end; next: the
// start of the following line.
struct Line {
  size_t start, end, next;
};

std::vector<Line> lines_of(const std::string& t) {
  std::vector<Line> out;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t nl = t.find('\n', pos);
    size_t next = nl == std::string::npos ? t.size() : nl + 1;
    size_t end = nl == std::string::npos ? t.size() : nl;
    if (end > pos && t[end - 1] == '\r') --end;
    out.push_back(Line{pos, end, next});
    pos = next;
  }
  return out;
}

bool section_name(std::string_view line, std::string* name) {
  std::string s = trim(line);
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  *name = trim(std::string_view(s).substr(1, s.size() - 2));
  return true;
}

// Where a key sits: its line, and the value's bytes.
struct Found {
  bool section = false, key = false;
  size_t insert_at = 0;  // after the section's last non-blank line
  Line line{};
  size_t value_start = 0;
};

Found locate(const std::string& t, std::string_view section, std::string_view key) {
  Found f;
  bool in = false;
  for (const Line& l : lines_of(t)) {
    std::string_view text(t.data() + l.start, l.end - l.start);
    std::string name;
    if (section_name(text, &name)) {
      if (in) break;
      in = name_equal(name, section);
      if (in) {
        f.section = true;
        f.insert_at = l.next;
      }
      continue;
    }
    if (!in) continue;
    if (!trim(text).empty()) f.insert_at = l.next;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string k = trim(text.substr(0, eq));
    if (k.empty() || k[0] == ';' || !name_equal(k, key)) continue;
    f.key = true;
    f.line = l;
    f.value_start = l.start + eq + 1;
    while (f.value_start < l.end && (t[f.value_start] == ' ' || t[f.value_start] == '\t'))
      ++f.value_start;
    return f;
  }
  return f;
}

// The line end the text uses (its first line's); a new file's lines end
// in CR LF, as the system's text files do.
std::string line_end_of(const std::string& t) {
  const size_t lf = t.find('\n');
  return lf != std::string::npos && (lf == 0 || t[lf - 1] != '\r') ? "\n" : "\r\n";
}

}  // namespace
}  // namespace gw

using namespace gw;

GwProfile gw_profile_open(GwAnchor, const char* path) {
  if (!path || !*path) {
    fail(GW_ERR_BAD_PARAMETER);
    return 0;
  }
  Profile p;
  p.path = path;
  if (!read_whole_file(p.path, &p.text)) {
    // Missing: created empty. A path that cannot be used fails here.
    p.text.clear();
    if (!write_whole_file(p.path, p.text)) {
      fail(GW_ERR_BAD_PARAMETER);
      return 0;
    }
  }
  std::lock_guard<std::mutex> g(g_profile_mu);
  GwProfile h = g_next_profile++;
  g_profiles[h] = std::move(p);
  return h;
}

bool gw_profile_close(GwProfile profile) {
  std::lock_guard<std::mutex> g(g_profile_mu);
  if (!g_profiles.erase(profile)) return failed(GW_ERR_BAD_PARAMETER);
  return true;
}

bool gw_profile_write(GwProfile profile, const char* section, const char* key, const char* value) {
  if (!section || !*section || !key || !*key || std::strpbrk(key, "=\r\n") ||
      std::strpbrk(section, "[]\r\n") || (value && std::strpbrk(value, "\r\n")))
    return failed(GW_ERR_BAD_PARAMETER);
  std::lock_guard<std::mutex> g(g_profile_mu);
  auto it = g_profiles.find(profile);
  if (it == g_profiles.end()) return failed(GW_ERR_BAD_PARAMETER);
  std::string t = it->second.text;
  const std::string eol = line_end_of(t);
  Found f = locate(t, section, key);
  if (f.key) {
    if (value) t.replace(f.value_start, f.line.end - f.value_start, value);
    else t.erase(f.line.start, f.line.next - f.line.start);
  } else if (!value) {
    return true;
  } else if (f.section) {
    std::string add = std::string(key) + "=" + value + eol;
    // The section's last line may lack its line end (end of file).
    if (f.insert_at > 0 && t[f.insert_at - 1] != '\n') add = eol + add;
    t.insert(f.insert_at, add);
  } else {
    std::string add;
    if (!t.empty() && t.back() != '\n') add += eol;
    add += "[" + std::string(section) + "]" + eol + key + "=" + value + eol;
    t += add;
  }
  if (!write_whole_file(it->second.path, t)) return failed(GW_ERR_BAD_PARAMETER);
  it->second.text = std::move(t);
  return true;
}

std::string gw_profile_read(GwProfile profile, const char* section, const char* key, bool* found) {
  if (found) *found = false;
  if (!section || !key) {
    fail(GW_ERR_BAD_PARAMETER);
    return {};
  }
  std::lock_guard<std::mutex> g(g_profile_mu);
  auto it = g_profiles.find(profile);
  if (it == g_profiles.end()) {
    fail(GW_ERR_BAD_PARAMETER);
    return {};
  }
  const std::string& t = it->second.text;
  Found f = locate(t, section, key);
  if (!f.key) return {};
  if (found) *found = true;
  return trim(std::string_view(t).substr(f.value_start, f.line.end - f.value_start));
}

size_t gw_profile_read(GwProfile profile, const char* section, const char* key,
                       const char* fallback, std::span<char> out) {
  if (out.empty()) return 0;
  bool found = false;
  std::string v = gw_profile_read(profile, section, key, &found);
  if (!found) v = fallback ? fallback : "";
  size_t n = std::min(out.size() - 1, v.size());
  std::memcpy(out.data(), v.data(), n);
  out[n] = 0;
  return n;
}
