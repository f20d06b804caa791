// NFS version 2 procedures over the host directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "nfs_prot.h"
#include "testd.h"

namespace testd {
namespace {

// Carries out NFS version 2 calls on the host's own files. Handlers in kProcs get decoded
// arguments and a result to fill: they resolve the file handle with hold or node_of, work by name
// relative to an open directory, and report through the status. Those that give out a new handle
// note the node with remember and build the handle from the export index and inode number. Fault
// switches are asked inside the handlers, and READ and READDIR have coders of their own so that
// faulty replies can leave the server. READDIR shares a per-thread list with its coder, so both
// must run on the same thread.
constexpr u_int kNone = 0xFFFFFFFFu;
// Upper bound on a READDIR reply, whatever count the client sends.
constexpr u_int kReadDirMax = 8192;
// The most data the wide READ coder passes; a longer reply makes it return FALSE.
constexpr u_int kOversizedMax = 65000;

// A result's status as the word it is: a forced one may be no value of the
// enumeration at all, so it is never read as one.
bool status_is_ok(const nfsstat& status) {
  std::int32_t word;
  static_assert(sizeof word == sizeof status);
  std::memcpy(&word, &status, sizeof word);
  return word == NFS_OK;
}

// Oversized READ replies must get past the generated coder's 8192 limit, so
// READ results are coded here from the generated pieces with a wider bound.
bool_t xdr_readres_wide(XDR* x, readres* r) {
  if (!xdr_nfsstat(x, &r->status)) return FALSE;
  // An error reply ends after the status word, with no attributes or data.
  if (!status_is_ok(r->status)) return TRUE;
  readokres* ok = &r->readres_u.reply;
  return xdr_fattr(x, &ok->attributes) &&
         xdr_bytes(x, &ok->data.data_val, &ok->data.data_len, kOversizedMax);
}

// Names of this thread's reply that are raw bytes (they may hold a zero
// byte or run past the protocol's limit), by where they lie: the generated
// coder would cut them at the zero or refuse them.
thread_local std::vector<std::pair<const char*, std::size_t>> t_raw_names;

// Compares addresses, not text, so only the very string that proc_readdir noted counts as raw.
// Other names end at their zero byte.
std::size_t name_length(const char* name) {
  for (const auto& [at, len] : t_raw_names)
    if (at == name) return len;
  return std::strlen(name);
}

// READDIR results coded here, so that the raw names go out as they are.
bool_t xdr_readdirres_raw(XDR* x, readdirres* r) {
  // Decoding and freeing stay with the generated coder; only sending needs the raw names.
  if (x->x_op != XDR_ENCODE) return xdr_readdirres(x, r);
  if (!xdr_nfsstat(x, &r->status)) return FALSE;
  if (!status_is_ok(r->status)) return TRUE;
  // On the wire a TRUE goes before each entry and a FALSE ends the list: two entries go out as
  // TRUE, first, TRUE, second, FALSE, eof.
  for (entry* e = r->readdirres_u.reply.entries; e; e = e->nextentry) {
    bool_t more = TRUE;
    u_int len = u_int(name_length(e->name));
    char* name = e->name;
    // xdr_bytes writes the same form as a string (length, bytes, padding to four) but takes the
    // length from len, and ~0u lifts the limit.
    if (!xdr_bool(x, &more) || !xdr_u_int(x, &e->fileid) || !xdr_bytes(x, &name, &len, ~0u) ||
        !xdr_nfscookie(x, e->cookie))
      return FALSE;
  }
  bool_t more = FALSE;
  return xdr_bool(x, &more) && xdr_bool(x, &r->readdirres_u.reply.eof);
}

void fill_fattr(const Node& n, const struct stat& st, fattr* f) {
  if (S_ISREG(st.st_mode)) f->type = NFREG;
  else if (S_ISDIR(st.st_mode)) f->type = NFDIR;
  else if (S_ISLNK(st.st_mode)) f->type = NFLNK;
  else if (S_ISBLK(st.st_mode)) f->type = NFBLK;
  else if (S_ISCHR(st.st_mode)) f->type = NFCHR;
  else if (S_ISSOCK(st.st_mode)) f->type = NFSOCK;
  else if (S_ISFIFO(st.st_mode)) f->type = NFFIFO;
  else f->type = NFNON;
  // Holds the file type bits as well as the permissions.
  f->mode = st.st_mode;
  f->nlink = u_int(st.st_nlink);
  f->uid = st.st_uid;
  f->gid = st.st_gid;
  // The protocol's size has 32 bits. A file of 5 GiB is reported as 4294967295 instead of wrapping
  // round to 1 GiB.
  f->size = u_int(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  f->blocksize = u_int(st.st_blksize);
  f->rdev = u_int(st.st_rdev);
  // st_blocks counts units of 512 bytes: 16 of them with a block size of 4096 give 2. The inner
  // test avoids a division by zero.
  f->blocks = u_int(st.st_blocks * 512 / (st.st_blksize ? st.st_blksize : 512));
  // The device of the export's root, not st_dev, so nodes of one export share one fsid even across
  // a mount point below it.
  f->fsid = u_int(export_table()[n.export_index].dev);
  f->fileid = u_int(st.st_ino);
  f->atime = {u_int(st.st_atim.tv_sec), u_int(st.st_atim.tv_nsec / 1000)};
  f->mtime = {u_int(st.st_mtim.tv_sec), u_int(st.st_mtim.tv_nsec / 1000)};
  f->ctime = {u_int(st.st_ctim.tv_sec), u_int(st.st_ctim.tv_nsec / 1000)};
}

// Looks the node up by its place and notes its inode again. On failure *f is left alone and the
// status is returned.
int attrs_of(const Node& n, fattr* f) {
  struct stat st;
  if (int s = stat_node(n, &st)) return s;
  remember(n, st.st_ino);
  fill_fattr(n, st, f);
  return 0;
}

int node_of(const nfs_fh& fh, Node* n) {
  return fh_resolve(reinterpret_cast<const std::uint8_t*>(fh.data), n);
}
// The byte pointer selects the other overload, so this does not call itself.
int hold(const nfs_fh& fh, Access a, Held* h) {
  return hold(reinterpret_cast<const std::uint8_t*>(fh.data), a, h);
}

// A name that a client may create: one component, not "." or "..".
int check_new_name(const char* name) {
  // The order decides the answer when a name is bad in several ways. A name of exactly
  // NFS_MAXNAMLEN bytes passes.
  if (!name || !*name || std::strchr(name, '/')) return NFSERR_ACCES;
  if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return NFSERR_EXIST;
  if (std::strlen(name) > NFS_MAXNAMLEN) return NFSERR_NAMETOOLONG;
  return 0;
}

// The attributes set on the name last in the directory dirfd.
int apply_sattr_at(int dirfd, const std::string& last, const sattr& a) {
  // A field with all bits set (kNone) means "leave as it is". The steps stop at the first failure,
  // and those already done stay done.
  if (a.mode != kNone && fchmodat(dirfd, last.c_str(), a.mode & 07777, 0) != 0)
    return errno_to_nfs(errno);
  // Owner and group go in one call; -1 tells fchownat to keep the one that was not given.
  if ((a.uid != kNone || a.gid != kNone) &&
      fchownat(dirfd, last.c_str(), a.uid == kNone ? uid_t(-1) : a.uid,
               a.gid == kNone ? gid_t(-1) : a.gid, AT_SYMLINK_NOFOLLOW) != 0)
    return errno_to_nfs(errno);
  if (a.size != kNone) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so a size set on a link does not truncate
    // its target.
    Fd f(openat(dirfd, last.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!f.ok() || ftruncate(f.fd, off_t(a.size)) != 0) return errno_to_nfs(errno);
  }
  // Comes after the size change, because ftruncate updates the modification time and would undo
  // what is set here.
  if (a.atime.seconds != kNone || a.mtime.seconds != kNone) {
    timespec ts[2];
    const nfstime* t[2] = {&a.atime, &a.mtime};
    for (int i = 0; i < 2; ++i) {
      if (t[i]->seconds == kNone) ts[i] = {0, UTIME_OMIT};
      else ts[i] = {time_t(t[i]->seconds), long(t[i]->useconds % 1000000) * 1000};
    }
    if (utimensat(dirfd, last.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return errno_to_nfs(errno);
  }
  return 0;
}

int apply_sattr(const Node& n, const sattr& a) {
  Fd parent;
  std::string last;
  if (int s = open_parent(n, &parent, &last)) return s;
  return apply_sattr_at(parent.fd, last, a);
}

// A file type outside the protocol's list, for the --bad-type switch.
constexpr int kBadType = 99;

// Fills attributes and handle from a node's place alone. proc_lookup uses it for "." and "..",
// which have no plain entry name to note.
void answer_dirop(const Node& n, diropres* r) {
  r->status = nfsstat(attrs_of(n, &r->diropres_u.diropres.attributes));
  if (r->status == NFS_OK) {
    struct stat st;
    stat_node(n, &st);
    fh_make(n.export_index, st.st_ino,
            reinterpret_cast<std::uint8_t*>(r->diropres_u.diropres.file.data));
  }
}

void proc_null(Call&, void*, void*) {}

void proc_getattr(Call&, void* a, void* r) {
  auto* res = static_cast<attrstat*>(r);
  Held h;
  res->status = nfsstat(hold(*static_cast<nfs_fh*>(a), Access::attrs, &h));
  // The attributes come from the stat result that hold left in h, so no second lookup is made.
  if (res->status == NFS_OK) fill_fattr(h.node, h.st, &res->attrstat_u.attributes);
  // The fault switch is asked only for a call that has succeeded.
  if (res->status == NFS_OK && bad_type("nfs", "GETATTR"))
    res->attrstat_u.attributes.type = ftype(kBadType);
}

void proc_setattr(Call&, void* a, void* r) {
  auto* args = static_cast<sattrargs*>(a);
  auto* res = static_cast<attrstat*>(r);
  Node n;
  res->status = nfsstat(node_of(args->file, &n));
  // Each step runs only if the one before it succeeded. The attributes are read last so that the
  // reply shows the change.
  if (res->status == NFS_OK) res->status = nfsstat(apply_sattr(n, args->attributes));
  if (res->status == NFS_OK) res->status = nfsstat(attrs_of(n, &res->attrstat_u.attributes));
}

// The directory and the name as it stands on disk.
int locate(Call& c, const diropargs& d, Held* dir, std::string* actual) {
  // Set before the checks, so that the detail is there for a failed call too.
  c.detail = "name=" + printable(d.name ? d.name : "");
  if (int s = hold(d.dir, Access::dir, dir)) return s;
  if (!d.name || !*d.name || std::strchr(d.name, '/')) return NFSERR_NOENT;
  // Passed on without a search. proc_lookup resolves these two names, while remove and rename
  // refuse them.
  if (!std::strcmp(d.name, ".") || !std::strcmp(d.name, "..")) {
    *actual = d.name;
    return 0;
  }
  // The name found can differ from the one asked for, so callers must go on with *actual.
  return find_name(dir->fd->fd, d.name, actual);
}

void proc_lookup(Call& c, void* a, void* r) {
  auto* res = static_cast<diropres*>(r);
  Held dir;
  std::string actual;
  res->status = nfsstat(locate(c, *static_cast<diropargs*>(a), &dir, &actual));
  struct stat st;
  // A failed locate skips the other branches, and its status stands.
  if (res->status != NFS_OK) {
  } else if (actual == "." || actual == "..") {
    // Never above the export's root; the kept directory's place is only a
    // hint, so its path is looked up.
    Node d;
    res->status = nfsstat(node_of(static_cast<diropargs*>(a)->dir, &d));
    if (res->status == NFS_OK) answer_dirop(child(d, actual), res);
  } else if (fstatat(dir.fd->fd, actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    res->status = nfsstat(errno_to_nfs(errno));
  } else {
    const Node n = child(dir.node, actual);
    // The stat did not follow links, so a symbolic link gets a handle of its own for READLINK to
    // use.
    remember(n, st.st_ino);
    fill_fattr(n, st, &res->diropres_u.diropres.attributes);
    fh_make(n.export_index, st.st_ino,
            reinterpret_cast<std::uint8_t*>(res->diropres_u.diropres.file.data));
  }
  if (res->status == NFS_OK && bad_type("nfs", "LOOKUP"))
    res->diropres_u.diropres.attributes.type = ftype(kBadType);
}

void proc_readlink(Call&, void* a, void* r) {
  auto* res = static_cast<readlinkres*>(r);
  Node n;
  res->status = nfsstat(node_of(*static_cast<nfs_fh*>(a), &n));
  if (res->status != NFS_OK) return;
  Fd parent;
  std::string last;
  res->status = nfsstat(open_parent(n, &parent, &last));
  if (res->status != NFS_OK) return;
  // The reply points into this buffer and is coded after the handler returns, so it cannot be an
  // automatic array.
  static thread_local char buf[NFS_MAXPATHLEN + 1];
  const ssize_t len = readlinkat(parent.fd, last.c_str(), buf, NFS_MAXPATHLEN);
  if (len < 0) {
    // readlinkat gives EINVAL when the object is not a symbolic link.
    res->status = nfsstat(errno == EINVAL ? NFSERR_NXIO : errno_to_nfs(errno));
    return;
  }
  res->readlinkres_u.data = const_cast<char*>(buf);
  // readlinkat adds no ending zero. len is at most NFS_MAXPATHLEN, so the extra byte of the buffer
  // has room for it.
  buf[len] = 0;
}

void proc_read(Call& c, void* a, void* r) {
  auto* args = static_cast<readargs*>(a);
  auto* res = static_cast<readres*>(r);
  // Skips building the text when nothing is logged, as this runs for every READ.
  if (log_on())
    c.detail = "offset=" + std::to_string(args->offset) + " count=" + std::to_string(args->count);
  Held f;
  res->status = nfsstat(hold(args->file, Access::read, &f));
  if (res->status != NFS_OK) return;
  u_int count = std::min<u_int>(args->count, NFS_MAXDATA);
  // A limit of 0 means none. With a count of 8192 and a limit of 100, 100 bytes are asked for.
  if (const u_int limit = short_read_limit()) count = std::min(count, limit);
  const u_int extra = oversized_read_extra();
  char* buf = c.arena.zalloc(count + extra);
  // With a count of 8192 and an extra of 100, the buffer holds 8292 bytes and the reply claims all
  // of them. Without extra, a read at or past the end of the file is a success with no data.
  ssize_t got = pread(f.fd->fd, buf, count + extra, off_t(args->offset));
  if (got < 0) {
    res->status = nfsstat(errno_to_nfs(errno));
    return;
  }
  // An oversized reply says more than was asked, whatever the file holds.
  if (extra) got = count + extra;
  else got = std::min<ssize_t>(got, count);
  res->readres_u.reply.data.data_val = buf;
  res->readres_u.reply.data.data_len = u_int(got);
  fill_fattr(f.node, f.st, &res->readres_u.reply.attributes);
}

void proc_write(Call& c, void* a, void* r) {
  auto* args = static_cast<writeargs*>(a);
  auto* res = static_cast<attrstat*>(r);
  if (log_on())
    c.detail =
        "offset=" + std::to_string(args->offset) + " count=" + std::to_string(args->data.data_len);
  Held f;
  res->status = nfsstat(hold(args->file, Access::write, &f));
  if (res->status != NFS_OK) return;
  // The fstat must follow the write: f.st as hold left it still has the old size and times.
  if (pwrite(f.fd->fd, args->data.data_val, args->data.data_len, off_t(args->offset)) !=
          ssize_t(args->data.data_len) ||
      fstat(f.fd->fd, &f.st) != 0) {
    res->status = nfsstat(errno_to_nfs(errno));
    return;
  }
  fill_fattr(f.node, f.st, &res->attrstat_u.attributes);
}

// CREATE and MKDIR: make the object, then set what the attributes ask.
void make_node(Call& c, createargs* args, diropres* res, bool dir) {
  Held where;
  if ((res->status = nfsstat(hold(args->where.dir, Access::dir, &where))) != NFS_OK) return;
  const Node parent = where.node;
  const int dirfd = where.fd->fd;
  const char* name = args->where.name;
  c.detail = "name=" + printable(name ? name : "");
  if ((res->status = nfsstat(check_new_name(name))) != NFS_OK) return;
  // Only the permission bits of the client's mode are used. If it sends none, directories get 0755
  // and files 0644.
  const mode_t mode =
      args->attributes.mode == kNone ? (dir ? 0755 : 0644) : (args->attributes.mode & 07777);
  if (dir) {
    if (mkdirat(dirfd, name, mode) != 0) {
      res->status = nfsstat(errno_to_nfs(errno));
      return;
    }
  } else {
    // Without O_EXCL, CREATE on an existing file opens it and succeeds, and a size of 0 in the
    // attributes then empties it. With the switch on, it fails because the file exists.
    const int excl = create_exclusive() ? O_EXCL : 0;
    Fd f(openat(dirfd, name, O_WRONLY | O_CREAT | excl | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!f.ok()) {
      res->status = nfsstat(errno_to_nfs(errno));
      return;
    }
  }
  // The mode was given when the object was made, so it is not set again, and an existing file
  // keeps its own. A size is dropped for a directory, which cannot be opened for writing.
  sattr rest = args->attributes;
  rest.mode = kNone;
  if (dir) rest.size = kNone;
  if ((res->status = nfsstat(apply_sattr_at(dirfd, name, rest))) != NFS_OK) return;
  struct stat st;
  // Read after the attributes are set, so that the reply shows the final state.
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    res->status = nfsstat(errno_to_nfs(errno));
    return;
  }
  const Node n = child(parent, name);
  remember(n, st.st_ino);
  fill_fattr(n, st, &res->diropres_u.diropres.attributes);
  fh_make(n.export_index, st.st_ino,
          reinterpret_cast<std::uint8_t*>(res->diropres_u.diropres.file.data));
}

void proc_create(Call& c, void* a, void* r) {
  make_node(c, static_cast<createargs*>(a), static_cast<diropres*>(r), false);
}
void proc_mkdir(Call& c, void* a, void* r) {
  make_node(c, static_cast<createargs*>(a), static_cast<diropres*>(r), true);
}

// The flags decide what may go: with 0 unlinkat refuses a directory, and with AT_REMOVEDIR it
// refuses anything else.
void remove_node(Call& c, void* a, void* r, int flags) {
  auto* res = static_cast<nfsstat*>(r);
  Held dir;
  std::string actual;
  *res = nfsstat(locate(c, *static_cast<diropargs*>(a), &dir, &actual));
  if (*res != NFS_OK) return;
  if (actual == "." || actual == "..") {
    *res = NFSERR_ACCES;
    return;
  }
  // A system may report a directory that is not empty as EEXIST or ENOTEMPTY; the client gets one
  // answer for both.
  if (unlinkat(dir.fd->fd, actual.c_str(), flags) != 0)
    *res = nfsstat(errno_to_nfs(errno == EEXIST ? ENOTEMPTY : errno));
}

void proc_remove(Call& c, void* a, void* r) { remove_node(c, a, r, 0); }
void proc_rmdir(Call& c, void* a, void* r) { remove_node(c, a, r, AT_REMOVEDIR); }

void proc_rename(Call& c, void* a, void* r) {
  auto* args = static_cast<renameargs*>(a);
  auto* res = static_cast<nfsstat*>(r);
  Held from_dir, to_dir;
  std::string actual;
  if ((*res = nfsstat(locate(c, args->from, &from_dir, &actual))) != NFS_OK) return;
  if (actual == "." || actual == "..") {
    *res = NFSERR_ACCES;
    return;
  }
  // Kept because c.detail is written anew below with both names.
  const std::string from_detail = c.detail;
  // An unknown directory first, then a bad name, then a directory that cannot be opened.
  const nfsstat to_status = nfsstat(hold(args->to.dir, Access::dir, &to_dir));
  // With the name "a/b", a stale target directory still answers NFSERR_STALE, but a target that is
  // no directory answers with the name's error. hold runs once and its status is looked at twice.
  if ((*res = to_status) == NFSERR_STALE) return;
  if ((*res = nfsstat(check_new_name(args->to.name))) != NFS_OK) return;
  if ((*res = to_status) != NFS_OK) return;
  c.detail = from_detail + " to=" + printable(args->to.name);
  if (renameat(from_dir.fd->fd, actual.c_str(), to_dir.fd->fd, args->to.name) != 0)
    *res = nfsstat(errno_to_nfs(errno));
}

void proc_link(Call& c, void* a, void* r) {
  auto* args = static_cast<linkargs*>(a);
  auto* res = static_cast<nfsstat*>(r);
  Node from, to_dir;
  Fd from_parent, to_fd;
  std::string last;
  if ((*res = nfsstat(node_of(args->from, &from))) != NFS_OK) return;
  if ((*res = nfsstat(node_of(args->to.dir, &to_dir))) != NFS_OK) return;
  if ((*res = nfsstat(check_new_name(args->to.name))) != NFS_OK) return;
  c.detail = "name=" + printable(args->to.name);
  if ((*res = nfsstat(open_parent(from, &from_parent, &last))) != NFS_OK) return;
  if ((*res = nfsstat(open_dir(to_dir, &to_fd))) != NFS_OK) return;
  // With flags 0 a symbolic link is linked itself, not the file it points to.
  if (linkat(from_parent.fd, last.c_str(), to_fd.fd, args->to.name, 0) != 0)
    *res = nfsstat(errno_to_nfs(errno));
}

void proc_symlink(Call& c, void* a, void* r) {
  auto* args = static_cast<symlinkargs*>(a);
  auto* res = static_cast<nfsstat*>(r);
  Node dir;
  Fd dirfd;
  if ((*res = nfsstat(node_of(args->from.dir, &dir))) != NFS_OK) return;
  c.detail = "name=" + printable(args->from.name ? args->from.name : "") +
             " to=" + printable(args->to ? args->to : "");
  // Also turns away a null name, so symlinkat below gets a real string.
  if ((*res = nfsstat(check_new_name(args->from.name))) != NFS_OK) return;
  if ((*res = nfsstat(open_dir(dir, &dirfd))) != NFS_OK) return;
  // The target is stored as sent and need not exist. A missing one becomes an empty string, which
  // the system refuses.
  if (symlinkat(args->to ? args->to : "", dirfd.fd, args->from.name) != 0)
    *res = nfsstat(errno_to_nfs(errno));
}

// One entry's bytes in the reply: more-flag, fileid, name, cookie.
u_int entry_wire_size(const std::string& name) {
  // The third 4 is the name's length word, and the name is padded to a multiple of four: "abcde"
  // takes 4 + 4 + 4 + 8 + 4 = 24 bytes.
  return 4 + 4 + 4 + u_int((name.size() + 3) / 4 * 4) + 4;
}

// The listings of a hostile server, never at their end. Endless: entries
// that do not exist, each with a cookie of its own, as many as fit. Cycling:
// one real entry a reply, the first or second name after "." and "..", with
// cookies 1 and 2 taking turns.
void hostile_listing(Call& c, Listing listing, int dirfd, const std::vector<std::string>& names,
                     std::uint32_t cookie, readdirres* res) {
  entry** tail = &res->readdirres_u.reply.entries;
  auto add = [&](const std::string& name, std::uint32_t fileid, std::uint32_t next) {
    entry* e = c.arena.make<entry>();
    e->fileid = fileid;
    e->name = c.arena.str(name);
    // Cookies travel as four opaque bytes in network order, matching the ntohl in proc_readdir.
    next = htonl(next);
    std::memcpy(e->cookie, &next, 4);
    *tail = e;
    tail = &e->nextentry;
  };
  res->readdirres_u.reply.eof = FALSE;
  if (listing == Listing::endless) {
    // Cookie 0 yields gone0 to gone31 with cookies 1 to 32; a client that returns 32 gets gone32
    // onwards.
    for (std::uint32_t i = 0; i < 32; ++i)
      add("gone" + std::to_string(cookie + i), 1000 + cookie + i, cookie + i + 1);
    return;
  }
  std::vector<std::string> real;
  for (const std::string& n : names)
    if (n != "." && n != "..") real.push_back(n);
  // With no real entry the reply is an empty list that still says it is not the end.
  if (real.empty()) return;
  // With two or more names, cookie 0 gives the first and hands out 1, cookie 1 gives the second
  // and hands out 2, and cookie 2 starts over. With a single name the index is always 0.
  const std::string& name = real[cookie % 2 % real.size()];
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  add(name, std::uint32_t(st.st_ino), cookie % 2 + 1);
}

void proc_readdir(Call& c, void* a, void* r) {
  auto* args = static_cast<readdirargs*>(a);
  auto* res = static_cast<readdirres*>(r);
  std::uint32_t cookie;
  std::memcpy(&cookie, args->cookie, 4);
  cookie = ntohl(cookie);
  c.detail = "cookie=" + std::to_string(cookie) + " count=" + std::to_string(args->count);
  // Must be emptied for each call: addresses from an earlier reply could match a new entry's name
  // and give it a wrong length.
  t_raw_names.clear();
  Held held;
  if ((res->status = nfsstat(hold(args->dir, Access::dir, &held))) != NFS_OK) return;
  const Node dir = held.node;
  const int dirfd = held.fd->fd;
  // A listing of its own: the kept descriptor's place in the directory is shared.
  DIR* d = fdopendir(openat(held.fd->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) {
    res->status = nfsstat(errno_to_nfs(errno));
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strlen(e->d_name) <= NFS_MAXNAMLEN) names.emplace_back(e->d_name);
  closedir(d);
  // A stable order, so that cookies (positions) chain across calls.
  std::sort(names.begin(), names.end());
  const Listing listing = readdir_listing();
  if (listing != Listing::normal) {
    hostile_listing(c, listing, dirfd, names, cookie, res);
    return;
  }
  const u_int budget = std::min<u_int>(args->count, kReadDirMax);
  // 4 + 8 = 12 bytes are spent before the first entry. With a count of 60 and entries of 24 bytes,
  // two fit (36, then 60) and the third is left for the next call.
  u_int used = 4 + 8;  // status, last more-flag and eof
  entry** tail = &res->readdirres_u.reply.entries;
  // A cookie is the position to go on from. A value past the end sends no real names.
  std::size_t i = cookie;
  for (; i < names.size(); ++i) {
    const u_int size = entry_wire_size(names[i]);
    // The first position is exempt from the limit; otherwise a small count would bring empty
    // replies and the client would make no progress.
    if (used + size > budget && i != cookie) break;  // at least one entry per reply
    struct stat st;
    // A name removed since the listing was read is passed over, though its position still counts.
    if (fstatat(dirfd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const Node n = child(dir, names[i]);
    // The two dot entries are not noted, as that would tie an inode to a path ending in "." or
    // "..".
    if (names[i] != "." && names[i] != "..") remember(n, st.st_ino);
    entry* e = c.arena.make<entry>();
    e->fileid = u_int(st.st_ino);
    e->name = c.arena.str(names[i]);
    const std::uint32_t next = htonl(std::uint32_t(i + 1));
    std::memcpy(e->cookie, &next, 4);
    *tail = e;
    tail = &e->nextentry;
    used += size;
  }
  // Leaving the loop by break means that i is still below the size, so more is to come.
  res->readdirres_u.reply.eof = i >= names.size();
  if (!res->readdirres_u.reply.eof) return;
  // The odd names follow only the last part and are numbered on from the real ones: after 5 names
  // the first gets fileid 900005 and cookie 6. They are not counted against the budget.
  std::uint32_t next = std::uint32_t(names.size());
  for (const std::string& odd : odd_names()) {
    entry* e = c.arena.make<entry>();
    e->fileid = 900000 + next;
    e->name = c.arena.str(odd);
    // Notes the address the coder will meet with the full length, so that a zero byte inside the
    // name does not cut it.
    t_raw_names.emplace_back(e->name, odd.size());
    const std::uint32_t cookie = htonl(++next);
    std::memcpy(e->cookie, &cookie, 4);
    *tail = e;
    tail = &e->nextentry;
  }
}

void proc_statfs(Call&, void* a, void* r) {
  auto* res = static_cast<statfsres*>(r);
  Node n;
  Fd dirfd;
  if ((res->status = nfsstat(node_of(*static_cast<nfs_fh*>(a), &n))) != NFS_OK) return;
  struct stat st;
  if ((res->status = nfsstat(stat_node(n, &st))) != NFS_OK) return;
  // open_dir needs a directory, so for anything else the one that holds it is used.
  if (!S_ISDIR(st.st_mode)) n = parent_of(n);
  if ((res->status = nfsstat(open_dir(n, &dirfd))) != NFS_OK) return;
  struct statvfs vfs;
  if (fstatvfs(dirfd.fd, &vfs) != 0) {
    res->status = nfsstat(errno_to_nfs(errno));
    return;
  }
  // Larger values are sent as 2147483647 instead of losing their upper bits.
  auto cap = [](unsigned long long v) {
    return u_int(std::min<unsigned long long>(v, 0x7FFFFFFF));
  };
  statfsokres& ok = res->statfsres_u.reply;
  ok.tsize = NFS_MAXDATA;
  ok.bsize = cap(vfs.f_bsize);
  // statvfs counts in units of f_frsize, while the reply counts in f_bsize: 1000 units of 4096
  // bytes with a block size of 8192 give 500.
  ok.blocks = cap(vfs.f_blocks * vfs.f_frsize / (vfs.f_bsize ? vfs.f_bsize : 1));
  ok.bfree = cap(vfs.f_bfree * vfs.f_frsize / (vfs.f_bsize ? vfs.f_bsize : 1));
  ok.bavail = cap(vfs.f_bavail * vfs.f_frsize / (vfs.f_bsize ? vfs.f_bsize : 1));
}

// READ and READDIR name their coder and result size by hand, because TESTD_REC would bring in the
// generated coder. ROOT and WRITECACHE share the empty handler of NULL.
const ProcEntry kProcs[] = {
    {NFSPROC_NULL, "NULL", TESTD_VOID, TESTD_VOID, proc_null, StatusAt::none, 0},
    {NFSPROC_GETATTR, "GETATTR", TESTD_REC(nfs_fh), TESTD_REC(attrstat), proc_getattr,
     StatusAt::first_word, 0},
    {NFSPROC_SETATTR, "SETATTR", TESTD_REC(sattrargs), TESTD_REC(attrstat), proc_setattr,
     StatusAt::first_word, 0},
    {NFSPROC_ROOT, "ROOT", TESTD_VOID, TESTD_VOID, proc_null, StatusAt::none, 0},
    {NFSPROC_LOOKUP, "LOOKUP", TESTD_REC(diropargs), TESTD_REC(diropres), proc_lookup,
     StatusAt::first_word, 0},
    {NFSPROC_READLINK, "READLINK", TESTD_REC(nfs_fh), TESTD_REC(readlinkres), proc_readlink,
     StatusAt::first_word, 0},
    {NFSPROC_READ, "READ", TESTD_REC(readargs), reinterpret_cast<xdrproc_t>(xdr_readres_wide),
     sizeof(readres), proc_read, StatusAt::first_word, 0},
    {NFSPROC_WRITECACHE, "WRITECACHE", TESTD_VOID, TESTD_VOID, proc_null, StatusAt::none, 0},
    {NFSPROC_WRITE, "WRITE", TESTD_REC(writeargs), TESTD_REC(attrstat), proc_write,
     StatusAt::first_word, 0},
    {NFSPROC_CREATE, "CREATE", TESTD_REC(createargs), TESTD_REC(diropres), proc_create,
     StatusAt::first_word, 0},
    {NFSPROC_REMOVE, "REMOVE", TESTD_REC(diropargs), TESTD_REC(nfsstat), proc_remove,
     StatusAt::first_word, 0},
    {NFSPROC_RENAME, "RENAME", TESTD_REC(renameargs), TESTD_REC(nfsstat), proc_rename,
     StatusAt::first_word, 0},
    {NFSPROC_LINK, "LINK", TESTD_REC(linkargs), TESTD_REC(nfsstat), proc_link, StatusAt::first_word,
     0},
    {NFSPROC_SYMLINK, "SYMLINK", TESTD_REC(symlinkargs), TESTD_REC(nfsstat), proc_symlink,
     StatusAt::first_word, 0},
    {NFSPROC_MKDIR, "MKDIR", TESTD_REC(createargs), TESTD_REC(diropres), proc_mkdir,
     StatusAt::first_word, 0},
    {NFSPROC_RMDIR, "RMDIR", TESTD_REC(diropargs), TESTD_REC(nfsstat), proc_rmdir,
     StatusAt::first_word, 0},
    {NFSPROC_READDIR, "READDIR", TESTD_REC(readdirargs),
     reinterpret_cast<xdrproc_t>(xdr_readdirres_raw), sizeof(readdirres), proc_readdir,
     StatusAt::first_word, 0},
    {NFSPROC_STATFS, "STATFS", TESTD_REC(nfs_fh), TESTD_REC(statfsres), proc_statfs,
     StatusAt::first_word, 0},
};

}  // namespace

// Built on the first call and kept until the process ends, so the reference stays valid for all
// threads.
const Program& nfs_program() {
  static const Program p{
      NFS_PROGRAM, "nfs", {NFS_VERSION}, kProcs, sizeof kProcs / sizeof kProcs[0]};
  return p;
}

}  // namespace testd
