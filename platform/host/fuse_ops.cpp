// The operations of a FUSE view: each becomes the driver entry the system
// would have called for a program, made through the host's routing with the
// requesting Linux process as the caller the driver sees.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "fuse_view.h"
#include "meridol/file.h"
#include "meridol/fsctl.h"
#include "meridol/hostfiles.h"
#include "meridol/ifs.h"
#include "meridol/path.h"

namespace {

// Every name, hidden and system files, directories, and names that are not
// 8.3 in their own case.
constexpr uint16_t kSearchAll = FATTR_HIDDEN | FATTR_SYSTEM | FATTR_DIRECTORY | FS_FIND_LONG_NAMES;
constexpr uint16_t kFindRoom = 0xF000;  // fits the driver's data buffer
constexpr uint16_t kFindCount = 200;
// Largest piece one read or write request asks of the routing; the routing
// itself hands the driver pieces that fit its data buffer.
constexpr uint32_t kPiece = 0x20000;
static_assert(kPiece % HOST_TRANSFER_PIECE == 0 && kPiece <= HOST_MAX_TRANSFER);
static_assert(FUSE_VIEW_LARGEST_REQUEST % kPiece == 0);
// A link target as long as the server's path limit.
constexpr size_t kMaxLinkText = 1024;
// How long a waiting lock request keeps trying.
constexpr int kLockWaitMs = 30000;

// The system's information records know no links: the entry that the view
// answers for a link it has just made (on the same request's thread) says
// what it is, as the kernel requires.
thread_local std::string t_just_linked;
thread_local size_t t_link_size = 0;  // its target's length

const FuseViewInfo& view_info() {
  return *static_cast<const FuseViewInfo*>(fuse_get_context()->private_data);
}
char drive_of_view() { return view_info().letter; }
bool stat_of(std::span<const uint8_t> rec, struct stat* st) {
  return fuse_stat_of(rec, view_info().modes, st);
}

// The file client of one caller of the view: its requests go through the
// routing as that caller's calls.
class ViewClient final : public HostFileClient {
 public:
  explicit ViewClient(Conn& c) : c_(c) {}
  APIRET carry(HostMsg& req, HostReply* reply) override { return fuse_route(c_, req, reply); }

