// The file-system control call, attach/detach and the attachment query.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

#include "hostclient.h"
#include "meridol/fsctl.h"
#include "meridol/handle.h"
#include "meridol/hostfiles.h"
#include "meridol/ifs.h"
#include "meridol/root.h"

// Builds the record as the 16-bit type, the device, the file system name, then the driver's
// answer. Each name is a 16-bit length that leaves out the closing zero, the characters, and the
// zero: "N:" becomes 02 00 4E 3A 00.
std::vector<uint8_t> attach_query_record(uint16_t type, std::string_view device,
                                         std::string_view fs_name,
                                         std::span<const uint8_t> driver_answer) {
  std::vector<uint8_t> r;
  // Low byte first, whatever the byte order of the machine.
  auto put16 = [&](size_t v) {
    r.push_back(uint8_t(v));
    r.push_back(uint8_t(v >> 8));
  };
  auto put_name = [&](std::string_view s) {
    put16(s.size());
    r.insert(r.end(), s.begin(), s.end());
    r.push_back(0);
  };
  put16(type);
  put_name(device);
  put_name(fs_name);
  // An answer too short to hold even one 16-bit word is replaced by a zero word, so the record
  // does not end right after the names.
  if (driver_answer.size() < 2) put16(0);
  else r.insert(r.end(), driver_answer.begin(), driver_answer.end());
  return r;
}

