// A stand-in for the NFS driver in the tools' tests (kvsweep, kvdsinfo): a
// driver named "NFS" whose drives answer the attachment query or refuse it,
// as the real driver does for drives that its daemon serves or has
// forgotten. What a drive does comes from the host name it was attached
// with:
//   "stale"     the query fails (the daemon does not know the drive);
//   "orphan"    the query and the detach fail (no daemon serves the driver);
//   "long"      the query answers more than a 1024-byte room holds;
//   "-"         the query answers the path alone (attach data that names no
//               server);
//   any other   the query answers host:path.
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

struct Drive {
  std::string host, path;
};

std::mutex g_lock;
std::map<uint32_t, Drive> g_drives;
uint32_t g_next = 1;

uint32_t id_of(const FsDriveArea* a) {
  uint32_t id = 0;
  std::memcpy(&id, a->bytes, 4);
  return id;
}

}  // namespace

extern "C" APIRET FS_INIT(const char*, uint32_t, uint32_t) { return NO_ERROR; }

extern "C" APIRET FS_ATTACH(uint16_t flag, const char* dev, FsVolArea*, FsDriveArea* drive_area,
                            void* parms, uint16_t* parms_len) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!dev || dev[0] == '\\') return ERROR_NOT_SUPPORTED;
  if (flag == FSA_ATTACH) {
    if (*parms_len < 256 || fsh_probe(FSH_PROBE_READ, parms, *parms_len))
      return ERROR_INVALID_PARAMETER;
    const char* p = static_cast<const char*>(parms);
    const uint32_t id = g_next++;
    g_drives[id] =
        Drive{std::string(p, strnlen(p, 128)), std::string(p + 128, strnlen(p + 128, 128))};
    std::memcpy(drive_area->bytes, &id, 4);
    return NO_ERROR;
  }
  auto it = g_drives.find(id_of(drive_area));
  if (it == g_drives.end()) return ERROR_INVALID_DRIVE;
  if (flag == FSA_DETACH) {
    if (it->second.host == "orphan") return ERROR_NOT_SUPPORTED;
    g_drives.erase(it);
    return NO_ERROR;
  }
  if (flag == FSA_ATTACH_INFO) {
    // As the daemon answers for a drive it does not know, and the driver
    // when no daemon serves it.
    if (it->second.host == "stale") return ERROR_INVALID_DRIVE;
    if (it->second.host == "orphan") return ERROR_NOT_SUPPORTED;
    std::string text =
        it->second.host == "-" ? it->second.path : it->second.host + ":" + it->second.path;
    if (it->second.host == "long") text += std::string(1100, 'x');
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
  return ERROR_NOT_SUPPORTED;
}
