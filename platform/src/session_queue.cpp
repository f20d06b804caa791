// Named queues "\QUEUES\...": the creator's datagram socket in the run
// folder of the root. Writers send one datagram per element; the owner
// reads them and keeps those it has not handed out yet in its own order.
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "meridol/root.h"
#include "meridol/session.h"

namespace {

// Precedes the data in each datagram. Both ends copy it as raw bytes, so its layout is the
// protocol between processes: 4 + 4 + 1 + 3 = 12 bytes, with the padding spelled out.
struct WireHeader {
  uint32_t sender;
  uint32_t request;
  uint8_t priority;
  uint8_t reserved[3];
};
static_assert(sizeof(WireHeader) == 12);

// One datagram after it has been taken off the socket and split into header fields and data.
struct Element {
  QueueRequest request;
  uint8_t priority;
  std::vector<char> data;
};

// One handle's state. The order, inode and waiting list matter only to the owner; a handle from
// que_open has just the connected socket and the path.
struct Queue {
  int fd = -1;
  bool owner = false;
  uint16_t order = QUE_FIFO;
  std::string path;
  // Tells at close whether the path still leads to the socket this handle bound.
  ino_t inode = 0;
  std::deque<Element> waiting;
};

// Guards the table, the handle counter and the waiting lists. Both objects live on the heap and
// are not destroyed, so they can still be used while the process runs its exit code.
std::mutex& g_lock = *new std::mutex;
std::map<HQUEUE, Queue>& g_queues = *new std::map<HQUEUE, Queue>;
// Only counts up, so a close does not make its handle value available to the next queue.
HQUEUE g_next = 1;

constexpr std::string_view kPrefix = "\\QUEUES\\";

// Turns a queue name into a socket address in the run folder. Every process must get the same path
// from the same name, as nothing but the path connects writer and owner.
APIRET socket_path(const char* name, sockaddr_un* addr, socklen_t* len) {
  if (!name) return ERROR_QUE_INVALID_NAME;
  // Stops one past the limit, enough to tell a name that is too long without reading further.
  const size_t n = strnlen(name, PROGRAM_NAME_MAX + 1);
  if (n > PROGRAM_NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
  const std::string_view v(name, n);
  // A name that is the bare prefix is refused too. Case is ignored here, but the prefix must use
  // backslashes; slashes are folded only for the hash below.
  if (v.size() <= kPrefix.size() || strncasecmp(v.data(), kPrefix.data(), kPrefix.size()) != 0)
    return ERROR_QUE_INVALID_NAME;
  const std::string& run = run_dir();
  if (run.empty()) return ERROR_PATH_NOT_FOUND;
  // Names match without regard to case; a hash keeps the path short.
  uint64_t h = 1469598103934665603ULL;
  for (char c : v) {
    // Folds ASCII letters to upper case and slashes to backslashes, so "\queues\test\one" and
    // "\QUEUES\TEST/ONE" give the same file.
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : (c == '/' ? '\\' : c);
    h = (h ^ static_cast<unsigned char>(u)) * 1099511628211ULL;
  }
  char file[32];
  // Yields "/q" and 16 hex digits, 18 characters however long the name is.
  std::snprintf(file, sizeof file, "/q%016llx", static_cast<unsigned long long>(h));
  const std::string path = run + file;
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  // Uses >= because the closing NUL must fit as well.
  if (path.size() >= sizeof addr->sun_path) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return NO_ERROR;
}

// Tells a living queue from a socket file left behind. Only a refused connection proves that
// nobody has the socket bound; other errors, and a failure to get a probe socket, count as living,
// so that a name is not taken away in doubt.
bool someone_listens(const sockaddr_un& addr, socklen_t len) {
  const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  const bool live =
      connect(probe, reinterpret_cast<const sockaddr*>(&addr), len) == 0 || errno != ECONNREFUSED;
  close(probe);
  return live;
}

// Moves every element that has arrived into the owner's list.
void drain(Queue& q) {
  // Room for the header and the largest element que_write accepts, so its datagrams are not cut
  // off.
  std::vector<char> buf(sizeof(WireHeader) + QUEUE_ELEMENT_MAX);
  for (;;) {
    // Must not block, as the callers hold g_lock.
    const ssize_t n = recv(q.fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // An empty socket gives -1 here, which is the normal way out of the loop.
    if (n < static_cast<ssize_t>(sizeof(WireHeader))) return;
    WireHeader h;
    std::memcpy(&h, buf.data(), sizeof h);
    Element e{{h.sender, h.request}, h.priority, {}};
    e.data.assign(buf.data() + sizeof h, buf.data() + n);
    q.waiting.push_back(std::move(e));
  }
}

// Picks the element to hand out next; the list must not be empty. In priority order the strict
// comparison keeps the earliest of equals: priorities 1, 2, 2 yield the second element.
std::deque<Element>::iterator next_of(Queue& q) {
  if (q.order == QUE_LIFO) return std::prev(q.waiting.end());
  auto best = q.waiting.begin();
  if (q.order == QUE_PRIORITY)
    for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it)
      if (it->priority > best->priority) best = it;
  return best;
}

}  // namespace

APIRET que_create(HQUEUE* queue, uint16_t order, const char* name) {
  if (!queue) return ERROR_INVALID_PARAMETER;
  if (order > QUE_PRIORITY) return ERROR_INVALID_PARAMETER;
  sockaddr_un addr;
  socklen_t len;
  if (APIRET rc = socket_path(name, &addr, &len)) return rc;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_TOO_MANY_OPEN_FILES;
  // Binding creates the socket file and fails if the path exists, so two creators cannot both get
  // the name by this step.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    // A name left by a process that ended without closing is free again.
    if (errno != EADDRINUSE || someone_listens(addr, len)) {
      close(fd);
      return ERROR_QUE_DUPLICATE;
    }
    // The dead file has to go before the second bind, which otherwise fails like the first.
    unlink(addr.sun_path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
      close(fd);
      return ERROR_QUE_DUPLICATE;
    }
  }
  struct stat st {};
  // Read right after binding, to remember which file is ours for que_close.
  stat(addr.sun_path, &st);
  std::lock_guard<std::mutex> guard(g_lock);
  const HQUEUE h = g_next++;
  Queue& q = g_queues[h];
  q.fd = fd;
  q.owner = true;
  q.order = order;
  q.path = addr.sun_path;
  q.inode = st.st_ino;
  *queue = h;
  return NO_ERROR;
}

