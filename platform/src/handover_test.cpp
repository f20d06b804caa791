// The waits that poll before they block: an answer that comes long after
// the poll still ends them, a wait with nothing coming uses no CPU, and a
// break that lands while they poll ends them as interrupted.
#include "meridol/handover.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <future>

#include "meridol/process.h"
#include "meridol/sem.h"
#include "testing/named_kit.h"

namespace {

using namespace std::chrono_literals;

pid_t this_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// CPU time of the calling thread in milliseconds.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The waiter, once it sleeps (its poll long over), still wakes for the
// clear, the release or the bytes.
TEST(PlatformHandover, AnAnswerLongAfterThePollStillEndsTheWait) {
  struct Case {
    const char* what;
    long sleeps_in;
  };
  const Case cases[] = {{"wait for ever", SYS_futex},
                        {"wait with a time-out", SYS_futex},
                        {"request for ever", SYS_futex},
                        {"socket read", SYS_recvfrom}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    RamSem sem = 0;
    ram_sem_set(&sem);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::atomic<pid_t> tid{0};
    auto result = std::async(std::launch::async, [&]() -> long {
      tid = this_tid();
      switch (i) {
        case 0: return ram_sem_wait(&sem, -1);
        case 1: return ram_sem_wait(&sem, 600000);
        case 2: return ram_sem_request(&sem, -1);
        default: {
          char c = 0;
          return handover_recv(fds[0], &c, 1, 0) == 1 && c == 'x' ? 0 : -1;
        }
      }
    });
    while (tid.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(ipctest::wait_until_in_syscall(tid.load(), {cases[i].sleeps_in}));
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    if (i < 3) ram_sem_clear(&sem);
    else ASSERT_EQ(send(fds[1], "x", 1, 0), 1);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    close(fds[0]);
    close(fds[1]);
  }
}

// Half a second of waiting for what never comes costs no more than the
// poll: nowhere near the half second a wait that kept polling would burn.
TEST(PlatformHandover, AWaitWithNothingComingUsesNoCpu) {
  RamSem owned = 0;
  ram_sem_set(&owned);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  timeval half{0, 500000};
  ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &half, sizeof half), 0);
  const double bound_ms = double(handover_poll_ns()) / 1e6;
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const double before = thread_cpu_ms();
    if (kind == 0) {
      EXPECT_EQ(ram_sem_wait(&owned, 500), ERROR_SEM_TIMEOUT);
    } else if (kind == 1) {
      EXPECT_EQ(ram_sem_request(&owned, 500), ERROR_SEM_TIMEOUT);
    } else {
      char c;
      EXPECT_EQ(handover_recv(fds[0], &c, 1, 0), -1);
    }
    EXPECT_LT(thread_cpu_ms() - before, bound_ms + 50);
  }
  close(fds[0]);
  close(fds[1]);
}

std::atomic<int> g_breaks{0};
void count_break(uint16_t, uint16_t) { g_breaks.fetch_add(1); }

// A break whose handler runs while the wait polls: the blocking call after
// the poll would never see it, so the poll itself answers.
TEST(PlatformHandover, ABreakWhileItPollsEndsTheWait) {
  if (handover_poll_ns() == 0) GTEST_SKIP() << "polling switched off (MERIDOL_POLL_US=0)";
  SignalHandler prev = nullptr;
  uint16_t prev_action = 0;
  ASSERT_EQ(sig_set_handler(count_break, &prev, &prev_action, SIGACT_ACCEPT, SIGNAL_CTRL_C),
            NO_ERROR);
  // A thread of its own, which has not given up polling on a busy machine.
  const HandoverPoll p = std::async(std::launch::async, [] {
                           int calls = 0;
                           return handover_poll([&] {
                             // The handler runs before the kill returns.
                             if (++calls == 2) pthread_kill(pthread_self(), SIGINT);
                             return false;
                           });
                         }).get();
  EXPECT_EQ(p, HandoverPoll::break_arrived);
  EXPECT_EQ(g_breaks.load(), 1);
  // The same break as the sleeping wait sees it.
  sig_set_handler(count_break, nullptr, nullptr, SIGACT_ACKNOWLEDGE, SIGNAL_CTRL_C);
  RamSem sem = 0;
  ram_sem_set(&sem);
  std::atomic<pid_t> tid{0};
  std::atomic<pthread_t> self{};
  auto result = std::async(std::launch::async, [&] {
    self = pthread_self();
    tid = this_tid();
    return ram_sem_wait(&sem, -1);
  });
  while (tid.load() == 0) std::this_thread::yield();
  // Sent once the wait runs: while it polls (giving way to others) if caught
  // then, else as it sleeps.
  ASSERT_TRUE(ipctest::wait_until_in_syscall(tid.load(), {SYS_sched_yield, SYS_futex}));
  pthread_kill(self.load(), SIGINT);
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), ERROR_INTERRUPT);
  sig_set_handler(prev, nullptr, nullptr,
                  prev_action == SIGACT_ACCEPT ? SIGACT_ACCEPT : SIGACT_DEFAULT, SIGNAL_CTRL_C);
}

