// Open, create, replace, read, write, new size, seek and close of files on
// NFS drives. Reads and writes move their data straight between the server
// and DataBuffer, one transfer-size chunk at a time: inline through the
// drive's own client, or handed to the block-I/O daemons.
#include "kvmaster/fileops.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "meridol/segment.h"
#include "meridol/steps.h"
#include "nfsproto/attrmap.h"
#include "kvmaster/biod.h"
#include "kvmaster/daemon.h"
#include "nfsproto/far_heap.h"
#include "kvmaster/mount.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/nlm_client.h"
#include "kvmaster/pathwalk.h"
#include "kvmaster/records.h"
#include "kvmaster/settings.h"
#include "kvmaster/trace.h"

using nfsproto::attrstat;
using nfsproto::createargs;
using nfsproto::diropres;
using nfsproto::fhandle;
using nfsproto::readargs;
using nfsproto::readres;
using nfsproto::sattr;
using nfsproto::unchanged_sattr;
using nfsproto::writeargs;

namespace {

constexpr int16_t NFS_REGULAR = 1;

// The heap copy of an open file's handle.
struct FileHandleCopy {
  fhandle fh;
};

// A message of the daemon's own, seen when it happens.
__attribute__((format(printf, 1, 2))) void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

// DataBuffer far pointers resolved for the call layer's READ decoding and
// WRITE encoding.
void* resolve_segment(nfsproto::FarPtr p, uint32_t* avail) {
  const uint32_t size = seg_size(far_sel(p));
  if (far_off(p) >= size) return nullptr;
  void* a = far_to_ptr(p);
  if (a != nullptr) *avail = size - far_off(p);
  return a;
}

void use_segment_resolver() {
  static bool installed = false;
  if (!installed) nfsproto::far_set_resolver(resolve_segment);
  installed = true;
}

FileHandleCopy* copy_of(const OpenFileRecord& f) {
  if (f.area.size() < OFR_SIZE || get_le32(f.area, OFR_OWNER) != record_stamp()) return nullptr;
  return static_cast<FileHandleCopy*>(record_find(RECORD_FILE, f.handle()));
}

// The mount and handle copy of an open file; false when it has none.
bool open_file(const OpenFileRecord& f, MountRecord** m, FileHandleCopy** copy) {
  *copy = copy_of(f);
  *m = *copy != nullptr ? mount_of_handle(f.mount()) : nullptr;
  return *m != nullptr;
}

// The bytes of one READ or WRITE, the resolver of their data pointers set.
uint32_t transfer_chunk() {
  use_segment_resolver();
  return uint32_t(Settings.transfer_size > 0 ? Settings.transfer_size : 512);
}

void release(const OpenFileRecord& f) {
  if (f.area.size() < OFR_SIZE) return;
  if (FileHandleCopy* copy = copy_of(f); copy != nullptr) {
    record_drop(f.handle());
    delete copy;
  }
  f.clear();
}

APIRET set_size(CLIENT* client, const fhandle& fh, uint32_t size) {
  sattr a = unchanged_sattr();
  a.size = size;
  return nfs_setattr(client, fh, a);
}

APIRET create_remote_file(const char* path, MountRecord* m, fhandle* dir, const char* name,
                          uint32_t size) {
  createargs args{};
  args.where.dir = *dir;
  args.where.name = nfsproto::far_strdup(name);
  if (args.where.name == nfsproto::FAR_NULL) return ERROR_NOT_SUPPORTED;
  args.attributes = unchanged_sattr();
  args.attributes.mode = new_file_mode(Settings.umask_text, Settings.permission_bits_text);
  args.attributes.gid = m->gid;
  args.attributes.size = size;
  diropres res{};
  APIRET rc = nfs_create(m->nfs_client, args, &res);
  nfsproto::far_free(args.where.name);
  if (rc != NO_ERROR) {
    report("Open(%s): Failed to create the file.", path);
    return rc;
  }
  *dir = res.ok.file;
  return NO_ERROR;
}

// Write access by the class the drive's owner falls in.
APIRET check_write_permission(const char* path, const nfsproto::fattr& a, const MountRecord* m) {
  const char* cls;
  uint32_t bits;
  if (a.uid == m->uid) {
    cls = "user";
    bits = MODE_ALL_WRITE;
  } else if (a.gid == m->gid) {
    cls = "group";
    bits = MODE_GROUP_WRITE | MODE_OTHER_WRITE;
  } else {
    cls = "other";
    bits = MODE_OTHER_WRITE;
  }
  if ((a.mode & bits) != 0) return NO_ERROR;
  report("Open(%s): Failed, lacking the `%s' permission.\n", path, cls);
  return ERROR_ACCESS_DENIED;
}

APIRET share_file(const MountRecord* m, const fhandle& fh, uint16_t open_mode, uint16_t pid) {
  APIRET rc = nlm_share(fh, open_mode, pid, m->nlm_client);
  trace_log(TRACE_LOCK, "Share called");
  return rc;
}

}  // namespace

