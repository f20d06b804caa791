// What a child of the system hands back to the parent that started it: the
// parent passes a pipe's write end, named in the environment; the child
// writes one record when it ends.
#pragma once
#include <cstdint>

inline constexpr const char* kResultFdVar = "MERIDOL_RESULT_FD";
inline constexpr const char* kStartedAsVar = "MERIDOL_PROGRAM";

struct ChildResult {
  uint32_t pid;  // the writer, so that a grandchild's record is not taken
  uint16_t how;
  uint16_t code;
};
static_assert(sizeof(ChildResult) == 8);
