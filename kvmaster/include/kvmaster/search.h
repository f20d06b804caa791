// Directory search: the SEARCH record of one open search, kept on the
// daemon's heap and reached through a record handle in the search's
// per-search area, and the operations the search handlers call.
//
// Per-search area (24 bytes, opaque to the driver):
//   0-3  record handle of the drive's MountRecord
//   4-7  record handle of the SEARCH record (0: none)
//   8-11 stamp of the daemon that made the search (a search of an earlier
//        daemon is refused)
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/fsrecords.h"
#include "meridol/ifs.h"
#include "nfsproto/far_heap.h"
#include "fsrequest/fsctrl.h"
#include "nfsproto/xdr_nfs.h"

enum : uint16_t {
  SEARCH_AREA_MOUNT = 0,
  SEARCH_AREA_SEARCH = 4,
  SEARCH_AREA_STAMP = 8,                  // record_stamp() of the daemon that filled it
  SEARCH_AREA_SIZE = FS_SEARCHAREA_SIZE,  // 24
};

// The search attributes (SATTR_*) are the driver's (fsrequest/fsctrl.h).

// Output record sizes: the fixed part before the name (the name's end byte
// included), and the room asked for before a record is written (room for
// the longest name, whatever the name's length).
constexpr uint16_t FIND_LEVEL1_FIXED = FIND_ENTRY_FIXED;
constexpr uint16_t FIND_LEVEL2_FIXED = FIND_ENTRY_EA_FIXED;
constexpr uint16_t FIND_LEVEL1_ROOM = FIND_LEVEL1_FIXED + FIND_NAME_MAX;
constexpr uint16_t FIND_LEVEL2_ROOM = FIND_LEVEL2_FIXED + FIND_NAME_MAX;

// READDIR calls, entries and seconds of one listing, at most: a server whose
// listing never ends, however slowly, must neither hold the daemon (and with
// it every other drive) for long nor fill its memory. A listing that reaches
// any of them answers 8. MERIDOL_LISTING_SECONDS=N in the daemon's
// environment sets another time bound (for tests).
constexpr uint32_t SEARCH_MAX_READDIR_CALLS = 4096;
constexpr uint32_t SEARCH_MAX_ENTRIES = 65536;
constexpr uint32_t SEARCH_MAX_SECONDS = 30;

#pragma pack(push, 1)
struct SEARCH {
  char pattern[256];
  nfsproto::FarPtr out_cursor;   // next free byte of the caller's buffer
  nfsproto::FarPtr out_end;      // only its offset is compared
  nfsproto::FarPtr match_count;  // the request's 16-bit match count word
  uint16_t attributes;
  uint16_t level;
  uint16_t position_flag;
  nfsproto::fhandle dir;
  nfsproto::FarPtr list_head;   // first READDIR entry
  nfsproto::FarPtr next_entry;  // next entry to examine, null at the end
};
#pragma pack(pop)
static_assert(sizeof(SEARCH) == 256 + 12 + 6 + 32 + 8);
static_assert(offsetof(SEARCH, out_cursor) == 256 && offsetof(SEARCH, attributes) == 268 &&
              offsetof(SEARCH, dir) == 274 && offsetof(SEARCH, list_head) == 306);

// The SEARCH record of a per-search area: null when the area has none, or
// its handle is stale, or it was made by an earlier daemon.
SEARCH* search_of_area(std::span<const uint8_t> area);

// The operations. area: the request's per-search area (24 bytes) holding the
// MountRecord handle and the SEARCH handle; the handler has filled the
// record's output fields for this request.
// 0, or a system error: 18 when nothing matched, 111 when not even one
// matching entry fits the caller's buffer, 8 for a listing beyond the bounds
// above, 95 when the caller stopped waiting while the directory was read.
APIRET NfsDosFindFirst(std::span<uint8_t> area, const char* path);
// 0, 18 at the end, 111 as above, or the error of an entry's LOOKUP.
APIRET NfsDosFindNext(std::span<uint8_t> area);
// Resumes after the entry of position; 18 for a position that names no
// entry of the search's list.
APIRET NfsDosFindFromName(std::span<uint8_t> area, uint32_t position);
// Frees the list and the record and clears the area's record handle.
APIRET NfsDosFindClose(std::span<uint8_t> area);
// The per-entry test: checks name (in a 256-byte buffer that LOOKUP may
// change in place) and packs it at the output cursor when it passes and fits.
// *added: 1 packed, 0 filtered out, -1 did not fit.
APIRET add_search_entry(std::span<uint8_t> area, char* name, uint32_t position, int* added);
