// The process's current drive and the current directory of each drive.
#include <array>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "meridol/path.h"
#include "meridol/root.h"
#include "remote_fs.h"

namespace {

// One instance for the whole process; lock guards the other members. The array is indexed by
// letter, so dirs[0] belongs to A: and dirs[2] to C:.
struct CwdState {
  std::mutex lock;
  bool loaded = false;
  char drive = 'C';
  std::array<std::string, 26> dirs;  // names joined by '\', "" at root
};

CwdState& state() {
  static CwdState* s = new CwdState;  // outlives exit-list routines
  return *s;
}

// Takes over what a parent left in MERIDOL_CWD: "X:\DIR" entries joined by
// '|' (a character no name holds), the current drive first.
void load_locked(CwdState& s) {
  if (s.loaded) return;
  // Set before parsing, so the variable is read once, whether or not it is present or well formed.
  s.loaded = true;
  const char* env = std::getenv("MERIDOL_CWD");
  if (!env) return;
  std::string_view rest = env;
  bool first = true;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    const std::string_view entry = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    MeridolPath p;
    // The shortest entry is "X:\", three characters. path_split would deadlock here, because it
    // calls current_drive, which takes the lock already held. A bad entry is skipped without using
    // up first, so the first good one sets the current drive.
    if (entry.size() < 3 || entry[1] != ':' || path_split_from(entry, 'C', "", 0, &p) != NO_ERROR)
      continue;
    // A successful split leaves drive between 'A' and 'Z', which keeps the index in range.
    s.dirs[p.drive - 'A'] = p.dir_text();
    if (first) s.drive = p.drive;
    first = false;
  }
}

void export_locked(const CwdState& s) {
  // The current drive is written even at its root, because load_locked takes the first entry as
  // current. Other drives at the root are left out, as an empty directory is the default anyway.
  std::string env{s.drive, ':', '\\'};
  env += s.dirs[s.drive - 'A'];
  for (int i = 0; i < 26; ++i) {
    const char d = static_cast<char>('A' + i);
    if (d == s.drive || s.dirs[i].empty()) continue;
    env += '|';
    env += d;
    env += ":\\";
    env += s.dirs[i];
  }
  setenv("MERIDOL_CWD", env.c_str(), 1);
}

}  // namespace

char current_drive() {
  CwdState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  load_locked(s);
  return s.drive;
}

std::string current_dir_of(char d) {
  if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
  // An invalid letter gives the same empty string as a drive at its root.
  if (d < 'A' || d > 'Z') return {};
  CwdState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  load_locked(s);
  return s.dirs[d - 'A'];
}

uint32_t logical_drive_map() {
  RemoteFs* remote = remote_fs();
  uint32_t map = remote ? remote->drive_map() : 0;
  for (int i = 0; i < 26; ++i)
    if (drive_is_local(static_cast<char>('A' + i))) map |= 1u << i;
  return map;
}

APIRET sys_query_current_disk(uint32_t* drive_number, uint32_t* logical_map) {
  if (drive_number) *drive_number = static_cast<uint32_t>(current_drive() - 'A' + 1);
  if (logical_map) *logical_map = logical_drive_map();
  return NO_ERROR;
}

APIRET sys_set_default_disk(uint32_t drive_number) {
  if (drive_number < 1 || drive_number > 26) return ERROR_INVALID_DRIVE;
  const char d = static_cast<char>('A' + drive_number - 1);
  RemoteFs* remote = remote_fs();
  // Both checks finish before the lock is taken, so no remote call runs while it is held.
  if (!drive_is_local(d) && !(remote && remote->serves(d))) return ERROR_INVALID_DRIVE;
  CwdState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Must come before the change: a first load afterwards would overwrite the new drive with the
  // inherited one.
  load_locked(s);
  s.drive = d;
  export_locked(s);
  return NO_ERROR;
}

APIRET sys_query_current_dir(uint32_t drive_number, char* buf, uint32_t* len) {
  if (!len) return ERROR_INVALID_PARAMETER;
  if (drive_number > 26) return ERROR_INVALID_DRIVE;
  const char d = drive_number == 0 ? current_drive() : static_cast<char>('A' + drive_number - 1);
  const std::string dir = current_dir_of(d);
  // Counts the terminating NUL: "Work\Sub" needs 9. A null buf or too small a *len gets this
  // figure back with the error, so a caller can ask for the size first.
  const uint32_t need = static_cast<uint32_t>(dir.size() + 1);
  if (!buf || *len < need) {
    *len = need;
    return ERROR_BUFFER_OVERFLOW;
  }
  dir.copy(buf, dir.size());
  // std::string::copy writes no terminator of its own.
  buf[dir.size()] = '\0';
  *len = need;
  return NO_ERROR;
}

APIRET sys_set_current_dir(const char* path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  MeridolPath mp;
  if (APIRET rc = path_split(path, 0, &mp)) return rc;
  std::string dir;
  if (drive_is_local(mp.drive)) {
    HostPath hp;
    if (APIRET rc = path_resolve_local(mp, &hp)) return rc;
    struct stat st {};
    if (!hp.exists || stat(hp.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return ERROR_PATH_NOT_FOUND;
    // Keeps the spelling found on disk, not the caller's: "c:\work\SUB" is stored as "Work\Sub".
    dir = hp.found.dir_text();
  } else {
    RemoteFs* remote = remote_fs();
    if (!remote || !remote->serves(mp.drive)) return ERROR_INVALID_DRIVE;
    // The driver has to accept the directory before anything is recorded, so a refusal leaves the
    // old one in place.
    if (APIRET rc = remote->change_dir(mp)) return rc;
    dir = mp.dir_text();
  }
  CwdState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  load_locked(s);
  // Changes the directory of the path's drive and leaves the current drive alone.
  s.dirs[mp.drive - 'A'] = dir;
  export_locked(s);
  return NO_ERROR;
}
