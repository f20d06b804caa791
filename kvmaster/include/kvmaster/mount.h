// Attached drives: the attach parameter block the mount program hands in,
// the daemon's record of one attached drive, and how a handler reaches that
// record from the areas the driver hands back with each request.
//
// The driver's areas hold 32-bit words, never an address of the daemon:
//   per-drive area (8 bytes):  0-3 the drive's mount word, 4-7 the far
//                              pointer of the server text "host:path"
//   volume area (36 bytes):    0-3 the mount word of the record's copy
// A mount word is the record handle (records.h) sealed with a value drawn
// at each daemon start, so an area left behind by an earlier daemon finds
// nothing instead of another drive's record. Read the areas only through
// the calls below; a handle copied into a per-file or per-search area is the
// plain record handle (mount_handle_of_drive_area) and is resolved with
// mount_of_handle.
#pragma once
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/fsctl.h"
#include "meridol/ifs.h"
#include "nfsproto/xdr_nfs.h"

// The attach parameter block, at the start of DataBuffer (265 bytes).
enum : size_t {
  AP_HOST = 0,     // 128 bytes, NUL-terminated
  AP_PATH = 128,   // 128 bytes, NUL-terminated
  AP_UID = 256,    // unsigned 32
  AP_GID = 260,    // unsigned 32
  AP_FLAGS = 264,  // 8 bits
  AP_TEXT_SIZE = 128,
  AP_SIZE = 265,
};

// AttachParms itself is the system's attach parameter block (fsctl.h).
static_assert(sizeof(AttachParms) == AP_SIZE && sizeof(AttachParms::host) == AP_TEXT_SIZE);
static_assert(offsetof(AttachParms, path) == AP_PATH && offsetof(AttachParms, uid) == AP_UID &&
              offsetof(AttachParms, gid) == AP_GID && offsetof(AttachParms, flags) == AP_FLAGS);

// Bits of MountRecord::flags: those of the attach flags (fsctl.h).
enum : uint16_t {
  MNT_UNIX_TEXT = ATTACH_UNIX_TEXT,    // write: CR LF becomes LF
  MNT_BLANK_TEXT = ATTACH_BLANK_TEXT,  // write: CR becomes a blank
  MNT_ARCHIVE = ATTACH_ARCHIVE,        // the archive attribute kept as the group-execute bit
  MNT_LOCKING = ATTACH_LOCK,           // shares and locks through the lock manager
  MNT_FLAG_MASK = 0x0F,
};

// One attached drive. Lives in the daemon's memory; the areas hold its
// handle. The RPC clients are the daemon's own objects.
struct MountRecord {
  CLIENT* nfs_client;      // NFS version 2, AUTH_UNIX of uid and gid
  CLIENT* nlm_client;      // lock manager version 3, or null without MNT_LOCKING
  nfsproto::fhandle root;  // from MOUNT
  uint16_t biod_mount_id;  // 0 when reads and writes are both inline
  uint32_t uid;
  uint32_t gid;
  uint16_t flags;  // MNT_* bits 0-3, the rest 0
};

enum : size_t {
  DRIVE_AREA_MOUNT = 0,
  DRIVE_AREA_TEXT = 4,
  DRIVE_AREA_SIZE = FS_DRIVEAREA_SIZE,  // 8
  VOLUME_AREA_MOUNT = 0,
  VOLUME_AREA_SIZE = FS_VOLAREA_SIZE,  // 36
};

// ---- the drive and volume areas' words (drive_areas.cpp) ----------------------

// The drive's first record (every path and file operation uses it), null
// when the area holds none, a detached drive's, or an earlier daemon's.
MountRecord* mount_of_drive_area(std::span<const uint8_t> drive_area);
// The copy kept for the volume information request, null likewise.
MountRecord* mount_of_volume_area(std::span<const uint8_t> volume_area);
// The plain record handle of the drive's first record (0 when none), for a
// per-file or per-search area.
uint32_t mount_handle_of_drive_area(std::span<const uint8_t> drive_area);
// The same for the copy in a volume area.
uint32_t mount_handle_of_volume_area(std::span<const uint8_t> volume_area);
// The record of such a handle, null when it is 0 or stale.
MountRecord* mount_of_handle(uint32_t handle);
// The server text "host:path" of the drive, null when the area has none.
const char* drive_server_text(std::span<const uint8_t> drive_area);
// The word an area keeps for a record handle (0 for 0).
uint32_t mount_area_word(uint32_t handle);

// ---- the attach request ---------------------------------------------------------

// Flags of request 0.
enum : uint16_t { ATTACH_FLAG_ATTACH = 0, ATTACH_FLAG_DETACH = 1, ATTACH_FLAG_QUERY = 2 };

// Results of an attach beyond the system's error numbers.
enum : APIRET {
  ATTACH_NO_HOST = 1,
  ATTACH_DRIVE_IN_USE = 85,  // the letter is attached through this daemon already
  ATTACH_NLM_NOT_CREATED = 1001,
  ATTACH_NLM_NOT_BOUND = 1002,
  ATTACH_MOUNT_NOT_CREATED = 1003,
  ATTACH_MOUNT_NOT_BOUND = 1004,
  ATTACH_NFS_NOT_CREATED = 1005,
  ATTACH_NFS_NOT_BOUND = 1006,
};

// The handler of request 0 (handlers.h): attach, detach or query.
// Checks the parameter block: parms_len below AP_SIZE, or a host or path
// field without its NUL, answers 87. device: "X:" with X in A..Z, else 15.
APIRET attach_drive(std::span<const uint8_t> parms, uint16_t parms_len, const char* device,
                    std::span<uint8_t> volume_area, std::span<uint8_t> drive_area);
// The network set-up of one drive into rec: 0, or the result of the table.
// Everything it made is destroyed again on failure.
APIRET nfs_mount(const AttachParms& parms, MountRecord* rec);
// Releases the drive's RPC clients and tells the block-I/O daemons.
void nfs_unmount(MountRecord* rec);
// Detach of a drive: nfs_unmount, then the two records and the server text
// are freed and the area words cleared.
void detach_drive(std::span<uint8_t> volume_area, std::span<uint8_t> drive_area);

// The attach count of a drive letter ('A'..'Z', either case); 0 otherwise.
uint16_t drive_attach_count(char letter);
