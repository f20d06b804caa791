// Host directories behind 32-byte handles. A handle names the export and the
// inode, so it stays valid across a restart of the server: an inode not yet
// seen by this run is found by a walk of the export.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <tuple>

#include "testd.h"

namespace testd {
namespace {

// Turns handles into paths and open descriptors below the exported folders, and back. fh_make
// packs export index, inode and export tag; fh_resolve unpacks them, tries the path remembered in
// g_where and walks the export when that does not lead to the inode. hold adds descriptors kept
// per inode and kind of access, and checks a kept one again before handing it out. Below an
// export's root, folders are opened one component at a time without following symbolic links. The
// remembered paths and the kept descriptors have a lock each.
constexpr std::uint8_t kMagic[4] = {'T', 'D', 'F', 'H'};
constexpr int kMaxDepth = 64;
// Counts entries and is tested between folders, so a folder once begun is read to its end.
constexpr std::size_t kMaxWalk = 200000;

std::mutex g_lock;
// Paths here may be out of date after a rename, so fh_resolve checks the inode before it uses one.
// A file with several hard links has the path noted last.
std::map<std::pair<int, ino_t>, std::string> g_where;

void put_u32be(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}
std::uint32_t get_u32be(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
// Host byte order, unlike the index; memcpy because p need not be aligned.
void put_u64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Breadth-first walk of an export for an inode, noting every place it passes.
bool search_export(int index, ino_t want, std::string* found) {
  std::vector<std::pair<std::string, int>> queue{{"", 0}};
  std::size_t seen = 0;
  for (std::size_t q = 0; q < queue.size() && seen < kMaxWalk; ++q) {
    // A copy, not a reference: emplace_back below may move the queue's elements.
    const auto [rel, depth] = queue[q];
    Fd dir;
    if (open_dir(Node{index, rel}, &dir) != 0) continue;
    // closedir closes the descriptor it was given, so it gets a duplicate and dir closes its own.
    DIR* d = fdopendir(dup(dir.fd));
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      ++seen;
      struct stat st;
      if (fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string path = rel.empty() ? e->d_name : rel + "/" + e->d_name;
      // Takes g_lock, so search_export must be called without it.
      remember(Node{index, path}, st.st_ino);
      if (st.st_ino == want) {
        *found = path;
        closedir(d);
        return true;
      }
      // Other file systems mounted inside are not entered, since their inode numbers may repeat
      // those of the export.
      if (S_ISDIR(st.st_mode) && depth < kMaxDepth && st.st_dev == export_table()[index].dev)
        queue.emplace_back(path, depth + 1);
    }
    closedir(d);
  }
  return false;
}

// The export and inode a handle names; false for a handle not of this server.
bool fh_parse(const std::uint8_t fh[kHandleSize], std::uint32_t* index, ino_t* ino) {
  if (std::memcmp(fh, kMagic, 4) != 0) return false;
  *index = get_u32be(fh + 4);
  // The range check must come first, as it guards the index into the table.
  if (*index >= export_table().size() || get_u64(fh + 16) != export_table()[*index].tag)
    return false;
  for (std::uint32_t i = 24; i < kHandleSize; ++i)
    if (fh[i] != 0) return false;
  *ino = ino_t(get_u64(fh + 8));
  return true;
}

// --- descriptors kept between calls ---

constexpr std::size_t kMaxHeld = 256;

// Access is part of the key, so reading and writing the same inode use separate descriptors.
struct HeldKey {
  std::uint32_t index;
  ino_t ino;
  Access access;
  bool operator<(const HeldKey& o) const {
    return std::tie(index, ino, access) < std::tie(o.index, o.ino, o.access);
  }
};
struct HeldEntry {
  // Shared with callers: an entry can be dropped while a call still uses its descriptor, which
  // closes with the last owner.
  std::shared_ptr<const Fd> fd;
  std::string rel;
  std::list<HeldKey>::iterator place;  // in g_held_order
};

std::mutex g_held_lock;
std::map<HeldKey, HeldEntry> g_held;
std::list<HeldKey> g_held_order;  // oldest first, for the bound

// The list goes first, because erasing the map entry destroys place. The caller holds g_held_lock.
void forget_held(std::map<HeldKey, HeldEntry>::iterator it) {
  g_held_order.erase(it->second.place);
  g_held.erase(it);
}

// Order is by time of opening; a later use does not move an entry. The 257th entry pushes out the
// oldest.
void keep_held(const HeldKey& key, std::shared_ptr<const Fd> fd, const std::string& rel) {
  auto it = g_held.find(key);
  if (it != g_held.end()) forget_held(it);
  g_held_order.push_back(key);
  g_held.emplace(key, HeldEntry{std::move(fd), rel, std::prev(g_held_order.end())});
  while (g_held.size() > kMaxHeld) forget_held(g_held.find(g_held_order.front()));
}

// Whether the server's own user may still do what a descriptor was opened
// for, as an open would decide it now.
bool still_may(const struct stat& st, Access a) {
  static const uid_t uid = geteuid();
  if (a == Access::attrs || uid == 0) return true;
  // Permission bits: 2 is write, 4 is read, and 5 is read and search for a folder.
  const mode_t want = a == Access::write ? 2 : a == Access::dir ? 5 : 4;
  mode_t have = st.st_mode & 7;
  // Only one class counts, as in the kernel: an owner facing mode 0077 gets 0 and is refused,
  // though others have 7.
  if (st.st_uid == uid) {
    have = (st.st_mode >> 6) & 7;
  } else {
    // Read once per run. The effective group is added because getgroups may leave it out.
    static const std::vector<gid_t> groups = [] {
      std::vector<gid_t> g(std::size_t(std::max(getgroups(0, nullptr), 0)) + 1);
      const int n = getgroups(int(g.size()) - 1, g.data());
      g.resize(std::size_t(std::max(n, 0)));
      g.push_back(getegid());
      return g;
    }();
    if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
      have = (st.st_mode >> 3) & 7;
  }
  return (have & want) == want;
}

int open_for(const Node& n, Access a, Fd* out) {
  if (a == Access::dir) return open_dir(n, out);
  Fd parent;
  std::string last;
  if (int s = open_parent(n, &parent, &last)) return s;
  // O_PATH needs no permission on the file itself, and with O_NOFOLLOW it opens a symbolic link as
  // such.
  const int flags = a == Access::attrs ? O_PATH : a == Access::read ? O_RDONLY : O_WRONLY;
  Fd f(openat(parent.fd, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!f.ok()) return errno_to_nfs(errno);
  *out = std::move(f);
  return 0;
}

}  // namespace

int hold(const std::uint8_t fh[kHandleSize], Access a, Held* out) {
  std::uint32_t index;
  ino_t ino;
  if (!fh_parse(fh, &index, &ino)) return 70;
  const HeldKey key{index, ino, a};
  {
    std::unique_lock<std::mutex> g(g_held_lock);
    auto it = g_held.find(key);
    if (it != g_held.end()) {
      // The copy keeps the descriptor open while the lock is released for fstat.
      HeldEntry e = it->second;
      g.unlock();
      // A link count of 0 means the file was deleted, though its descriptor would still work.
      if (fstat(e.fd->fd, &out->st) == 0 && out->st.st_ino == ino && out->st.st_nlink > 0 &&
          still_may(out->st, a)) {
        out->fd = std::move(e.fd);
        out->node = Node{int(index), e.rel};
        return 0;
      }
      g.lock();
      // Gone, or no longer open to the server as it was: opened anew below.
      it = g_held.find(key);
      // Another thread may have put in a new descriptor meanwhile; only the one that failed the
      // check is dropped.
      if (it != g_held.end() && it->second.fd == e.fd) forget_held(it);
    }
  }
  Node n;
  if (int s = fh_resolve(fh, &n)) return s;
  auto fd = std::make_shared<Fd>();
  if (int s = open_for(n, a, fd.get())) return s;
  if (fstat(fd->fd, &out->st) != 0) return errno_to_nfs(errno);
  if (out->st.st_ino != ino) return 70;  // replaced meanwhile
  out->fd = fd;
  out->node = n;
  std::lock_guard<std::mutex> g(g_held_lock);
  keep_held(key, std::move(fd), n.rel);
  return 0;
}

// Closes the descriptor held so far; open_dir relies on this to let go of each parent as it steps
// down.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd >= 0) close(fd);
}

// Layout: magic at 0, index big-endian at 4, inode at 8, tag at 16, then zeros, which fh_parse
// insists on.
void fh_make(int export_index, ino_t ino, std::uint8_t out[kHandleSize]) {
  std::memset(out, 0, kHandleSize);
  std::memcpy(out, kMagic, 4);
  put_u32be(out + 4, std::uint32_t(export_index));
  put_u64(out + 8, std::uint64_t(ino));
  put_u64(out + 16, export_table()[export_index].tag);
}

int fh_resolve(const std::uint8_t fh[kHandleSize], Node* out) {
  std::uint32_t index;
  ino_t ino;
  if (!fh_parse(fh, &index, &ino)) return 70;
  out->export_index = int(index);
  // The root is answered here because remember never notes it; an empty rel below therefore means
  // not found.
  if (ino == export_table()[index].root_ino) {
    out->rel.clear();
    return 0;
  }
  std::string rel;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_where.find({int(index), ino});
    if (it != g_where.end()) rel = it->second;
  }
  struct stat st;
  if (!rel.empty() && stat_node(Node{int(index), rel}, &st) == 0 && st.st_ino == ino) {
    out->rel = rel;
    return 0;
  }
  if (search_export(int(index), ino, &rel)) {
    out->rel = rel;
    return 0;
  }
  return 70;
}

void remember(const Node& n, ino_t ino) {
  if (n.rel.empty()) return;
  std::lock_guard<std::mutex> g(g_lock);
  g_where[{n.export_index, ino}] = n.rel;
}

int open_dir(const Node& n, Fd* out) {
  Fd cur(open(export_table()[n.export_index].path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur.ok()) return errno_to_nfs(errno);
  std::size_t pos = 0;
  while (pos < n.rel.size()) {
    std::size_t slash = n.rel.find('/', pos);
    if (slash == std::string::npos) slash = n.rel.size();
    const std::string comp = n.rel.substr(pos, slash - pos);
    // O_NOFOLLOW on each step keeps a link inside the export from leading out of it.
    Fd next(openat(cur.fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // ELOOP means the component is a symbolic link, answered like ENOTDIR.
    if (!next.ok()) return errno == ELOOP ? 20 : errno_to_nfs(errno);
    cur = std::move(next);
    pos = slash + 1;
  }
  *out = std::move(cur);
  return 0;
}

int open_parent(const Node& n, Fd* parent, std::string* last) {
  // The root has no parent inside the export, so it is reached as "." in itself.
  if (n.rel.empty()) {
    *last = ".";
    return open_dir(n, parent);
  }
  const std::size_t slash = n.rel.rfind('/');
  *last = slash == std::string::npos ? n.rel : n.rel.substr(slash + 1);
  return open_dir(parent_of(n), parent);
}

int stat_node(const Node& n, struct stat* st) {
  Fd parent;
  std::string last;
  if (int s = open_parent(n, &parent, &last)) return s;
  if (fstatat(parent.fd, last.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno_to_nfs(errno);
  return 0;
}

int find_name(int dirfd, const std::string& name, std::string* actual) {
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *actual = name;
    return 0;
  }
  // Saved at once, since later calls may change errno.
  const int err = errno;
  // The exact name wins when both "a" and "A" exist; the folder is scanned only when nothing
  // matched and case is ignored.
  if (err != ENOENT || !names_nocase()) return errno_to_nfs(err);
  DIR* d = fdopendir(dup(dirfd));
  if (!d) return errno_to_nfs(errno);
  int status = 2;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      *actual = e->d_name;
      status = 0;
      break;
    }
  }
  closedir(d);
  return status;
}

Node child(const Node& dir, const std::string& name) {
  if (name == ".") return dir;
  // parent_of the root is the root again, so ".." cannot leave the export.
  if (name == "..") return parent_of(dir);
  return Node{dir.export_index, dir.rel.empty() ? name : dir.rel + "/" + name};
}

// "a/b" gives "a", and "a" gives the empty path of the root.
Node parent_of(const Node& n) {
  const std::size_t slash = n.rel.rfind('/');
  return Node{n.export_index, slash == std::string::npos ? std::string() : n.rel.substr(0, slash)};
}

int errno_to_nfs(int err) {
  switch (err) {
    case 0: return 0;
    case EPERM: return 1;
    case ENOENT: return 2;
    case ENXIO: return 6;
    case EACCES: return 13;
    case EEXIST: return 17;
    case ENODEV: return 19;
    case ENOTDIR: return 20;
    case EISDIR: return 21;
    case EFBIG: return 27;
    case ENOSPC: return 28;
    case EROFS: return 30;
    case ENAMETOOLONG: return 63;
    case ENOTEMPTY: return 66;
    case EDQUOT: return 69;
    case ESTALE: return 70;
    // Errors without a case, such as ELOOP, end up here.
    default: return 5;
  }
}

}  // namespace testd
