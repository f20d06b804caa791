// The records that file-system calls carry between a program, the kernel and
// a file system driver (and on to the NFS daemon), each described once:
// the file status record of the information calls, the allocation record of
// a drive, the find record of a search, the extended-attribute operation
// record and the byte-range lock command list. Their bytes travel, so every
// field's place is pinned here; other code takes places from these structs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/segment.h"

// Information levels of the file and path information calls and of a
// search's records.
enum : uint32_t {
  INFO_LEVEL_STANDARD = 1,    // FileStatus
  INFO_LEVEL_EASIZE = 2,      // FileStatusEa: FileStatus and a 32-bit extended-attribute list size
  INFO_LEVEL_EAS_NAMED = 3,   // the extended attributes an EaOp's name list names
  INFO_LEVEL_ALL_EAS = 4,     // every extended attribute (an EaOp)
  INFO_LEVEL_FULLNAME = 5,    // path query only: the canonical "X:\DIR\NAME"
  INFO_LEVEL_VALID_NAME = 6,  // path query only: is the name valid (no record)
};

// Levels of the volume information call.
enum : uint16_t { VOLINFO_ALLOCATION = 1, VOLINFO_LABEL = 2 };

#pragma pack(push, 1)
// Dates pack day (bits 0-4), month (5-8), years since 1980 (9-15); times
// seconds / 2 (0-4), minutes (5-10), hours (11-15); local time.
struct FileStatus {
  uint16_t create_date;
  uint16_t create_time;
  uint16_t access_date;
  uint16_t access_time;
  uint16_t write_date;
  uint16_t write_time;
  uint32_t size;
  uint32_t alloc;
  uint16_t attr;
};

// Level 2 of the information calls.
struct FileStatusEa {
  FileStatus status;
  uint32_t ea_size;  // 4 for an empty list
};

// Allocation of a drive: free bytes = units_avail * sectors_per_unit * bytes_per_sector.
struct FsAllocate {
  uint32_t fs_id;
  uint32_t sectors_per_unit;
  uint32_t units;
  uint32_t units_avail;
  uint16_t bytes_per_sector;
};

// The label of volume information level 2: a serial number, the label's
// length and its text with a NUL.
struct FsVolumeLabel {
  uint32_t serial;
  uint8_t label_len;
  char label[12];  // label_len bytes and a NUL
};

// One level-1 find record; the next record starts FIND_ENTRY_FIXED + name_len
// bytes after this one.
struct FindEntry {
  uint16_t create_date;
  uint16_t create_time;
  uint16_t access_date;
  uint16_t access_time;
  uint16_t write_date;
  uint16_t write_time;
  uint32_t size;
  uint32_t alloc;
  uint16_t attr;
  uint8_t name_len;
  char name[256];  // name_len bytes and a NUL
};

// A level-2 find record: the status with the extended-attribute list size,
// then the name.
struct FindEntryEa {
  FileStatusEa status;
  uint8_t name_len;
  char name[256];
};

// The extended-attribute operation record: far pointers to the caller's name
// and value lists (each starts with its own 32-bit length) and the offset of
// the entry an error concerns.
struct EaOp {
  FarPtr names;
  FarPtr values;
  uint32_t error_off;
};

// The lock command list of a file's I/O call: commands one after another,
// each a header, then for a lock a time-out and lock ranges, for an unlock
// unlock ranges.
struct LockCmdHeader {
  uint16_t type;  // LOCK_CMD_*
  uint16_t count;
};
struct LockCmdRange {
  uint16_t share;
  uint32_t start;
  uint32_t length;
};
struct UnlockCmdRange {
  uint32_t start;
  uint32_t length;
};
#pragma pack(pop)

enum : uint16_t { LOCK_CMD_LOCK = 0, LOCK_CMD_UNLOCK = 1 };

// A find record's fixed part with the name's length byte and its end byte,
// and the room asked for before a record is written (the longest name).
constexpr size_t FIND_ENTRY_FIXED = offsetof(FindEntry, name) + 1;
constexpr size_t FIND_ENTRY_EA_FIXED = offsetof(FindEntryEa, name) + 1;
constexpr size_t FIND_NAME_MAX = 255;

static_assert(sizeof(FileStatus) == 22);
static_assert(offsetof(FileStatus, write_time) == 10 && offsetof(FileStatus, size) == 12);
static_assert(offsetof(FileStatus, alloc) == 16 && offsetof(FileStatus, attr) == 20);
static_assert(sizeof(FileStatusEa) == 26 && offsetof(FileStatusEa, ea_size) == 22);
static_assert(sizeof(FsAllocate) == 18 && offsetof(FsAllocate, sectors_per_unit) == 4);
static_assert(offsetof(FsAllocate, units_avail) == 12 &&
              offsetof(FsAllocate, bytes_per_sector) == 16);
static_assert(offsetof(FsVolumeLabel, label_len) == 4 && offsetof(FsVolumeLabel, label) == 5);
static_assert(offsetof(FindEntry, size) == 12 && offsetof(FindEntry, alloc) == 16);
static_assert(offsetof(FindEntry, attr) == 20 && offsetof(FindEntry, name_len) == 22);
static_assert(offsetof(FindEntry, name) == 23 && FIND_ENTRY_FIXED == 24);
static_assert(sizeof(FileStatus) == offsetof(FindEntry, name_len) &&
              offsetof(FindEntryEa, name_len) == 26);
static_assert(FIND_ENTRY_EA_FIXED == 28);
static_assert(sizeof(EaOp) == 12 && offsetof(EaOp, values) == 4 && offsetof(EaOp, error_off) == 8);
static_assert(sizeof(LockCmdHeader) == 4 && sizeof(LockCmdRange) == 10 &&
              sizeof(UnlockCmdRange) == 8);
static_assert(offsetof(LockCmdRange, start) == 2 && offsetof(LockCmdRange, length) == 6);