uint32_t OpenFileRecord::mount() const { return get_le32(area, OFR_MOUNT); }
uint32_t OpenFileRecord::handle() const { return get_le32(area, OFR_HANDLE); }
void OpenFileRecord::clear() const {
  put_le32(area, OFR_MOUNT, 0);
  put_le32(area, OFR_HANDLE, 0);
  put_le32(area, OFR_OWNER, 0);
}

const fhandle* open_file_handle(const OpenFileRecord& f) {
  MountRecord* m;
  FileHandleCopy* copy;
  return open_file(f, &m, &copy) ? &copy->fh : nullptr;
}

MountRecord* open_file_mount(const OpenFileRecord& f) {
  MountRecord* m;
  FileHandleCopy* copy;
  return open_file(f, &m, &copy) ? m : nullptr;
}

namespace {

// What the open, create and replace paths of NfsDosOpen share: the drive,
// the handle copy of the file being opened, and the share a locking drive
// takes (undone by the caller when the open fails after it).
struct OpenCall {
  const char* path;
  MountRecord* m;
  FileHandleCopy* copy;
  uint16_t open_mode;
  uint16_t pid;
  uint32_t asked_size;
  bool shared = false;

  APIRET share() {
    if ((m->flags & MNT_LOCKING) == 0) return NO_ERROR;
    const APIRET rc = share_file(m, copy->fh, open_mode, pid);
    shared = rc == NO_ERROR;
    return rc;
  }
};

// What to do when the file exists: the low nibble of the open flags.
constexpr uint16_t OPENF_EXISTING_MASK = 0x0F;

bool sharing_known(uint16_t sharing) {
  return sharing == OMODE_DENY_ALL || sharing == OMODE_DENY_WRITE || sharing == OMODE_DENY_READ ||
         sharing == OMODE_DENY_NONE;
}

// A name the server does not have: created in its directory (lower-cased
// unless names keep their case) with the size asked for.
APIRET open_created(OpenCall& o, char (&buf)[PATH_BUFFER_SIZE], uint16_t* action) {
  // The lookup changed the buffer: the walk to the directory starts again
  // from the caller's path.
  load_path(buf, o.path);
  o.copy->fh = o.m->root;
  trace_log(TRACE_OPENCREATE, "about to call scPath()");
  APIRET rc = scPath(o.m, buf, &o.copy->fh);
  if (rc == NO_ERROR) {
    *action = ACTION_CREATED;
    if (!Settings.keep_case) lower_name(buf);
    rc = create_remote_file(o.path, o.m, &o.copy->fh, buf, o.asked_size);
  }
  if (rc == NO_ERROR) rc = o.share();
  return rc;
}

// An existing file cut (or extended) to the size asked for. The share comes
// first: a file another holds must not be cut.
APIRET open_replaced(OpenCall& o, uint16_t* action) {
  *action = ACTION_REPLACED;
  APIRET rc = o.share();
  if (rc == NO_ERROR) {
    trace_log(TRACE_OPENCREATE, "calling replfile()");
    if (set_size(o.m->nfs_client, o.copy->fh, o.asked_size) != NO_ERROR) {
      report("Open(%s): Failed to replace the original file.\n", o.path);
      rc = ERROR_OPEN_FAILED;
    }
  }
  return rc;
}

// An existing file opened as it is; writing needs write access by the
// drive owner's class.
APIRET open_existing(OpenCall& o, const nfsproto::fattr& a, uint16_t access, uint16_t* action) {
  *action = ACTION_EXISTED;
  trace_log(TRACE_OPENCREATE, "calling openfile()");
  APIRET rc = NO_ERROR;
  if (access == OMODE_WRITE || access == OMODE_READWRITE) {
    rc = check_write_permission(o.path, a, o.m);
    if (rc != NO_ERROR) trace_log(TRACE_OPENCREATE, "failed 1");
  }
  if (rc == NO_ERROR) rc = o.share();
  return rc;
}

}  // namespace

