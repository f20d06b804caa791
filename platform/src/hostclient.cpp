// One connection per process to the kernel host of the root. Calls are
// serialised: the host serves a connection on one thread, which stands for
// this process.
#include "hostclient.h"

#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "meridol/fsctl.h"
#include "meridol/root.h"

namespace {

std::mutex g_lock;
int g_fd = -1;
bool g_atfork = false;
// Set while this thread is inside a call: a break handler or exit routine
// that runs on top of it (and calls the host itself) takes a connection of
// its own instead of waiting for the lock it interrupted.
thread_local bool t_in_call = false;

// A forked child must not share its parent's conversation.
void before_fork() { g_lock.lock(); }
void after_fork_parent() { g_lock.unlock(); }
void after_fork_child() {
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
  g_lock.unlock();
}

int connect_host() {
  // A root or run folder that another user could change is not this
  // process's to trust: a host of theirs listening there would see every
  // request and the data with it, and could forge the answers.
  if (!host_refusal().empty()) return -1;
  std::string path = host_socket_path();
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The host runs as the root's owner, which the folders' checks made sure
  // is this process's user: a listener of anyone else's gets nothing.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

namespace {

// Sends req and receives its reply; false when no host answered.
template <typename Receive>
bool carry_with(HostMsg& req, Receive receive) {
  if (t_in_call) {
    int fd = connect_host();
    if (fd < 0) return false;
    const bool ok = host_send(fd, req.wire()) && receive(fd);
    ::close(fd);
    return ok;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  struct Mark {
    Mark() { t_in_call = true; }
    ~Mark() { t_in_call = false; }
  } mark;
  if (!g_atfork) {
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    g_atfork = true;
  }
  if (g_fd < 0) g_fd = connect_host();
  if (g_fd < 0) return false;
  if (!host_send(g_fd, req.wire()) || !receive(g_fd)) {
    ::close(g_fd);
    g_fd = -1;
    return false;
  }
  return true;
}

template <typename Receive>
APIRET call_with(HostMsg& req, HostReply* reply, Receive receive) {
  if (!req.fits()) return ERROR_INVALID_PARAMETER;
  if (!carry_with(req, receive)) return ERROR_NOT_SUPPORTED;
  if (!host_reply_fits(HostOp(req.code()), *reply)) return ERROR_INVALID_DATA;
  return reply->code();
}

}  // namespace

APIRET host_call(HostMsg& req, HostReply* reply) {
  return call_with(req, reply, [reply](int fd) { return host_recv(fd, reply); });
}

APIRET host_call_into(HostMsg& req, std::span<uint8_t> into, size_t* landed, HostReply* reply) {
  *landed = 0;
  return call_with(req, reply, [&](int fd) { return host_recv_into(fd, into, landed, reply); });
}

uint32_t host_drive_map() {
  HostMsg req(HOP_DRIVEMAP);
  HostReply r;
  if (host_call(req, &r) != NO_ERROR) return 0;
  return r.u32(field::drivemap::reply::MAP);
}
