// RAM semaphores: a 32-bit word, possibly in memory shared between
// processes, driven by futex wait and wake.
//
// Bit 0 of the word is "set"; the upper 31 bits count the clears. A waiter
// remembers the count it saw and leaves as soon as the count moves, so a
// clear releases every waiter even when the semaphore is set again before
// the waiter has run. A zero word is a clear semaphore.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "meridol/handover.h"
#include "meridol/sem.h"

namespace {

constexpr uint32_t kSetBit = 1;
constexpr uint32_t kClearStep = 2;

std::atomic_ref<uint32_t> word(volatile RamSem* sem) {
  // The word is only ever touched through atomics, here and in every
  // process that maps it.
  return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(sem));
}

// The CLOCK_MONOTONIC time ns after start_ns (a handover_now_ns).
timespec ns_after(int64_t start_ns, int64_t ns) {
  const int64_t t = start_ns + ns;
  return timespec{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
}

// The deadline of a wait begun at start_ns (a handover_now_ns).
timespec deadline_after(int64_t start_ns, int32_t timeout_ms) {
  // "For ever": a deadline far away, so that every wait carries one and a
  // signal whose handler runs always ends it with EINTR, whatever the
  // handler's restart flag says.
  constexpr int64_t kForEverNs = 10LL * 365 * 24 * 3600 * 1'000'000'000;
  return ns_after(start_ns, timeout_ms < 0 ? kForEverNs : int64_t(timeout_ms) * 1'000'000);
}

// Sleeps while *sem still holds seen, until the deadline (CLOCK_MONOTONIC).
// NO_ERROR on a wake-up or a changed word, else 95 or 121.
APIRET futex_wait_until(volatile RamSem* sem, uint32_t seen, const timespec& deadline) {
  long rc = syscall(SYS_futex, const_cast<uint32_t*>(sem), FUTEX_WAIT_BITSET, seen, &deadline,
                    nullptr, FUTEX_BITSET_MATCH_ANY);
  if (rc == 0) return NO_ERROR;
  switch (errno) {
    case EAGAIN: return NO_ERROR;
    case EINTR: return ERROR_INTERRUPT;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    default: return ERROR_INVALID_PARAMETER;
  }
}

// The most a wait with this time-out may poll.
int64_t limit_of(int32_t timeout_ms) {
  return timeout_ms < 0 ? -1 : int64_t(timeout_ms) * 1'000'000;
}

// Futexes need an aligned word; so do the atomics.
bool bad_word(volatile RamSem* sem) {
  return !sem || reinterpret_cast<uintptr_t>(sem) % alignof(uint32_t) != 0;
}

void futex_wake_all(volatile RamSem* sem) {
  syscall(SYS_futex, const_cast<uint32_t*>(sem), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

APIRET ram_sem_set(volatile RamSem* sem) {
  if (bad_word(sem)) return ERROR_INVALID_PARAMETER;
  word(sem).fetch_or(kSetBit);
  return NO_ERROR;
}

APIRET ram_sem_clear(volatile RamSem* sem) {
  if (bad_word(sem)) return ERROR_INVALID_PARAMETER;
  auto w = word(sem);
  uint32_t cur = w.load();
  while (!w.compare_exchange_weak(cur, (cur & ~kSetBit) + kClearStep)) {
  }
  futex_wake_all(sem);
  return NO_ERROR;
}

APIRET ram_sem_wait(volatile RamSem* sem, int32_t timeout_ms) {
  if (bad_word(sem)) return ERROR_INVALID_PARAMETER;
  auto w = word(sem);
  const uint32_t first = w.load();
  if (!(first & kSetBit)) return NO_ERROR;
  if (timeout_ms == 0) return ERROR_SEM_TIMEOUT;
  const int64_t start = handover_now_ns();
  const timespec deadline = deadline_after(start, timeout_ms);
  const auto cleared = [&] {
    const uint32_t now = w.load(std::memory_order_acquire);
    return !(now & kSetBit) || (now & ~kSetBit) != (first & ~kSetBit);
  };
  const HandoverPlace place = handover_place(sem);
  const auto answered = [&] {
    handover_answered(place, handover_now_ns() - start);
    return NO_ERROR;
  };
  // A wait with a time-out shorter than its sleep first is not paced.
  if (const int64_t ahead = handover_sleep_first_ns(place);
      ahead > 0 && (timeout_ms < 0 || ahead < limit_of(timeout_ms))) {
    const timespec wake = ns_after(start, ahead);
    for (;;) {
      const APIRET rc = futex_wait_until(sem, first, wake);
      if (cleared()) return answered();
      if (rc == ERROR_INTERRUPT) return rc;
      if (rc != NO_ERROR) break;  // time to poll
    }
  }
  // The deadline counts from the start, so the poll spends none of it twice.
  int64_t limit = -1;
  if (timeout_ms >= 0)
    limit = std::max<int64_t>(0, limit_of(timeout_ms) - (handover_now_ns() - start));
  switch (handover_poll(cleared, limit)) {
    case HandoverPoll::ready: return answered();
    case HandoverPoll::break_arrived: return ERROR_INTERRUPT;
    case HandoverPoll::bound_passed: break;
  }
  uint32_t seen = first;
  for (;;) {
    if (APIRET rc = futex_wait_until(sem, seen, deadline); rc != NO_ERROR) {
      // A clear that raced with the time-out or the signal still counts.
      if (cleared()) return answered();
      return rc;
    }
    seen = w.load();
    if (cleared()) return answered();
  }
}

APIRET ram_sem_request(volatile RamSem* sem, int32_t timeout_ms) {
  if (bad_word(sem)) return ERROR_INVALID_PARAMETER;
  auto w = word(sem);
  timespec deadline{};
  bool have_deadline = false;
  bool polled = false;
  for (;;) {
    uint32_t cur = w.load();
    while (!(cur & kSetBit)) {
      if (w.compare_exchange_weak(cur, cur | kSetBit)) return NO_ERROR;
    }
    if (timeout_ms == 0) return ERROR_SEM_TIMEOUT;
    if (!have_deadline) {
      deadline = deadline_after(handover_now_ns(), timeout_ms);
      have_deadline = true;
    }
    if (!polled) {
      // Once per request: a holder that keeps it past the bound is waited
      // for asleep.
      polled = true;
      const HandoverPoll p = handover_poll(
          [&] {
            cur = w.load(std::memory_order_relaxed);
            while (!(cur & kSetBit))
              if (w.compare_exchange_weak(cur, cur | kSetBit)) return true;
            return false;
          },
          limit_of(timeout_ms));
      if (p == HandoverPoll::ready) return NO_ERROR;
      if (p == HandoverPoll::break_arrived) return ERROR_INTERRUPT;
      continue;
    }
    if (APIRET rc = futex_wait_until(sem, cur, deadline); rc != NO_ERROR) return rc;
  }
}