// Accepts exactly a letter and a colon: "n:" gives 'N', while "N", "N:\" and "1:" give 0.
char drive_letter_of(std::string_view name) {
  if (name.size() != 2 || name[1] != ':') return 0;
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  const char c = char(std::toupper(static_cast<unsigned char>(name[0])));
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

namespace {

// A drive counts as local when its folder exists. stat follows links, so a link to a folder counts
// too.
bool local_drive(char letter) {
  std::string dir = drive_dir(letter);
  struct stat st;
  return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies an answer into a caller buffer.
void copy_answer(std::span<const uint8_t> answer, void* buf) {
  if (!answer.empty() && buf) std::memcpy(buf, answer.data(), answer.size());
}

}  // namespace

APIRET sys_fsctl(const void* arg, uint16_t arg_type, uint16_t func, void* parm,
                 uint16_t parm_buf_len, uint16_t* parm_len, void* data, uint16_t data_buf_len,
                 uint16_t* data_len) {
  // The length pointers work both ways: input length on entry, answer length on return. Input is
  // limited to the buffer, so *parm_len = 10 with an 8-byte buffer sends 8; a null pointer means
  // no input.
  const uint16_t pin = parm_len ? std::min(*parm_len, parm_buf_len) : 0;
  const uint16_t din = data_len ? std::min(*data_len, data_buf_len) : 0;
  if ((pin && !parm) || (din && !data)) return ERROR_INVALID_PARAMETER;
  const auto* parm_in = static_cast<const uint8_t*>(parm);
  const auto* data_in = static_cast<const uint8_t*>(data);
  std::string_view text;
  uint32_t id = 0;
  switch (arg_type) {
    case FSCTL_ARG_NAME:
    case FSCTL_ARG_CURDIR:
      if (!arg) return ERROR_INVALID_PARAMETER;
      text = static_cast<const char*>(arg);
      break;
    case FSCTL_ARG_FILEHANDLE: {
      if (!arg) return ERROR_INVALID_PARAMETER;
      // Only files on driver drives have a host id; for any other handle it is 0 and the call ends
      // here.
      id = remote_file_id(*static_cast<const HFILE*>(arg));
      if (!id) return ERROR_INVALID_HANDLE;
      break;
    }
    default: return ERROR_INVALID_PARAMETER;
  }
  HostControlled out;
  APIRET rc = host_files().control(arg_type, text, id, func, std::span<const uint8_t>(parm_in, pin),
                                   parm_buf_len, std::span<const uint8_t>(data_in, din),
                                   data_buf_len, &out);
  // Without a full answer the caller's buffers and lengths stay untouched. With one, they are
  // filled even if rc is an error. The copies fit because control() cut both areas to the buffer
  // sizes passed to it.
  if (!out.answered) return rc;
  copy_answer(out.parm, parm);
  copy_answer(out.data, data);
  if (parm_len) *parm_len = out.parm_len;
  if (data_len) *data_len = out.data_len;
  return rc;
}

APIRET sys_file_locks(HFILE h, const FsLockRange* unlock, const FsLockRange* lock,
                      uint32_t timeout_ms, uint32_t flags) {
  const uint32_t id = remote_file_id(h);
  if (!id) return ERROR_INVALID_HANDLE;
  // Checked after the handle, so a bad handle is reported even when there is nothing to lock or
  // unlock.
  if (!unlock && !lock) return NO_ERROR;
  return host_files().locks(id, unlock, lock, timeout_ms, flags);
}

APIRET sys_fs_attach(const char* device, const char* fs_name, const void* parms, uint16_t parms_len,
                     uint16_t flag) {
  if (!device || !drive_letter_of(device)) return ERROR_INVALID_DRIVE;
  if (flag != FS_ATTACH_DRIVE && flag != FS_DETACH_DRIVE) return ERROR_INVALID_PARAMETER;
  // The request needs its name field even when the caller gives none, as a detach may.
  if (!fs_name) fs_name = "";
  if (parms_len && !parms) return ERROR_INVALID_PARAMETER;
  HostMsg req(HOP_ATTACH);
  namespace f = field::attach;
  req.str(f::DEVICE, device)
      .str(f::FS_NAME, fs_name)
      .u16(f::FLAG, flag)
      .bytes(f::PARMS, parms, parms_len);
  HostReply r;
  return host_call(req, &r);
}

APIRET sys_query_fs_attach(const char* device, uint16_t, uint16_t level, void* buf,
                           uint32_t* buf_len) {
  if (!buf_len || (*buf_len && !buf)) return ERROR_INVALID_PARAMETER;
  if (level != 1) return ERROR_INVALID_LEVEL;
  const char letter = device ? drive_letter_of(device) : 0;
  if (!letter) return ERROR_INVALID_DRIVE;
  const uint32_t room = *buf_len;
  std::vector<uint8_t> answer;
  APIRET rc;
  HostReply r;
  // Local drives are answered here without the host, so the query works for them when none is
  // running.
  if (local_drive(letter)) {
    const char name[3] = {letter, ':', 0};
    answer = attach_query_record(FSAT_LOCALDRV, name, LOCAL_FS_NAME, {});
    rc = NO_ERROR;
  } else {
    HostMsg req(HOP_QUERY);
    namespace f = field::query;
    req.str(f::DEVICE, device).u16(f::LEVEL, level).u32(f::ROOM, room);
    rc = host_call(req, &r);
    // This code with no fields is also what host_call returns when no host answered. The drive is
    // not local either, so it is reported as an invalid drive.
    if (rc == ERROR_NOT_SUPPORTED && r.count() == 0) return ERROR_INVALID_DRIVE;
    auto b = r.bytes(f::reply::ANSWER);
    answer.assign(b.begin(), b.end());
    // A bare code brings no record and no size, so *buf_len keeps the caller's value.
    if (r.count() < f::reply::COUNT) return rc;
    if (rc == ERROR_BUFFER_OVERFLOW) {
      *buf_len = r.u32(f::reply::NEEDED);
      return rc;
    }
  }
  // Applies to local and host records alike. A 20-byte record for 16 bytes of room sets *buf_len
  // to 20 and leaves buf untouched, so the caller can retry with enough room.
  if (answer.size() > room) {
    *buf_len = uint32_t(answer.size());
    return ERROR_BUFFER_OVERFLOW;
  }
  if (!answer.empty()) std::memcpy(buf, answer.data(), answer.size());
  *buf_len = uint32_t(answer.size());
  return rc;
}
