// Holds a file open for a test: mtp_file_holder ROOT PATH MODE FD.
// Opens PATH (open or create) with the open mode MODE (hex), writes the
// return code as a line to descriptor FD and, when the open worked, waits
// until killed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "meridol/file.h"
#include "meridol/root.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mtp_file_holder ROOT PATH MODE FD\n");
    return 2;
  }
  set_root_dir(argv[1]);
  const uint32_t mode = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
  const int fd = std::atoi(argv[4]);
  HFILE h = HFILE_NONE;
  uint32_t action = 0;
  const APIRET rc =
      sys_open(argv[2], &h, &action, 0, 0, OPENF_OPEN_EXISTING | OPENF_CREATE_NEW, mode);
  const std::string line = std::to_string(rc) + "\n";
  if (write(fd, line.data(), line.size()) < 0) return 3;
  close(fd);
  if (rc != NO_ERROR) return 1;
  for (;;) pause();
}
