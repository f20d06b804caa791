// Named pipes as Unix stream sockets of the run folder: "pipe.<key>" is the
// socket, "pipl.<key>" a lock file the live server holds exclusively, so a
// socket left by a dead server is known as such and replaced. Create is
// listen, the connect wait is accept, a client open is connect.
#include "meridol/pipe.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "meridol/handover.h"
#include "named_store.h"

namespace {

using ipc::UniqueFd;

constexpr std::string_view kPrefix = "\\PIPE\\";

// The socket address of a pipe file. A run folder too long for a socket
// address is reached through this process's descriptor of it.
struct PipeAddr {
  sockaddr_un sa{};
  socklen_t len = 0;
  UniqueFd dir;  // kept open while the address is in use
};

APIRET pipe_files(const char* name, std::string* sock, std::string* lock) {
  if (APIRET rc = ipc::named_file(name, kPrefix, "pipe.", PIPE_MAX_NAME, sock); rc != NO_ERROR)
    return rc;
  // Swaps the five characters "pipe." for "pipl.", so both files share one key. Clients pass a
  // null lock, as they have no use for that file.
  if (lock) *lock = "pipl." + sock->substr(5);
  return NO_ERROR;
}

APIRET make_addr(const std::string& file, PipeAddr* out) {
  const std::string full = ipc::run_path(file);
  if (full.empty()) return ERROR_PATH_NOT_FOUND;
  std::string path = full;
  // The comparison is >= because the terminating NUL needs a place too: with the 108 bytes Linux
  // gives sun_path, 107 characters still fit.
  if (path.size() >= sizeof out->sa.sun_path) {
    // Cuts the file name and the slash before it, leaving the run folder.
    const std::string run = full.substr(0, full.size() - file.size() - 1);
    out->dir.reset(::open(run.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out->dir.valid()) return ERROR_PATH_NOT_FOUND;
    // This path has a meaning only inside this process and while dir is open, so the PipeAddr must
    // outlive the bind or connect that uses it.
    path = "/proc/self/fd/" + std::to_string(out->dir.get()) + "/" + file;
    if (path.size() >= sizeof out->sa.sun_path) return ERROR_FILENAME_EXCED_RANGE;
  }
  out->sa.sun_family = AF_UNIX;
  std::memcpy(out->sa.sun_path, path.c_str(), path.size() + 1);
  out->len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return NO_ERROR;
}

// Asks the kernel who is at the other end of a Unix socket. If the answer cannot be had, the peer
// counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid();
}

// Keeps reading until len bytes are in or the stream ends, so a short count with NO_ERROR usually
// means the end. A reader sees a closed pipe as success with 0 bytes.
APIRET stream_read(int fd, void* buf, uint32_t len, uint32_t* actual) {
  auto* p = static_cast<uint8_t*>(buf);
  uint32_t done = 0;
  while (done < len) {
    // The last argument is true until this call has received its first bytes and false from then
    // on.
    ssize_t n = handover_recv(fd, p + done, len - done, 0, done == 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNRESET || errno == EPIPE) break;  // the other end is gone
      *actual = done;
      // Bytes already received are handed over as a success; the error is returned only when there
      // are none.
      return done ? NO_ERROR : ERROR_BROKEN_PIPE;
    }
    done += static_cast<uint32_t>(n);
  }
  *actual = done;
  return NO_ERROR;
}

APIRET stream_write(int fd, const void* buf, uint32_t len, uint32_t* actual) {
  const auto* p = static_cast<const uint8_t*>(buf);
  uint32_t done = 0;
  while (done < len) {
    // MSG_NOSIGNAL turns a vanished reader into an error return; without it SIGPIPE would by
    // default end the process. send may take part of the data, hence the loop.
    ssize_t n = ::send(fd, p + done, len - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      *actual = done;
      return ERROR_BROKEN_PIPE;
    }
    done += static_cast<uint32_t>(n);
  }
  *actual = done;
  return NO_ERROR;
}

