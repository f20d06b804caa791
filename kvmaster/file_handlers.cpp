// The request handlers of open files: each reads its arguments from the
// slots of the request area as the driver packed them, calls the open-file
// operation and writes the out-values back in place.
#include <cstring>

#include "meridol/segment.h"
#include "kvmaster/daemon.h"
#include "kvmaster/fileops.h"
#include "kvmaster/handler_args.h"
#include "kvmaster/handlers.h"
#include "kvmaster/lock_requests.h"
#include "kvmaster/mount.h"
#include "kvmaster/namespace_ops.h"
#include "kvmaster/nlm_client.h"
#include "kvmaster/trace.h"
#include "fsrequest/request_slots.h"

namespace {

// The open file of a request whose instance data and per-file area sit in
// slots sfi_slot and area_slot.
struct FileArgs {
  // Both members are views into the request area, so storing through them is what hands values
  // back to the driver; nothing is copied out at the end.
  std::span<uint8_t> sfi;
  OpenFileRecord file;
  bool ok() const { return !sfi.empty() && !file.area.empty(); }
};

FileArgs file_args(const FsCtrl& c, size_t sfi_slot, size_t area_slot) {
  return {arg_record(c, sfi_slot, SFI_BYTES), {arg_record(c, area_slot, OFR_SIZE)}};
}

// Traces the result under the request's own mask and passes it through, so that an early return
// still leaves its rc line in the trace.
APIRET done(uint32_t mask, APIRET rc) {
  trace_log(mask, "rc == %d", int(rc));
  return rc;
}

// The start of a request on an open file (slot::open_file): the title traced, then 87 when the
// argument data cannot hold them and 6 when the area holds no record of this daemon (a
// direct-access open, a closed file, an earlier daemon's record).
APIRET file_request(const FsCtrl& c, uint32_t mask, const char* title, FileArgs* a) {
  trace_log(mask, "%s", title);
  *a = file_args(c, slot::open_file::FILE_INST, slot::open_file::FILE_AREA);
  // The spans must be known to be present before open_file_handle looks into the record, hence 87
  // is decided ahead of 6.
  if (!a->ok()) return ERROR_INVALID_PARAMETER;
  if (open_file_handle(a->file) == nullptr) return done(mask, ERROR_INVALID_HANDLE);
  return NO_ERROR;
}

}  // namespace

// Checks the arguments, normalises the mode, lets NfsDosOpen fill the per-file area, then brings
// the size in the instance data in line with the file. The action slot is written only on success.
APIRET do_opencreate() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  const char* name = arg_text(c, slot::opencreate::NAME);
  std::span<uint8_t> sfi = arg_record(c, slot::opencreate::FILE_INST, SFI_BYTES);
  OpenFileRecord file{arg_record(c, slot::opencreate::FILE_AREA, OFR_SIZE)};
  uint16_t mode = arg16(c, slot::opencreate::MODE);
  const uint16_t flags = arg16(c, slot::opencreate::OPEN_FLAG);
  uint16_t attributes = arg16(c, slot::opencreate::ATTRIBUTE);
  trace_log(TRACE_OPENCREATE, "\nFS_OPENCREATE:");
  trace_log(TRACE_OPENCREATE, "Name (%s), EOD (%lx), openmode (%x), sharing (%X), attr (%X)",
            name ? name : "", (unsigned long)get_le32(sfi, SFI_SIZE), unsigned(flags),
            unsigned(mode), unsigned(attributes));
  trace_log(TRACE_OPENCREATE, "psffsi->sfi_mode (%lu)", (unsigned long)get_le32(sfi, SFI_MODE));
  if (name == nullptr || sfi.empty() || file.area.empty()) return ERROR_INVALID_PARAMETER;
  // The first character of the name is the drive letter. This also covers opens of the whole
  // drive, so even those need an attached drive.
  if (drive_attach_count(name[0]) == 0) return ERROR_INVALID_DRIVE;
  // Skips drive letter, colon and backslash: "N:\F.DAT" becomes "F.DAT", while a bare "N:" becomes
  // the empty path.
  const char* path = strlen(name) >= 3 ? name + 3 : "";
  attributes &= 0x3F;
  // Access bits 3 are turned into 0, a read. The mask 0xFC also drops the high byte, so 0x2043
  // becomes 0x40.
  if ((mode & 0x03) == 0x03) {
    mode &= 0xFC;
    trace_log(TRACE_OPENCREATE, "(share & 0x03); new share (%u)", unsigned(mode));
  }
  // With no sharing bits given, deny-all is put in: 0x02 becomes 0x12.
  if ((mode & 0x70) == 0) {
    mode |= 0x10;
    trace_log(TRACE_OPENCREATE, "(share & 0x70); new share (%u)", unsigned(mode));
  }
  // An open of the whole drive: nothing on the server to open.
  if ((arg16(c, slot::opencreate::MODE) & 0x8000) != 0) {
    file.clear();
    return done(TRACE_OPENCREATE, NO_ERROR);
  }
  // Must come before NfsDosOpen, or a refused request could already have created the file.
  if (has_ea_values(c)) return ERROR_EAS_NOT_SUPPORTED;
  std::span<const uint8_t> drive_area =
      arg_record(c, slot::opencreate::DRIVE_AREA, DRIVE_AREA_SIZE);
  uint16_t action = 0;
  APIRET rc = NfsDosOpen(path, drive_area, &action, sfi, attributes, flags, mode, file);
  if (rc == NO_ERROR) {
    // For a new or replaced file, the size field holds the length the caller asked for on entry. A
    // file that was merely opened keeps its own length.
    if (action == ACTION_CREATED || action == ACTION_REPLACED) {
      trace_log(TRACE_OPENCREATE, "psffsi->sfi_size (%lu)", (unsigned long)get_le32(sfi, SFI_SIZE));
      NfsDosNewSize(file, get_le32(sfi, SFI_SIZE));
    }
    uint32_t size = 0;
    // A seek of distance 0 from the end yields the file's present size. If it fails, the size
    // field stays as it was and the open still succeeds.
    if (NfsDosChgFilePtr(file, 0, FS_SEEK_END, &size, get_le32(sfi, SFI_POSITION)) == NO_ERROR)
      put_le32(sfi, SFI_SIZE, size);
    put_le16(c.arg(slot::opencreate::ACTION), 0, action);
  }
  trace_log(TRACE_OPENCREATE, "rc == %d", int(rc));
  return rc;
}

