// Path-named calls: information and attributes, delete, make and remove
// directory, move, copy and drive allocation.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "file_local.h"
#include "meridol/file.h"
#include "meridol/path.h"
#include "remote_fs.h"

namespace {

// A path split and its drive resolved: every call starts here.
struct Target {
  MeridolPath mp;
  DriveKind kind = DriveKind::invalid;
  HostPath hp;  // local drives only
};

// Fills t step by step, so after an error only the earlier parts hold. hp is set for local drives
// alone; with resolve false it stays empty and the caller resolves the path itself.
APIRET locate(const char* path, Target* t, bool resolve = true) {
  if (!path) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = path_split(path, 0, &t->mp)) return rc;
  t->kind = drive_kind(t->mp.drive);
  if (t->kind == DriveKind::invalid) return ERROR_INVALID_DRIVE;
  if (t->kind == DriveKind::local && resolve) return path_resolve_local(t->mp, &t->hp);
  return NO_ERROR;
}

// 0 and the status of an existing local object (links followed), else 2.
APIRET local_stat(const Target& t, struct stat* st) {
  if (!t.hp.exists || lstat(t.hp.host.c_str(), st) != 0) return ERROR_FILE_NOT_FOUND;
  if (S_ISLNK(st->st_mode) && stat(t.hp.host.c_str(), st) != 0) return ERROR_FILE_NOT_FOUND;
  return NO_ERROR;
}

APIRET query_status(const Target& t, FileStatus* st) {
  if (t.kind == DriveKind::remote) return remote_fs()->query_path_info(t.mp, st);
  struct stat s {};
  if (APIRET rc = local_stat(t, &s)) return rc;
  local_status(t.hp.host, -1, s, st);
  return NO_ERROR;
}

// True when dir is the current directory of its drive, or lies above it.
bool holds_current_dir(const MeridolPath& dir) {
  // Names are compared part by part from the root. With C:\A\B current, C:\A is held and C:\A\B\C
  // is not, having more parts. A root has no parts and matches any current directory, so callers
  // turn roots away before asking.
  MeridolPath cur;
  const std::string text = std::string{dir.drive, ':', '\\'} + current_dir_of(dir.drive);
  if (path_split_from(text, dir.drive, "", 0, &cur) != NO_ERROR) return false;
  if (cur.parts.size() < dir.parts.size()) return false;
  for (size_t i = 0; i < dir.parts.size(); ++i)
    if (!name_equal(cur.parts[i], dir.parts[i])) return false;
  return true;
}

APIRET copy_data(HFILE from, HFILE to) {
  static constexpr uint32_t kChunk = 64 * 1024;
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    uint32_t got = 0;
    if (APIRET rc = sys_read(from, buf.get(), kChunk, &got)) return rc;
    if (got == 0) return NO_ERROR;
    uint32_t put = 0;
    if (APIRET rc = sys_write(to, buf.get(), got, &put)) return rc;
    // A short write is reported as a full disk, not retried; sys_copy then decides what becomes of
    // the partial target.
    if (put != got) return ERROR_DISK_FULL;
  }
}

}  // namespace

APIRET sys_query_path_info(const char* path, uint32_t level, void* buf, uint32_t len) {
  if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE && level != INFO_LEVEL_FULLNAME)
    return ERROR_INVALID_LEVEL;
  if (!buf) return ERROR_INVALID_PARAMETER;
  Target t;
  if (level == INFO_LEVEL_FULLNAME) {
    // The full name does not require the object to exist. When the path resolves, the name as
    // found on the drive is used, otherwise the text of the split path; the buffer also has to
    // hold the closing NUL, so C:\A needs 5 bytes.
    if (APIRET rc = locate(path, &t, false)) return rc;
    std::string name = t.mp.text();
    if (t.kind == DriveKind::local && path_resolve_local(t.mp, &t.hp) == NO_ERROR)
      name = t.hp.found.text();
    if (len < name.size() + 1) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return NO_ERROR;
  }
  const uint32_t need = level == INFO_LEVEL_STANDARD ? sizeof(FileStatus) : sizeof(FileStatus) + 4;
  if (len < need) return ERROR_INSUFFICIENT_BUFFER;
  if (APIRET rc = locate(path, &t)) return rc;
  FileStatus st{};
  if (APIRET rc = query_status(t, &st)) return rc;
  std::memcpy(buf, &st, sizeof st);
  if (level == INFO_LEVEL_EASIZE) {
    const uint32_t ea_size = 4;
    std::memcpy(static_cast<char*>(buf) + sizeof st, &ea_size, 4);
  }
  return NO_ERROR;
}

