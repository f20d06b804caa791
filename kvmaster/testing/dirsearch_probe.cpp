// A program of the system for the directory search tests: lists PATTERN
// with find first / next and prints every call's result and every entry.
//
//   dirsearch_probe PATTERN ATTR BUFSIZE COUNT [HANDSHAKE]
//
// ATTR is a number (0x prefix for hex). With HANDSHAKE (a host path), the
// program writes HANDSHAKE.first after the first call and waits (bounded)
// for HANDSHAKE.go before it goes on.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meridol/find.h"

namespace {

void print_entries(const std::vector<uint8_t>& buf, uint32_t count) {
  size_t at = 0;
  for (uint32_t i = 0; i < count && at + FIND_ENTRY_FIXED <= buf.size(); ++i) {
    FindEntry e{};
    std::memcpy(&e, buf.data() + at, std::min(sizeof e, buf.size() - at));
    const size_t n = std::min<size_t>(e.name_len, buf.size() - at - (FIND_ENTRY_FIXED - 1));
    const std::string name(reinterpret_cast<const char*>(buf.data() + at + FIND_ENTRY_FIXED - 1),
                           n);
    std::printf("entry %s attr=0x%02x size=%u\n", name.c_str(), e.attr, e.size);
    at += FIND_ENTRY_FIXED + e.name_len;
  }
}

bool wait_for(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: dirsearch_probe PATTERN ATTR BUFSIZE COUNT [HANDSHAKE]\n");
    return 2;
  }
  const uint32_t attr = uint32_t(std::strtoul(argv[2], nullptr, 0));
  std::vector<uint8_t> buf(std::strtoul(argv[3], nullptr, 0));
  const uint32_t want = uint32_t(std::strtoul(argv[4], nullptr, 0));
  HDIR hdir = HDIR_NEW;
  uint32_t count = want;
  APIRET rc = sys_find_first(argv[1], &hdir, attr, buf.data(), uint32_t(buf.size()), &count,
                             INFO_LEVEL_STANDARD);
  std::printf("first rc=%u count=%u\n", rc, rc == 0 ? count : 0);
  if (rc == 0) print_entries(buf, count);
  std::fflush(stdout);
  if (argc > 5) {
    const std::string hs = argv[5];
    if (FILE* f = std::fopen((hs + ".first").c_str(), "w")) std::fclose(f);
    if (!wait_for(hs + ".go")) return 3;
  }
  while (rc == 0) {
    count = want;
    rc = sys_find_next(hdir, buf.data(), uint32_t(buf.size()), &count);
    std::printf("next rc=%u count=%u\n", rc, rc == 0 ? count : 0);
    if (rc == 0) print_entries(buf, count);
  }
  if (hdir != HDIR_NEW) sys_find_close(hdir);
  std::fflush(stdout);
  return 0;
}
