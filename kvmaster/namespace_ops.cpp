// The namespace and information operations: one short sequence of NFS calls
// each, on handles the path walk finds afresh.
#include "kvmaster/namespace_ops.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "nfsproto/attrmap.h"
#include "nfsproto/far_heap.h"
#include "nfsproto/far_text.h"
#include "fsrequest/fsctrl.h"
#include "kvmaster/mount.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/pathwalk.h"
#include "kvmaster/settings.h"
#include "kvmaster/trace.h"

using namespace nfsproto;

namespace {

constexpr uint32_t kUnchanged = 0xFFFFFFFF;

// A walk buffer holding a copy of the caller's path.
struct Walk {
  std::array<char, PATH_BUFFER_SIZE> buf{};
  PathBuffer span() { return PathBuffer(buf.data(), PATH_BUFFER_SIZE); }
  const char* name() const { return buf.data(); }
  char* name() { return buf.data(); }
};

// 206 when the path does not fit the walk buffer.
APIRET take_path(const char* path, Walk* w) {
  return load_path(w->span(), path) ? APIRET(NO_ERROR) : APIRET(ERROR_FILENAME_EXCED_RANGE);
}

// The object a path names (the root for an empty path), links followed.
APIRET resolve(const char* path, const MountRecord* m, diropres* res) {
  std::memset(res, 0, sizeof *res);
  if (path == nullptr || *path == 0) {
    attrstat st;
    const APIRET rc = nfs_getattr(m->nfs_client, m->root, &st);
    if (rc != NO_ERROR) return rc;
    res->ok.file = m->root;
    res->ok.attributes = st.attributes;
    return NO_ERROR;
  }
  Walk w;
  if (APIRET rc = take_path(path, &w)) return rc;
  return scLookup(res, w.span(), m);
}

// The directory holding a path's final component; the component is then at
// the start of w. An empty final component (the root itself) is 3.
APIRET walk_to_parent(const char* path, const MountRecord* m, Walk* w, fhandle* dir) {
  if (APIRET rc = take_path(path, w)) return rc;
  *dir = m->root;
  if (APIRET rc = scPath(m, w->span(), dir)) return rc;
  return w->name()[0] == 0 ? APIRET(ERROR_PATH_NOT_FOUND) : APIRET(NO_ERROR);
}

APIRET setattr(const MountRecord* m, const fhandle& file, const sattr& a) {
  return nfs_setattr(m->nfs_client, file, a);
}

void put_time(std::span<uint8_t> buf, size_t off, int32_t seconds) {
  uint16_t date = 0, time = 0;
  unix_to_dos_time(uint32_t(seconds), Settings.daylight_saving, &date, &time);
  put_le16(buf, off, date);
  put_le16(buf, off + 2, time);
}

size_t status_size(uint16_t level) {
  return level == INFO_LEVEL_EASIZE ? FSTAT_LEVEL2_SIZE : FSTAT_LEVEL1_SIZE;
}

void fill_status(const fattr& a, const MountRecord& m, uint16_t level, std::span<uint8_t> buf) {
  put_time(buf, FSTAT_CREATE_DATE, a.ctime.seconds);
  put_time(buf, FSTAT_ACCESS_DATE, a.atime.seconds);
  put_time(buf, FSTAT_WRITE_DATE, a.mtime.seconds);
  put_le32(buf, FSTAT_SIZE, a.size);
  const uint64_t alloc = uint64_t(a.blocksize) * a.blocks;
  put_le32(buf, FSTAT_ALLOC, alloc > kUnchanged ? kUnchanged : uint32_t(alloc));
  put_le16(buf, FSTAT_ATTR, mode_to_attributes(a, m.uid, m.gid, (m.flags & MNT_ARCHIVE) != 0));
  if (level == INFO_LEVEL_EASIZE) put_le32(buf, FSTAT_EASIZE, 4);
}

// One time of a set record; a date and time both 0 leave the time as it is.
void take_time(std::span<const uint8_t> rec, size_t off, nfsproto::timeval* t) {
  const uint16_t date = get_le16(rec, off), time = get_le16(rec, off + 2);
  if (date == 0 && time == 0) return;
  uint32_t seconds = 0, useconds = 0;
  dos_to_unix_time(date, time, Settings.daylight_saving, &seconds, &useconds);
  t->seconds = int32_t(seconds);
  t->useconds = int32_t(useconds);
}

// The SETATTR of a set record. current: the object's attributes now (for
// its mode). Sizes are sent only when the record holds them and the object
// is not a directory; nothing else the record does not change is sent.
sattr sattr_of_record(std::span<const uint8_t> rec, const fattr& current, const MountRecord& m) {
  sattr s = unchanged_sattr();
  take_time(rec, FSTAT_ACCESS_DATE, &s.atime);
  take_time(rec, FSTAT_WRITE_DATE, &s.mtime);
  if (rec.size() >= FSTAT_LEVEL1_SIZE) {
    s.mode =
        attributes_to_mode(current.mode, get_le16(rec, FSTAT_ATTR), (m.flags & MNT_ARCHIVE) != 0);
    const bool directory = (current.mode & MODE_DIRECTORY) != 0 || current.type == NFDIR;
    if (!directory && (get_le32(rec, FSTAT_SIZE) != 0 || get_le32(rec, FSTAT_ALLOC) != 0))
      s.size = get_le32(rec, FSTAT_SIZE);
  }
  return s;
}

bool unchanged(const sattr& s) {
  const sattr none = unchanged_sattr();
  return std::memcmp(&s, &none, sizeof s) == 0;
}

const MountRecord* mount_for_file(const OpenFileRecord& f, const fhandle** fh) {
  *fh = open_file_handle(f);
  return *fh != nullptr ? mount_of_handle(f.mount()) : nullptr;
}

uint32_t clamp_units(uint32_t units, uint64_t unit_bytes) {
  if (unit_bytes == 0) return units;
  const uint64_t most = uint64_t(kUnchanged) / unit_bytes;
  return units > most ? uint32_t(most) : units;
}

}  // namespace