APIRET sys_set_path_info(const char* path, uint32_t level, const void* buf, uint32_t len) {
  if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) return ERROR_INVALID_LEVEL;
  if (!buf || len < 12) return ERROR_INSUFFICIENT_BUFFER;
  FileStatus st{};
  // A record cut short, from 12 bytes on, is accepted: the rest of st stays zero and with_attr is
  // false, which leaves the attributes alone. Bytes beyond the record are ignored.
  std::memcpy(&st, buf, len < sizeof st ? len : sizeof st);
  const bool with_attr = len >= sizeof st;
  Target t;
  if (APIRET rc = locate(path, &t)) return rc;
  if (t.kind == DriveKind::remote) return remote_fs()->set_path_info(t.mp, st, with_attr);
  struct stat s {};
  if (APIRET rc = local_stat(t, &s)) return rc;
  return local_set_status(t.hp.host, -1, st, with_attr);
}

APIRET sys_query_file_attr(const char* path, uint16_t* attr) {
  if (!attr) return ERROR_INVALID_PARAMETER;
  Target t;
  if (APIRET rc = locate(path, &t)) return rc;
  FileStatus st{};
  if (APIRET rc = query_status(t, &st)) return rc;
  *attr = st.attr;
  return NO_ERROR;
}

APIRET sys_set_file_attr(const char* path, uint16_t attr) {
  Target t;
  if (APIRET rc = locate(path, &t)) return rc;
  // Lets a word read from a directory be written back: the directory bit cannot be set and is
  // dropped for both kinds of drive.
  attr &= static_cast<uint16_t>(~FATTR_DIRECTORY);
  if (t.kind == DriveKind::remote) return remote_fs()->set_attr(t.mp, attr);
  struct stat s {};
  if (APIRET rc = local_stat(t, &s)) return rc;
  return local_set_attr(t.hp.host, -1, attr);
}

APIRET sys_delete(const char* path) {
  Target t;
  if (APIRET rc = locate(path, &t)) return rc;
  if (t.kind == DriveKind::remote) return remote_fs()->delete_file(t.mp);
  struct stat s {};
  if (APIRET rc = local_stat(t, &s)) return rc;
  if (S_ISDIR(s.st_mode)) return ERROR_ACCESS_DENIED;
  // Linux would unlink a read-only file, since unlink looks at the directory's permissions, so the
  // refusal has to come from here.
  if (local_attr(t.hp.host, -1, s) & FATTR_READONLY) return ERROR_ACCESS_DENIED;
  // The guard lives until return, so no open can take its share bytes through another guard
  // between the test and the unlink. Linux itself would also remove a file that is open.
  ShareGuard guard;
  if (guard.in_use(t.hp.host)) return ERROR_SHARING_VIOLATION;
  return result_of(unlink(t.hp.host.c_str()));
}

APIRET sys_make_dir(const char* path) {
  Target t;
  if (APIRET rc = locate(path, &t)) return rc;
  if (t.kind == DriveKind::remote) return remote_fs()->make_dir(t.mp);
  if (t.hp.exists) return ERROR_ACCESS_DENIED;
  if (mkdir(t.hp.host.c_str(), 0777) != 0) {
    // Here ENOENT means a missing parent directory, which errno_to_error would report as a missing
    // file.
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return errno_to_error(errno);
  }
  return NO_ERROR;
}

