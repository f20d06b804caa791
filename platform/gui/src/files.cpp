// Whole-file reads and writes on system paths (X:\DIR\NAME) or, for tests
// and host tools, absolute host paths.
#include <fstream>
#include <sstream>

#include "core.h"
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

bool write_whole_file(const std::string& name, const std::string& data) {
  if (!name.empty() && name[0] == '/') {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f.flush());
  }
  Stream* s = stream_open(name.c_str(), "wb");
  if (!s) return false;
  bool ok = stream_write(data.data(), 1, data.size(), s) == data.size();
  return stream_close(s) == 0 && ok;
}

}  // namespace gw