APIRET NfsDosOpen(const char* path, std::span<const uint8_t> drive_area, uint16_t* action,
                  std::span<const uint8_t> sfi, uint16_t /*attributes*/, uint16_t open_flags,
                  uint16_t open_mode, const OpenFileRecord& f) {
  const char* shown = path != nullptr ? path : "";
  if (!sharing_known(open_mode & OMODE_SHARE_MASK)) {
    report("Open(%s): Illegal sharing mode.\n", shown);
    return ERROR_INVALID_ACCESS;
  }
  const uint16_t access = open_mode & OMODE_ACCESS_MASK;
  if (access > OMODE_READWRITE) {
    report("Open(%s): Illegal access mode.\n", shown);
    return ERROR_INVALID_ACCESS;
  }
  trace_log(TRACE_OPENCREATE, "NfsDosOpen(): Name (%s), Flags (%u), OMode (%u)", shown,
            unsigned(open_flags), unsigned(open_mode));
  if (f.area.size() < OFR_SIZE) return ERROR_INVALID_PARAMETER;
  f.clear();
  if (path == nullptr) return ERROR_FILE_NOT_FOUND;
  if (*path == '\0') return ERROR_NOT_SUPPORTED;
  MountRecord* m = mount_of_drive_area(drive_area);
  if (m == nullptr) return ERROR_INVALID_DRIVE;

  trace_log(TRACE_OPENCREATE, "calling malloc()");
  auto* copy = new (std::nothrow) FileHandleCopy{};
  const uint32_t handle = copy != nullptr ? record_keep(RECORD_FILE, copy) : 0;
  if (handle == 0) {
    delete copy;
    trace_log(TRACE_OPENCREATE, "rc indicates error; cleaning up");
    return ERROR_NOT_SUPPORTED;
  }
  trace_log(TRACE_OPENCREATE, "back from malloc()");
  trace_log(TRACE_OPENCREATE, "copying mount pointer");
  put_le32(f.area, OFR_MOUNT, mount_handle_of_drive_area(drive_area));
  put_le32(f.area, OFR_HANDLE, handle);
  put_le32(f.area, OFR_OWNER, record_stamp());
  trace_log(TRACE_OPENCREATE, "copied.");

  OpenCall o{path, m, copy, open_mode, get_le16(sfi, SFI_PID), get_le32(sfi, SFI_SIZE)};
  char buf[PATH_BUFFER_SIZE];
  APIRET rc;
  diropres found{};
  if (!load_path(buf, path)) {
    rc = ERROR_FILENAME_EXCED_RANGE;
  } else {
    trace_log(TRACE_OPENCREATE, "calling scLookup()");
    rc = scLookup(&found, buf, m);
  }
  if (rc == ERROR_FILE_NOT_FOUND) {
    rc = (open_flags & OPENF_CREATE_NEW) != 0 ? open_created(o, buf, action) : ERROR_OPEN_FAILED;
  } else if (rc == NO_ERROR) {
    if (found.ok.attributes.type != NFS_REGULAR) {
      trace_log(TRACE_OPENCREATE, "Open failed because %s isn't a file.", path);
      rc = ERROR_FILE_NOT_FOUND;
    } else {
      trace_log(TRACE_OPENCREATE, "copying the filehandle");
      copy->fh = found.ok.file;
      if ((open_flags & OPENF_REPLACE_EXISTING) != 0) {
        rc = open_replaced(o, action);
      } else if ((open_flags & OPENF_EXISTING_MASK) != 0) {
        rc = open_existing(o, found.ok.attributes, access, action);
      } else {
        report("Open(%s): Failed because file exists.\n", path);
        rc = ERROR_OPEN_FAILED;
      }
    }
  }
  if (rc != NO_ERROR) {
    trace_log(TRACE_OPENCREATE, "rc indicates error; cleaning up");
    if (o.shared) nlm_unshare(copy->fh, open_mode, o.pid, m->nlm_client);
    release(f);
  }
  trace_log(TRACE_OPENCREATE, "NfsDosOpen(): rc == %d", int(rc));
  return rc;
}

