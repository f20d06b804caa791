// The loop that serves one view's session. A few threads take turns: one
// at a time waits for the kernel's next request and hands the wait on to
// another before it serves what came, so a request that takes its time (a
// slow listing, a wait for the server) never keeps the next one, an
// interrupt among them, from being read. The waiting one polls first, as
// the waits on the data road do: a program's requests come close together,
// and a thread asleep when one comes wakes slowly.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

#include "fuse_view.h"
#include "meridol/handover.h"

namespace {

// As many requests as the view serves at once; more wait in the kernel.
constexpr int kThreads = 10;

struct Turns {
  fuse_session* se = nullptr;
  int fd = -1;
  std::mutex lock;
  std::condition_variable next;
  bool someone_waits = false;  // for the kernel's next request
  bool ended = false;
};

// The next request into buf: its size, 0 when the session has ended, or a
// negative errno.
int next_request(Turns& t, fuse_buf* buf) {
  int res = 0;
  const auto came = [&] {
    res = fuse_session_receive_buf(t.se, buf);
    // ENOENT: the request was interrupted before it was read.
    return res != -EAGAIN && res != -EINTR;
  };
  if (came()) return res;
  const HandoverPlace place = handover_place(t.fd);
  const int64_t start = handover_now_ns();
  handover_sleep_first(t.fd);
  while (handover_poll(came) != HandoverPoll::ready) {
    pollfd p{t.fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return -errno;
    // The device was closed under us: the view is being taken down.
    if (p.revents & POLLNVAL) return 0;
  }
  if (res > 0) handover_answered(place, handover_now_ns() - start);
  return res;
}

void take_turns(Turns& t) {
  fuse_buf buf{};
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(t.lock);
      t.next.wait(guard, [&] { return !t.someone_waits || t.ended; });
      if (t.ended) break;
      t.someone_waits = true;
    }
    const int res = next_request(t, &buf);
    {
      std::lock_guard<std::mutex> guard(t.lock);
      t.someone_waits = false;
      if (res <= 0) t.ended = true;
    }
    if (res <= 0) {
      if (res < 0) fuse_session_exit(t.se);
      t.next.notify_all();
      break;
    }
    t.next.notify_one();
    fuse_session_process_buf(t.se, &buf);
  }
  std::free(buf.mem);
}

}  // namespace

int fuse_view_loop(fuse* f) {
  if (fuse_start_cleanup_thread(f) != 0) return -1;
  Turns t;
  t.se = fuse_get_session(f);
  t.fd = fuse_session_fd(t.se);
  // Reads that find nothing answer at once, so the waiting thread can poll.
  const int flags = fcntl(t.fd, F_GETFL);
  if (flags < 0 || fcntl(t.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    fuse_stop_cleanup_thread(f);
    return -1;
  }
  std::vector<std::thread> threads;
  for (int i = 1; i < kThreads; ++i) threads.emplace_back(take_turns, std::ref(t));
  take_turns(t);
  for (auto& th : threads) th.join();
  fuse_stop_cleanup_thread(f);
  return 0;
}