APIRET do_close() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  const uint16_t type = arg16(c, slot::close::TYPE);
  FileArgs a = file_args(c, slot::close::FILE_INST, slot::close::FILE_AREA);
  trace_log(TRACE_CLOSE, "\nFS_CLOSE:");
  trace_log(TRACE_CLOSE, "type (%d)", int(type));
  trace_log(TRACE_CLOSE, "psffsi->sfi_mode (%lu)", (unsigned long)get_le32(a.sfi, SFI_MODE));
  if (!a.ok()) return ERROR_INVALID_PARAMETER;
  APIRET rc = NO_ERROR;
  // Any other close type answers NO_ERROR and leaves the record usable, since further closes of
  // the same file are still to come.
  if (type == FS_CL_FORSYS) {
    const nfsproto::fhandle* fh = open_file_handle(a.file);
    MountRecord* m = open_file_mount(a.file);
    // The share is given back before NfsDosClose, because the file handle and the mount are both
    // found through the record that the close releases.
    if (fh != nullptr && m != nullptr && (m->flags & MNT_LOCKING) != 0) {
      nlm_unshare(*fh, get_le16(a.sfi, SFI_MODE), get_le16(a.sfi, SFI_PID), m->nlm_client);
      trace_log(TRACE_LOCK, "Unshare called");
    }
    // An empty area (a direct-access open) has nothing to release; one that
    // holds a record this daemon does not know is refused.
    const bool empty = a.file.mount() == 0 && a.file.handle() == 0;
    if (fh == nullptr && !empty) {
      // Clearing the refused record makes a repeated close of this area find it empty.
      a.file.clear();
      rc = ERROR_INVALID_HANDLE;
    } else {
      rc = NfsDosClose(a.file);
    }
  }
  trace_log(TRACE_CLOSE, "rc == %d", int(rc));
  return rc;
}

// Reads no arguments and sends nothing, so it needs no check of the request area.
APIRET do_commit() {
  trace_log(TRACE_FIXED, "\nFS_COMMIT: returning NO_ERROR");
  return NO_ERROR;
}

// The length slot works both ways: bytes wanted on entry, bytes read on return. The data itself
// travels in the shared data buffer.
APIRET do_read() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  FileArgs a;
  std::span<uint8_t> len = arg_record(c, slot::transfer::LEN, 2);
  if (APIRET rc = file_request(c, TRACE_READ, "\nFS_READ:", &a); rc != NO_ERROR) return rc;
  // Tested after file_request, so an unknown record answers 6 even when the length slot is missing
  // as well.
  if (len.empty()) return ERROR_INVALID_PARAMETER;
  const uint32_t position = get_le32(a.sfi, SFI_POSITION);
  uint16_t got = 0;
  APIRET rc = NfsDosRead(a.file, 0, get_le16(len, 0), &got, position);
  if (rc == NO_ERROR) {
    trace_log(TRACE_READ, "Read %u bytes", unsigned(got));
    put_le16(len, 0, got);
    // Advances by what was really read: 1000 bytes asked at 500 of a 1200-byte file give 700 and
    // position 1200. At the end of the file got is 0 and the position stays.
    put_le32(a.sfi, SFI_POSITION, position + got);
  }
  trace_log(TRACE_READ, "rc == %d", int(rc));
  return rc;
}