 private:
  Conn& c_;
};

// One open file of the view, standing for its opener between requests.
struct ViewFile {
  std::mutex lock;  // one request at a time: the position lives in the instance
  Conn conn;
  ViewClient files{conn};
  uint32_t id = 0;
  pid_t opener = 0;
  std::vector<FsLockRange> locks;  // ranges this open holds
};

ViewFile* file_of(fuse_file_info* fi) {
  return fi ? reinterpret_cast<ViewFile*>(uintptr_t(fi->fh)) : nullptr;
}

// The process the request stands for; 0 (and *err) when it is refused.
pid_t caller(int* err) {
  const pid_t pid = fuse_process_of(fuse_get_context()->pid);
  if (pid <= 0 || fuse_caller_is_system(pid)) {
    *err = -EACCES;
    return 0;
  }
  return pid;
}

// A request on a path: the caller and the path on the drive.
struct PathReq {
  Conn conn;
  ViewClient files{conn};
  std::string name;
  // 0 or -errno.
  int begin(const char* path) {
    int err = 0;
    const pid_t pid = caller(&err);
    if (!pid) return err;
    if (!path) return -ENOENT;
    if (int rc = fuse_meridol_path(drive_of_view(), path, &name)) return rc;
    fuse_conn_init(&conn, pid);
    return 0;
  }
  ~PathReq() { route_drop_all(conn); }
};

int result(APIRET rc) { return -fuse_errno_of(rc); }

// The instance data of an open file in the routing's table.
FsFileInst* inst_of(ViewFile* f) {
  auto it = f->conn.files.find(f->id);
  return it == f->conn.files.end() ? nullptr : &it->second->inst;
}

// A request on an open file: the requester stands for it; the opener when
// the kernel gives no process (closing).
template <typename Fn>
int on_file(fuse_file_info* fi, bool refuse_system, Fn fn) {
  ViewFile* f = file_of(fi);
  if (!f) return -EBADF;
  pid_t pid = fuse_process_of(fuse_get_context()->pid);
  if (refuse_system && pid > 0 && fuse_caller_is_system(pid)) return -EACCES;
  std::lock_guard<std::mutex> guard(f->lock);
  f->conn.pid = pid > 0 ? pid : f->opener;
  return fn(*f);
}

int view_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (file_of(fi)) {
    APIRET rc = NO_ERROR;
    int err = on_file(fi, true, [&](ViewFile& vf) {
      HostRecord rec;
      rc = vf.files.file_status(vf.id, &rec);
      if (rc) return result(rc);
      return stat_of(rec.bytes, st) ? 0 : -EIO;
    });
    // A driver without the open-file entry still answers for the path.
    if (rc != ERROR_NOT_SUPPORTED || !path) return err;
  }
  PathReq r;
  if (int e = r.begin(path)) return e;
  HostRecord rec;
  APIRET rc = r.files.path_status(r.name, &rec);
  if (!t_just_linked.empty() && t_just_linked == r.name) {
    t_just_linked.clear();
    // The driver follows the link: a target that does not exist (yet)
    // answers nothing, and the link still stands.
    if (rc != NO_ERROR || !stat_of(rec.bytes, st)) {
      std::memset(st, 0, sizeof *st);
      st->st_uid = ::getuid();
      st->st_gid = ::getgid();
      st->st_mtime = st->st_atime = st->st_ctime = ::time(nullptr);
    }
    st->st_mode = S_IFLNK | 0777;
    st->st_nlink = 1;
    st->st_size = off_t(t_link_size);
    return 0;
  }
  const bool root = r.name.size() == 3;
  if (rc == NO_ERROR) {
    if (!stat_of(rec.bytes, st)) return -EIO;
    // A drive's root is a directory whatever one reply says: the kernel
    // would refuse a root of another type until the view is mounted again.
    if (root && !S_ISDIR(st->st_mode)) {
      st->st_mode = S_IFDIR | view_info().modes.dir | (st->st_mode & 0222);
      st->st_nlink = 2;
    }
    return 0;
  }
  // A drive's root is a directory even when its driver knows no name for it.
  if (root &&
      (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND || rc == ERROR_INVALID_NAME)) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | view_info().modes.dir;
    st->st_nlink = 2;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    return 0;
  }
  return result(rc);
}

int open_file(const char* path, fuse_file_info* fi, uint16_t open_flag, uint16_t attribute,
              bool exclusive) {
  PathReq r;
  if (int e = r.begin(path)) return e;
  uint32_t access = OMODE_READ;
  switch (fi->flags & O_ACCMODE) {
    case O_WRONLY: access = OMODE_WRITE; break;
    case O_RDWR: access = OMODE_READWRITE; break;
    default: break;
  }
  auto f = std::make_unique<ViewFile>();
  f->opener = r.conn.pid;
  fuse_conn_init(&f->conn, r.conn.pid);
  HostFileClient::Opened opened;
  APIRET rc = f->files.open(r.name, access | OMODE_DENY_NONE, open_flag, attribute, &opened);
  if (rc) {
    route_drop_all(f->conn);
    // The driver answers one number for "missing" and "there already".
    if (rc == ERROR_OPEN_FAILED && exclusive) return -EEXIST;
    return result(rc);
  }
  f->id = opened.id;
  fi->fh = uint64_t(uintptr_t(f.release()));
  return 0;
}

int view_open(const char* path, fuse_file_info* fi) {
  return open_file(path, fi, (fi->flags & O_TRUNC) ? OPENF_REPLACE_EXISTING : OPENF_OPEN_EXISTING,
                   FATTR_NORMAL, false);
}

int view_create(const char* path, mode_t mode, fuse_file_info* fi) {
  const bool excl = fi->flags & O_EXCL;
  const uint16_t exists = (fi->flags & O_TRUNC) ? OPENF_REPLACE_EXISTING : OPENF_OPEN_EXISTING;
  const uint16_t flag = OPENF_CREATE_NEW | (excl ? 0 : exists);
  return open_file(path, fi, flag, (mode & 0222) ? FATTR_NORMAL : FATTR_READONLY, excl);
}

