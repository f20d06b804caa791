// The information records a driver answers, read for Linux.
#include <cstring>
#include <unistd.h>

#include "fuse_view.h"
#include "meridol/file.h"
#include "meridol/find.h"

namespace {

void fill_mode(uint16_t attribute, const FuseModes& modes, struct stat* st) {
  const bool dir = attribute & FATTR_DIRECTORY;
  st->st_mode = dir ? (S_IFDIR | modes.dir) : (S_IFREG | modes.file);
  // Clears the write bits for owner, group and others alike, so 0775 shows as 0555, for folders as
  // well as files.
  if (attribute & FATTR_READONLY) st->st_mode &= ~mode_t(0222);
  st->st_nlink = dir ? 2 : 1;
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
}

// An octal mode text; false for anything else.
bool octal_mode(const std::string& text, mode_t* mode) {
  // Six octal digits are at most 18 bits, so v cannot overflow. Bits above 0777 are dropped rather
  // than refused: "1777" gives 0777.
  if (text.empty() || text.size() > 6) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    v = v * 8 + unsigned(c - '0');
  }
  *mode = mode_t(v & 0777);
  return true;
}

// A record's packed local date and time; 0 for a date of 0 (none kept).
time_t time_of(uint16_t date, uint16_t time) {
  if (date == 0) return 0;
  const int64_t t = unpack_local_time(date, time);
  return t < 0 ? 0 : time_t(t);
}

}  // namespace

FuseModes fuse_modes_of(const std::vector<std::pair<std::string, std::string>>& set) {
  // The last SET of a name is the one programs see.
  const auto value = [&](const char* name, std::string* out) {
    // The scan runs on past a match so that a later duplicate overwrites an earlier one; without a
    // match *out keeps its old text.
    bool found = false;
    for (const auto& [k, v] : set)
      if (k == name) {
        *out = v;
        found = true;
      }
    return found;
  };
  FuseModes m{0775, 0775};
  std::string text;
  mode_t v;
  // The order sets the precedence, and each text is the mode itself, not a mask to invert. With
  // NFS.UMASK=0750 and NFS.PERMISSION.BITS=rw, the second fails octal_mode and 0750 stands for
  // both files and folders.
  for (const char* name : {"NFS.UMASK", "NFS.PERMISSION.BITS"})
    if (value(name, &text) && octal_mode(text, &v)) m.file = m.dir = v;
  if (value("NFS.PERMISSION.DBITS", &text) && octal_mode(text, &v)) m.dir = v;
  return m;
}

bool fuse_stat_of(std::span<const uint8_t> rec, const FuseModes& modes, struct stat* st) {
  FileStatus fs;
  if (rec.size() < sizeof fs) return false;
  std::memcpy(&fs, rec.data(), sizeof fs);
  std::memset(st, 0, sizeof *st);
  fill_mode(fs.attr, modes, st);
  st->st_size = fs.size;
  // st_blocks counts 512-byte units, rounded up: an allocation of 1000 gives 2. Widening first
  // keeps the + 511 from wrapping near 4 GiB.
  st->st_blocks = (uint64_t(fs.alloc) + 511) / 512;
  st->st_blksize = FUSE_VIEW_LARGEST_REQUEST;
  st->st_ctime = time_of(fs.create_date, fs.create_time);
  st->st_atime = time_of(fs.access_date, fs.access_time);
  st->st_mtime = time_of(fs.write_date, fs.write_time);
  return true;
}

// Entries read before a record that runs past buf stay in *out when this returns false.
bool fuse_find_entries(std::span<const uint8_t> buf, uint16_t count,
                       std::vector<FuseFindEntry>* out) {
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // The checks keep at within buf.size(), so this unsigned subtraction cannot wrap.
    if (buf.size() - at < FIND_ENTRY_FIXED) return false;
    FindEntry r;
    std::memcpy(&r, buf.data() + at, offsetof(FindEntry, name));
    // The name's length is known only once the fixed part is copied, hence a second check before
    // the name is read.
    if (buf.size() - at < FIND_ENTRY_FIXED + r.name_len) return false;
    FuseFindEntry e;
    e.size = r.size;
    e.attribute = r.attr;
    e.name.assign(reinterpret_cast<const char*>(buf.data() + at + offsetof(FindEntry, name)),
                  r.name_len);
    out->push_back(std::move(e));
    at += FIND_ENTRY_FIXED + r.name_len;
  }
  return true;
}

bool fuse_alloc_of(std::span<const uint8_t> rec, uint64_t* bsize, uint64_t* blocks,
                   uint64_t* avail) {
  FsAllocate a;
  if (rec.size() < sizeof a) return false;
  std::memcpy(&a, rec.data(), sizeof a);
  // A zero field falls back to 1 sector or 512 bytes, so *bsize is never 0; 8 sectors of 512 give
  // 4096.
  const uint64_t per_unit = a.sectors_per_unit ? a.sectors_per_unit : 1;
  const uint64_t sector = a.bytes_per_sector ? a.bytes_per_sector : 512;
  *bsize = per_unit * sector;
  *blocks = a.units;
  *avail = a.units_avail;
  return true;
}
