// A stand-in for the NFS driver in kvdsinfo's tests: its drives answer the
// attachment query with the host and path they were attached with, as
// "host:path", or, for the host "-", with the path alone (attach data that
// names no server).
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "meridol/ifs.h"

extern "C" {
const char FS_NAME[] = "NFS";
const uint32_t FS_ATTRIBUTE = FSA_REMOTE;
}

namespace {

std::mutex g_lock;
std::map<uint32_t, std::string> g_answers;
uint32_t g_next = 1;

}  // namespace

extern "C" APIRET FS_INIT(const char*, uint32_t, uint32_t) { return NO_ERROR; }

extern "C" APIRET FS_ATTACH(uint16_t flag, const char* dev, FsVolArea*, FsDriveArea* drive_area, void* parms,
                            uint16_t* parms_len) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!dev || dev[0] == '\\') return ERROR_NOT_SUPPORTED;
  uint32_t id = 0;
  if (flag == FSA_ATTACH) {
    if (*parms_len < 256 || fsh_probe(FSH_PROBE_READ, parms, *parms_len)) return ERROR_INVALID_PARAMETER;
    const char* p = static_cast<const char*>(parms);
    const std::string host(p, strnlen(p, 128)), path(p + 128, strnlen(p + 128, 128));
    id = g_next++;
    g_answers[id] = host == "-" ? path : host + ":" + path;
    std::memcpy(drive_area->bytes, &id, 4);
    return NO_ERROR;
  }
  std::memcpy(&id, drive_area->bytes, 4);
  auto it = g_answers.find(id);
  if (it == g_answers.end()) return ERROR_INVALID_DRIVE;
  if (flag == FSA_DETACH) {
    g_answers.erase(it);
    return NO_ERROR;
  }
  if (flag != FSA_ATTACH_INFO) return ERROR_NOT_SUPPORTED;
  const std::string& text = it->second;
  const uint16_t need = uint16_t(text.size() + 3), room = *parms_len;
  *parms_len = need;
  if (room < need) return ERROR_BUFFER_OVERFLOW;
  if (fsh_probe(FSH_PROBE_WRITE, parms, need)) return ERROR_PROTECTION_VIOLATION;
  uint8_t* d = static_cast<uint8_t*>(parms);
  d[0] = uint8_t(text.size());
  d[1] = uint8_t(text.size() >> 8);
  std::memcpy(d + 2, text.c_str(), text.size() + 1);
  return NO_ERROR;
}
