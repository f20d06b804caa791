/*
 * Exercises the semaphore words of ram_sem_* and the named semaphores of sys_sem_*. The first
 * group works on words in local memory and covers states, time-outs, bad addresses, mutual
 * exclusion, waking and interruption by a signal, then plays 20000 rounds against another process
 * through a shared segment. The second group runs each case under its own TempRoot and uses child
 * processes as further holders, to show when a name lives and when it goes. Where a wake-up or a
 * signal must hit a blocked call, the test first waits until the target thread sits in the futex
 * system call.
 */
#include "meridol/sem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "meridol/segment.h"
#include "testing/named_kit.h"

namespace {

using namespace std::chrono_literals;
using ipctest::Child;
using ipctest::TempRoot;

// Takes the path of a syscall file under /proc, which lets a test watch a thread of another
// process.
bool wait_until_in_futex(const std::string& path) {
  return ipctest::wait_until_in_syscall(path, {SYS_futex});
}
bool wait_until_in_futex(pid_t tid) { return ipctest::wait_until_in_syscall(tid, {SYS_futex}); }

// The kernel's thread id, since the futex check goes by that and not by pthread_t.
pid_t this_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The -1 time-out is used only on clear words, because nobody here would clear a set one and the
// call would not return.
TEST(PlatformSemRam, StatesAndTimeouts) {
  struct Case {
    const char* what;
    bool set_first;
    int op;  // 0 wait, 1 request
    int32_t timeout;
    APIRET expect;
  };
  const Case cases[] = {
      {"zero word is clear", false, 0, 0, NO_ERROR},
      {"clear word, wait for ever", false, 0, -1, NO_ERROR},
      {"set word, no wait", true, 0, 0, ERROR_SEM_TIMEOUT},
      {"set word, short wait", true, 0, 30, ERROR_SEM_TIMEOUT},
      {"request on clear", false, 1, 0, NO_ERROR},
      {"request on owned, no wait", true, 1, 0, ERROR_SEM_TIMEOUT},
      {"request on owned, short wait", true, 1, 30, ERROR_SEM_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh word for each case, as a successful request leaves the word set and would spoil the
    // next case.
    RamSem sem = 0;
    if (c.set_first) {
      ASSERT_EQ(ram_sem_set(&sem), NO_ERROR);
    }
    EXPECT_EQ(c.op == 0 ? ram_sem_wait(&sem, c.timeout) : ram_sem_request(&sem, c.timeout),
              c.expect);
  }
  // One word through a whole cycle: the request takes it, so a wait times out; after the clear a
  // wait passes and leaves it clear, so the last request succeeds too.
  RamSem sem = 0;
  ASSERT_EQ(ram_sem_request(&sem, -1), NO_ERROR);
  EXPECT_EQ(ram_sem_wait(&sem, 0), ERROR_SEM_TIMEOUT);  // a request sets it
  ASSERT_EQ(ram_sem_clear(&sem), NO_ERROR);
  EXPECT_EQ(ram_sem_wait(&sem, 0), NO_ERROR);
  EXPECT_EQ(ram_sem_request(&sem, 0), NO_ERROR);
}

TEST(PlatformSemRam, BadWordsAreRefused) {
  alignas(8) uint8_t bytes[8] = {};
  // The array is aligned to 8, so one byte further on is certain to be misaligned for the word.
  auto* odd = reinterpret_cast<volatile RamSem*>(bytes + 1);
  EXPECT_EQ(ram_sem_set(odd), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ram_sem_wait(odd, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ram_sem_clear(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ram_sem_request(nullptr, 0), ERROR_INVALID_PARAMETER);
}

// A waiter that went back to sleep on finding the word set again would miss its release. The clear
// must therefore count for everyone already waiting, whatever the word holds by the time they run.
TEST(PlatformSemRam, ClearReleasesEveryWaiterEvenWhenSetAgainAtOnce) {
  RamSem sem = 0;
  ram_sem_set(&sem);
  constexpr int kWaiters = 4;
  std::atomic<pid_t> tids[kWaiters] = {};
  // Declared after sem and tids, so it is destroyed before them: the destructor of a std::async
  // future waits for its thread, which still uses both.
  std::vector<std::future<APIRET>> done;
  for (int i = 0; i < kWaiters; ++i)
    done.push_back(std::async(std::launch::async, [&, i] {
      tids[i] = this_tid();
      // The 20 s limit is longer than the 10 s the test grants below, so a waiter that missed the
      // clear shows as not ready instead of ending in time with a time-out.
      return ram_sem_wait(&sem, 20000);
    }));
  for (auto& t : tids) {
    while (t.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(wait_until_in_futex(t.load()));
  }
  // No pause between the two calls, so that the waiters are likely to find the word set when they
  // look.
  ram_sem_clear(&sem);
  ram_sem_set(&sem);
  for (auto& f : done) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), NO_ERROR);
  }
}

// Four threads add to a plain counter, each addition inside request and clear. If two threads were
// ever inside together, additions could be lost and the sum would fall short of 4 * 20000 = 80000.
TEST(PlatformSemRam, RequestGivesMutualExclusion) {
  RamSem mutex = 0;
  long counter = 0;  // guarded by mutex only
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // A failed request means the thread does not own the word, so it leaves without touching
        // the counter or clearing the word; the main thread checks the failure count after the
        // joins.
        if (ram_sem_request(&mutex, 10000) != NO_ERROR) {
          ++failures;
          return;
        }
        // Read and write are kept as separate steps, which widens the gap in which a second owner
        // would do harm.
        const long seen = counter;
        counter = seen + 1;
        ram_sem_clear(&mutex);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// A break signal interrupts a wait with 95, whether its handler asks for
// restarted calls or not.
class SignalCase : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Does nothing, but has to exist: the default action of SIGUSR1 would end the process, and an
// ignored signal would not interrupt the wait.
void on_signal(int) {}

// Runs six times, for two sets of handler flags and three kinds of call: an endless wait, a wait
// of 60 s and an endless request.
TEST_P(SignalCase, InterruptedWaitReports95) {
  const auto [sa_flags, kind] = GetParam();
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_signal;
  sa.sa_flags = sa_flags;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  RamSem sem = 0;
  ram_sem_set(&sem);
  std::atomic<pid_t> tid{0};
  std::atomic<pthread_t> self{};
  auto result = std::async(std::launch::async, [&] {
    // Stored before tid, because the main thread takes a non-zero tid as the sign that self can be
    // used.
    self = pthread_self();
    tid = this_tid();
    switch (kind) {
      case 0: return ram_sem_wait(&sem, -1);
      case 1: return ram_sem_wait(&sem, 60000);
      default: return ram_sem_request(&sem, -1);
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  // A signal that came before the thread blocked would run the handler and be over, leaving the
  // call to wait on undisturbed.
  ASSERT_TRUE(wait_until_in_futex(tid.load()));
  pthread_kill(self.load(), SIGUSR1);
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), ERROR_INTERRUPT);
  sigaction(SIGUSR1, &old, nullptr);
}

INSTANTIATE_TEST_SUITE_P(platform_sem_ram, SignalCase,
                         ::testing::Combine(::testing::Values(0, SA_RESTART),
                                            ::testing::Values(0, 1, 2)));

// The driver's half of the hand-over against a real daemon process; words
// as in the pingpong program: request, reply, answer, order.
TEST(PlatformSemRam, PingPongBetweenProcessesLosesNoWakeUp) {
  TempRoot root;
  SEL sel = 0;
  ASSERT_EQ(seg_alloc(65536, &sel), NO_ERROR);
  // Sixteen bytes at offset 0 hold the four 32-bit words w[0] to w[3].
  auto* w = static_cast<volatile uint32_t*>(far_to_ptr(make_far(sel, 0), 16));
  ASSERT_NE(w, nullptr);
  ram_sem_set(&w[0]);
  constexpr int kRounds = 20000;
  Child daemon("mtp_ipc_pingpong", {std::to_string(sel), std::to_string(kRounds)});
  ASSERT_TRUE(daemon.started());
  for (int i = 0; i < kRounds; ++i) {
    // The order is written and the reply word set before w[0] is cleared, which starts the round.
    // Setting w[1] after that could overwrite a quick reply, and the wait would time out. In round
    // 3 the order is 21 and the answer must be 22.
    w[3] = static_cast<uint32_t>(i * 7);
    ram_sem_set(&w[1]);
    ram_sem_clear(&w[0]);
    ASSERT_EQ(ram_sem_wait(&w[1], 10000), NO_ERROR) << "round " << i;
    ASSERT_EQ(w[2], static_cast<uint32_t>(i * 7 + 1)) << "round " << i;
  }
  EXPECT_EQ(daemon.wait_exit(), 0);
  // Nobody answers any more: a wait with a time-out runs out.
  ram_sem_set(&w[1]);
  EXPECT_EQ(ram_sem_wait(&w[1], 50), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(seg_free(sel), NO_ERROR);
}

TEST(PlatformSemSystem, CreateOpenCloseIgnoresCase) {
  TempRoot root;
  HSYSSEM a = 0, b = 0, c = 0;
  ASSERT_EQ(sys_sem_create("\\SEM\\nfsready", &a), NO_ERROR);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(sys_sem_create("\\sem\\NFSREADY", &c), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(sys_sem_open("/Sem/NfsReady", &b), NO_ERROR);
  // Two handles for one semaphore differ, since each open takes a slot of its own.
  EXPECT_NE(a, b);
  // One semaphore behind both handles.
  EXPECT_EQ(sys_sem_wait(b, 0), NO_ERROR);  // created clear
  ASSERT_EQ(sys_sem_set(a), NO_ERROR);
  EXPECT_EQ(sys_sem_wait(b, 0), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(sys_sem_request(b, 0), ERROR_SEM_TIMEOUT);
  ASSERT_EQ(sys_sem_clear(a), NO_ERROR);
  EXPECT_EQ(sys_sem_request(b, 0), NO_ERROR);
  EXPECT_EQ(sys_sem_close(a), NO_ERROR);
  // Has to come before the next open, which takes the first free slot and so may give out the
  // value of a again.
  EXPECT_EQ(sys_sem_close(a), ERROR_INVALID_HANDLE);
  HSYSSEM d = 0;
  EXPECT_EQ(sys_sem_open("\\SEM\\NFSREADY", &d), NO_ERROR);  // b still holds it
  EXPECT_EQ(sys_sem_close(d), NO_ERROR);
  EXPECT_EQ(sys_sem_close(b), NO_ERROR);
  EXPECT_EQ(sys_sem_open("\\SEM\\nfsready", &d), ERROR_SEM_NOT_FOUND);
  EXPECT_TRUE(ipctest::run_files().empty());
}

// No semaphore is open here, so 1 and 999 name free or absent slots. This relies on the earlier
// tests closing their handles, because the table lasts as long as the process.
TEST(PlatformSemSystem, BadHandles) {
  TempRoot root;
  for (HSYSSEM h : {0u, 1u, 999u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(sys_sem_set(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(sys_sem_clear(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(sys_sem_wait(h, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(sys_sem_request(h, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(sys_sem_close(h), ERROR_INVALID_HANDLE);
  }
}

TEST(PlatformSemSystem, GoneWhenItsOnlyHolderIsKilled) {
  TempRoot root;
  Child holder("mtp_ipc_holder", {"csem", "\\SEM\\nfsready"});
  // The line says that the child has created the semaphore; opening earlier could fail for want of
  // it.
  ASSERT_EQ(holder.read_line(), "ready");
  HSYSSEM h = 0;
  ASSERT_EQ(sys_sem_open("\\SEM\\nfsready", &h), NO_ERROR);
  // Closed before the kill, as this handle would otherwise keep the semaphore alive.
  ASSERT_EQ(sys_sem_close(h), NO_ERROR);
  EXPECT_EQ(holder.kill9(), 128 + SIGKILL);
  // Nothing may report the killed daemon as ready.
  EXPECT_EQ(sys_sem_open("\\SEM\\nfsready", &h), ERROR_SEM_NOT_FOUND);
  EXPECT_TRUE(ipctest::run_files().empty());
  // A new daemon creates it afresh.
  ASSERT_EQ(sys_sem_create("\\SEM\\nfsready", &h), NO_ERROR);
  EXPECT_EQ(sys_sem_close(h), NO_ERROR);
}

TEST(PlatformSemSystem, StaysWhileAnotherHolderLives) {
  TempRoot root;
  Child first("mtp_ipc_holder", {"csem", "\\SEM\\nfs\\00000000"});
  ASSERT_EQ(first.read_line(), "ready");
  // Joins while the first holder still lives, and under another spelling of the name, so the
  // semaphore passes from one holder to the other without a gap.
  Child second("mtp_ipc_holder", {"osem", "\\SEM\\NFS\\00000000"});
  ASSERT_EQ(second.read_line(), "ready");
  first.kill9();
  HSYSSEM h = 0;
  ASSERT_EQ(sys_sem_open("\\SEM\\nfs\\00000000", &h), NO_ERROR);
  ASSERT_EQ(sys_sem_close(h), NO_ERROR);
  second.close_input();  // a holder that ends normally lets go too
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(sys_sem_open("\\SEM\\nfs\\00000000", &h), ERROR_SEM_NOT_FOUND);
}

TEST(PlatformSemSystem, ClearReachesAWaiterInAnotherProcess) {
  TempRoot root;
  HSYSSEM h = 0;
  ASSERT_EQ(sys_sem_create("\\SEM\\nfs\\00000001", &h), NO_ERROR);
  ASSERT_EQ(sys_sem_set(h), NO_ERROR);
  Child waiter("mtp_ipc_holder", {"osem", "\\SEM\\nfs\\00000001", "wait", "exit"});
  ASSERT_TRUE(waiter.started());
  // Clearing before the child blocks would let its wait pass at once and prove nothing about
  // waking across processes.
  ASSERT_TRUE(wait_until_in_futex("/proc/" + std::to_string(waiter.pid()) + "/syscall"));
  ASSERT_EQ(sys_sem_clear(h), NO_ERROR);
  EXPECT_EQ(waiter.read_line(), "cleared");
  EXPECT_EQ(waiter.wait_exit(), 0);
  EXPECT_EQ(sys_sem_close(h), NO_ERROR);
}

}  // namespace
