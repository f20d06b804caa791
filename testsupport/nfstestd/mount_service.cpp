// MOUNT version 1: handles for the exports, the mount list for DUMP, and the
// export list with its groups for EXPORT.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "mount.h"
#include "testd.h"

namespace testd {
namespace {

// Answers MOUNT calls by turning a path into a Node, checking it on disk and building a file
// handle from the export index and inode number. MNT adds a host and directory pair to a list in
// memory, UMNT and UMNTALL take pairs out, and DUMP and EXPORT build linked lists in the call's
// arena. g_lock guards the mount list, which worker threads may use at the same time; the export
// table is read without it.
std::mutex g_lock;
std::vector<std::pair<std::string, std::string>> g_mounts;  // host, directory

// "/a//" becomes "/a", while "/" and an empty path stay as they are.
std::string trim_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The node that a MOUNT path names: an export, or a directory below one.
int node_of_path(const std::string& path, Node* n) {
  // The result is 0 with *n filled in, or the status to send: 2 when no export holds the path, 13
  // for a refused relative part, 20 when it is not a directory.
  const std::string want = trim_slashes(path);
  for (std::size_t i = 0; i < export_table().size(); ++i) {
    const std::string& root = export_table()[i].path;
    if (want == root) {
      *n = Node{int(i), ""};
      return 0;
    }
    // The slash test keeps "/srv/ab" from matching the export "/srv/a".
    if (want.size() > root.size() && want.compare(0, root.size(), root) == 0 &&
        want[root.size()] == '/') {
      std::string rel = want.substr(root.size() + 1);
      if (rel.find("/./") != std::string::npos || rel.find("..") != std::string::npos || rel == ".")
        return 13;
      *n = Node{int(i), rel};
      struct stat st;
      if (int s = stat_node(*n, &st)) return s;
      return S_ISDIR(st.st_mode) ? 0 : 20;
    }
  }
  return 2;
}

void proc_null(Call&, void*, void*) {}

void proc_mnt(Call& c, void* a, void* r) {
  const char* path = *static_cast<dirpath*>(a);
  auto* res = static_cast<fhstatus*>(r);
  c.detail = "path=" + printable(path ? path : "");
  std::int32_t refused;
  // Asked before the path is looked at, so a refused mount is not listed.
  if (refuse_mnt(&refused)) {
    res->fhs_status = u_int(refused);
    return;
  }
  Node n;
  if (int s = node_of_path(path ? path : "", &n)) {
    res->fhs_status = u_int(s);
    return;
  }
  struct stat st;
  if (int s = stat_node(n, &st)) {
    res->fhs_status = u_int(s);
    return;
  }
  remember(n, st.st_ino);
  fh_make(n.export_index, st.st_ino, reinterpret_cast<std::uint8_t*>(res->fhstatus_u.fhs_fhandle));
  res->fhs_status = 0;
  std::lock_guard<std::mutex> g(g_lock);
  const auto entry = std::make_pair(c.host(), trim_slashes(path));
  // A pair is listed once however often it is mounted, so a single UMNT clears it.
  if (std::find(g_mounts.begin(), g_mounts.end(), entry) == g_mounts.end())
    g_mounts.push_back(entry);
}

void proc_dump(Call& c, void*, void* r) {
  auto* res = static_cast<mountlist*>(r);
  std::lock_guard<std::mutex> g(g_lock);
  // tail is the link to fill next, which keeps the list in mount order.
  mountlist* tail = res;
  for (const auto& [host, dir] : g_mounts) {
    mountbody* m = c.arena.make<mountbody>();
    // A longer name would make the coder fail the whole reply.
    m->ml_hostname = c.arena.str(host.substr(0, MNTNAMLEN));
    m->ml_directory = c.arena.str(dir);
    *tail = m;
    tail = &m->ml_next;
  }
}

void proc_umnt(Call& c, void* a, void*) {
  const char* path = *static_cast<dirpath*>(a);
  c.detail = "path=" + printable(path ? path : "");
  std::lock_guard<std::mutex> g(g_lock);
  // Trimmed as in proc_mnt, so "/a/" removes the entry for "/a". An unknown pair changes nothing.
  const auto entry = std::make_pair(c.host(), trim_slashes(path ? path : ""));
  g_mounts.erase(std::remove(g_mounts.begin(), g_mounts.end(), entry), g_mounts.end());
}

void proc_umntall(Call& c, void*, void*) {
  std::lock_guard<std::mutex> g(g_lock);
  const std::string host = c.host();
  g_mounts.erase(std::remove_if(g_mounts.begin(), g_mounts.end(),
                                [&](const auto& m) { return m.first == host; }),
                 g_mounts.end());
}

void proc_export(Call& c, void*, void* r) {
  auto* res = static_cast<exports*>(r);
  exports* tail = res;
  for (const Export& e : export_table()) {
    exportnode* n = c.arena.make<exportnode>();
    n->ex_dir = c.arena.str(e.path);
    // The groups form a second list inside each export, in the order given on the command line.
    groups* gtail = &n->ex_groups;
    for (const std::string& name : e.groups) {
      groupnode* g = c.arena.make<groupnode>();
      g->gr_name = c.arena.str(name);
      *gtail = g;
      gtail = &g->gr_next;
    }
    *tail = n;
    tail = &n->ex_next;
  }
}

// Only the MNT result begins with a status word.
const ProcEntry kProcs[] = {
    {MOUNTPROC_NULL, "NULL", TESTD_VOID, TESTD_VOID, proc_null, StatusAt::none, 0},
    {MOUNTPROC_MNT, "MNT", TESTD_REC(dirpath), TESTD_REC(fhstatus), proc_mnt, StatusAt::first_word,
     0},
    {MOUNTPROC_DUMP, "DUMP", TESTD_VOID, TESTD_REC(mountlist), proc_dump, StatusAt::none, 0},
    {MOUNTPROC_UMNT, "UMNT", TESTD_REC(dirpath), TESTD_VOID, proc_umnt, StatusAt::none, 0},
    {MOUNTPROC_UMNTALL, "UMNTALL", TESTD_VOID, TESTD_VOID, proc_umntall, StatusAt::none, 0},
    {MOUNTPROC_EXPORT, "EXPORT", TESTD_VOID, TESTD_REC(exports), proc_export, StatusAt::none, 0},
};

}  // namespace

const Program& mount_program() {
  static const Program p{MOUNTPROG, "mount", {MOUNTVERS}, kProcs, sizeof kProcs / sizeof kProcs[0]};
  return p;
}

}  // namespace testd