// Connecting checks that an owner has the socket bound, so a file left by a dead owner is reported
// as a name that does not exist. The new entry keeps owner false, which bars reading and querying.
APIRET que_open(PID* owner, HQUEUE* queue, const char* name) {
  if (!queue) return ERROR_INVALID_PARAMETER;
  if (owner) *owner = 0;
  sockaddr_un addr;
  socklen_t len;
  // Without a run folder there can be no such queue, so that error becomes the one for an unknown
  // name; other errors pass unchanged.
  if (APIRET rc = socket_path(name, &addr, &len))
    return rc == ERROR_PATH_NOT_FOUND ? ERROR_QUE_NAME_NOT_EXIST : rc;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_TOO_MANY_OPEN_FILES;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    close(fd);
    return ERROR_QUE_NAME_NOT_EXIST;
  }
  if (owner) {
    ucred cred{};
    socklen_t cl = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0 && cred.pid > 0)
      *owner = static_cast<PID>(cred.pid);
  }
  std::lock_guard<std::mutex> guard(g_lock);
  const HQUEUE h = g_next++;
  Queue& q = g_queues[h];
  q.fd = fd;
  q.path = addr.sun_path;
  *queue = h;
  return NO_ERROR;
}

APIRET que_write(HQUEUE queue, uint32_t request, std::span<const char> data, uint8_t priority) {
  if (data.size() > QUEUE_ELEMENT_MAX) return ERROR_INVALID_PARAMETER;
  if (priority > 15) return ERROR_QUE_INVALID_PRIORITY;
  // Descriptor and path are copied under the lock and the send runs without it: sendto can block
  // while the receiver's buffer is full, and a reader in this process needs the lock to empty it.
  int fd;
  std::string path;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_queues.find(queue);
    if (it == g_queues.end()) return ERROR_QUE_INVALID_HANDLE;
    fd = it->second.fd;
    path = it->second.path;
  }
  std::vector<char> msg(sizeof(WireHeader) + data.size());
  WireHeader h{static_cast<uint32_t>(getpid()), request, priority, {0, 0, 0}};
  std::memcpy(msg.data(), &h, sizeof h);
  if (!data.empty()) std::memcpy(msg.data() + sizeof h, data.data(), data.size());
  // Addressed by path on each send, which lets the owner write to its own queue through its
  // unconnected socket. It also makes writes fail once the owner has removed the name.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    const ssize_t n =
        sendto(fd, msg.data(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1));
    if (n >= 0) return NO_ERROR;
    if (errno == EINTR) continue;
    if (errno == ENOBUFS || errno == ENOMEM || errno == EMSGSIZE) return ERROR_NOT_ENOUGH_MEMORY;
    return ERROR_QUE_NAME_NOT_EXIST;
  }
}