int view_read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  return on_file(fi, true, [&](ViewFile& f) {
    FsFileInst* inst = inst_of(&f);
    if (!inst) return -EBADF;
    if (off < 0) return -EINVAL;
    if (uint64_t(off) >= 0xFFFFFFFFull) return 0;
    inst->position = uint32_t(off);
    uint32_t done = 0;
    APIRET rc = host_pieces(
        uint32_t(size), kPiece, &done,
        [&](uint32_t at, uint32_t want, uint32_t* got) {
          return f.files.read(f.id, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf) + at, want),
                              got);
        },
        [&](uint32_t got, uint32_t want, uint32_t moved) {
          return read_at_end(got, want, uint64_t(off) + moved, inst->size);
        });
    if (rc) return result(rc);
    return int(done);
  });
}

int view_write(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  return on_file(fi, true, [&](ViewFile& f) {
    FsFileInst* inst = inst_of(&f);
    if (!inst) return -EBADF;
    if (off < 0) return -EINVAL;
    if (uint64_t(off) + size > 0xFFFFFFFFull) return -EFBIG;
    inst->position = uint32_t(off);
    uint32_t done = 0;
    APIRET rc = host_pieces(
        uint32_t(size), kPiece, &done,
        [&](uint32_t at, uint32_t want, uint32_t* got) {
          return f.files.write(
              f.id, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buf) + at, want),
              got);
        },
        [](uint32_t got, uint32_t want, uint32_t) { return got < want; });
    if (rc) return result(rc);
    if (done == 0 && size) return -ENOSPC;
    return int(done);
  });
}

int view_release(const char*, fuse_file_info* fi) {
  ViewFile* f = file_of(fi);
  if (!f) return 0;
  {
    std::lock_guard<std::mutex> guard(f->lock);
    f->conn.pid = f->opener;
    f->files.close(f->id);
    route_drop_all(f->conn);
  }
  delete f;
  fi->fh = 0;
  return 0;
}

int view_fsync(const char*, int, fuse_file_info* fi) {
  return on_file(fi, true, [&](ViewFile& f) { return result(f.files.commit(f.id)); });
}

int newsize(ViewFile& f, off_t size) {
  APIRET rc = f.files.newsize(f.id, uint32_t(size));
  if (rc == NO_ERROR)
    if (FsFileInst* inst = inst_of(&f)) inst->size = uint32_t(size);
  return result(rc);
}

int view_truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (size < 0) return -EINVAL;
  if (uint64_t(size) > 0xFFFFFFFFull) return -EFBIG;
  if (file_of(fi)) return on_file(fi, true, [&](ViewFile& f) { return newsize(f, size); });
  // No open file: one for the length of the change.
  fuse_file_info tmp{};
  tmp.flags = O_WRONLY;
  if (int e = open_file(path, &tmp, OPENF_OPEN_EXISTING, FATTR_NORMAL, false)) return e;
  int rc = on_file(&tmp, true, [&](ViewFile& f) { return newsize(f, size); });
  view_release(path, &tmp);
  return rc;
}

// mkdir, rmdir, unlink: one name.
int name_call(const char* path, HostOp op) {
  PathReq r;
  if (int e = r.begin(path)) return e;
  return result(r.files.name_call(op, r.name));
}

int view_mkdir(const char* path, mode_t) { return name_call(path, HOP_MKDIR); }
int view_rmdir(const char* path) { return name_call(path, HOP_RMDIR); }
int view_unlink(const char* path) { return name_call(path, HOP_DELETE); }

