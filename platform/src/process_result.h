// What a child of the system hands back to the parent that started it: the
// parent passes one end of a datagram socket pair, named in the environment
// as "fd:pid" (the pid of the process it is meant for); the child sends one
// record when it ends.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr const char* kResultFdVar = "MERIDOL_RESULT_FD";
inline constexpr const char* kStartedAsVar = "MERIDOL_PROGRAM";
inline constexpr size_t kResultPidDigits = 10;

struct ChildResult {
  uint32_t pid;  // the writer, so that a grandchild's record is not taken
  uint16_t how;
  uint16_t code;
};
static_assert(sizeof(ChildResult) == 8);
