// kvfolder: the names in a directory, or those matching a pattern, four to
// a line, fetched several entries per search call.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "meridol/find.h"
#include "meridol/process.h"
#include "toolsupport.h"

namespace {

constexpr std::size_t kPatternRoom = 270;
constexpr uint32_t kResultRoom = 28000;
constexpr uint16_t kDefaultCount = 100;
constexpr uint32_t kFindMask = 0x10;  // directories as well as files
constexpr int kNameColumns = 19;

uint8_t g_result[kResultRoom];
unsigned g_printed = 0;

bool has_wildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

void print_entry_name(std::string_view name) {
  std::printf("%-19.19s", printable(name.substr(0, kNameColumns)).c_str());
  if (g_printed++ % 4 == 3) std::printf("\n");
}

// The entries of one search call, walked by their name lengths; an entry
// that would run past the buffer ends the walk.
void print_entries(uint32_t count) {
  std::size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + FIND_ENTRY_FIXED > kResultRoom) return;
    const uint8_t len = g_result[at + offsetof(FindEntry, name_len)];
    if (at + FIND_ENTRY_FIXED + len > kResultRoom) return;
    print_entry_name(std::string_view(
        reinterpret_cast<const char*>(g_result + at + offsetof(FindEntry, name)), len));
    at += FIND_ENTRY_FIXED + len;
  }
}

}  // namespace

int folder_main(int argc, char** argv) {
  HDIR hdir = HDIR_NEW;
  uint16_t asked = kDefaultCount;
  std::string pattern = argc > 1 ? argv[1] : "*";
  if (argc > 2) asked = uint16_t(read_decimal(argv[2]));
  const bool append = !has_wildcard(pattern);
  // Room for the pattern, the "\*" that may follow it and the terminator.
  if (pattern.size() + (append ? 2 : 0) + 1 > kPatternRoom) {
    std::fprintf(stderr, "kvfolder: pattern too long (at most %u characters)\n",
                 unsigned(kPatternRoom - 1 - (append ? 2 : 0)));
    return 1;
  }
  if (append) pattern += "\\*";

  uint32_t count = asked;
  APIRET rc = sys_find_first(pattern.c_str(), &hdir, kFindMask, g_result, kResultRoom, &count,
                             INFO_LEVEL_STANDARD);
  if (rc != NO_ERROR) {
    print_entries(count);
    return 1;
  }
  print_entries(count);
  count = asked;
  for (;;) {
    rc = sys_find_next(hdir, g_result, kResultRoom, &count);
    if (rc != NO_ERROR) return rc;
    print_entries(count);
  }
}

int main(int argc, char** argv) {
  const int code = folder_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