void fill_allocation(const statfsokres& fs, std::span<uint8_t> out) {
  const uint32_t bsize = uint32_t(fs.bsize);
  uint32_t sectors_per_unit = 1, bytes_per_sector = bsize;
  if (bsize >= 0x10000) {
    bytes_per_sector = 512;
    sectors_per_unit = bsize / 512;
  }
  const uint64_t unit_bytes = uint64_t(sectors_per_unit) * bytes_per_sector;
  put_le32(out, FSALLOC_SECTORS_PER_UNIT, sectors_per_unit);
  put_le32(out, FSALLOC_UNITS, clamp_units(uint32_t(fs.blocks), unit_bytes));
  put_le32(out, FSALLOC_UNITS_AVAIL, clamp_units(uint32_t(fs.bavail), unit_bytes));
  put_le16(out, FSALLOC_BYTES_PER_SECTOR, uint16_t(bytes_per_sector));
}

APIRET NfsDosFSInfo(std::span<uint8_t> out, std::span<const uint8_t> volume_area) {
  const MountRecord* m = mount_of_volume_area(volume_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  if (out.size() < FSALLOC_SIZE) return ERROR_INSUFFICIENT_BUFFER;
  statfsres res;
  std::memset(&res, 0, sizeof res);
  if (APIRET rc = nfs_statfs(m->nfs_client, m->root, &res)) return rc;
  fill_allocation(res.ok, out);
  trace_log(TRACE_FSINFO, "blocks (%ld), bavail (%ld), bsize (%ld)", long(res.ok.blocks),
            long(res.ok.bavail), long(res.ok.bsize));
  return NO_ERROR;
}

APIRET NfsDosChDir(const char* path, uint16_t* attributes, std::span<const uint8_t> drive_area) {
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  diropres res;
  if (APIRET rc = resolve(path, m, &res)) return rc;
  *attributes =
      mode_to_attributes(res.ok.attributes, m->uid, m->gid, (m->flags & MNT_ARCHIVE) != 0);
  return NO_ERROR;
}

APIRET NfsDosSetFileAttr(const char* path, uint16_t attributes,
                         std::span<const uint8_t> drive_area) {
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  diropres res;
  if (APIRET rc = resolve(path, m, &res)) return rc;
  sattr s = unchanged_sattr();
  s.mode = attributes_to_mode(res.ok.attributes.mode, attributes, (m->flags & MNT_ARCHIVE) != 0);
  return setattr(m, res.ok.file, s);
}

void ea_answer_empty(std::span<uint8_t> eaop) {
  if (eaop.size() < EAOP_SIZE) return;
  if (void* values = far_to_ptr(get_le32(eaop, EAOP_VALUES), 4)) {
    const uint32_t empty = 4;
    std::memcpy(values, &empty, 4);
  }
  put_le32(eaop, EAOP_ERROR, 0);
}

APIRET NfsDosQFileInfo(const OpenFileRecord& f, uint16_t level, std::span<uint8_t> buf) {
  if (level == INFO_LEVEL_EAS_NAMED || level == INFO_LEVEL_ALL_EAS) {
    ea_answer_empty(buf);
    return NO_ERROR;
  }
  if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) return ERROR_INVALID_LEVEL;
  const fhandle* fh = nullptr;
  const MountRecord* m = mount_for_file(f, &fh);
  if (m == nullptr) return ERROR_INVALID_HANDLE;
  if (buf.size() < status_size(level)) return ERROR_INSUFFICIENT_BUFFER;
  attrstat st;
  if (APIRET rc = nfs_getattr(m->nfs_client, *fh, &st)) return rc;
  fill_status(st.attributes, *m, level, buf);
  return NO_ERROR;
}