// The client end, over the same stream loops as the server. It does not check the direction: the
// server shuts down the unused way of its socket, and misuse then fails or meets the end of the
// stream.
class PipeClient final : public HandleObject {
 public:
  explicit PipeClient(UniqueFd fd) : fd_(std::move(fd)) {}
  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    return stream_read(fd_.get(), buf, len, actual);
  }
  APIRET write(const void* buf, uint32_t len, uint32_t* actual) override {
    return stream_write(fd_.get(), buf, len, actual);
  }
  APIRET close() override {
    fd_.reset();
    return NO_ERROR;
  }
  int native_fd() const override { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Serves one client at a time. The listener and the name last until close, while connect and
// disconnect may alternate any number of times on the same object.
class PipeServer final : public HandleObject {
 public:
  PipeServer(UniqueFd listener, UniqueFd lock, std::string sock_file, std::string lock_file,
             const PipeParams& params)
      : listener_(std::move(listener)),
        lock_(std::move(lock)),
        sock_file_(std::move(sock_file)),
        lock_file_(std::move(lock_file)),
        params_(params) {}
  // close may have run already; the listener, invalid by then, makes the second call return early.
  ~PipeServer() override { close(); }

  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    // Loaded once, so the descriptor that is tested is also the one used, even if another thread
    // disconnects in between.
    const int fd = conn_.load();
    if (fd < 0) return ERROR_PIPE_NOT_CONNECTED;
    if (params_.direction == PIPE_OUTBOUND) return ERROR_ACCESS_DENIED;
    return stream_read(fd, buf, len, actual);
  }
  APIRET write(const void* buf, uint32_t len, uint32_t* actual) override {
    const int fd = conn_.load();
    if (fd < 0) return ERROR_PIPE_NOT_CONNECTED;
    if (params_.direction == PIPE_INBOUND) return ERROR_ACCESS_DENIED;
    return stream_write(fd, buf, len, actual);
  }
  APIRET close() override {
    disconnect();
    if (!listener_.valid()) return NO_ERROR;
    // pipe_create holds the same lock while it makes its files. Removing ours and letting go of
    // the name under it keeps this close from deleting the files of a successor.
    ipc::RunLock lock;
    ::unlink(ipc::run_path(sock_file_).c_str());
    ::unlink(ipc::run_path(lock_file_).c_str());
    listener_.reset();
    lock_.reset();
    return NO_ERROR;
  }
  int native_fd() const override { return conn_.load(); }

  APIRET connect() {
    // A second call while a client is connected succeeds without waiting.
    if (conn_.load() >= 0) return NO_ERROR;
    for (;;) {
      // poll, unlike accept, ends on a signal whatever the handler's restart
      // flag says, so that a break interrupts the wait.
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) {
        if (errno == EINTR) return ERROR_INTERRUPT;
        return ERROR_PIPE_NOT_CONNECTED;
      }
      // The listener is non-blocking, so a client that left after poll gives EAGAIN and a new
      // wait, not a stuck accept. The accepted socket is itself blocking, as Linux does not pass
      // that flag on and stream_read relies on waiting.
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) return ERROR_INTERRUPT;
        if (errno == EAGAIN || errno == ECONNABORTED) continue;
        return ERROR_PIPE_NOT_CONNECTED;
      }
      if (!same_user(fd)) {
        ::close(fd);  // another user's client: it reads the end of the stream
        continue;
      }
      // Done before the descriptor is published in conn_, so no read or write can use a connection
      // whose unused way is still open.
      shape(fd);
      int none = -1;
      // Two threads may wait here at once. The first to store its socket keeps it; the other
      // closes its own and still reports success, since the pipe is connected.
      if (!conn_.compare_exchange_strong(none, fd)) ::close(fd);
      return NO_ERROR;
    }
  }
  APIRET disconnect() {
    // The exchange hands the descriptor to one caller only, so two disconnects at the same time
    // cannot close the same number twice.
    const int fd = conn_.exchange(-1);
    if (fd >= 0) ::close(fd);
    return NO_ERROR;
  }
  uint32_t timeout_ms() const { return params_.timeout_ms; }

 private:
  // A size of 0 leaves the kernel's default buffer in place.
  void shape(int fd) const {
    if (params_.out_size) {
      int v = static_cast<int>(params_.out_size);
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
    }
    if (params_.in_size) {
      int v = static_cast<int>(params_.in_size);
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
    }
    // A one-way pipe closes the other way, so the client's misuse fails too.
    if (params_.direction == PIPE_INBOUND) ::shutdown(fd, SHUT_WR);
    if (params_.direction == PIPE_OUTBOUND) ::shutdown(fd, SHUT_RD);
  }

  UniqueFd listener_;
  // Holds the flock that marks this server as live; the kernel drops it if the process dies
  // without calling close.
  UniqueFd lock_;
  std::string sock_file_;
  std::string lock_file_;
  PipeParams params_;
  // -1 while no client is connected. Atomic because one thread may wait in connect while others
  // read, write or disconnect.
  std::atomic<int> conn_{-1};
};

// Gives null for an unknown handle and for one of another type, so a client's handle is refused by
// the server calls. The shared pointer keeps the server alive for the length of a call, even if
// its handle is closed meanwhile.
std::shared_ptr<PipeServer> server_of(HFILE h) {
  return std::dynamic_pointer_cast<PipeServer>(handle_get(h));
}

}  // namespace

