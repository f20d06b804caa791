// The request handlers of path-named requests: change directory, attributes,
// path information, make and remove directory, delete, move and copy. Each
// reads its slots as the driver packed them, checks the drive, calls the
// namespace operation and writes the out-values back in place.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "kvmaster/daemon.h"
#include "kvmaster/handler_args.h"
#include "kvmaster/handlers.h"
#include "kvmaster/mount.h"
#include "kvmaster/namespace_ops.h"
#include "kvmaster/trace.h"
#include "fsrequest/request_slots.h"

namespace {

APIRET done(uint32_t mask, APIRET rc) {
  trace_log(mask, "rc == %d", int(rc));
  return rc;
}

// The path of a request's name after its drive prefix, with the drive
// check: 87 for a name that is not a whole "X:\..." text, 15 for a letter
// this daemon has not attached.
APIRET named_path(const char* name, const char** path) {
  *path = path_after_drive(name);
  if (*path == nullptr) return ERROR_INVALID_PARAMETER;
  if (drive_attach_count(name[0]) == 0) return ERROR_INVALID_DRIVE;
  return NO_ERROR;
}

std::span<uint8_t> drive_area_arg(const FsCtrl& c, size_t k) {
  return arg_record(c, k, DRIVE_AREA_SIZE);
}

// The 12-byte extended-attribute operation record of the request area.
std::span<uint8_t> eaop_record(const FsCtrl& c) {
  return c.bytes().subspan(FSC_EA_NAMES, EAOP_SIZE);
}

std::span<uint8_t> info_buffer(uint16_t len) {
  std::span<uint8_t> d = data_buffer();
  return d.first(std::min<size_t>(len, d.size()));
}

// Delete, remove directory: the same slots, one operation each.
APIRET name_request(uint32_t mask, const char* what,
                    APIRET (*op)(const char*, std::span<const uint8_t>)) {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const char* name = arg_text(c, slot::name_call::NAME);
  trace_log(mask, "%s", what);
  trace_log(mask, mask == TRACE_DELETE ? "Name (%s)" : "name (%s)", name ? name : "");
  const char* path;
  if (APIRET rc = named_path(name, &path)) return rc;
  return done(mask, op(path, drive_area_arg(c, slot::name_call::DRIVE_AREA)));
}

}  // namespace

APIRET do_chdir() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const uint16_t flag = arg16(c, slot::chdir::FLAG);
  // A verify names no directory of its own: the current one is in the
  // current-directory data.
  const char* name = nullptr;
  if (flag == 0) {
    name = arg_text(c, slot::chdir::DIR);
  } else if (flag == 1) {
    std::span<uint8_t> cd = arg_record(c, slot::chdir::CURDIR, 265);
    if (!cd.empty() && std::memchr(cd.data() + 5, 0, 260) != nullptr)
      name = reinterpret_cast<const char*>(cd.data() + 5);
  }
  trace_log(TRACE_CHDIR, "\nFS_CHDIR:");
  trace_log(TRACE_CHDIR, "Name (%s); flag (%u)", name ? name : "", unsigned(flag));
  if (flag == 2) return done(TRACE_CHDIR, NO_ERROR);
  const char* path;
  if (APIRET rc = named_path(name, &path)) return rc;
  uint16_t attributes = 0;
  APIRET rc = NfsDosChDir(path, &attributes, drive_area_arg(c, slot::chdir::DRIVE_AREA));
  if (rc == NO_ERROR && (attributes & 0x10) == 0) rc = ERROR_PATH_NOT_FOUND;
  return done(TRACE_CHDIR, rc);
}

APIRET do_delete() { return name_request(TRACE_DELETE, "\nFS_DELETE:", NfsDosDelete); }

APIRET do_rmdir() { return name_request(TRACE_RMDIR, "\nFS_RMDIR:", NfsDosRmDir); }

