// The request handlers of file-system control, volume information and
// byte-range locks, and the requests with a fixed answer.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "kvmaster/daemon.h"
#include "kvmaster/handler_args.h"
#include "kvmaster/handlers.h"
#include "kvmaster/lock_requests.h"
#include "kvmaster/mount.h"
#include "kvmaster/namespace_ops.h"
#include "kvmaster/trace.h"
#include "fsrequest/request_slots.h"

namespace {

APIRET done(uint32_t mask, APIRET rc) {
  trace_log(mask, "rc == %d", int(rc));
  return rc;
}

// Argument types and the one control function answered here alone.
enum : uint16_t { FSCTL_BY_PATH = 2, FSCTL_ERROR_INFO = 1 };

// The two texts of a link or mode parameter block, both ending inside the
// parameter bytes; the first a full name on the request's own drive.
struct NamePair {
  const char* name = nullptr;
  const char* second = nullptr;
};

APIRET split_parameters(std::span<const uint8_t> parm, const char* routed_by, NamePair* out) {
  const auto* p = reinterpret_cast<const char*>(parm.data());
  const void* end1 = std::memchr(p, 0, parm.size());
  if (end1 == nullptr) return ERROR_INVALID_PARAMETER;
  const size_t n1 = size_t(static_cast<const char*>(end1) - p);
  if (std::memchr(p + n1 + 1, 0, parm.size() - n1 - 1) == nullptr) return ERROR_INVALID_PARAMETER;
  // The request reached this drive by routed_by's letter; the name must be
  // on that drive, so one drive's control call cannot act on another.
  if (n1 < 3 || p[1] != ':' || p[2] != '\\' || routed_by == nullptr ||
      std::toupper(static_cast<unsigned char>(p[0])) !=
          std::toupper(static_cast<unsigned char>(routed_by[0])))
    return ERROR_INVALID_PARAMETER;
  out->name = p;
  out->second = p + n1 + 1;
  return NO_ERROR;
}

// Range argument k of a lock request; false when the caller gave none (a
// slot of 0).
bool range_arg(const FsCtrl& c, size_t k, LockRange* out) {
  std::span<uint8_t> r = arg_record(c, k, 8);
  if (c.slot(k) == 0 || r.empty()) return false;
  *out = {get_le32(r, 0), get_le32(r, 4)};
  return true;
}

}  // namespace

APIRET do_fsctl() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const uint16_t arg_type = arg16(c, slot::fsctl::ARG_TYPE);
  const uint16_t func = arg16(c, slot::fsctl::FUNC);
  std::span<uint8_t> data = data_buffer();
  const size_t parm_len = std::min<size_t>(arg16(c, slot::fsctl::PARM_LEN), data.size());
  std::span<uint8_t> parm = data.first(parm_len);
  trace_log(TRACE_FSCTL, "\nFS_FSCTL:");
  trace_log(TRACE_FSCTL, "Func (%x); pParm(%.*s)", unsigned(func),
            int(strnlen(reinterpret_cast<const char*>(parm.data()), parm.size())),
            reinterpret_cast<const char*>(parm.data()));
  APIRET rc = ERROR_NOT_SUPPORTED;
  if (arg_type != FSCTL_BY_PATH) {
    rc = ERROR_NOT_SUPPORTED;
  } else if (func == FSCTL_ERROR_INFO) {
    put_le16(data, 0, 0);
    // The answer word goes back when the caller left room for it.
    if (arg16(c, slot::fsctl::PARM_ROOM) >= 2) put_le16(c.arg(slot::fsctl::PARM_LEN), 0, 2);
    rc = NO_ERROR;
  } else if (func == FSCTL_NFS_SYMLINK || func == FSCTL_NFS_SETMODE) {
    NamePair texts;
    if (APIRET prc = split_parameters(parm, arg_text(c, slot::fsctl::NAME), &texts)) return prc;
    if (drive_attach_count(texts.name[0]) == 0) return ERROR_INVALID_DRIVE;
    std::span<uint8_t> area = arg_record(c, slot::fsctl::DRIVE_AREA, DRIVE_AREA_SIZE);
    rc = func == FSCTL_NFS_SYMLINK ? NfsDosSymLink(texts.name + 3, texts.second, area)
                                   : NfsDosChmod(texts.name + 3, texts.second, area);
  }
  return done(TRACE_FSCTL, rc);
}

