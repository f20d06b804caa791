// Lock requests of open files: each range goes to the lock manager as it
// stands; the daemon keeps no lock state of its own.
#include "kvmaster/lock_requests.h"

#include <vector>

#include "fsrequest/fsctrl.h"
#include "kvmaster/mount.h"
#include "kvmaster/nlm_client.h"
#include "kvmaster/trace.h"

namespace {

struct Command {
  uint16_t type;
  LockRange range;
};

// The ranges of a command list in order; false when the list is malformed.
bool parse_commands(std::span<const uint8_t> list, std::vector<Command>* out) {
  size_t at = 0;
  while (at < list.size()) {
    if (list.size() - at < LOCK_CMD_HEADER) return false;
    const uint16_t type = get_le16(list, at + offsetof(LockCmdHeader, type));
    const uint16_t count = get_le16(list, at + offsetof(LockCmdHeader, count));
    at += LOCK_CMD_HEADER;
    size_t range_size = UNLOCK_RANGE_SIZE;
    size_t start = offsetof(UnlockCmdRange, start), length = offsetof(UnlockCmdRange, length);
    if (type == LOCK_CMD_LOCK) {
      range_size = LOCK_RANGE_SIZE;  // a share word before start and length
      start = offsetof(LockCmdRange, start);
      length = offsetof(LockCmdRange, length);
      if (list.size() - at < LOCK_CMD_TIMEOUT) return false;
      at += LOCK_CMD_TIMEOUT;
    } else if (type != LOCK_CMD_UNLOCK) {
      return false;
    }
    if ((list.size() - at) / range_size < count) return false;
    for (uint16_t i = 0; i < count; ++i, at += range_size)
      out->push_back({type, {get_le32(list, at + start), get_le32(list, at + length)}});
  }
  return true;
}

}  // namespace

APIRET lock_target_of(const OpenFileRecord& f, std::span<const uint8_t> sfi, LockTarget* out) {
  const nfsproto::fhandle* fh = open_file_handle(f);
  const MountRecord* m = fh != nullptr ? mount_of_handle(f.mount()) : nullptr;
  if (m == nullptr || sfi.size() < SFI_BYTES) return ERROR_INVALID_HANDLE;
  out->fh = fh;
  out->pid = get_le16(sfi, SFI_PID);
  out->client = (m->flags & MNT_LOCKING) != 0 ? m->nlm_client : nullptr;
  return NO_ERROR;
}

APIRET serve_lock_ranges(const LockTarget& t, const LockRange* unlock, const LockRange* lock) {
  if (t.client == nullptr) return NO_ERROR;
  if (unlock != nullptr) {
    const APIRET rc = nlm_unlock(*t.fh, unlock->offset, unlock->length, t.pid, t.client);
    if (rc != NO_ERROR) return rc;
  }
  if (lock != nullptr) return nlm_lock(*t.fh, lock->offset, lock->length, t.pid, t.client);
  return NO_ERROR;
}

APIRET serve_lock_commands(const LockTarget& t, std::span<const uint8_t> list) {
  std::vector<Command> cmds;
  if (!parse_commands(list, &cmds)) return ERROR_INVALID_PARAMETER;
  if (t.client == nullptr) return NO_ERROR;
  std::vector<LockRange> taken;
  for (const Command& c : cmds) {
    APIRET rc;
    if (c.type == LOCK_CMD_LOCK) {
      trace_log(TRACE_LOCK, "Lock: start (%ld), length (%ld)", long(c.range.offset),
                long(c.range.length));
      rc = nlm_lock(*t.fh, c.range.offset, c.range.length, t.pid, t.client);
      if (rc == NO_ERROR) taken.push_back(c.range);
    } else {
      trace_log(TRACE_LOCK, "Unlock: start (%ld), length (%ld)", long(c.range.offset),
                long(c.range.length));
      rc = nlm_unlock(*t.fh, c.range.offset, c.range.length, t.pid, t.client);
    }
    if (rc != NO_ERROR) {
      // Nothing of a failed list stays locked.
      for (const LockRange& r : taken) (void)nlm_unlock(*t.fh, r.offset, r.length, t.pid, t.client);
      return rc;
    }
  }
  return NO_ERROR;
}
