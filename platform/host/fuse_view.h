// The FUSE view of attached drives: the host shows a drive at a Linux mount
// point, and each FUSE operation becomes the driver entry the system would
// have called for a program, routed the same way as a program's call.
#pragma once
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "host.h"

// ---- error numbers (fuse_errno.cpp) ----
// The errno (positive) for a system error number; 0 for NO_ERROR.
int fuse_errno_of(APIRET rc);

// ---- names (fuse_names.cpp) ----
// The Meridol path "X:\A\B" of the Linux path "/A/B" on drive letter. 0, or
// a negative errno: EINVAL for a name holding '\', ENAMETOOLONG for a name
// over 255 characters or a path over the system's limit. Nothing else is
// judged here: the routing checks the rest before any driver sees it.
int fuse_meridol_path(char letter, std::string_view linux_path, std::string* out);

// The largest read-ahead and write the view takes from the kernel in one
// request; files show it as their preferred I/O size, so a program that
// sizes its buffers by it (cp does) makes one such request per call, and
// the kernel checks the file's attributes once per call, not once per 64 KiB.
constexpr uint32_t FUSE_VIEW_LARGEST_REQUEST = 0x100000;

// ---- records (fuse_records.cpp) ----
// The permission bits a view shows: those the drive's files and folders are
// created with, as the root's settings give them (a read-only file shows
// them without the write bits).
struct FuseModes {
  mode_t file = 0644;
  mode_t dir = 0755;
};
// The modes of the SET lines of a CONFIG.SYS, by the daemon's rule for new
// objects: files 0775, replaced by NFS.UMASK and then NFS.PERMISSION.BITS;
// folders the same and then NFS.PERMISSION.DBITS; each as octal text, one
// that is not left out.
FuseModes fuse_modes_of(const std::vector<std::pair<std::string, std::string>>& set);
// The records are those of meridol/file.h and meridol/find.h; their dates
// are packed local times (pack_local_time), a date of 0 reading as 0.
// Fills st from a file status record (FileStatus, level 1); false when short.
bool fuse_stat_of(std::span<const uint8_t> rec, const FuseModes& modes, struct stat* st);
// One entry of a level-1 search answer.
struct FuseFindEntry {
  std::string name;
  uint16_t attribute = 0;
  uint32_t size = 0;
};
// Reads count level-1 find records (FindEntry) from buf; false when they
// run past it.
bool fuse_find_entries(std::span<const uint8_t> buf, uint16_t count,
                       std::vector<FuseFindEntry>* out);
// The allocation record (FsAllocate, level 1) into block size, blocks and
// free blocks.
bool fuse_alloc_of(std::span<const uint8_t> rec, uint64_t* bsize, uint64_t* blocks,
                   uint64_t* avail);

// ---- callers (fuse_caller.cpp) ----
// The process (thread group) of a Linux thread id; 0 when it has gone.
pid_t fuse_process_of(pid_t tid);
// True for the host itself and for the root's own programs (those talking
// to the host, and those that carry this boot's mark, the daemons among
// them): their requests through a FUSE view could wait on themselves.
bool fuse_caller_is_system(pid_t pid);

// ---- routing (fuse_route.cpp) ----
// A connection standing for one caller of the view: its own id in the
// table of calls in flight, never a real descriptor.
void fuse_conn_init(Conn* c, pid_t pid);
// Serves req through the host's routing as c's call into *reply. Returns
// the reply's error number.
APIRET fuse_route(Conn& c, HostMsg& req, HostReply* reply);

// ---- mounts (fuse_mount.cpp) ----
// What the operations of one view see as their private data.
struct FuseViewInfo {
  char letter = 0;
  FuseModes modes;
};
// HOP_FUSE: (device str)(mount point str): serves the drive at the mount
// point until it is unmounted or the host shuts down.
HostMsg fuse_request(Conn& c, const HostMsgReader& req);
// Unmounts every view (at shutdown).
void fuse_stop_all();

// ---- the loop (fuse_loop.cpp) ----
struct fuse;
// Serves the session of f until it ends (unmounted, or the device gone);
// 0, or -1 when it could not start.
int fuse_view_loop(fuse* f);

// ---- operations (fuse_ops.cpp) ----
struct fuse_operations;
const fuse_operations* fuse_view_operations();
