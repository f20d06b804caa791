// The information records a driver answers, read for Linux.
#include <cstring>
#include <unistd.h>

#include "fuse_view.h"

namespace {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint16_t kReadOnly = 0x01;
constexpr uint16_t kDirectory = 0x10;

void fill_mode(uint16_t attribute, struct stat* st) {
  const bool dir = attribute & kDirectory;
  st->st_mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  if (attribute & kReadOnly) st->st_mode &= ~mode_t(0222);
  st->st_nlink = dir ? 2 : 1;
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
}

}  // namespace

time_t fuse_time_of(uint16_t date, uint16_t time) {
  if (date == 0) return 0;
  struct tm tm {};
  tm.tm_mday = date & 0x1F;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_year = (date >> 9) + 80;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_hour = time >> 11;
  tm.tm_isdst = -1;
  const time_t t = ::mktime(&tm);
  return t == time_t(-1) ? 0 : t;
}

void fuse_pack_time(time_t t, uint16_t* date, uint16_t* time) {
  struct tm tm {};
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127) {
    *date = 0;
    *time = 0;
    return;
  }
  *date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  *time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

bool fuse_stat_of(std::span<const uint8_t> rec, struct stat* st) {
  if (rec.size() < 22) return false;
  const uint8_t* b = rec.data();
  std::memset(st, 0, sizeof *st);
  fill_mode(get16(b + 20), st);
  st->st_size = get32(b + 12);
  st->st_blocks = (uint64_t(get32(b + 16)) + 511) / 512;
  st->st_blksize = 65536;
  st->st_ctime = fuse_time_of(get16(b + 0), get16(b + 2));
  st->st_atime = fuse_time_of(get16(b + 4), get16(b + 6));
  st->st_mtime = fuse_time_of(get16(b + 8), get16(b + 10));
  return true;
}

bool fuse_find_entries(std::span<const uint8_t> buf, uint16_t count,
                       std::vector<FuseFindEntry>* out) {
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (buf.size() - at < 24) return false;
    const uint8_t* r = buf.data() + at;
    const size_t len = r[22];
    if (buf.size() - at < 24 + len) return false;
    FuseFindEntry e;
    e.size = get32(r + 12);
    e.attribute = get16(r + 20);
    e.name.assign(reinterpret_cast<const char*>(r + 23), len);
    out->push_back(std::move(e));
    at += 24 + len;
  }
  return true;
}

bool fuse_alloc_of(std::span<const uint8_t> rec, uint64_t* bsize, uint64_t* blocks,
                   uint64_t* avail) {
  if (rec.size() < 18) return false;
  const uint8_t* b = rec.data();
  uint64_t per_unit = get32(b + 4), sector = get16(b + 16);
  if (per_unit == 0) per_unit = 1;
  if (sector == 0) sector = 512;
  *bsize = per_unit * sector;
  *blocks = get32(b + 8);
  *avail = get32(b + 12);
  return true;
}