APIRET NfsDosSetFileInfo(const OpenFileRecord& f, uint16_t level, std::span<const uint8_t> buf) {
  (void)level;
  const fhandle* fh = nullptr;
  const MountRecord* m = mount_for_file(f, &fh);
  if (m == nullptr) return ERROR_INVALID_HANDLE;
  if (buf.size() < FSTAT_TIMES_SIZE) return ERROR_INSUFFICIENT_BUFFER;
  // The attributes now only give the mode that the attribute word changes;
  // nothing of them is sent back unchanged.
  attrstat st;
  if (APIRET rc = nfs_getattr(m->nfs_client, *fh, &st)) return rc;
  const sattr s = sattr_of_record(buf, st.attributes, *m);
  return unchanged(s) ? APIRET(NO_ERROR) : setattr(m, *fh, s);
}

APIRET NfsDosQPathInfo(const char* path, uint16_t level, std::span<uint8_t> buf,
                       std::span<const uint8_t> drive_area) {
  trace_log(TRACE_PATHINFO, "NfsDosQPathInfo: name (%s); level (%d)", path ? path : "", int(level));
  APIRET rc = NO_ERROR;
  const MountRecord* m = mount_of_drive_area(drive_area);
  diropres res;
  if (m == nullptr) rc = ERROR_INVALID_DRIVE;
  else if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) rc = ERROR_INVALID_LEVEL;
  else if (buf.size() < status_size(level)) rc = ERROR_INSUFFICIENT_BUFFER;
  else if ((rc = resolve(path, m, &res)) == NO_ERROR)
    fill_status(res.ok.attributes, *m, level, buf);
  trace_log(TRACE_PATHINFO, "NfsDosQPathInfo(): returning rc == %d", int(rc));
  return rc;
}

APIRET NfsDosSetPathInfo(const char* path, uint16_t level, std::span<const uint8_t> buf,
                         uint16_t flag, std::span<const uint8_t> drive_area) {
  (void)flag;
  trace_log(TRACE_PATHINFO, "pstat->cbFile (%ld), pstat->cbFileAlloc (%ld)",
            long(get_le32(buf, FSTAT_SIZE)), long(get_le32(buf, FSTAT_ALLOC)));
  if (level == INFO_LEVEL_EASIZE) return NO_ERROR;
  if (level != INFO_LEVEL_STANDARD) return ERROR_NOT_SUPPORTED;
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  if (buf.size() < FSTAT_TIMES_SIZE) return ERROR_INSUFFICIENT_BUFFER;
  diropres res;
  if (APIRET rc = resolve(path, m, &res)) return rc;
  const sattr s = sattr_of_record(buf, res.ok.attributes, *m);
  return unchanged(s) ? APIRET(NO_ERROR) : setattr(m, res.ok.file, s);
}