// Calls fn(entry) for each name a directory holds, "." and ".." aside,
// until fn answers false. 0 or -errno.
template <typename Fn>
int each_entry(PathReq& r, const std::string& dir, Fn fn) {
  const std::string pattern = dir + (dir.back() == '\\' ? "*" : "\\*");
  HostFound found;
  APIRET rc = r.files.find_first(pattern, kSearchAll, kFindRoom, kFindCount, &found);
  if (rc == ERROR_NO_MORE_FILES) return 0;
  if (rc) return result(rc);
  const uint32_t search = found.search;
  uint16_t count = found.count;
  std::vector<uint8_t> answer(found.records.begin(), found.records.end());
  int err = 0;
  for (bool more = true; more;) {
    std::vector<FuseFindEntry> entries;
    if (!fuse_find_entries(answer, count, &entries)) {
      err = -EIO;
      break;
    }
    for (const FuseFindEntry& e : entries) {
      if (e.name == "." || e.name == ".." || e.name.empty()) continue;
      if (!fn(e)) {
        more = false;
        break;
      }
    }
    if (!more || count == 0) break;
    rc = r.files.find_next(search, kFindRoom, kFindCount, &found);
    if (rc == ERROR_NO_MORE_FILES) break;
    if (rc) {
      err = result(rc);
      break;
    }
    count = found.count;
    answer.assign(found.records.begin(), found.records.end());
  }
  r.files.find_close(search);
  return err;
}

// What stands at a name: 1 a directory, 0 a file, -ENOENT nothing, or
// another -errno.
int kind_at(PathReq& r, const std::string& name) {
  HostRecord rec;
  const APIRET rc = r.files.path_status(name, &rec);
  if (rc) return result(rc);
  struct stat st;
  if (!stat_of(rec.bytes, &st)) return -EIO;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

APIRET move_call(PathReq& r, const std::string& from, const std::string& to) {
  return r.files.move(from, to);
}

// A name beside target that nothing holds, for the target while it is
// replaced; empty when none was found.
std::string aside_name(PathReq& r, const std::string& target) {
  static std::atomic<uint32_t> next{uint32_t(::getpid()) * 2654435761u ^ uint32_t(::time(nullptr))};
  const std::string dir = target.substr(0, target.rfind('\\') + 1);
  for (int tries = 0; tries < 16; ++tries) {
    char name[16];
    std::snprintf(name, sizeof name, ".~mv%08x", unsigned(next.fetch_add(0x9E3779B9u)));
    if (kind_at(r, dir + name) == -ENOENT) return dir + name;
  }
  return {};
}

// The driver moves a name only onto a free one. Onto an existing name, as
// rename(2) does: the target is moved aside, the source onto its name, and
// the target deleted; the target comes back when the move fails, so one of
// them always holds the name.
int view_rename(const char* from, const char* to, unsigned int flags) {
  if (flags & RENAME_EXCHANGE) return -EINVAL;
  PathReq r;
  if (int e = r.begin(from)) return e;
  std::string target;
  if (int e = fuse_meridol_path(drive_of_view(), to, &target)) return e;
  // Names differing only in case are one name to the drive: a change of case.
  const bool same_name = ::strcasecmp(r.name.c_str(), target.c_str()) == 0;
  const int target_kind = same_name ? -ENOENT : kind_at(r, target);
  if (target_kind == -ENOENT) return result(move_call(r, r.name, target));
  if (target_kind < 0) return target_kind;
  if (flags & RENAME_NOREPLACE) return -EEXIST;
  const int source_kind = kind_at(r, r.name);
  if (source_kind < 0) return source_kind;
  if (source_kind == 1 && target_kind == 0) return -ENOTDIR;
  if (source_kind == 0 && target_kind == 1) return -EISDIR;
  if (target_kind == 1) {
    bool empty = true;
    if (int e = each_entry(r, target, [&](const FuseFindEntry&) { return empty = false; }))
      return e;
    if (!empty) return -ENOTEMPTY;
  }
  const std::string aside = aside_name(r, target);
  if (aside.empty()) return -EEXIST;
  if (APIRET rc = move_call(r, target, aside)) return result(rc);
  if (APIRET rc = move_call(r, r.name, target)) {
    move_call(r, aside, target);
    return result(rc);
  }
  // The rename has happened: a target that cannot be deleted stays aside.
  r.files.name_call(target_kind == 1 ? HOP_RMDIR : HOP_DELETE, aside);
  return 0;
}

int view_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*,
                 fuse_readdir_flags) {
  PathReq r;
  if (int e = r.begin(path)) return e;
  filler(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
  filler(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
  return each_entry(r, r.name, [&](const FuseFindEntry& e) {
    struct stat st {};
    st.st_mode = (e.attribute & FATTR_DIRECTORY) ? S_IFDIR : S_IFREG;
    filler(buf, e.name.c_str(), &st, 0, fuse_fill_dir_flags(0));
    return true;
  });
}

int view_statfs(const char* path, struct statvfs* sv) {
  PathReq r;
  if (int e = r.begin(path)) return e;
  HostRecord rec;
  APIRET rc = r.files.allocation(uint16_t(drive_of_view() - 'A'), &rec);
  if (rc) return result(rc);
  uint64_t bsize, blocks, avail;
  if (!fuse_alloc_of(rec.bytes, &bsize, &blocks, &avail)) return -EIO;
  std::memset(sv, 0, sizeof *sv);
  sv->f_bsize = sv->f_frsize = bsize;
  sv->f_blocks = blocks;
  sv->f_bfree = sv->f_bavail = avail;
  sv->f_namemax = MERIDOL_MAX_NAME;
  return 0;
}

// The control functions for what no entry point says: a name, NUL, a text, NUL.
int control(PathReq& r, uint16_t func, const std::string& text) {
  std::string parm = r.name;
  parm += '\0';
  parm += text;
  parm += '\0';
  if (parm.size() > 0xFFFF) return -ENAMETOOLONG;
  HostControlled out;
  return result(r.files.control(
      FSCTL_ARG_CURDIR, r.name, 0, func,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(parm.data()), parm.size()),
      uint16_t(parm.size()), {}, 0, &out));
}

int view_chmod(const char* path, mode_t mode, fuse_file_info*) {
  PathReq r;
  if (int e = r.begin(path)) return e;
  char octal[16];
  std::snprintf(octal, sizeof octal, "%o", unsigned(mode & 07777));
  return control(r, FSCTL_SET_MODE, octal);
}

// The drive knows no owners: every name belongs to the view's user and
// group (as its attributes say), and only a change to those is no change.
int view_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  const bool same =
      (uid == uid_t(-1) || uid == ::getuid()) && (gid == gid_t(-1) || gid == ::getgid());
  if (!path && file_of(fi)) return same ? 0 : -EPERM;
  PathReq r;
  if (int e = r.begin(path)) return e;
  if (!same) return -EPERM;
  const int kind = kind_at(r, r.name);
  return kind < 0 ? kind : 0;
}