bool is_pipe_name(std::string_view name) {
  if (name.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    const char c = name[i];
    const char want = kPrefix[i];
    // Accepts either slash and either case, so "/pipe/x" counts. The lower-case form is worked out
    // just for letters, as the separator takes the first branch.
    if (want == '\\' ? (c != '\\' && c != '/')
                     : (c != want && c != static_cast<char>(want - 'A' + 'a')))
      return false;
  }
  return true;
}

APIRET pipe_create(const char* name, const PipeParams& params, HFILE* server) {
  if (!server) return ERROR_INVALID_PARAMETER;
  std::string sock_file, lock_file;
  if (APIRET rc = pipe_files(name, &sock_file, &lock_file); rc != NO_ERROR) return rc;
  if (params.direction > PIPE_DUPLEX || params.instances == 0 || params.instances > 255 ||
      params.out_size > 0xFFFF || params.in_size > 0xFFFF)
    return ERROR_INVALID_PARAMETER;
  PipeAddr addr;
  // Comes before any file is made, so a failure here leaves nothing to clean up.
  if (APIRET rc = make_addr(sock_file, &addr); rc != NO_ERROR) return rc;

  std::unique_ptr<PipeServer> obj;
  {
    // Without this lock, a closing server could remove the lock file between the open and the
    // flock below, and the new server would hold a lock on a file that no longer has a name.
    ipc::RunLock run_lock;
    if (!run_lock.ok()) return ERROR_PATH_NOT_FOUND;
    const std::string lock_path = ipc::run_path(lock_file);
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) return ERROR_CANNOT_MAKE;
    // LOCK_NB makes a live server show as busy at once. The lock belongs to the open file, so a
    // second create in the same process is refused too.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return ERROR_PIPE_BUSY;
    // Nobody serves the name: a socket file left there is a dead server's.
    const std::string sock_path = ipc::run_path(sock_file);
    ::unlink(sock_path.c_str());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The backlog is the instance count, which limits how many clients can queue before connect
    // takes them. Both files go again on failure, still under the run lock.
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr.sa), addr.len) != 0 ||
        ::listen(listener.get(), params.instances) != 0) {
      ::unlink(sock_path.c_str());
      ::unlink(lock_path.c_str());
      return ERROR_CANNOT_MAKE;
    }
    // bind creates the socket file with a mode set by the umask; this narrows it to the owner.
    chmod(sock_path.c_str(), 0600);
    obj = std::make_unique<PipeServer>(std::move(listener), std::move(lock), sock_file, lock_file,
                                       params);
  }
  // Outside the run lock: a full handle table destroys the server, and its
  // close takes that lock itself.
  return handle_install(std::move(obj), server);
}

APIRET pipe_connect(HFILE server) {
  auto s = server_of(server);
  if (!s) return ERROR_INVALID_HANDLE;
  // Waits without a time limit; the stored timeout plays no part here.
  return s->connect();
}

APIRET pipe_disconnect(HFILE server) {
  auto s = server_of(server);
  if (!s) return ERROR_INVALID_HANDLE;
  return s->disconnect();
}

// Reports the figure given to pipe_create, which the server merely keeps for whoever asks.
APIRET pipe_query_timeout(HFILE server, uint32_t* timeout_ms) {
  auto s = server_of(server);
  if (!s) return ERROR_INVALID_HANDLE;
  if (!timeout_ms) return ERROR_INVALID_PARAMETER;
  *timeout_ms = s->timeout_ms();
  return NO_ERROR;
}

APIRET pipe_open_client(const char* name, HFILE* client) {
  if (!client) return ERROR_INVALID_PARAMETER;
  std::string sock_file;
  if (APIRET rc = pipe_files(name, &sock_file, nullptr); rc != NO_ERROR) return rc;
  PipeAddr addr;
  if (APIRET rc = make_addr(sock_file, &addr); rc != NO_ERROR) return rc;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return ERROR_TOO_MANY_OPEN_FILES;
  // Non-blocking, so that a full queue is reported instead of waited out.
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr.sa), addr.len);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    switch (errno) {
      // The server's queue is full. A name with no socket file, or one left by a dead server,
      // falls to the default and reads as not found.
      case EAGAIN: return ERROR_PIPE_BUSY;
      case EACCES:
      case EPERM: return ERROR_ACCESS_DENIED;
      default: return ERROR_PATH_NOT_FOUND;
    }
  }
  // Checks the server as connect checks its clients, so both ends must run under the same user.
  if (!same_user(fd.get())) return ERROR_ACCESS_DENIED;
  const int flags = fcntl(fd.get(), F_GETFL);
  // Back to blocking for the stream loops: they do not wait on EAGAIN, and an empty or full socket
  // would look like a broken pipe.
  fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return handle_install(std::make_unique<PipeClient>(std::move(fd)), client);
}