APIRET NfsDosMkDir(const char* path, std::span<const uint8_t> drive_area) {
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  Walk w;
  fhandle dir;
  if (APIRET rc = walk_to_parent(path, m, &w, &dir)) return rc;
  if (!Settings.keep_case) lower_name(w.name());
  FarText name(w.name());
  if (!name.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  createargs a;
  std::memset(&a, 0, sizeof a);
  a.where.dir = dir;
  a.where.name = name.get();
  a.attributes.mode = new_dir_mode(Settings.umask_text, Settings.permission_bits_text,
                                   Settings.permission_dbits_text);
  a.attributes.uid = m->uid;
  a.attributes.gid = m->gid;
  a.attributes.size = 512;
  const int32_t now = int32_t(uint32_t(std::time(nullptr)));
  a.attributes.atime = {now, 0};
  a.attributes.mtime = {now, 0};
  return nfs_mkdir(m->nfs_client, a);
}

// Remove directory and delete: the final name must exist (found in the
// letter case the server has it), then goes.
static APIRET remove_named(const char* path, std::span<const uint8_t> drive_area, bool directory) {
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  Walk w;
  fhandle dir;
  if (APIRET rc = walk_to_parent(path, m, &w, &dir)) return rc;
  diropres found;
  if (APIRET rc = nfs_lookup(m->nfs_client, dir, w.name(), &found)) return rc;
  if (directory) return nfs_rmdir(m->nfs_client, dir, w.name());
  const APIRET rc = nfs_remove(m->nfs_client, dir, w.name());
  if (rc == NO_ERROR) trace_log(TRACE_DELETE, "Deleted (%s)", w.name());
  return rc;
}

APIRET NfsDosRmDir(const char* path, std::span<const uint8_t> drive_area) {
  return remove_named(path, drive_area, true);
}

APIRET NfsDosDelete(const char* path, std::span<const uint8_t> drive_area) {
  return remove_named(path, drive_area, false);
}

APIRET NfsDosMove(const char* source, const char* target, std::span<const uint8_t> drive_area) {
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  Walk from, to;
  fhandle from_dir, to_dir;
  if (APIRET rc = walk_to_parent(source, m, &from, &from_dir)) return rc;
  if (APIRET rc = walk_to_parent(target, m, &to, &to_dir)) return rc;
  diropres found;
  if (APIRET rc = nfs_lookup(m->nfs_client, from_dir, from.name(), &found)) return rc;
  // The lookup's case retries change the name it is given; the new name
  // keeps the case the caller asked for.
  Walk asked = to;
  const APIRET rc = nfs_lookup(m->nfs_client, to_dir, to.name(), &found);
  if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND) return rc;
  if (!Settings.keep_case) lower_name(asked.name());
  if (rc == NO_ERROR) {
    // Only the source itself may stand at the target: the same name in the
    // same directory, now perhaps asked in other letter case.
    const bool same = std::memcmp(&from_dir, &to_dir, sizeof from_dir) == 0 &&
                      std::strcmp(from.name(), to.name()) == 0;
    if (!same) return ERROR_ACCESS_DENIED;
    if (std::strcmp(from.name(), asked.name()) == 0) return NO_ERROR;
  }
  FarText old_name(from.name()), new_name(asked.name());
  if (!old_name.ok() || !new_name.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  diropargs a{from_dir, old_name.get()}, b{to_dir, new_name.get()};
  return nfs_rename(m->nfs_client, a, b);
}

APIRET NfsDosSymLink(const char* link, const char* target, std::span<const uint8_t> drive_area) {
  trace_log(TRACE_LINK, "NfsDosSymLink: link (%s); from (%s)", link ? link : "",
            target ? target : "");
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  Walk w;
  fhandle dir;
  APIRET rc = walk_to_parent(link, m, &w, &dir);
  if (rc == NO_ERROR) {
    trace_log(TRACE_LINK, "fpath (%s)", w.name());
    rc = nfs_symlink(m->nfs_client, dir, w.name(), target ? target : "", m->uid, m->gid);
  }
  trace_log(TRACE_LINK, "rc == %d", int(rc));
  return rc;
}

int32_t parse_octal_mode(const char* text) {
  if (text == nullptr) return -1;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '7') return -1;
  uint32_t mode = 0;
  for (; *p >= '0' && *p <= '7'; ++p) {
    mode = mode * 8 + uint32_t(*p - '0');
    if (mode > 07777) return -1;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == 0 ? int32_t(mode) : -1;
}

APIRET NfsDosChmod(const char* path, const char* mode_text, std::span<const uint8_t> drive_area) {
  const int32_t mode = parse_octal_mode(mode_text);
  if (mode < 0) return ERROR_INVALID_PARAMETER;
  const MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;
  diropres res;
  if (APIRET rc = resolve(path, m, &res)) return rc;
  sattr s = unchanged_sattr();
  s.mode = uint32_t(mode);
  return setattr(m, res.ok.file, s);
}
