// MOUNT version 1 records in their fixed in-memory layouts, and their XDR
// routines (the rules of xdr_nfs.h apply: far pointers, 1 success / 0 failure,
// limits both ways, free mode releases only what a decoder allocated).
#pragma once
#include <cstddef>
#include <cstdint>

#include <rpc/rpc.h>

#include "nfsproto/far_heap.h"
#include "nfsproto/xdr_nfs.h"

namespace nfsproto {

constexpr std::uint32_t MOUNT1_PROGRAM = 100005;
constexpr std::uint32_t MOUNT1_VERSION = 1;
constexpr std::uint32_t MOUNT1_MAXPATHLEN = 1024;

enum MountProc : std::uint32_t {
  MOUNT1PROC_NULL = 0,
  MOUNT1PROC_MNT = 1,
  MOUNT1PROC_DUMP = 2,
  MOUNT1PROC_UMNT = 3,
  MOUNT1PROC_UMNTALL = 4,
  MOUNT1PROC_EXPORT = 5,
};

using dirpath = FarPtr;  // string of at most 1024 characters

#pragma pack(push, 1)

struct fhstatus {
  std::int16_t status;
  fhandle handle;  // present when status is 0
};

// One element of the DUMP list.
struct MountListEntry {
  FarPtr hostname;   // at most 1024
  FarPtr directory;  // at most 1024
  FarPtr next;
};

struct ExportGroup {
  FarPtr name;  // group or host name, at most 1024
  FarPtr next;
};

// One element of the EXPORT list. The words not on the wire are zero after
// decoding.
struct ExportListEntry {
  std::uint16_t unused0;
  FarPtr directory;  // at most 1024
  FarPtr groups;     // first ExportGroup; null: everyone may mount
  FarPtr next;
  std::uint8_t unused1[4];
};

#pragma pack(pop)

static_assert(sizeof(dirpath) == 4);
static_assert(sizeof(fhstatus) == 34 && offsetof(fhstatus, handle) == 2);
static_assert(sizeof(MountListEntry) == 12 && offsetof(MountListEntry, directory) == 4 &&
              offsetof(MountListEntry, next) == 8);
static_assert(sizeof(ExportGroup) == 8 && offsetof(ExportGroup, next) == 4);
static_assert(sizeof(ExportListEntry) == 18 && offsetof(ExportListEntry, directory) == 2 &&
              offsetof(ExportListEntry, groups) == 6 && offsetof(ExportListEntry, next) == 10 &&
              offsetof(ExportListEntry, unused1) == 14);

bool_t xdr_dirpath(XDR* x, dirpath* p);
bool_t xdr_fhstatus(XDR* x, fhstatus* p);
bool_t xdr_mountbody(XDR* x, MountListEntry* p);
// The whole DUMP list; *first is the first element (null: empty list).
bool_t xdr_mountlist(XDR* x, FarPtr* first);
// The group chain from *p onwards, by a loop.
bool_t xdr_groups(XDR* x, ExportGroup* p);
bool_t xdr_exportbody(XDR* x, ExportListEntry* p);
// The whole EXPORT list; *first is the first element (null: empty list).
bool_t xdr_exportlist(XDR* x, FarPtr* first);

}  // namespace nfsproto