APIRET do_fsinfo() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const uint16_t flag = arg16(c, slot::fsinfo::FLAG);
  const uint16_t len = arg16(c, slot::fsinfo::BUF_LEN);
  const uint16_t level = arg16(c, slot::fsinfo::LEVEL);
  std::span<uint8_t> buf = data_buffer();
  buf = buf.first(std::min<size_t>(len, buf.size()));
  trace_log(TRACE_FSINFO, "\nFS_FSINFO:");
  trace_log(TRACE_FSINFO, "flag (%u), level (%u)", unsigned(flag), unsigned(level));
  APIRET rc = ERROR_NOT_SUPPORTED;
  if (flag == FS_INFO_GET && level == VOLINFO_LABEL) {
    // Length and text of the label; the serial number before it is left.
    constexpr char label[] = "NFS";
    if (buf.size() < offsetof(FsVolumeLabel, label) + sizeof label) {
      rc = ERROR_INSUFFICIENT_BUFFER;
    } else {
      buf[offsetof(FsVolumeLabel, label_len)] = sizeof label - 1;
      std::memcpy(buf.data() + offsetof(FsVolumeLabel, label), label, sizeof label);
      rc = NO_ERROR;
    }
  } else if (flag == FS_INFO_GET && level == VOLINFO_ALLOCATION) {
    rc = NfsDosFSInfo(buf, arg_record(c, slot::fsinfo::VOL_AREA, VOLUME_AREA_SIZE));
  }
  return done(TRACE_FSINFO, rc);
}

APIRET do_filelocks() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  trace_log(TRACE_LOCK, "\nFS_FILELOCKS:");
  LockTarget t;
  if (APIRET rc =
          lock_target_of(OpenFileRecord{arg_record(c, slot::filelocks::FILE_AREA, OFR_SIZE)},
                         arg_record(c, slot::filelocks::FILE_INST, SFI_BYTES), &t))
    return done(TRACE_LOCK, rc);
  if (t.client == nullptr) {
    trace_log(TRACE_LOCK, "This mount does not have file locking enabled.");
    return done(TRACE_LOCK, NO_ERROR);
  }
  trace_log(TRACE_LOCK, "This mount has file locking enabled.");
  const long timeout = long(int32_t(arg32(c, slot::filelocks::TIMEOUT))),
             flags = long(int32_t(arg32(c, slot::filelocks::FLAGS)));
  LockRange unlock{}, lock{};
  const bool has_unlock = range_arg(c, slot::filelocks::UNLOCK, &unlock),
             has_lock = range_arg(c, slot::filelocks::LOCK, &lock);
  if (has_unlock)
    trace_log(TRACE_LOCK, "UnLock: offset (%lu), range (%lu), timeout(%ld),flags(%ld)",
              (unsigned long)unlock.offset, (unsigned long)unlock.length, timeout, flags);
  else trace_log(TRACE_LOCK, "UnLock: NULL");
  if (has_lock)
    trace_log(TRACE_LOCK, "Lock:   offset (%lu), range (%lu), timeout(%ld), flags(%ld)",
              (unsigned long)lock.offset, (unsigned long)lock.length, timeout, flags);
  else trace_log(TRACE_LOCK, "Lock:   NULL");
  return done(TRACE_LOCK,
              serve_lock_ranges(t, has_unlock ? &unlock : nullptr, has_lock ? &lock : nullptr));
}

// Requests with a fixed answer; the driver answers most of them itself.
static APIRET fixed(const char* text, APIRET rc) {
  trace_log(TRACE_FIXED, "%s", text);
  return rc;
}

APIRET do_exit() { return fixed("\nFS_EXIT: Returning NO_ERROR", NO_ERROR); }
APIRET do_flushbuf() {
  return fixed("\nFS_FLUSHBUF: Returning ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED);
}
APIRET do_processname() { return fixed("\nFS_PROCESSNAME: Returning NO_ERROR", NO_ERROR); }
APIRET do_shutdown() {
  return fixed("\nFS_SHUTDOWN: Returning ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED);
}
APIRET do_cancellockrequest() {
  return fixed("\nFS_CANCELLOCKREQUEST: Returning ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED);
}
