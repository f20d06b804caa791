// Priorities, the information segments, sleep and beep.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "meridol/process.h"

namespace {

// Keeps the priority class and level of this process in two atomics; the kernel gets only a nice
// value worked out from them. The setter updates the pair, the getter packs it into one word, and
// the local information segment takes its priority from that getter. For other processes nothing
// is remembered here. Sleeping compares break counts, so that a break ends it early while other
// signals do not.
std::atomic<uint16_t> g_class{PRTY_REGULAR};
std::atomic<uint16_t> g_level{0};
constexpr uint16_t kMaxLevel = 31;

// The nice value a class and level stand for: higher classes run first,
// and within a class each 8 levels are one step.
int nice_of(uint16_t cls, uint16_t level) {
  int base = 0;
  switch (cls) {
    case PRTY_IDLE: base = 19; break;
    case PRTY_FIXED_HIGH: base = -5; break;
    case PRTY_TIME_CRITICAL: base = -10; break;
    default: base = 0; break;
  }
  // Idle at level 31 gives 19 - 3 = 16, and time critical at level 31 gives -10 - 3 = -13.
  const int n = base - level / 8;
  return n < -20 ? -20 : (n > 19 ? 19 : n);
}

uint16_t clamp_level(int level) {
  return static_cast<uint16_t>(level < 0 ? 0 : (level > kMaxLevel ? kMaxLevel : level));
}

const auto g_start = std::chrono::steady_clock::now();

}  // namespace

APIRET proc_set_priority(uint16_t scope, uint16_t cls, int16_t delta, PID id) {
  if (scope > PRTY_SCOPE_THREAD) return ERROR_INVALID_SCOPE;
  if (cls > PRTY_FIXED_HIGH) return ERROR_INVALID_PCLASS;
  if (delta < -PRTY_DELTA_MAX || delta > PRTY_DELTA_MAX) return ERROR_INVALID_PDELTA;
  const bool self = id == 0 || id == static_cast<PID>(getpid());
  if (!self) {
    // Another process: only its nice value can be reached from here.
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (now == -1 && errno == ESRCH) return ERROR_INVALID_PROCID;
    // No class or level is known for another process, so "no change" counts as regular and delta
    // is taken as the level itself, a negative one as 0.
    const uint16_t c = cls == PRTY_NO_CHANGE ? static_cast<uint16_t>(PRTY_REGULAR) : cls;
    setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice_of(c, clamp_level(delta)));
    return NO_ERROR;
  }
  const uint16_t c = cls == PRTY_NO_CHANGE ? g_class.load() : cls;
  // The old level is the starting point even when the class changes: level 1 with a delta of 31
  // stops at 31.
  const uint16_t level = clamp_level(static_cast<int>(g_level.load()) + delta);
  g_class.store(c);
  g_level.store(level);
  // Raising the priority needs a right the process may lack; the class is
  // kept all the same.
  setpriority(PRIO_PROCESS, 0, nice_of(c, level));
  return NO_ERROR;
}

// The class goes in the high byte and the level in the low one, so class 4 at level 1 reads
// 0x0401. Another process, if it exists, is reported as regular at level 0 whatever its nice
// value.
APIRET proc_get_priority(uint16_t scope, uint16_t* priority, PID id) {
  if (!priority) return ERROR_INVALID_PARAMETER;
  if (scope > PRTY_SCOPE_THREAD) return ERROR_INVALID_SCOPE;
  if (id != 0 && id != static_cast<PID>(getpid())) {
    // -1 is also a valid nice value, so errno has to be cleared first to tell it from a failure.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (now == -1 && errno != 0) return ERROR_INVALID_PROCID;
    *priority = static_cast<uint16_t>(PRTY_REGULAR << 8);
    return NO_ERROR;
  }
  *priority = static_cast<uint16_t>((g_class.load() << 8) | g_level.load());
  return NO_ERROR;
}

APIRET info_seg_get(const GlobalInfoSeg** global, const LocalInfoSeg** local) {
  // Callers get pointers into this storage, not copies: the global segment is shared by all
  // threads, the local one belongs to the calling thread, and a later call rewrites them.
  static GlobalInfoSeg g{};
  thread_local LocalInfoSeg l{};
  if (global) {
    g.major_version = SYSTEM_MAJOR_VERSION;
    g.minor_version = SYSTEM_MINOR_VERSION;
    g.revision = 0;
    g.seconds = static_cast<uint32_t>(std::time(nullptr));
    // Counted on the steady clock, so setting the system time does not move it; 32 bits wrap after
    // about 49.7 days.
    g.milliseconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - g_start)
                                               .count());
    *global = &g;
  }
  if (local) {
    // Read again each time: a forked copy has ids of its own.
    const pid_t pid = getpid();
    const pid_t ppid = getppid();
    // The 16-bit fields keep the low word: process 70000 appears as 4464 here and in full in
    // linux_pid.
    l.pid = static_cast<uint16_t>(pid);
    l.parent_pid = static_cast<uint16_t>(ppid);
    l.linux_pid = static_cast<uint32_t>(pid);
    l.linux_parent_pid = static_cast<uint32_t>(ppid);
    proc_get_priority(PRTY_SCOPE_PROCESS, &l.priority, 0);
    l.thread_id = static_cast<uint16_t>(syscall(SYS_gettid));
    *local = &l;
  }
  return NO_ERROR;
}

APIRET proc_sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return NO_ERROR;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  const uint32_t breaks = sig_break_count();
  // nanosleep writes the time still to go back into left, so a retry after an unrelated signal
  // finishes the wait instead of starting it again.
  while (nanosleep(&left, &left) != 0) {
    if (errno != EINTR) return ERROR_INVALID_PARAMETER;
    if (sig_break_count() != breaks) return ERROR_INTERRUPT;
  }
  return NO_ERROR;
}

// Makes no sound: a valid request is only appended to the log file, if one is named, and a log
// that cannot be opened is ignored.
APIRET proc_beep(uint32_t freq, uint32_t duration_ms) {
  if (freq < 37 || freq > 32767) return ERROR_INVALID_FREQUENCY;
  if (const char* log = std::getenv("MERIDOL_BEEP_LOG"); log && *log) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%u %u\n", freq, duration_ms);
      std::fclose(f);
    }
  }
  return NO_ERROR;
}
