// Linux paths of a FUSE view as the system's paths of its drive.
#include <cerrno>

#include "fuse_view.h"
#include "meridol/path.h"

int fuse_meridol_path(char letter, std::string_view linux_path, std::string* out) {
  std::string p = std::string(1, letter) + ":";
  size_t at = 0;
  while (at < linux_path.size()) {
    if (linux_path[at] == '/') {
      ++at;
      continue;
    }
    size_t end = linux_path.find('/', at);
    if (end == std::string_view::npos) end = linux_path.size();
    const std::string_view name = linux_path.substr(at, end - at);
    // A '\' would split the name in two on the drive.
    if (name.find('\\') != std::string_view::npos) return -EINVAL;
    if (name.size() > MERIDOL_MAX_NAME) return -ENAMETOOLONG;
    p += '\\';
    p += name;
    if (p.size() + 1 > MERIDOL_MAX_PATH) return -ENAMETOOLONG;
    at = end;
  }
  if (p.size() == 2) p += '\\';
  *out = std::move(p);
  return 0;
}