APIRET do_fileattribute() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const uint16_t flag = arg16(c, slot::fileattribute::FLAG);
  const char* name = arg_text(c, slot::fileattribute::NAME);
  std::span<uint8_t> attr = arg_record(c, slot::fileattribute::ATTRIBUTE, 2);
  trace_log(TRACE_FILEATTRIBUTE, "\nFS_FILEATTRIBUTE():");
  trace_log(TRACE_FILEATTRIBUTE, "Name (%s); flag (%u)", name ? name : "", unsigned(flag));
  const char* path;
  if (APIRET rc = named_path(name, &path)) return rc;
  if (attr.empty()) return ERROR_INVALID_PARAMETER;
  APIRET rc;
  if (flag == 0) {
    uint16_t attributes = 0;
    rc = NfsDosChDir(path, &attributes, drive_area_arg(c, slot::fileattribute::DRIVE_AREA));
    if (rc == NO_ERROR) put_le16(attr, 0, attributes);
  } else if (flag == 1) {
    rc = NfsDosSetFileAttr(path, uint16_t(get_le16(attr, 0) & 0x3F),
                           drive_area_arg(c, slot::fileattribute::DRIVE_AREA));
  } else {
    trace_log(TRACE_FILEATTRIBUTE, "unknown flag");
    rc = ERROR_NOT_SUPPORTED;
  }
  return done(TRACE_FILEATTRIBUTE, rc);
}

APIRET do_mkdir() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const char* name = arg_text(c, slot::mkdir::NAME);
  trace_log(TRACE_MKDIR, "\nFS_MKDIR:");
  trace_log(TRACE_MKDIR, "name (%s)", name ? name : "");
  const char* path;
  if (APIRET rc = named_path(name, &path)) return rc;
  if (has_ea_values(c)) return ERROR_EAS_NOT_SUPPORTED;
  return done(TRACE_MKDIR, NfsDosMkDir(path, drive_area_arg(c, slot::mkdir::DRIVE_AREA)));
}

APIRET do_move() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const char* source = arg_text(c, slot::move::SOURCE);
  const char* target = arg_text(c, slot::move::TARGET);
  trace_log(TRACE_MOVE, "\nFS_MOVE:");
  trace_log(TRACE_MOVE, "Old (%s); New (%s)", source ? source : "", target ? target : "");
  const char *from, *to;
  if (APIRET rc = named_path(source, &from)) return rc;
  if (APIRET rc = named_path(target, &to)) return rc;
  // One drive's records cannot name a file of another drive.
  if (std::toupper(static_cast<unsigned char>(source[0])) !=
      std::toupper(static_cast<unsigned char>(target[0])))
    return ERROR_NOT_SAME_DEVICE;
  return done(TRACE_MOVE, NfsDosMove(from, to, drive_area_arg(c, slot::move::DRIVE_AREA)));
}

APIRET do_pathinfo() {
  const FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // no request area to read
  const uint16_t flag = arg16(c, slot::pathinfo::FLAG);
  const char* name = arg_text(c, slot::pathinfo::NAME);
  const uint16_t level = arg16(c, slot::pathinfo::LEVEL);
  std::span<uint8_t> buf = info_buffer(arg16(c, slot::pathinfo::BUF_LEN));
  trace_log(TRACE_PATHINFO, "\nFS_PATHINFO:");
  trace_log(TRACE_PATHINFO, "name (%s), level (%u), flag (%u)", name ? name : "", unsigned(level),
            unsigned(flag));
  const char* path;
  if (APIRET rc = named_path(name, &path)) return rc;
  std::span<uint8_t> area = drive_area_arg(c, slot::pathinfo::DRIVE_AREA);
  APIRET rc;
  if (flag == FS_INFO_GET) {
    if (level == INFO_LEVEL_EAS_NAMED || level == INFO_LEVEL_ALL_EAS) {
      trace_log(TRACE_PATHINFO, "Level 3 - using EAOP");
      ea_answer_empty(eaop_record(c));
      rc = NO_ERROR;
    } else if (level == INFO_LEVEL_VALID_NAME) {
      trace_log(TRACE_PATHINFO, "flag == 0 && level == 6");
      rc = NO_ERROR;
    } else {
      rc = NfsDosQPathInfo(path, level, buf, area);
    }
  } else {
    if (level == INFO_LEVEL_EASIZE) {
      trace_log(TRACE_PATHINFO, "Level 2 - using EAOP");
      if (has_ea_values(c)) return ERROR_EAS_NOT_SUPPORTED;
    }
    rc = NfsDosSetPathInfo(path, level, buf, uint16_t(flag & 0x10), area);
  }
  return done(TRACE_PATHINFO, rc);
}

APIRET do_copy() {
  trace_log(TRACE_FIXED, "\nFS_COPY: Returning ERROR_CANNOT_COPY");
  return ERROR_CANNOT_COPY;
}