// Where the last four waits at a place outlasted the poll, the next one
// there sleeps first, for a little less than the shortest of them took;
// other places, waits answered within the poll, too few waits and waits
// far longer than a request keep polling at once.
TEST(PlatformHandover, APlaceWhoseWaitsOutlastedThePollSleepsFirst) {
  if (handover_poll_ns() == 0) GTEST_SKIP() << "polling switched off (MERIDOL_POLL_US=0)";
  // A thread of its own: places are a thread's.
  std::async(std::launch::async, [] {
    RamSem a = 0, b = 0;
    const HandoverPlace pa = handover_place(&a), pb = handover_place(&b);
    const int64_t ms = 1'000'000;
    for (int i = 0; i < 3; ++i) handover_answered(pa, (2 + i) * ms);
    EXPECT_EQ(handover_sleep_first_ns(pa), 0) << "three waits";
    handover_answered(pa, 3 * ms);
    const int64_t first = handover_sleep_first_ns(pa);
    EXPECT_GT(first, ms);
    EXPECT_LT(first, 2 * ms);
    EXPECT_EQ(handover_sleep_first_ns(pb), 0);
    EXPECT_EQ(handover_sleep_first_ns(handover_place(3)), 0) << "a socket";
    handover_answered(pa, 10'000);
    EXPECT_EQ(handover_sleep_first_ns(pa), 0) << "one answer within the poll";
    for (int i = 0; i < 4; ++i) handover_answered(pb, 60 * ms);
    EXPECT_EQ(handover_sleep_first_ns(pb), 0) << "an idle peer's waits";
  }).get();
}

// A paced wait still ends at its answer, whenever it comes: before its
// sleep first is over, long after it, at a break, and at a time-out
// shorter than the pace.
TEST(PlatformHandover, APacedWaitEndsAtItsAnswerWheneverItComes) {
  if (handover_poll_ns() == 0) GTEST_SKIP() << "polling switched off (MERIDOL_POLL_US=0)";
  SignalHandler prev = nullptr;
  uint16_t prev_action = 0;
  ASSERT_EQ(sig_set_handler(count_break, &prev, &prev_action, SIGACT_ACCEPT, SIGNAL_CTRL_C),
            NO_ERROR);
  enum Answer { early, late, a_break, a_time_out };
  struct Case {
    const char* what;
    bool socket;
    Answer answer;
  };
  const Case cases[] = {
      {"semaphore, early answer", false, early}, {"semaphore, late answer", false, late},
      {"semaphore, break", false, a_break},      {"semaphore, time-out", false, a_time_out},
      {"socket, early answer", true, early},     {"socket, late answer", true, late}};
  // The pace: far longer than any wake-up takes, so an early answer that
  // waited for the sleep's end would show.
  constexpr auto kPace = 40ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RamSem sem = 0;
    ram_sem_set(&sem);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::atomic<int> begun{0};
    std::atomic<pid_t> tid{0};
    std::atomic<pthread_t> self{};
    const auto answer = [&] {
      if (c.socket) ASSERT_EQ(send(fds[1], "x", 1, 0), 1);
      else ram_sem_clear(&sem);
    };
    auto waiter = std::async(std::launch::async, [&]() -> long {
      self = pthread_self();
      tid = this_tid();
      long last = 0;
      for (int i = 0; i < 5; ++i) {
        begun = i + 1;
        if (c.socket) {
          char ch = 0;
          last = handover_recv(fds[0], &ch, 1, 0, true) == 1 && ch == 'x' ? 0 : -1;
        } else {
          last = ram_sem_wait(&sem, i == 4 && c.answer == a_time_out ? 10 : -1);
          ram_sem_set(&sem);
        }
        if (i < 4 && last != 0) return -100 - i;
      }
      return last;
    });
    for (int i = 1; i <= 4; ++i) {
      while (begun.load() < i) std::this_thread::yield();
      std::this_thread::sleep_for(kPace);
      answer();
    }
    while (begun.load() < 5) std::this_thread::yield();
    const auto from = std::chrono::steady_clock::now();
    if (c.answer == a_break) {
      ASSERT_TRUE(ipctest::wait_until_in_syscall(tid.load(), {SYS_futex}));
    }
    switch (c.answer) {
      case early:
        std::this_thread::sleep_for(2ms);
        answer();
        break;
      case late:
        std::this_thread::sleep_for(kPace * 2);
        answer();
        break;
      case a_break: pthread_kill(self.load(), SIGINT); break;
      case a_time_out: break;
    }
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - from;
    const long expect = c.answer == a_break      ? ERROR_INTERRUPT
                        : c.answer == a_time_out ? ERROR_SEM_TIMEOUT
                                                 : 0;
    EXPECT_EQ(waiter.get(), expect);
    if (c.answer != late) {
      EXPECT_LT(took, kPace / 2) << "the wait slept on past its end";
    }
    close(fds[0]);
    close(fds[1]);
  }
  sig_set_handler(prev, nullptr, nullptr,
                  prev_action == SIGACT_ACCEPT ? SIGACT_ACCEPT : SIGACT_DEFAULT, SIGNAL_CTRL_C);
}

}  // namespace
