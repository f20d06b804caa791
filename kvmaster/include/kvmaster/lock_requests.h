// Byte-range lock requests of open files on drives attached with file
// locking: the two-range request (FS_FILELOCKS) and the command list
// (FS_FILEIO). On drives without locking every request succeeds with no
// call to the server.
#pragma once
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/fsrecords.h"
#include "kvmaster/fileops.h"
#include "nfsproto/xdr_nfs.h"

// Whose locks a request asks for: the file, the requesting process and the
// drive's lock manager client (null when the drive has no locking).
struct LockTarget {
  const nfsproto::fhandle* fh = nullptr;
  uint16_t pid = 0;
  CLIENT* client = nullptr;
};

// The target of an open file from its per-file area and instance data: 6
// when the record names no open file or no drive of this daemon.
APIRET lock_target_of(const OpenFileRecord& f, std::span<const uint8_t> sfi, LockTarget* out);

struct LockRange {
  uint32_t offset;
  uint32_t length;
};

// The unlock range first, then the lock range (either may be null; neither
// answers 0). A failed unlock is answered and no lock is asked for.
APIRET serve_lock_ranges(const LockTarget& t, const LockRange* unlock, const LockRange* lock);

// A command list: commands one after another, each a 16-bit type (0 lock,
// 1 unlock) and a 16-bit range count, then for a lock a 32-bit time-out and
// ranges of a 16-bit share word, start and length (10 bytes), for an unlock
// ranges of start and length (8 bytes). Every range of every command is
// served in order; when one fails, the locks this list took are given back
// and its error answered. A list that does not add up to its length, or an
// unknown command type, is 87 with nothing sent. An empty list is 0.
// The records are meridol/fsrecords.h's.
enum : size_t {
  LOCK_CMD_HEADER = sizeof(LockCmdHeader),
  LOCK_CMD_TIMEOUT = 4,
  LOCK_RANGE_SIZE = sizeof(LockCmdRange),
  UNLOCK_RANGE_SIZE = sizeof(UnlockCmdRange),
};
APIRET serve_lock_commands(const LockTarget& t, std::span<const uint8_t> list);
