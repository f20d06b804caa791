// Hand-overs between the processes on the data road without a sleep when
// the answer is near. Waking a sleeping CPU costs tens of microseconds,
// more than most of the steps of a request take, so a waiter there first
// polls for a bounded time and only then blocks as it always did. Polling
// never changes what a wait answers; when nothing comes the waiter sleeps
// after the bound, so an idle program uses no CPU.
#pragma once
#include <cstdint>
#include <cstddef>
#include <sched.h>
#include <sys/types.h>

// How long a wait polls before it blocks, in nanoseconds (0: not at all).
// MERIDOL_POLL_US in the environment, read once, sets another bound.
int64_t handover_poll_ns();
int64_t handover_now_ns();

// Why a poll ended.
enum class HandoverPoll { ready, bound_passed, break_arrived };

namespace handover_detail {
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
uint32_t breaks_in_thread();
// Whether this thread polls now: not for a while after a poll found its CPU
// wanted by others (a busy machine answers later when nobody polls).
bool polling_allowed();
// CPU time of this thread, in nanoseconds.
int64_t thread_cpu_ns();
// Whether a poll begun then has spent most of its time off its CPU: the
// machine is busy, and polling on would only keep the others (perhaps the
// one who answers) waiting. The thread then sleeps at once in its waits
// for a while.
bool crowded_out(int64_t start_ns, int64_t start_cpu_ns);
}  // namespace handover_detail

// Polls ready() until it answers true, the bound has passed, or a break
// handler has run on this thread (the wait must then answer as interrupted,
// since the blocking call after it would no longer see the signal).
// A wait with a time-out shorter than the bound polls no longer than
// limit_ns.
template <typename Ready>
HandoverPoll handover_poll(Ready&& ready, int64_t limit_ns = -1) {
  if (ready()) return HandoverPoll::ready;
  int64_t bound = handover_poll_ns();
  if (limit_ns >= 0 && limit_ns < bound) bound = limit_ns;
  if (bound <= 0 || !handover_detail::polling_allowed()) return HandoverPoll::bound_passed;
  const uint32_t breaks = handover_detail::breaks_in_thread();
  const int64_t start = handover_now_ns(), start_cpu = handover_detail::thread_cpu_ns();
  const int64_t end = start + bound;
  for (unsigned i = 1;; ++i) {
    handover_detail::relax();
    // The one that answers may be waiting for this CPU.
    if ((i & 3) == 0) sched_yield();
    if (ready()) {
      if (i >= 16) handover_detail::crowded_out(start, start_cpu);
      return HandoverPoll::ready;
    }
    if (handover_detail::breaks_in_thread() != breaks) return HandoverPoll::break_arrived;
    if ((i & 15) == 0 &&
        (handover_now_ns() >= end || handover_detail::crowded_out(start, start_cpu)))
      return HandoverPoll::bound_passed;
  }
}

// The pace of the waits at one place of a thread (a semaphore, the start
// of a message on a socket). Where the last waits there all outlasted the
// poll, the next one likely does too, and a CPU asleep when its answer
// comes wakes slowly; so that wait first sleeps, with a time-out, through
// the most of the time they took, and polls from a little before its
// answer is due. An answer that comes earlier still ends the sleep at once,
// one that comes later is waited for as before.
using HandoverPlace = uintptr_t;
inline HandoverPlace handover_place(const volatile void* p) {
  return reinterpret_cast<uintptr_t>(p);
}
// A socket's place: file descriptors never reach the addresses of memory.
inline HandoverPlace handover_place(int fd) { return HandoverPlace(fd) + 1; }
// How long the next wait at place sleeps before it polls, in nanoseconds
// (0: it polls at once). The first such answer of a thread lowers its timer
// slack, so the sleep ends when it is told to.
int64_t handover_sleep_first_ns(HandoverPlace place);
// Tells place that a wait there found its answer waited_ns after it began.
// Answers found at the first look are no news of the pace and not told.
void handover_answered(HandoverPlace place, int64_t waited_ns);

// Sleeps on fd for the sleep first of its place, if it has one, until fd
// is readable or the time is up; false (errno EINTR) when a handler ran
// meanwhile.
bool handover_sleep_first(int fd);

// recv on a socket, polled for the bound before it blocks: what recv with
// flags answers. With paced, the wait keeps the socket's pace (the first
// read of a message, not the rest of one that is arriving).
ssize_t handover_recv(int fd, void* buf, size_t len, int flags, bool paced = false);