APIRET do_write() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  FileArgs a;
  std::span<uint8_t> len = arg_record(c, slot::transfer::LEN, 2);
  if (APIRET rc = file_request(c, TRACE_WRITE, "\nFS_WRITE:", &a); rc != NO_ERROR) return rc;
  if (len.empty()) return ERROR_INVALID_PARAMETER;
  const uint32_t position = get_le32(a.sfi, SFI_POSITION);
  // Two counts are needed on text mounts, where line ends shrink: "a\r\nb" gives wrote 4, which
  // the caller gets back, but converted 3, by which the file position moves.
  uint16_t wrote = 0, converted = 0;
  APIRET rc = NfsDosWrite(a.file, 0, get_le16(len, 0), &wrote, position, &converted);
  trace_log(TRACE_WRITE, "Wrote %u bytes", unsigned(wrote));
  if (rc == NO_ERROR) {
    mark_archived(a.file);
    put_le16(len, 0, wrote);
    put_le32(a.sfi, SFI_POSITION, position + converted);
    uint32_t size = 0;
    // The size is asked for afresh after the write. Its failure leaves the old size and does not
    // change rc, as the data has been written.
    if (NfsDosChgFilePtr(a.file, 0, FS_SEEK_END, &size, position + converted) == NO_ERROR) {
      put_le32(a.sfi, SFI_SIZE, size);
      trace_log(TRACE_WRITE, "psffsi->sfi_size = %lu", (unsigned long)size);
    }
  }
  trace_log(TRACE_WRITE, "rc == %d", int(rc));
  return rc;
}

APIRET do_chgfileptr() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  FileArgs a;
  // The offset is signed, so 0xFFFFFFFF moves back by one byte.
  const int32_t distance = int32_t(arg32(c, slot::chgfileptr::OFFSET));
  const uint16_t method = arg16(c, slot::chgfileptr::TYPE);
  if (APIRET rc = file_request(c, TRACE_CHGFILEPTR, "\nFS_CHGFILEPTR:", &a); rc != NO_ERROR)
    return rc;
  trace_log(TRACE_CHGFILEPTR, "Type (%d), move (%ld)", int(method), long(distance));
  uint32_t position = get_le32(a.sfi, SFI_POSITION);
  // The current position is both the starting point and the initial out-value, so a call that sets
  // nothing stores the old position again.
  APIRET rc = NfsDosChgFilePtr(a.file, distance, method, &position, position);
  put_le32(a.sfi, SFI_POSITION, position);
  trace_log(TRACE_CHGFILEPTR, "psffsi->sfi_position (%d)", int(position));
  trace_log(TRACE_CHGFILEPTR, "rc == %d", int(rc));
  return rc;
}

// Growing and shrinking take the same path through NfsDosNewSize, which do_opencreate uses as
// well.
APIRET do_newsize() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  FileArgs a;
  const uint32_t size = arg32(c, slot::newsize::LENGTH);
  if (APIRET rc = file_request(c, TRACE_NEWSIZE, "\nFS_NEWSIZE:", &a); rc != NO_ERROR) return rc;
  trace_log(TRACE_NEWSIZE, "len (%ld)", long(size));
  APIRET rc = NfsDosNewSize(a.file, size);
  // The kernel's size follows the file only when the server took it.
  if (rc == NO_ERROR) put_le32(a.sfi, SFI_SIZE, size);
  trace_log(TRACE_NEWSIZE, "rc == %d", int(rc));
  return rc;
}

