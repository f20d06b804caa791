// Stamps of a request on its way through the processes of the road, for
// measurements. With MERIDOL_STEPS=PATH in the environment (read once per
// process), each stage appends a CLOCK_MONOTONIC stamp to the log at PATH,
// one file shared by every process of the user (mode 0600); without it a
// stamp costs one branch, no system call and no allocation.
#pragma once
#include <cstddef>
#include <cstdint>

enum StepMark : uint16_t {
  STEP_PROGRAM_OUT = 1,  // the program hands a read or write to the host
  STEP_HOST_IN,          // the host has the whole request
  STEP_DRIVER_OUT,       // the driver hands a packed request to the daemon
  STEP_DAEMON_IN,        // the daemon woke with it
  STEP_CALL_BEGIN,       // an NFS call of the daemon's, begun
  STEP_CALL_END,
  STEP_ROUND_BEGIN,   // a round of pump orders, the first order sent
  STEP_ROUND_END,     // its last answer read
  STEP_DAEMON_OUT,    // the daemon gives the answer back
  STEP_DRIVER_IN,     // the driver woke with it
  STEP_HOST_OUT,      // the host's answer is made
  STEP_PROGRAM_BACK,  // the program has the answer
};

// What a program or host stamp is about.
enum StepOp : uint16_t { STEP_OP_NONE = 0, STEP_OP_READ = 1, STEP_OP_WRITE = 2 };

struct StepRecord {
  uint64_t ns;   // CLOCK_MONOTONIC
  uint32_t tid;  // the Linux thread that stamped
  uint16_t mark;
  uint16_t op;
};
static_assert(sizeof(StepRecord) == 16);

// The log: a head, then records in the order their places were taken. A
// full log takes no more.
struct StepLogHead {
  uint32_t magic;
  uint32_t capacity;
  uint32_t count;  // places taken, may pass capacity
  uint32_t reserved;
};
static_assert(sizeof(StepLogHead) == 16);
constexpr uint32_t STEP_LOG_MAGIC = 0x5350544D;  // "MTPS"
constexpr uint32_t STEP_LOG_CAPACITY = 1u << 17;
constexpr size_t STEP_LOG_BYTES =
    sizeof(StepLogHead) + size_t(STEP_LOG_CAPACITY) * sizeof(StepRecord);

namespace steps_detail {
extern const bool g_on;
void record(StepMark mark, StepOp op);
}  // namespace steps_detail

inline void step_stamp(StepMark mark, StepOp op = STEP_OP_NONE) {
  if (__builtin_expect(steps_detail::g_on, false)) steps_detail::record(mark, op);
}
