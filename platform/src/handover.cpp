// The bound of the polling waits on the data road.
#include "meridol/handover.h"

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
// A poll shorter than this says nothing of the machine.
constexpr int64_t kCrowdedAfterNs = 20'000;

thread_local int64_t t_poll_again_at = 0;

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

ssize_t handover_recv(int fd, void* buf, size_t len, int flags) {
  ssize_t n = -1;
  int err = 0;
  const HandoverPoll p = handover_poll([&] {
    n = ::recv(fd, buf, len, flags | MSG_DONTWAIT);
    err = errno;
    return n >= 0 || (err != EAGAIN && err != EWOULDBLOCK);
  });
  if (p == HandoverPoll::ready) {
    errno = err;
    return n;
  }
  return ::recv(fd, buf, len, flags);
}
