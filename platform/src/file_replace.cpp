// Whole-file rewrites through a temporary file beside the target.
#include "meridol/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "meridol/file.h"
#include "meridol/path.h"

namespace {

// The host file a path names on a local drive, or "" for a drive that a
// file system driver serves.
std::string host_of(const std::string& path) {
  MeridolPath mp;
  HostPath hp;
  if (path_resolve(path, 0, &mp, &hp) != NO_ERROR) return {};
  return hp.host;
}

// The directory part of a Meridol path, with its separator ("C:\ETC\").
std::string dir_of(const std::string& path) {
  const size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::atomic<unsigned> g_serial{0};

}  // namespace

APIRET replace_open_temp(const char* target, HFILE* h, std::string* temp) {
  const std::string dir = dir_of(target);
  APIRET rc = ERROR_ACCESS_DENIED;
  // A short name of the form ~NNNNNNN.$$$, created only when no file has it.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const unsigned n = (static_cast<unsigned>(getpid()) * 131u + g_serial++ * 7919u +
                        static_cast<unsigned>(attempt)) &
                       0xFFFFFFFu;
    char name[16];
    std::snprintf(name, sizeof name, "~%07X.$$$", n);
    *temp = dir + name;
    uint32_t action = 0;
    rc = sys_open(temp->c_str(), h, &action, 0, FATTR_NORMAL, OPENF_CREATE_NEW,
                  OMODE_WRITE | OMODE_DENY_ALL);
    if (rc != ERROR_OPEN_FAILED && rc != ERROR_ACCESS_DENIED)
      break;  // ERROR_OPEN_FAILED: the name is taken
    if (rc == ERROR_ACCESS_DENIED) {
      // Taken by a read-only file, or the folder refuses new files: only
      // the first tells to try another name.
      uint16_t attr = 0;
      if (sys_query_file_attr(temp->c_str(), &attr) != NO_ERROR) break;
    }
  }
  if (rc != NO_ERROR) temp->clear();
  return rc;
}

void file_keep_mode(const char* from, const char* to) {
  const std::string src = host_of(from), dst = host_of(to);
  struct stat st {};
  if (src.empty() || dst.empty() || ::stat(src.c_str(), &st) != 0) return;
  (void)::chmod(dst.c_str(), st.st_mode & 07777);
}

APIRET replace_commit(const std::string& temp, const std::string& target) {
  const std::string tmp_host = host_of(temp), dst_host = host_of(target);
  if (!tmp_host.empty() && !dst_host.empty()) {
    file_keep_mode(target.c_str(), temp.c_str());
    if (std::rename(tmp_host.c_str(), dst_host.c_str()) == 0) return NO_ERROR;
    return ERROR_ACCESS_DENIED;
  }
  // A drive that a file system driver serves: a move never replaces.
  const APIRET rc = sys_delete(target.c_str());
  if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND) return rc;
  return sys_move(temp.c_str(), target.c_str());
}