APIRET sys_remove_dir(const char* path) {
  Target t;
  if (APIRET rc = locate(path, &t)) return rc;
  if (t.mp.parts.empty()) return ERROR_ACCESS_DENIED;  // a drive's root stays
  // Asked after the root test, since a root holds every current directory, and before the remote
  // branch, so it covers both kinds of drive.
  if (holds_current_dir(t.mp)) return ERROR_CURRENT_DIRECTORY;
  if (t.kind == DriveKind::remote) return remote_fs()->remove_dir(t.mp);
  struct stat s {};
  if (local_stat(t, &s) != NO_ERROR) return ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(s.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (rmdir(t.hp.host.c_str()) != 0) {
    // rmdir may report a filled directory as EEXIST or ENOTEMPTY; the table turns EEXIST into
    // access denied, so it is caught here.
    if (errno == EEXIST) return ERROR_DIR_NOT_EMPTY;
    return errno_to_error(errno);
  }
  return NO_ERROR;
}

APIRET sys_move(const char* from, const char* to) {
  Target src, dst;
  if (APIRET rc = locate(from, &src)) return rc;
  if (APIRET rc = locate(to, &dst)) return rc;
  if (src.mp.drive != dst.mp.drive) return ERROR_NOT_SAME_DEVICE;
  if (src.mp.parts.empty() || dst.mp.parts.empty()) return ERROR_ACCESS_DENIED;
  // From here on both paths share one drive, so src.kind speaks for dst too.
  if (src.kind == DriveKind::remote) return remote_fs()->move(src.mp, dst.mp);
  struct stat s {};
  if (APIRET rc = local_stat(src, &s)) return rc;
  // Held through the rename, so that a file found unused stays so until it has moved.
  ShareGuard guard;
  if (!S_ISDIR(s.st_mode) && guard.in_use(src.hp.host)) return ERROR_SHARING_VIOLATION;
  if (S_ISDIR(s.st_mode) && holds_current_dir(src.mp)) return ERROR_CURRENT_DIRECTORY;
  if (dst.hp.exists) {
    // Only the source itself, named in other letter case, may stand there.
    struct stat d {};
    if (lstat(dst.hp.host.c_str(), &d) != 0 || d.st_ino != s.st_ino || d.st_dev != s.st_dev)
      return ERROR_ACCESS_DENIED;
    // A change of letter case: dst.hp.host ends in the present name, so that ending is swapped for
    // the spelling asked for. Moving C:\readme.txt to C:\README.TXT swaps 10 characters, and the
    // same spelling on both sides leaves nothing to do.
    std::string renamed =
        dst.hp.host.substr(0, dst.hp.host.size() - dst.hp.name.size()) + dst.mp.parts.back();
    if (renamed == src.hp.host) return NO_ERROR;
    return result_of(rename(src.hp.host.c_str(), renamed.c_str()));
  }
  // RENAME_NOREPLACE makes the test for an existing name part of the rename; plain rename would
  // replace a file made since dst was resolved.
  if (renameat2(AT_FDCWD, src.hp.host.c_str(), AT_FDCWD, dst.hp.host.c_str(), RENAME_NOREPLACE) !=
      0)
    return errno_to_error(errno);  // EEXIST: someone made the name meanwhile, 5
  return NO_ERROR;
}

APIRET sys_copy(const char* from, const char* to, uint32_t flags) {
  if (!from || !to) return ERROR_INVALID_PARAMETER;
  if (flags & ~COPY_REPLACE) return ERROR_INVALID_PARAMETER;
  MeridolPath src_mp;
  if (APIRET rc = path_split(from, 0, &src_mp)) return rc;
  if (src_mp.parts.empty()) return ERROR_ACCESS_DENIED;
  uint16_t src_attr = 0;
  if (APIRET rc = sys_query_file_attr(from, &src_attr)) return rc;
  if (src_attr & FATTR_DIRECTORY) return ERROR_ACCESS_DENIED;
  // Into a directory the file keeps its name.
  std::string target = to;
  uint16_t dst_attr = 0;
  if (sys_query_file_attr(to, &dst_attr) == NO_ERROR && (dst_attr & FATTR_DIRECTORY)) {
    MeridolPath dst_mp;
    if (APIRET rc = path_split(to, 0, &dst_mp)) return rc;
    // The source's name as its drive has it.
    char full[MERIDOL_MAX_PATH];
    MeridolPath found = src_mp;
    // The spelling stored on the drive wins over the one typed: with A.txt on disk, copying
    // C:\a.txt into C:\DIR makes C:\DIR\A.txt. If that lookup fails, the typed name is used.
    if (sys_query_path_info(from, INFO_LEVEL_FULLNAME, full, sizeof full) == NO_ERROR)
      path_split_from(full, src_mp.drive, "", 0, &found);
    dst_mp.parts.push_back(found.parts.empty() ? src_mp.parts.back() : found.parts.back());
    target = dst_mp.text();
    if (target.size() + 1 > MERIDOL_MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  }

  HFILE in = HFILE_NONE, out = HFILE_NONE;
  uint32_t action = 0;
  if (APIRET rc =
          sys_open(from, &in, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_WRITE))
    return rc;
  FileStatus st{};
  sys_query_file_info(in, INFO_LEVEL_STANDARD, &st, sizeof st);
  const uint32_t open_flags =
      OPENF_CREATE_NEW | ((flags & COPY_REPLACE) ? uint32_t{OPENF_REPLACE_EXISTING} : 0u);
  APIRET rc =
      sys_open(target.c_str(), &out, &action, 0, 0, open_flags, OMODE_WRITE | OMODE_DENY_ALL);
  if (rc == ERROR_OPEN_FAILED) rc = ERROR_ACCESS_DENIED;  // the target exists
  if (rc != NO_ERROR) {
    sys_close(in);
    return rc;
  }
  rc = copy_data(in, out);
  if (rc == NO_ERROR) {
    st.attr = static_cast<uint16_t>((src_attr & ~FATTR_DIRECTORY) | FATTR_ARCHIVE);
    // Read-only goes on last: the handle still writes.
    FileStatus dates = st;
    dates.attr &= static_cast<uint16_t>(~FATTR_READONLY);
    // Dates go on after the data, because each write moves the modification time.
    sys_set_file_info(out, INFO_LEVEL_STANDARD, &dates, sizeof dates);
  }
  sys_close(in);
  sys_close(out);
  if (rc != NO_ERROR) {
    // Both handles are closed by now, else sys_delete would find the target in use. Only a file
    // this copy created is removed; one that was there before stays.
    if (action == ACTION_CREATED) sys_delete(target.c_str());
    return rc;
  }
  if (st.attr & FATTR_READONLY) sys_set_file_attr(target.c_str(), st.attr);
  return NO_ERROR;
}

APIRET sys_query_fs_alloc(uint32_t drive_number, FsAllocate* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  if (drive_number > 26) return ERROR_INVALID_DRIVE;
  // 0 stands for the current drive and 1 for A, so 3 gives C.
  const char d = drive_number == 0 ? current_drive() : static_cast<char>('A' + drive_number - 1);
  *out = FsAllocate{};
  switch (drive_kind(d)) {
    case DriveKind::remote: return remote_fs()->fs_alloc(d, out);
    case DriveKind::invalid: return ERROR_INVALID_DRIVE;
    case DriveKind::local: break;
  }
  struct statvfs vfs {};
  MeridolPath root;
  HostPath hp;
  root.drive = d;
  if (APIRET rc = path_resolve_local(root, &hp)) return rc;
  if (statvfs(hp.host.c_str(), &vfs) != 0) return errno_to_error(errno);
  // 512-byte sectors; units as large as the file system's fragments, grown
  // until the counts fit 32 bits.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : 512;
  uint64_t units = vfs.f_blocks, avail = vfs.f_bavail;
  // Doubling the unit while halving both counts keeps the totals, apart from rounding down. 2^33
  // blocks of 4096 bytes take two rounds: 2^31 units of 16384 bytes, 32 sectors each.
  while (units > 0xFFFFFFFF) {
    unit *= 2;
    units /= 2;
    avail /= 2;
  }
  out->bytes_per_sector = 512;
  out->sectors_per_unit = static_cast<uint32_t>(unit < 512 ? 1 : unit / 512);
  out->units = static_cast<uint32_t>(units);
  out->units_avail = static_cast<uint32_t>(avail);
  out->fs_id = 0;
  return NO_ERROR;
}
