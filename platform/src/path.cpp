// Splitting, normalising and resolving Meridol paths on local drives.
#include "meridol/path.h"

#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

#include "meridol/root.h"

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool is_letter(char c) {
  const char u = upper(c);
  return u >= 'A' && u <= 'Z';
}

// 0 when the name may stand in a path, else the error number.
APIRET check_name(std::string_view name, bool wild) {
  // The length is taken before trailing dots are dropped, so those dots count towards the limit.
  if (name.size() > MERIDOL_MAX_NAME) return ERROR_FILENAME_EXCED_RANGE;
  // Also catches an empty name. "." and ".." are dealt with by apply_names before it calls this,
  // so what fails here is "..." and longer runs.
  if (name.find_first_not_of('.') == std::string_view::npos) return ERROR_INVALID_NAME;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == ':')
      return ERROR_INVALID_NAME;
    if ((c == '*' || c == '?') && !wild) return ERROR_INVALID_NAME;
  }
  return NO_ERROR;
}

// Splits s at separators into names, applying '.' and '..' to parts.
APIRET apply_names(std::string_view s, bool wild_last, std::vector<std::string>& parts) {
  // The last name is the one before any trailing separators.
  size_t end = s.size();
  while (end > 0 && is_sep(s[end - 1])) --end;
  size_t pos = 0;
  while (pos < end) {
    while (pos < end && is_sep(s[pos])) ++pos;
    size_t stop = pos;
    while (stop < end && !is_sep(s[stop])) ++stop;
    const std::string_view name = s.substr(pos, stop - pos);
    pos = stop;
    if (name.empty()) continue;
    if (name == ".") continue;
    if (name == "..") {
      // At the root there is nothing to remove and ".." has no effect: C:\..\..\X becomes C:\X.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Patterns are allowed in the last name only. Since end was moved back over trailing
    // separators, stop == end marks that name even in "DIR\*\".
    const bool wild = wild_last && stop == end;
    if (APIRET rc = check_name(name, wild)) return rc;
    // Trailing dots name the same file ("README." is README); a pattern
    // keeps them, since "*." means names without a dot.
    std::string_view kept = name;
    if (!wild || kept.find_first_of("*?") == std::string_view::npos)
      while (kept.size() > 1 && kept.back() == '.') kept.remove_suffix(1);
    parts.emplace_back(kept);
  }
  return NO_ERROR;
}

// Finds name in host directory dir without regard to case: the exact name
// first, else the first match in byte order, so the choice is stable.
bool find_entry(const std::string& dir, const std::string& name, std::string* found) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as an entry. A hit
  // here also saves reading the directory.
  if (lstat((dir + "/" + name).c_str(), &st) == 0) {
    *found = name;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // readdir gives entries in no fixed order, so the smallest match so far is kept. With "readme"
    // and "README" on disk, "Readme" finds "README", as 'R' sorts before 'r'.
    if (name_equal(n, name) && (!any || n < *found)) {
      *found = std::string(n);
      any = true;
    }
  }
  closedir(d);
  return any;
}

}  // namespace

bool name_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool name_starts(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && name_equal(s.substr(0, prefix.size()), prefix);
}

std::string MeridolPath::text() const {
  std::string s{drive, ':', '\\'};
  s += dir_text();
  return s;
}

std::string MeridolPath::dir_text() const {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

// Works on its arguments alone and reads no current-directory state, which lets path_cwd.cpp call
// it while holding its lock. After an error, out may still hold a drive and some of the names.
APIRET path_split_from(std::string_view path, char cur_drive, std::string_view cur_dir,
                       unsigned flags, MeridolPath* out) {
  *out = MeridolPath{};
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  char drive = upper(cur_drive);
  std::string_view rest = path;
  bool named_drive = false;
  if (path.size() >= 2 && path[1] == ':') {
    if (!is_letter(path[0])) return ERROR_INVALID_DRIVE;
    drive = upper(path[0]);
    named_drive = true;
    rest = path.substr(2);
  }
  // Comes after the path's own drive has been taken, so a bad cur_drive matters only to a path
  // that names none.
  if (drive < 'A' || drive > 'Z') return ERROR_INVALID_DRIVE;
  // A name beginning with two separators names a network share, which this
  // system does not reach through paths.
  if (!named_drive && rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1]))
    return ERROR_INVALID_NAME;
  out->drive = drive;
  if (rest.empty() || !is_sep(rest[0])) {
    // cur_dir belongs to cur_drive. A relative path on another drive starts at that drive's root:
    // "C:" with E: current gives C:\.
    if (drive == upper(cur_drive)) {
      if (APIRET rc = apply_names(cur_dir, false, out->parts)) return rc;
    }
  }
  if (APIRET rc = apply_names(rest, (flags & PATH_WILD_LAST) != 0, out->parts)) return rc;
  // The added one is the terminating NUL, which counts towards the limit.
  if (out->text().size() + 1 > MERIDOL_MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

APIRET path_split(std::string_view path, unsigned flags, MeridolPath* out) {
  char d = current_drive();
  // Passes the path's own drive as the current one, so that "C:y.txt" starts from the directory
  // kept for C: even while D: is current. A colon after a non-letter is left for path_split_from
  // to reject.
  if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) d = upper(path[0]);
  return path_split_from(path, d, current_dir_of(d), flags, out);
}

bool drive_is_local(char d) {
  const std::string dir = drive_dir(d);
  struct stat st {};
  // stat follows links, so a drive folder may itself be a link to a directory.
  return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks down from the drive's host folder one name at a time, swapping each for its spelling on
// disk. With no names at all, the result is the drive folder itself, with exists true and an empty
// name.
APIRET path_resolve_local(const MeridolPath& p, HostPath* out) {
  *out = HostPath{};
  if (!drive_is_local(p.drive)) return ERROR_INVALID_DRIVE;
  out->host = drive_dir(p.drive);
  out->found.drive = p.drive;
  out->exists = true;
  for (size_t i = 0; i < p.parts.size(); ++i) {
    const bool last = i + 1 == p.parts.size();
    std::string name;
    if (!find_entry(out->host, p.parts[i], &name)) {
      // Only the last name may be missing. It then keeps the caller's spelling, and host is the
      // path at which a new file would be made.
      if (!last) return ERROR_PATH_NOT_FOUND;
      name = p.parts[i];
      out->exists = false;
    }
    out->host += '/';
    out->host += name;
    out->found.parts.push_back(name);
    if (!last) {
      struct stat st {};
      // A file in the middle of a path, as in C:\CONFIG.SYS\FILE, is reported like a missing
      // directory. Links to directories pass, because stat follows them.
      if (stat(out->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    }
  }
  out->name = out->found.parts.empty() ? std::string() : out->found.parts.back();
  return NO_ERROR;
}

APIRET path_resolve(std::string_view path, unsigned flags, MeridolPath* mp, HostPath* out) {
  *out = HostPath{};
  if (APIRET rc = path_split(path, flags, mp)) return rc;
  return path_resolve_local(*mp, out);
}
