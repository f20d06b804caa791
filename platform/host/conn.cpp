// Connections of the root's processes: one thread each, standing for that
// process while it calls a driver.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "host.h"

namespace {

// Sent to a connection thread whose caller has gone while it is inside a
// driver: the driver's semaphore waits then answer ERROR_INTERRUPT.
const int kInterruptSignal = SIGRTMIN + 3;

struct Active {
  pthread_t thread;
  bool gone = false;
};

std::mutex g_lock;
std::condition_variable g_cv;
std::map<int, Active> g_active;  // connection fd -> its thread, while in a call
std::mutex g_conns_lock;
std::map<int, pid_t> g_conns;

void on_interrupt(int) {}

void interrupt_loop() {
  std::unique_lock<std::mutex> lk(g_lock);
  for (;;) {
    g_cv.wait(lk, [] { return !g_active.empty(); });
    std::vector<pollfd> fds;
    for (auto& [fd, a] : g_active)
      if (!a.gone) fds.push_back(pollfd{fd, POLLRDHUP, 0});
    lk.unlock();
    ::poll(fds.data(), fds.size(), 200);
    lk.lock();
    for (auto& p : fds) {
      auto it = g_active.find(p.fd);
      if (it != g_active.end() && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        it->second.gone = true;
    }
    // Repeated until the call ends: a signal that lands between two waits
    // of the driver would otherwise be lost.
    for (auto& [fd, a] : g_active)
      if (a.gone) pthread_kill(a.thread, kInterruptSignal);
  }
}

void serve_one(int fd, pid_t pid) {
  proc_conn_open(pid);
  {
    std::lock_guard<std::mutex> guard(g_conns_lock);
    g_conns[fd] = pid;
  }
  Conn c;
  c.fd = fd;
  c.pid = pid;
  std::vector<uint8_t> storage;
  HostMsgReader req;
  while (host_recv(fd, &storage, &req)) {
    if (req.code() == HOP_SHUTDOWN) host_shutdown(pid, fd);
    HostMsg reply = route_request(c, req);
    if (!host_send(fd, reply.wire())) break;
  }
  route_drop_all(c);
  {
    std::lock_guard<std::mutex> guard(g_conns_lock);
    g_conns.erase(fd);
  }
  ::close(fd);
  proc_conn_closed(pid);
}

}  // namespace

int conn_interrupt_signal() { return kInterruptSignal; }

InCall::InCall(Conn& c) : fd_(c.fd) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_active[fd_] = Active{pthread_self(), false};
  g_cv.notify_all();
}

InCall::~InCall() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_active.erase(fd_);
}

void conn_pids(std::vector<pid_t>* out) {
  std::lock_guard<std::mutex> guard(g_conns_lock);
  for (auto& [fd, pid] : g_conns) out->push_back(pid);
}

void conn_serve(int listen_fd) {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the interrupted wait must return
  sigaction(kInterruptSignal, &sa, nullptr);
  std::thread(interrupt_loop).detach();
  const uid_t me = ::geteuid();
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::poll(nullptr, 0, 100);
        continue;
      }
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only processes of this host's own user belong to the root.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != me ||
        cred.pid <= 0) {
      ::close(fd);
      continue;
    }
    std::thread(serve_one, fd, cred.pid).detach();
  }
}