int view_symlink(const char* target, const char* link) {
  PathReq r;
  if (int e = r.begin(link)) return e;
  const std::string text = target;
  if (text.empty()) return -ENOENT;
  if (text.size() > kMaxLinkText) return -ENAMETOOLONG;
  const int rc = control(r, FSCTL_MAKE_SYMLINK, text);
  if (rc == 0) {
    t_just_linked = r.name;
    t_link_size = text.size();
  }
  return rc;
}

int view_utimens(const char* path, const struct timespec tv[2], fuse_file_info*) {
  PathReq r;
  if (int e = r.begin(path)) return e;
  HostRecord got;
  if (APIRET rc = r.files.path_status(r.name, &got)) return result(rc);
  FileStatus rec;
  if (!got.as(&rec)) return -EIO;
  const time_t now = ::time(nullptr);
  for (int i = 0; i < 2; ++i) {
    if (tv && tv[i].tv_nsec == UTIME_OMIT) continue;
    const time_t t = (!tv || tv[i].tv_nsec == UTIME_NOW) ? now : tv[i].tv_sec;
    if (i == 0) pack_local_time(t, &rec.access_date, &rec.access_time);
    else pack_local_time(t, &rec.write_date, &rec.write_time);
  }
  // Sizes of 0 leave the file's size as it is.
  rec.size = 0;
  rec.alloc = 0;
  return result(r.files.set_path_status(r.name, rec));
}

FsLockRange range_of(const struct flock* fl) {
  const uint64_t start = fl->l_start < 0 ? 0 : uint64_t(fl->l_start);
  uint64_t len = fl->l_len <= 0 ? 0xFFFFFFFFull - std::min<uint64_t>(start, 0xFFFFFFFFull)
                                : uint64_t(fl->l_len);
  const uint32_t s32 = uint32_t(std::min<uint64_t>(start, 0xFFFFFFFFull));
  len = std::min<uint64_t>(len, 0xFFFFFFFFull - s32);
  return FsLockRange{s32, uint32_t(len)};
}

