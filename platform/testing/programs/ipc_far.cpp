// Reads or writes bytes at a far pointer, for the segment tests:
//   mtp_ipc_far write SEL OFF TEXT   writes TEXT (without NUL) at SEL:OFF
//   mtp_ipc_far read SEL OFF LEN     prints LEN bytes from SEL:OFF
// Exit 0, 1 on bad arguments, 2 when the far pointer names no memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "meridol/segment.h"

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  const SEL sel = static_cast<SEL>(std::strtoul(argv[2], nullptr, 0));
  const auto off = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
  if (std::strcmp(argv[1], "write") == 0) {
    const size_t len = std::strlen(argv[4]);
    void* p = far_to_ptr(make_far(sel, off), static_cast<uint32_t>(len));
    if (!p) return 2;
    std::memcpy(p, argv[4], len);
    return 0;
  }
  if (std::strcmp(argv[1], "read") == 0) {
    const auto len = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    const void* p = far_to_ptr(make_far(sel, off), len);
    if (!p) return 2;
    std::fwrite(p, 1, len, stdout);
    return 0;
  }
  return 1;
}
