// The bound of the polling waits on the data road.
#include "meridol/handover.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

// Long enough that a block-I/O daemon still polls when the next order of
// the same request comes (after an NFS call and the hand-overs around it),
// which saved most of the cost of an order sent to a sleeping one; short
// enough that a waiter whose answer is far (an idle daemon, a server that
// lost a reply) spends next to nothing before it sleeps.
constexpr int64_t kPollNs = 300'000;

int64_t bound_from_environment() {
  const char* v = std::getenv("MERIDOL_POLL_US");
  if (v == nullptr || *v == 0) return kPollNs;
  char* end = nullptr;
  const long us = std::strtol(v, &end, 10);
  if (*end != 0 || us < 0 || us > 10'000) return kPollNs;
  return int64_t(us) * 1000;
}

// How long a thread whose poll found its CPU wanted by others sleeps in its
// waits before it polls again.
constexpr int64_t kBackOffNs = 50'000'000;
// A poll shorter than this says nothing of the machine: one turn of a
// thread that shares the CPU (the poll gives way to it) takes tens of
// microseconds on an otherwise idle machine too, and a back-off for it
// cost the road a sleeping wake-up on every request for the next 50 ms.
constexpr int64_t kCrowdedAfterNs = 100'000;

thread_local int64_t t_poll_again_at = 0;

// How many waits a place remembers; the shortest of them is its pace, so
// one late answer does not make the next wait sleep past its own.
constexpr int kPaceWaits = 4;
// How long before its answer is due a paced wait wakes: time for a timer
// to wake a sleeping CPU, and for the answer to come a little early.
constexpr int64_t kWakeAheadNs = 150'000;
// Waits longer than this are not paced: their answer is an idle peer's
// next word, not a request being served.
constexpr int64_t kPaceAtMostNs = 50'000'000;
// The places a thread keeps: a thread on the data road waits at one or two.
constexpr int kPlaces = 4;

struct Pace {
  HandoverPlace place = 0;
  int64_t waits[kPaceWaits] = {};
  int told = 0;
  int next = 0;
};
thread_local Pace t_paces[kPlaces];
thread_local int t_next_pace = 0;
thread_local bool t_slack_lowered = false;

Pace* pace_of(HandoverPlace place) {
  for (Pace& p : t_paces)
    if (p.place == place) return &p;
  return nullptr;
}

}  // namespace

bool handover_detail::polling_allowed() {
  return t_poll_again_at == 0 || handover_now_ns() >= t_poll_again_at;
}

int64_t handover_detail::thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool handover_detail::crowded_out(int64_t start_ns, int64_t start_cpu_ns) {
  const int64_t now = handover_now_ns();
  const int64_t spent = now - start_ns;
  if (spent < kCrowdedAfterNs) return false;
  const int64_t off_cpu = spent - (thread_cpu_ns() - start_cpu_ns);
  if (off_cpu * 2 <= spent) return false;
  t_poll_again_at = now + kBackOffNs;
  return true;
}

int64_t handover_poll_ns() {
  static const int64_t bound = bound_from_environment();
  return bound;
}

int64_t handover_now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t handover_sleep_first_ns(HandoverPlace place) {
  const int64_t bound = handover_poll_ns();
  if (bound <= 0 || !handover_detail::polling_allowed()) return 0;
  const Pace* p = pace_of(place);
  if (p == nullptr || p->told < kPaceWaits) return 0;
  int64_t least = p->waits[0];
  for (int64_t w : p->waits) least = w < least ? w : least;
  // Answers that came within the poll need no sleep first.
  if (least < bound || least > kPaceAtMostNs) return 0;
  if (!t_slack_lowered) {
    // A sleeping thread's timer fires up to its slack late, 50 us unless
    // lowered: most of the time the wake-up ahead is meant to win.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    t_slack_lowered = true;
  }
  return least - kWakeAheadNs;
}

void handover_answered(HandoverPlace place, int64_t waited_ns) {
  Pace* p = pace_of(place);
  if (p == nullptr) {
    p = &t_paces[t_next_pace];
    t_next_pace = (t_next_pace + 1) % kPlaces;
    *p = Pace{};
    p->place = place;
  }
  p->waits[p->next] = waited_ns;
  p->next = (p->next + 1) % kPaceWaits;
  if (p->told < kPaceWaits) ++p->told;
}

bool handover_sleep_first(int fd) {
  const int64_t ahead = handover_sleep_first_ns(handover_place(fd));
  if (ahead <= 0) return true;
  pollfd pf{fd, POLLIN, 0};
  const timespec t{time_t(ahead / 1'000'000'000), long(ahead % 1'000'000'000)};
  return !(ppoll(&pf, 1, &t, nullptr) < 0 && errno == EINTR);
}

ssize_t handover_recv(int fd, void* buf, size_t len, int flags, bool paced) {
  ssize_t n = -1;
  int err = 0;
  const auto arrived = [&] {
    n = ::recv(fd, buf, len, flags | MSG_DONTWAIT);
    err = errno;
    return n >= 0 || (err != EAGAIN && err != EWOULDBLOCK);
  };
  if (arrived()) {
    errno = err;
    return n;
  }
  const HandoverPlace place = handover_place(fd);
  const int64_t start = paced ? handover_now_ns() : 0;
  const auto answered = [&](ssize_t got) {
    if (paced && got >= 0) handover_answered(place, handover_now_ns() - start);
    return got;
  };
  // A handler that ran meanwhile ends the wait as it ends a blocking recv.
  if (paced && !handover_sleep_first(fd)) return -1;
  if (handover_poll(arrived) == HandoverPoll::ready) {
    errno = err;
    return answered(n);
  }
  return answered(::recv(fd, buf, len, flags));
}
