// Directory search: a wildcard search reads the whole directory with READDIR
// when it starts and then hands out the matching entries from that list, each
// looked up afresh and packed into the caller's buffer in the find-record
// layouts; a search for a plain name is one LOOKUP.
#include "kvmaster/search.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_set>
#include <unistd.h>

#include "nfsproto/attrmap.h"
#include "kvmaster/daemon.h"
#include "fsrequest/fsctrl.h"
#include "kvmaster/mount.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/pathwalk.h"
#include "kvmaster/records.h"
#include "kvmaster/settings.h"
#include "kvmaster/trace.h"

using nfsproto::entry;
using nfsproto::FAR_NULL;
using nfsproto::FarPtr;

namespace {

// The transfer areas by far pointer: DataBuffer (the caller's buffer) and the
// argument data of _FSCtrl (the match count word). Bounded by each area.
uint8_t* transfer_addr(FarPtr p, size_t len) {
  const uint32_t off = p & 0xFFFF;
  std::span<uint8_t> area;
  if (p >> 16 == DataBufferPtr >> 16 && DataBufferPtr != 0) area = data_buffer();
  else if (p >> 16 == FSCtrlPtr >> 16 && FSCtrlPtr != 0) area = fsctrl_area().bytes();
  if (area.empty() || off > area.size() || len > area.size() - off) return nullptr;
  return area.data() + off;
}

uint16_t get_count(const SEARCH& s) {
  const uint8_t* w = transfer_addr(s.match_count, 2);
  return w ? uint16_t(w[0] | (w[1] << 8)) : 0;
}

void set_count(const SEARCH& s, uint16_t v) {
  if (uint8_t* w = transfer_addr(s.match_count, 2)) {
    w[0] = uint8_t(v);
    w[1] = uint8_t(v >> 8);
  }
}

entry* entry_at(FarPtr p) {
  return static_cast<entry*>(nfsproto::far_addr(p, uint32_t(sizeof(entry))));
}

const MountRecord* mount_of(std::span<const uint8_t> area) {
  return mount_of_handle(get_le32(area, SEARCH_AREA_MOUNT));
}

bool has_wildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// A listed name that a drive can hold as one name. An empty one is what the
// decoder leaves of a name too long or with a zero byte inside; one with a
// separator would name another path when opened.
bool name_holdable(const char* name) {
  return name[0] != '\0' && std::strpbrk(name, "/\\") == nullptr;
}

// 8.3: "." and ".." pass; any other name beginning with a dot fails; at most
// one dot, at most 8 characters before it and 3 after it.
bool is_8dot3(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
  if (name[0] == '.') return false;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return std::strlen(name) <= 8;
  if (std::strchr(dot + 1, '.') != nullptr) return false;
  return dot - name <= 8 && std::strlen(dot + 1) <= 3;
}

// Which entries pass the search attributes a: directories only when asked
// for; then every must-have bit of the high byte.
bool attributes_pass(uint16_t attr, uint16_t a) {
  if ((attr & ATTR_DIRECTORY) && !(a & SATTR_DIRECTORY)) return false;
  if ((a & SATTR_MUST_READONLY) && !(attr & ATTR_READONLY)) return false;
  if ((a & SATTR_MUST_DIRECTORY) && !(attr & ATTR_DIRECTORY)) return false;
  if ((a & SATTR_MUST_ARCHIVE) && !(attr & ATTR_ARCHIVE)) return false;
  return true;
}

void put_date_time(uint8_t* at, const nfsproto::timeval& t) {
  uint16_t date = 0, time = 0;
  unix_to_dos_time(uint32_t(t.seconds), Settings.daylight_saving, &date, &time);
  std::span<uint8_t> b(at, 4);
  put_le16(b, 0, date);
  put_le16(b, 2, time);
}

// Writes one find record at out (room already checked); its length.
size_t pack_record(uint8_t* out, const SEARCH& s, const nfsproto::fattr& fa, uint16_t attr,
                   const char* name) {
  const size_t len = std::strlen(name);  // at most 255: the entry's own buffer
  const bool ea = s.level == INFO_LEVEL_EASIZE;
  const size_t fixed = ea ? FIND_LEVEL2_FIXED : FIND_LEVEL1_FIXED;
  std::span<uint8_t> b(out, fixed + len);
  put_date_time(out + offsetof(FindEntry, create_date), fa.ctime);
  put_date_time(out + offsetof(FindEntry, access_date), fa.atime);
  put_date_time(out + offsetof(FindEntry, write_date), fa.mtime);
  put_le32(b, offsetof(FindEntry, size), fa.size);
  put_le32(b, offsetof(FindEntry, alloc), fa.blocks * 1024u);
  put_le16(b, offsetof(FindEntry, attr), attr);
  if (ea)
    put_le32(b, offsetof(FindEntryEa, status.ea_size), 4);  // an empty extended-attribute list
  size_t at = ea ? offsetof(FindEntryEa, name_len) : offsetof(FindEntry, name_len);
  b[at++] = uint8_t(len);
  const bool own_case = s.attributes & SATTR_LONG_NAMES;
  for (size_t i = 0; i < len; ++i) {
    char c = name[i];
    if (!own_case && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    b[at++] = uint8_t(c);
  }
  b[at] = 0;
  return fixed + len;
}

// The requester gave up waiting (its process ended) while this request ran.
bool caller_gone() {
  const FsCtrl c = fsctrl_area();
  return c.valid() && (c.flags() & FSC_FLAG_INTERRUPTED) != 0;
}

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t listing_bound_ms() {
  static const int64_t bound = [] {
    const char* v = std::getenv("MERIDOL_LISTING_SECONDS");
    char* end = nullptr;
    const long n = v != nullptr ? std::strtol(v, &end, 10) : 0;
    return v != nullptr && *v != '\0' && *end == '\0' && n > 0 && n <= 86400
               ? int64_t(n) * 1000
               : int64_t(SEARCH_MAX_SECONDS) * 1000;
  }();
  return bound;
}

// Reads the whole directory into the search's list. What was read stays in
// the list whatever the result. A cookie seen before in this listing ends it
// there: a server whose cookies stand still or go round would otherwise send
// the same entries again and again.
APIRET read_directory(SEARCH& s, CLIENT* client) {
  uint32_t cookie = 0, entries = 0;
  std::unordered_set<uint32_t> seen;
  FarPtr tail = FAR_NULL;
  s.next_entry = FAR_NULL;
  const int64_t deadline = now_ms() + listing_bound_ms();
  for (uint32_t call = 0;; ++call) {
    if (call == SEARCH_MAX_READDIR_CALLS || (call > 0 && now_ms() >= deadline))
      return ERROR_NOT_ENOUGH_MEMORY;
    if (caller_gone()) return ERROR_INTERRUPT;
    nfsproto::readdirres res{};
    const uint16_t rc = nfs_readdir(client, s.dir, cookie, &res);
    if (rc != 0) {
      xdr_free(reinterpret_cast<xdrproc_t>(nfsproto::xdr_readdirres),
               reinterpret_cast<char*>(&res));
      return rc;
    }
    FarPtr chain = res.ok.entries;
    // The new entries of the reply, up to the first whose cookie came before.
    FarPtr last = FAR_NULL, rest = chain;
    bool repeated = false;
    while (rest != FAR_NULL) {
      entry* e = entry_at(rest);
      if (e == nullptr) {
        nfsproto::nfs_free_entries(chain);
        return ERROR_NOT_SUPPORTED;
      }
      if (!seen.insert(e->cookie).second) {
        repeated = true;
        break;
      }
      if (++entries > SEARCH_MAX_ENTRIES) {
        nfsproto::nfs_free_entries(chain);
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      last = rest;
      rest = e->next;
    }
    if (rest != FAR_NULL) {
      if (last == FAR_NULL) chain = FAR_NULL;
      else entry_at(last)->next = FAR_NULL;
      nfsproto::nfs_free_entries(rest);
    }
    if (chain == FAR_NULL) break;
    if (tail == FAR_NULL) s.list_head = chain;
    else entry_at(tail)->next = chain;
    tail = last;
    cookie = entry_at(last)->cookie;
    if (repeated || res.ok.eof) break;
  }
  s.next_entry = s.list_head;
  return NO_ERROR;
}

// The 1-based place of e in the list; 0 when it is not there.
uint32_t position_of(const SEARCH& s, FarPtr e) {
  uint32_t n = 1;
  for (FarPtr p = s.list_head; p != FAR_NULL; ++n) {
    if (p == e) return n;
    const entry* en = entry_at(p);
    if (en == nullptr) break;
    p = en->next;
  }
  return 0;
}

}  // namespace

SEARCH* search_of_area(std::span<const uint8_t> area) {
  if (area.size() < SEARCH_AREA_SIZE) return nullptr;
  if (get_le32(area, SEARCH_AREA_STAMP) != record_stamp()) return nullptr;
  return static_cast<SEARCH*>(record_find(RECORD_SEARCH, get_le32(area, SEARCH_AREA_SEARCH)));
}

APIRET add_search_entry(std::span<uint8_t> area, char* name, uint32_t position, int* added) {
  *added = 0;
  SEARCH* s = search_of_area(area);
  const MountRecord* m = mount_of(area);
  if (s == nullptr) return ERROR_INVALID_HANDLE;
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  const uint16_t a = s->attributes;
  if (!(a & SATTR_LONG_NAMES) && !is_8dot3(name)) {
    trace_log(TRACE_FINDNEXT, "skipping name (%s) not 8.3", name);
    return NO_ERROR;
  }
  nfsproto::diropres res{};
  const uint16_t rc = lookup_in_drive(m, s->dir, name, &res);
  if (rc != 0) {
    if (std::strcmp(name, "..") == 0) {
      trace_log(TRACE_FINDNEXT, "bad return when looking up .. rc(%d)", rc);
      return NO_ERROR;
    }
    // Gone since the directory was read: nothing to list.
    if (rc == ERROR_FILE_NOT_FOUND) {
      trace_log(TRACE_FINDNEXT, "skipping name (%s); vanished", name);
      return NO_ERROR;
    }
    return rc;
  }
  const uint16_t attr =
      mode_to_attributes(res.ok.attributes, m->uid, m->gid, (m->flags & MNT_ARCHIVE) != 0);
  if (!attributes_pass(attr, a)) {
    trace_log(TRACE_FINDNEXT, "skipping name (%s); incl sattr(%x); attr (%x)", name, a, attr);
    return NO_ERROR;
  }
  const size_t room = (s->level == INFO_LEVEL_EASIZE ? FIND_LEVEL2_ROOM : FIND_LEVEL1_ROOM) +
                      (s->position_flag ? 4 : 0);
  const uint32_t cur = s->out_cursor & 0xFFFF, end = s->out_end & 0xFFFF;
  uint8_t* out = end >= cur && end - cur >= room ? transfer_addr(s->out_cursor, room) : nullptr;
  if (out == nullptr) {
    trace_log(TRACE_FINDNEXT, "skipping name (%s)", name);
    *added = -1;
    return NO_ERROR;
  }
  size_t used = 0;
  if (s->position_flag) {
    put_le32({out, 4}, 0, position);
    used = 4;
  }
  used += pack_record(out + used, *s, res.ok.attributes, attr, name);
  s->out_cursor += uint32_t(used);
  trace_log(TRACE_FINDNEXT, "adding name (%s), attr (%u), pos (%p)", name, attr,
            reinterpret_cast<void*>(uintptr_t(position)));
  *added = 1;
  return NO_ERROR;
}

APIRET NfsDosFindFirst(std::span<uint8_t> area, const char* path) {
  SEARCH* s = search_of_area(area);
  const MountRecord* m = mount_of(area);
  if (s == nullptr) return ERROR_INVALID_HANDLE;
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  if (path[0] == '\0') path = ".";
  char buf[256];
  if (std::strlen(path) >= sizeof buf) return ERROR_FILENAME_EXCED_RANGE;
  std::strcpy(buf, path);
  s->pattern[0] = '\0';
  s->list_head = s->next_entry = FAR_NULL;
  std::memcpy(&s->dir, &m->root, sizeof s->dir);
  if (APIRET rc = scPath(m, PathBuffer(buf), &s->dir); rc != NO_ERROR) return rc;
  std::strcpy(s->pattern, buf);  // the walk left the final component at the start
  if (has_wildcard(s->pattern)) {
    if (APIRET rc = read_directory(*s, m->nfs_client); rc != NO_ERROR) return rc;
    return NfsDosFindNext(area);
  }
  int added = 0;
  char name[256];
  std::strcpy(name, s->pattern);
  const APIRET rc = add_search_entry(area, name, 0, &added);
  set_count(*s, added > 0 ? 1 : 0);
  if (added < 0) return ERROR_BUFFER_OVERFLOW;
  (void)rc;  // a name that is missing, filtered out or fails to look up is simply not there
  return added > 0 ? NO_ERROR : ERROR_NO_MORE_FILES;
}

APIRET NfsDosFindNext(std::span<uint8_t> area) {
  SEARCH* s = search_of_area(area);
  if (s == nullptr) return ERROR_INVALID_HANDLE;
  uint16_t wanted = get_count(*s);
  uint16_t count = 0;
  set_count(*s, 0);
  FarPtr p = s->next_entry;
  uint32_t position = p != FAR_NULL ? position_of(*s, p) : 0;
  APIRET rc = NO_ERROR;
  bool full = false;
  while (rc == NO_ERROR && wanted > 0 && p != FAR_NULL) {
    entry* e = entry_at(p);
    if (e == nullptr) {
      p = FAR_NULL;
      break;
    }
    if (!name_holdable(e->name)) {
      trace_log(TRACE_FINDNEXT, "skipping a name no drive can hold");
    } else if (match_name(e->name, s->pattern)) {
      int added = 0;
      rc = add_search_entry(area, e->name, position, &added);
      if (added < 0) {
        full = true;
        break;
      }
      if (added > 0) {
        --wanted;
        ++count;
        set_count(*s, count);
      }
    }
    p = e->next;
    ++position;
  }
  s->next_entry = p;
  if (rc != NO_ERROR) return rc;
  if (count == 0 && full) return ERROR_BUFFER_OVERFLOW;
  if (count == 0 && p == FAR_NULL) return ERROR_NO_MORE_FILES;
  return NO_ERROR;
}

APIRET NfsDosFindFromName(std::span<uint8_t> area, uint32_t position) {
  SEARCH* s = search_of_area(area);
  if (s == nullptr) return ERROR_NOT_SUPPORTED;
  FarPtr p = s->list_head;
  for (uint32_t n = 1; p != FAR_NULL && n < position; ++n) {
    const entry* e = entry_at(p);
    p = e ? e->next : FAR_NULL;
  }
  const entry* e = position != 0 ? entry_at(p) : nullptr;
  if (e == nullptr) {
    set_count(*s, 0);
    return ERROR_NO_MORE_FILES;
  }
  s->next_entry = e->next;
  return NfsDosFindNext(area);
}

APIRET NfsDosFindClose(std::span<uint8_t> area) {
  if (area.size() < SEARCH_AREA_SIZE) return NO_ERROR;
  if (SEARCH* s = search_of_area(area)) {
    nfsproto::nfs_free_entries(s->list_head);
    record_drop(get_le32(area, SEARCH_AREA_SEARCH));
    delete s;
  }
  put_le32(area, SEARCH_AREA_SEARCH, 0);
  return NO_ERROR;
}