// Each pass first empties the socket into the list, then chooses from the whole list, so that LIFO
// and priority order cover all that has arrived.
APIRET que_read(HQUEUE queue, QueueRequest* request, std::span<char> buf, uint32_t* length,
                bool wait) {
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      auto it = g_queues.find(queue);
      if (it == g_queues.end()) return ERROR_QUE_INVALID_HANDLE;
      Queue& q = it->second;
      if (!q.owner) return ERROR_QUE_PROC_NOT_OWNED;
      drain(q);
      if (!q.waiting.empty()) {
        auto e = next_of(q);
        // Set before the size check, so a caller whose buffer is too small learns the size it
        // needs; the element stays in the list for the next try.
        if (length) *length = static_cast<uint32_t>(e->data.size());
        if (e->data.size() > buf.size()) return ERROR_BUFFER_OVERFLOW;
        if (!e->data.empty()) std::memcpy(buf.data(), e->data.data(), e->data.size());
        if (request) *request = e->request;
        q.waiting.erase(e);
        return NO_ERROR;
      }
      if (!wait) return ERROR_QUE_EMPTY;
      fd = q.fd;
    }
    // Waits without g_lock, so other threads can use the table meanwhile. After waking, the loop
    // looks the handle up again and starts over.
    pollfd p{fd, POLLIN, 0};
    const uint32_t breaks = sig_break_count();
    // Only a break counted during the wait ends the read; after another signal the loop goes on
    // waiting.
    if (poll(&p, 1, -1) < 0 && errno == EINTR && sig_break_count() != breaks)
      return ERROR_INTERRUPT;
  }
}

APIRET que_query(HQUEUE queue, uint32_t* count) {
  if (!count) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_queues.find(queue);
  if (it == g_queues.end()) return ERROR_QUE_INVALID_HANDLE;
  if (!it->second.owner) return ERROR_QUE_PROC_NOT_OWNED;
  // Elements still in the socket count as well, so they are moved to the list first.
  drain(it->second);
  *count = static_cast<uint32_t>(it->second.waiting.size());
  return NO_ERROR;
}

APIRET que_close(HQUEUE queue) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_queues.find(queue);
  if (it == g_queues.end()) return ERROR_QUE_INVALID_HANDLE;
  Queue& q = it->second;
  if (q.owner) {
    // Only our own socket's name: a later queue of the same name stays.
    struct stat st {};
    if (stat(q.path.c_str(), &st) == 0 && st.st_ino == q.inode) unlink(q.path.c_str());
  }
  close(q.fd);
  g_queues.erase(it);
  return NO_ERROR;
}