APIRET do_fileio() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  FileArgs a;
  const uint16_t list_len = arg16(c, slot::fileio::CMD_LEN);
  if (APIRET rc = file_request(c, TRACE_LOCK, "\nFS_FILEIO:", &a); rc != NO_ERROR) return rc;
  const nfsproto::fhandle* fh = open_file_handle(a.file);
  MountRecord* m = open_file_mount(a.file);
  // file_request has vouched for the file handle only; the mount is needed too, for its flags and
  // its lock client.
  if (fh == nullptr || m == nullptr) return done(TRACE_LOCK, ERROR_INVALID_HANDLE);
  // Without locking on the mount, a request succeeds before its command list is looked at, so even
  // a malformed list gets NO_ERROR here.
  if ((m->flags & MNT_LOCKING) == 0) {
    trace_log(TRACE_LOCK, "This mount does not have file locking enabled.");
    return done(TRACE_LOCK, NO_ERROR);
  }
  trace_log(TRACE_LOCK, "This mount has file locking enabled.");
  std::span<const uint8_t> list = data_buffer();
  // Cuts the view to the length sent, so that bytes left in the buffer by an earlier request
  // cannot pass for part of this list.
  if (list.size() > list_len) list = list.first(list_len);
  // Only the first command is served, and of it only its first range.
  const uint16_t type = get_le16(list, offsetof(LockCmdHeader, type));
  const uint16_t count = get_le16(list, offsetof(LockCmdHeader, count));
  const uint16_t pid = get_le16(a.sfi, SFI_PID);
  // A lock command has a time-out between header and range, an unlock command has none: the range
  // starts at byte 8 for a lock and at byte 4 for an unlock.
  constexpr size_t lock_range = LOCK_CMD_HEADER + LOCK_CMD_TIMEOUT, unlock_range = LOCK_CMD_HEADER;
  APIRET rc;
  if (type == LOCK_CMD_LOCK && list.size() >= lock_range + LOCK_RANGE_SIZE) {
    const uint32_t start = get_le32(list, lock_range + offsetof(LockCmdRange, start));
    const uint32_t length = get_le32(list, lock_range + offsetof(LockCmdRange, length));
    trace_log(TRACE_LOCK,
              "Lock: lockcnt (%u), timeout (%ld), share (%u), start (%ld), length (%ld)",
              unsigned(count), long(int32_t(get_le32(list, LOCK_CMD_HEADER))),
              unsigned(get_le16(list, lock_range + offsetof(LockCmdRange, share))), long(start),
              long(length));
    // A count of 0 succeeds with nothing sent, though the list must still be long enough for one
    // range. The time-out and share word are only traced, not passed on.
    rc = count == 0 ? APIRET(NO_ERROR) : nlm_lock(*fh, start, length, pid, m->nlm_client);
  } else if (type == LOCK_CMD_UNLOCK && list.size() >= unlock_range + UNLOCK_RANGE_SIZE) {
    const uint32_t start = get_le32(list, unlock_range + offsetof(UnlockCmdRange, start));
    const uint32_t length = get_le32(list, unlock_range + offsetof(UnlockCmdRange, length));
    trace_log(TRACE_LOCK, "Unlock: unlockcnt (%u), start (%ld), length (%ld)", unsigned(count),
              long(start), long(length));
    rc = count == 0 ? APIRET(NO_ERROR) : nlm_unlock(*fh, start, length, pid, m->nlm_client);
  } else {
    // Not a command this daemon serves, or a list too short for its range.
    rc = ERROR_INVALID_PARAMETER;
  }
  trace_log(TRACE_LOCK, "rc == %d", int(rc));
  return rc;
}

// Does not go through file_request: its slots are laid out differently, and it needs the per-file
// area but no instance data.
APIRET do_fileinfo() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;
  const uint16_t flag = arg16(c, slot::fileinfo::FLAG);
  OpenFileRecord file{arg_record(c, slot::fileinfo::FILE_AREA, OFR_SIZE)};
  const uint16_t level = arg16(c, slot::fileinfo::LEVEL);
  const uint16_t len = arg16(c, slot::fileinfo::BUF_LEN);
  trace_log(TRACE_FILEINFO, "\nFS_FILEINFO:");
  trace_log(TRACE_FILEINFO, "Flag (%u); level (%u); len (%u)", unsigned(flag), unsigned(level),
            unsigned(len));
  if (file.area.empty()) return ERROR_INVALID_PARAMETER;
  if (open_file_handle(file) == nullptr) return done(TRACE_FILEINFO, ERROR_INVALID_HANDLE);
  std::span<uint8_t> buf = data_buffer();
  // The smaller of buffer and caller's length bounds both directions, the query's output and the
  // set's input.
  if (buf.size() > len) buf = buf.first(len);
  APIRET rc;
  if (flag == 0) {
    // These two levels work on the EA record inside the request area, not on the data buffer.
    if (level == INFO_LEVEL_EAS_NAMED || level == INFO_LEVEL_ALL_EAS)
      rc = NfsDosQFileInfo(file, level, c.bytes().subspan(FSC_EA_NAMES, EAOP_SIZE));
    else rc = NfsDosQFileInfo(file, level, buf);
  } else if (flag == 1) {
    if (has_ea_values(c)) return ERROR_EAS_NOT_SUPPORTED;
    // Reached only when no attribute values came along, so setting this level has nothing to store
    // and succeeds without a call.
    rc = level == INFO_LEVEL_EASIZE ? APIRET(NO_ERROR) : NfsDosSetFileInfo(file, level, buf);
  } else {
    rc = ERROR_NOT_SUPPORTED;
  }
  return done(TRACE_FILEINFO, rc);
}