APIRET lock_call(ViewFile& f, const FsLockRange* unlock, const FsLockRange* lock, bool shared) {
  return f.files.locks(f.id, unlock, lock, 0, shared ? 1 : 0);
}

int view_lock(const char*, fuse_file_info* fi, int cmd, struct flock* fl) {
  if (cmd != F_GETLK && cmd != F_SETLK && cmd != F_SETLKW) return -EINVAL;
  const FsLockRange want = range_of(fl);
  if (fl->l_type == F_UNLCK) {
    if (cmd == F_GETLK) return 0;
    return on_file(fi, true, [&](ViewFile& f) {
      // The driver unlocks what was locked, range by range.
      std::vector<FsLockRange> keep;
      APIRET rc = NO_ERROR;
      for (const FsLockRange& l : f.locks) {
        const bool inside = l.offset >= want.offset &&
                            uint64_t(l.offset) + l.length <= uint64_t(want.offset) + want.length;
        if (!inside) {
          keep.push_back(l);
          continue;
        }
        if (APIRET r = lock_call(f, &l, nullptr, false)) rc = r;
      }
      f.locks = std::move(keep);
      return result(rc);
    });
  }
  const bool shared = fl->l_type == F_RDLCK;
  if (cmd == F_GETLK) {
    // No query entry: a lock that can be taken (and is let go at once) has
    // no rival.
    return on_file(fi, true, [&](ViewFile& f) {
      APIRET rc = lock_call(f, nullptr, &want, shared);
      if (rc == NO_ERROR) {
        lock_call(f, &want, nullptr, false);
        fl->l_type = F_UNLCK;
        return 0;
      }
      if (rc == ERROR_LOCK_VIOLATION) {
        fl->l_pid = 0;
        return 0;
      }
      return result(rc);
    });
  }
  for (int waited = 0;; waited += 50) {
    APIRET rc = ERROR_LOCK_VIOLATION;
    int err = on_file(fi, true, [&](ViewFile& f) {
      rc = lock_call(f, nullptr, &want, shared);
      if (rc == NO_ERROR) f.locks.push_back(want);
      return result(rc);
    });
    // A waiting lock waits a bounded time, and not past its caller.
    if (rc != ERROR_LOCK_VIOLATION || cmd != F_SETLKW || waited >= kLockWaitMs ||
        fuse_interrupted())
      return err;
    ::poll(nullptr, 0, 50);
  }
}

void* view_init(fuse_conn_info* conn, fuse_config* cfg) {
  // The server matches names without regard to case, and other clients
  // change files: nothing is kept in the kernel between requests.
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->hard_remove = 1;
  // A request whose caller is killed (or interrupted) interrupts the
  // driver's waits on its thread, as a program's going away does, so that a
  // long listing ends at its next reply and the caller is not held. The
  // host has the signal's handler in place already.
  cfg->intr = 1;
  cfg->intr_signal = conn_interrupt_signal();
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // Reads ahead of a reader in large requests, each a run of whole pieces
  // for the driver: fewer hand-overs between the kernel and the view. The
  // largest request of any kind follows the largest write.
  conn->max_readahead = FUSE_VIEW_LARGEST_REQUEST;
  conn->max_write = FUSE_VIEW_LARGEST_REQUEST;
  return fuse_get_context()->private_data;
}

const fuse_operations kOps = [] {
  fuse_operations o{};
  o.init = view_init;
  o.getattr = view_getattr;
  o.open = view_open;
  o.create = view_create;
  o.read = view_read;
  o.write = view_write;
  o.release = view_release;
  o.fsync = view_fsync;
  o.truncate = view_truncate;
  o.mkdir = view_mkdir;
  o.rmdir = view_rmdir;
  o.unlink = view_unlink;
  o.rename = view_rename;
  o.readdir = view_readdir;
  o.statfs = view_statfs;
  o.chmod = view_chmod;
  o.chown = view_chown;
  o.symlink = view_symlink;
  o.utimens = view_utimens;
  o.lock = view_lock;
  return o;
}();

}  // namespace

const fuse_operations* fuse_view_operations() { return &kOps; }