namespace {

// The READ of count bytes at offset, its data going to DataBuffer at at.
void read_chunk(const fhandle& fh, uint32_t at, uint32_t offset, uint32_t count, readargs* args,
                readres* res) {
  *args = readargs{};
  args->file = fh;
  args->offset = offset;
  args->count = count;
  *res = readres{};
  readres_prepare(res, DataBufferPtr + at, count);
  trace_log_stamped(TRACE_READ, "NfsDosRead(): reading (%lu), offset (%lu)", (unsigned long)count,
                    (unsigned long)offset);
}

// One round of a read inline: chunk after chunk while each comes whole. The
// count of the bytes that arrived in an unbroken run from offset.
uint32_t read_inline(MountRecord* m, const fhandle& fh, uint32_t at, uint32_t offset, uint32_t len,
                     uint32_t chunk_max, APIRET* rc) {
  uint32_t done = 0;
  while (done < len) {
    const uint32_t count = len - done < chunk_max ? len - done : chunk_max;
    readargs args;
    readres res;
    read_chunk(fh, at + done, offset + done, count, &args, &res);
    *rc = nfs_read(m->nfs_client, args, &res);
    if (*rc != NO_ERROR) break;
    const uint32_t got = res.ok.data_len < count ? res.ok.data_len : count;
    trace_log_stamped(TRACE_READ, "NfsDosRead(): read (%lu) bytes", (unsigned long)got);
    done += got;
    if (got < count) break;
  }
  return done;
}

// One round through the pumps: every chunk of len at once, each put at its
// place by its pump; the count of the unbroken run of whole chunks (and the
// short one that ends it). When the last pump went while the round was out,
// the round is read again inline.
uint32_t read_by_pumps(MountRecord* m, const fhandle& fh, uint32_t at, uint32_t offset,
                       uint32_t len, uint32_t chunk_max, APIRET* rc) {
  uint16_t chunk = 0;
  step_stamp(STEP_ROUND_BEGIN);
  for (uint32_t done = 0; done < len;) {
    const uint32_t count = len - done < chunk_max ? len - done : chunk_max;
    readargs args;
    readres res;
    read_chunk(fh, at + done, offset + done, count, &args, &res);
    biod_send_read(&res, &args, m->biod_mount_id, ++chunk);
    done += count;
  }
  uint16_t error = 0;
  const uint32_t got = biod_collect_reads(chunk, &error);
  step_stamp(STEP_ROUND_END);
  if (error == ERROR_NOT_SUPPORTED && !biod_road_open(m->biod_mount_id))
    return read_inline(m, fh, at, offset, len, chunk_max, rc);
  if (error != 0) *rc = error;
  return got;
}

}  // namespace

