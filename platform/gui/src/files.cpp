// Whole-file reads and writes on system paths (X:\DIR\NAME) or, for tests
// and host tools, absolute host paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core.h"
#include "meridol/file.h"
#include "meridol/file_replace.h"
#include "meridol/file_stream.h"

namespace gw {

bool read_whole_file(const std::string& name, std::string* out) {
  out->clear();
  if (!name.empty() && name[0] == '/') {
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
  }
  Stream* s = stream_open(name.c_str(), "rb");
  if (!s) return false;
  char buf[4096];
  size_t n;
  while ((n = stream_read(buf, 1, sizeof buf, s)) > 0) out->append(buf, n);
  bool ok = !stream_error(s);
  stream_close(s);
  return ok;
}

namespace {

// A host file rewritten through a new file beside it, renamed into place.
bool write_host_file(const std::string& name, const std::string& data) {
  const size_t slash = name.find_last_of('/');
  std::string temp = name.substr(0, slash + 1) + "~XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  struct stat st {};
  ok = ok && ::fsync(fd) == 0;
  // The file's own mode; a new file is readable by all, as files are made.
  if (ok) ::fchmod(fd, ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644);
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), name.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

// The file is never cut: the new content is written whole beside it and
// then takes its place, so a failure (a full disk) leaves the old file as it
// was.
bool write_whole_file(const std::string& name, const std::string& data) {
  if (!name.empty() && name[0] == '/') return write_host_file(name, data);
  HFILE h = HFILE_NONE;
  std::string temp;
  if (replace_open_temp(name.c_str(), &h, &temp) != NO_ERROR) return false;
  uint32_t done = 0;
  APIRET rc = sys_write(h, data.data(), static_cast<uint32_t>(data.size()), &done);
  if (rc == NO_ERROR && done != data.size()) rc = ERROR_DISK_FULL;
  if (rc == NO_ERROR) rc = sys_commit(h);
  sys_close(h);
  if (rc == NO_ERROR) rc = replace_commit(temp, name);
  if (rc != NO_ERROR) sys_delete(temp.c_str());
  return rc == NO_ERROR;
}

}  // namespace gw
