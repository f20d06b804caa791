// Directory searches on local drives and through the routing hook, with the
// process's table of search handles.
#include "meridol/find.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "file_local.h"
#include "meridol/file.h"
#include "meridol/path.h"
#include "remote_fs.h"

namespace {

// What a search keeps between calls. A local one walks names with next; a remote one uses only
// remote_id and leaves its position to the other side.
struct Search {
  std::mutex lock;  // one call at a time moves the cursor
  bool remote = false;
  uint32_t remote_id = 0;
  // Local: a snapshot of the directory's names, taken at the start.
  std::string dir_host;
  std::vector<std::string> names;
  size_t next = 0;
  std::string pattern;
  bool plain = false;  // a name without wildcards: its one entry, unmatched
  uint32_t attr = 0;
};

// This lock covers the map and last, not the searches themselves: their cursors have their own
// lock, so a slow search does not hold up calls on other handles.
struct SearchTable {
  std::mutex lock;
  std::map<HDIR, std::shared_ptr<Search>> open;
  HDIR last = HDIR_SYSTEM;
};

SearchTable& table() {
  static SearchTable* t = new SearchTable;  // outlives exit-list routines
  return *t;
}

// Looks up and erases under one lock, so of two threads closing the same handle only one gets the
// search and the other gets null.
std::shared_ptr<Search> take(HDIR h) {
  SearchTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.open.find(h);
  if (it == t.open.end()) return nullptr;
  auto s = it->second;
  t.open.erase(it);
  return s;
}

// A local search holds nothing open after its snapshot, so only a remote one has something to end.
// Null is accepted because take() returns it for a handle that is not open.
void end_search(const std::shared_ptr<Search>& s) {
  if (s && s->remote) {
    if (RemoteFs* remote = remote_fs()) remote->find_close(s->remote_id);
  }
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A name that a Meridol path can name (Linux allows more).
bool usable_name(std::string_view n) {
  if (n.empty() || n.size() > MERIDOL_MAX_NAME) return false;
  for (char c : n) {
    const unsigned char u = static_cast<unsigned char>(c);
    // strchr also finds the terminating zero of its list, but a zero byte has already failed the
    // test for control characters. Bytes from 0x80 up pass.
    if (u < 0x20 || std::strchr("\"<>|:*?\\", c)) return false;
  }
  return true;
}

// Hidden, system and directory entries appear only if the low bits of mask name them; other
// attributes never exclude an entry. The bits from FIND_MUST_SHIFT up must then all be present. A
// mask of 0 thus drops directories, and asking for "must be a directory" needs the directory bit
// in both places.
bool attr_wanted(uint16_t attr, uint32_t mask) {
  const uint16_t optional = FATTR_HIDDEN | FATTR_SYSTEM | FATTR_DIRECTORY;
  if (attr & optional & ~mask) return false;
  const uint32_t must = (mask >> FIND_MUST_SHIFT) & 0xFF;
  return (attr & must) == must;
}

// Packs one record at out; false when it does not fit.
bool pack(std::span<uint8_t> out, size_t* used, const FileStatus& st, std::string_view name) {
  const size_t room = FIND_ENTRY_FIXED + name.size();
  // *used grows only after a record has fitted, so it never exceeds the size and the subtraction
  // cannot wrap.
  if (out.size() - *used < room) return false;
  uint8_t* p = out.data() + *used;
  std::memcpy(p, &st, sizeof st);  // the first 22 bytes match the status record
  p[22] = static_cast<uint8_t>(name.size());
  std::memcpy(p + 23, name.data(), name.size());
  p[23 + name.size()] = 0;
  *used += room;
  return true;
}
// pack() copies a whole FileStatus to the start of the record, so the name length has to follow it
// without a gap.
static_assert(sizeof(FileStatus) == offsetof(FindEntry, name_len));

// Fills out with matching entries from s->next on.
APIRET fill_local(Search& s, std::span<uint8_t> out, uint32_t* count) {
  const uint32_t wanted = *count;
  *count = 0;
  size_t used = 0;
  // The cursor passes a name only once it is packed or rejected. An entry that does not fit stays
  // current and comes first in the next call.
  while (*count < wanted && s.next < s.names.size()) {
    const std::string& name = s.names[s.next];
    const std::string host = s.dir_host + "/" + name;
    struct stat st {};
    if ((!s.plain && !find_match(name, s.pattern)) || stat(host.c_str(), &st) != 0) {
      ++s.next;  // gone since the snapshot, or no match
      continue;
    }
    FileStatus fs{};
    local_status(host, -1, st, &fs);
    if (!attr_wanted(fs.attr, s.attr)) {
      ++s.next;
      continue;
    }
    if (!pack(out, &used, fs, name)) {
      // A full buffer is an error only if it holds nothing: with 10 entries wanted and room for
      // two, the call succeeds with a count of 2.
      if (*count == 0) return ERROR_BUFFER_OVERFLOW;
      break;
    }
    ++*count;
    ++s.next;
  }
  // A call that packs the last entries still succeeds; the end is reported by the next one, which
  // finds nothing.
  return *count == 0 ? ERROR_NO_MORE_FILES : NO_ERROR;
}

APIRET start_local(const MeridolPath& mp, Search& s) {
  MeridolPath dir = mp;
  // The last part is the pattern and the rest is the directory. A bare drive root has no parts and
  // is searched with "*".
  const std::string pattern = dir.parts.empty() ? std::string("*") : dir.parts.back();
  if (!dir.parts.empty()) dir.parts.pop_back();
  HostPath hp;
  if (APIRET rc = path_resolve_local(dir, &hp)) return rc;
  struct stat st {};
  if (!hp.exists || stat(hp.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return ERROR_PATH_NOT_FOUND;
  s.dir_host = hp.host;
  s.pattern = pattern;
  if (!has_wildcard(pattern)) {
    // A plain name: the one entry of that name, in its case on disk.
    MeridolPath full = dir;
    full.parts.push_back(pattern);
    HostPath entry;
    if (path_resolve_local(full, &entry) != NO_ERROR || !entry.exists) return ERROR_NO_MORE_FILES;
    s.names.push_back(entry.name);
    // find_match() would refuse a name such as README for the pattern README, because it adds a
    // dot to the name, so fill_local() skips the match here. The attribute mask still applies.
    s.plain = true;
    return NO_ERROR;
  }
  DIR* d = opendir(hp.host.c_str());
  if (!d) return errno_to_error(errno);
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (usable_name(n)) names.emplace_back(n);
  }
  closedir(d);
  // readdir gives no useful order. This one goes by byte value, so "B.TXT" comes before "a.txt".
  std::sort(names.begin(), names.end());
  if (!dir.parts.empty()) {
    s.names.push_back(".");
    s.names.push_back("..");
  }
  s.names.insert(s.names.end(), names.begin(), names.end());
  return NO_ERROR;
}

}  // namespace

// A name without a dot is matched as if it ended in one, which lets "*.*" and "*." accept README.
// Letters compare without regard to case.
bool find_match(std::string_view name, std::string_view pattern) {
  if (name.empty()) return false;
  std::string n(name);
  if (n == "." || n == ".." || n.find('.') == std::string::npos) n += '.';
  const size_t np = pattern.size(), nn = n.size();
  // ok[i][j]: pattern from i matches name from j.
  std::vector<char> ok((np + 1) * (nn + 1), 0);
  auto at = [&](size_t i, size_t j) -> char& { return ok[i * (nn + 1) + j]; };
  at(np, nn) = 1;
  // Filled from the ends backwards, as each cell needs the cells for the next pattern character
  // and the next name character.
  for (size_t i = np; i-- > 0;) {
    for (size_t j = nn + 1; j-- > 0;) {
      const char c = pattern[i];
      const bool more = j < nn;
      if (c == '*') at(i, j) = at(i + 1, j) || (more && at(i, j + 1));
      else if (c == '?') at(i, j) = at(i + 1, j) || (more && at(i + 1, j + 1));
      else at(i, j) = more && upper(c) == upper(n[j]) && at(i + 1, j + 1);
    }
  }
  return at(0, 0);
}

APIRET sys_find_first(const char* pattern, HDIR* hdir, uint32_t attr, void* buf, uint32_t len,
                      uint32_t* count, uint32_t level) {
  if (!pattern || !hdir || !count || (!buf && len)) return ERROR_INVALID_PARAMETER;
  const uint32_t wanted = *count;
  *count = 0;
  if (level != 1) return ERROR_INVALID_LEVEL;
  if (wanted == 0) return ERROR_INVALID_PARAMETER;
  const HDIR asked = *hdir;
  if (asked != HDIR_NEW && asked != HDIR_SYSTEM) {
    SearchTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.open.count(asked)) return ERROR_INVALID_HANDLE;
  }
  // Comes after the handle check but before the path is parsed, so the old search is over even if
  // the new one then fails. HDIR_SYSTEM need not be open.
  if (asked != HDIR_NEW) end_search(take(asked));  // a given handle starts afresh
  MeridolPath mp;
  if (APIRET rc = path_split(pattern, PATH_WILD_LAST, &mp)) return rc;
  auto s = std::make_shared<Search>();
  s->attr = attr;
  const std::span<uint8_t> out(static_cast<uint8_t*>(buf), len);
  // Carries the wanted number in and the found number out, so the caller's count stays 0 unless
  // the search succeeds.
  uint32_t found = wanted;
  APIRET rc = ERROR_INVALID_DRIVE;
  switch (drive_kind(mp.drive)) {
    case DriveKind::local:
      rc = start_local(mp, *s);
      if (rc == NO_ERROR) rc = fill_local(*s, out, &found);
      break;
    case DriveKind::remote:
      rc = remote_fs()->find_first(mp, attr, out, &found, &s->remote_id);
      // Set only on success, so that end_search() never closes an id that was not handed out.
      if (rc == NO_ERROR) s->remote = true;
      break;
    case DriveKind::invalid: break;
  }
  if (rc != NO_ERROR) {
    end_search(s);
    return rc;
  }
  *count = found;
  SearchTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  HDIR h = asked;
  if (h == HDIR_NEW) {
    do {
      // Numbers count up and start again after 0x7FFFFFFF, just above HDIR_SYSTEM; the loop steps
      // over those still open.
      t.last = t.last >= 0x7FFFFFFF ? HDIR_SYSTEM + 1 : t.last + 1;
    } while (t.open.count(t.last));
    h = t.last;
  }
  t.open[h] = s;
  *hdir = h;
  return NO_ERROR;
}

APIRET sys_find_next(HDIR hdir, void* buf, uint32_t len, uint32_t* count) {
  if (!count || (!buf && len)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Search> s;
  {
    SearchTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.open.find(hdir);
    if (it == t.open.end()) return ERROR_INVALID_HANDLE;
    // The copied pointer keeps the search alive after the table lock is released, even if another
    // thread closes the handle meanwhile.
    s = it->second;
  }
  if (*count == 0) return ERROR_INVALID_PARAMETER;
  const std::span<uint8_t> out(static_cast<uint8_t*>(buf), len);
  std::lock_guard<std::mutex> guard(s->lock);
  if (!s->remote) return fill_local(*s, out, count);
  RemoteFs* remote = remote_fs();
  // The hook is looked up on each call and can be absent by now, though the search began with one.
  if (!remote) {
    *count = 0;
    return ERROR_INVALID_DRIVE;
  }
  return remote->find_next(s->remote_id, out, count);
}

APIRET sys_find_close(HDIR hdir) {
  auto s = take(hdir);
  if (!s) return ERROR_INVALID_HANDLE;
  end_search(s);
  return NO_ERROR;
}