APIRET NfsDosRead(const OpenFileRecord& f, uint16_t data_offset, uint16_t len, uint16_t* bytes_read,
                  uint32_t offset) {
  trace_log_stamped(TRACE_READ, "NfsDosRead(): len (%u), offset (%lu)", unsigned(len),
                    (unsigned long)offset);
  *bytes_read = 0;
  MountRecord* m;
  FileHandleCopy* copy;
  if (!open_file(f, &m, &copy)) return ERROR_INVALID_HANDLE;
  if (size_t(data_offset) + len > TRANSFER_BUFFER_SIZE) return ERROR_INVALID_PARAMETER;
  attrstat st{};
  APIRET rc = nfs_getattr(m->nfs_client, copy->fh, &st);
  if (rc != NO_ERROR) return rc;
  const uint32_t size = st.attributes.size;
  uint32_t remaining = offset >= size ? 0 : (uint64_t(offset) + len > size ? size - offset : len);

  const uint32_t chunk_max = transfer_chunk();
  const bool inline_read = Settings.inline_read || !biod_road_open(m->biod_mount_id);
  uint32_t at = data_offset;
  uint32_t total = 0;
  // A server may answer fewer bytes than asked before the end of the file:
  // each round reads what is still missing, until the size the attributes
  // gave is reached, a round brings nothing (the file shrank) or one fails.
  while (remaining > 0 && rc == NO_ERROR) {
    const uint32_t got = inline_read
                             ? read_inline(m, copy->fh, at, offset, remaining, chunk_max, &rc)
                             : read_by_pumps(m, copy->fh, at, offset, remaining, chunk_max, &rc);
    total += got;
    offset += got;
    at += got;
    remaining -= got;
    if (got == 0) break;
  }
  *bytes_read = uint16_t(total);
  trace_log_stamped(TRACE_READ, "NfsDosRead(): BytesRead (%u); returning rc == %d",
                    unsigned(*bytes_read), int(rc));
  return rc;
}

APIRET NfsDosWrite(const OpenFileRecord& f, uint16_t data_offset, uint16_t len,
                   uint16_t* bytes_written, uint32_t offset, uint16_t* converted_len) {
  trace_log(TRACE_WRITE, "NfsDosWrite(): len (%u), offset (%lu)", unsigned(len),
            (unsigned long)offset);
  *bytes_written = 0;
  *converted_len = len;
  MountRecord* m;
  FileHandleCopy* copy;
  if (!open_file(f, &m, &copy)) return ERROR_INVALID_HANDLE;
  std::span<uint8_t> data = data_buffer();
  if (data.size() < size_t(data_offset) + len) return ERROR_INVALID_PARAMETER;
  data = data.subspan(data_offset, len);
  const uint16_t asked = len;
  const bool converts = (m->flags & (MNT_UNIX_TEXT | MNT_BLANK_TEXT)) != 0;
  if ((m->flags & MNT_UNIX_TEXT) != 0) len = uint16_t(to_unix_text(data));
  else if ((m->flags & MNT_BLANK_TEXT) != 0) len = uint16_t(to_blank_cr_text(data));
  *converted_len = len;

  const uint32_t chunk_max = transfer_chunk();
  const uint32_t start = offset;
  // Every chunk of the request, inline or through the pumps; the count sent.
  const auto send_all = [&](bool inline_write, APIRET* rc) {
    uint32_t at = data_offset, done = 0;
    uint16_t chunk = 0;
    *rc = NO_ERROR;
    if (!inline_write) step_stamp(STEP_ROUND_BEGIN);
    while (done < len) {
      const uint32_t count = len - done < chunk_max ? len - done : chunk_max;
      writeargs args{};
      args.file = copy->fh;
      args.offset = start + done;
      args.data_len = count;
      args.data = DataBufferPtr + at;
      if (inline_write) {
        trace_log(TRACE_WRITE, "NfsDosWrite(): writing (%lu), offset (%lu)", (unsigned long)count,
                  (unsigned long)args.offset);
        *rc = nfs_write(m->nfs_client, args);
        if (*rc != NO_ERROR) break;
      } else {
        biod_send_write(&args, m->biod_mount_id, ++chunk);
      }
      done += count;
      at += count;
    }
    if (!inline_write && chunk > 0) *rc = biod_collect_writes(chunk);
    if (!inline_write) step_stamp(STEP_ROUND_END);
    return done;
  };
  APIRET rc = NO_ERROR;
  const bool inline_write = Settings.inline_write || !biod_road_open(m->biod_mount_id);
  uint32_t done = send_all(inline_write, &rc);
  // The last pump went while the chunks were out: they go again inline (the
  // same bytes at the same places).
  if (!inline_write && rc == ERROR_NOT_SUPPORTED && !biod_road_open(m->biod_mount_id))
    done = send_all(true, &rc);
  *bytes_written = converts ? asked : uint16_t(done);
  trace_log(TRACE_WRITE, "NfsDosWrite(): BytesWrote (%u); returning rc == %d",
            unsigned(*bytes_written), int(rc));
  return rc;
}

APIRET NfsDosNewSize(const OpenFileRecord& f, uint32_t new_size) {
  MountRecord* m;
  FileHandleCopy* copy;
  if (!open_file(f, &m, &copy)) return ERROR_INVALID_HANDLE;
  attrstat st{};
  APIRET rc = nfs_getattr(m->nfs_client, copy->fh, &st);
  if (rc != NO_ERROR || st.attributes.size == new_size) return rc;
  return set_size(m->nfs_client, copy->fh, new_size);
}

APIRET NfsDosChgFilePtr(const OpenFileRecord& f, int32_t distance, uint16_t method,
                        uint32_t* new_position, uint32_t current) {
  int64_t base;
  switch (method) {
    case 0: base = 0; break;
    case 1: base = current; break;
    case 2: {
      MountRecord* m;
      FileHandleCopy* copy;
      if (!open_file(f, &m, &copy)) return ERROR_INVALID_HANDLE;
      attrstat st{};
      APIRET rc = nfs_getattr(m->nfs_client, copy->fh, &st);
      if (rc != NO_ERROR) return rc;
      base = st.attributes.size;
      break;
    }
    default: return NO_ERROR;
  }
  const int64_t to = seek_target(base, distance);
  if (to < 0) return ERROR_NEGATIVE_SEEK;
  *new_position = uint32_t(to);
  return NO_ERROR;
}

APIRET mark_archived(const OpenFileRecord& f) {
  MountRecord* m;
  FileHandleCopy* copy;
  if (!open_file(f, &m, &copy)) return ERROR_INVALID_HANDLE;
  if ((m->flags & MNT_ARCHIVE) == 0) return NO_ERROR;
  attrstat st{};
  APIRET rc = nfs_getattr(m->nfs_client, copy->fh, &st);
  if (rc != NO_ERROR) return rc;
  if ((st.attributes.mode & MODE_GROUP_EXEC) != 0) return NO_ERROR;
  // Only the mode: sending back the times and the size could undo what
  // another client changed in between.
  sattr a = unchanged_sattr();
  a.mode = (st.attributes.mode & 07777) | MODE_GROUP_EXEC;
  return nfs_setattr(m->nfs_client, copy->fh, a);
}

APIRET NfsDosClose(const OpenFileRecord& f) {
  trace_log(TRACE_CLOSE, "NfsDosClose(): entered");
  release(f);
  trace_log(TRACE_CLOSE, "NfsDosClose(): returning no error");
  return NO_ERROR;
}
