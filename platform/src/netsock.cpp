// The sockets library over Linux sockets: the library's option numbers,
// ioctl requests and error numbers translated, the rest passed through.
#include "meridol/netsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace netsock {
namespace {

// The Linux error number of this thread's last failed call here, read by tcperrno. Being separate
// from errno, it is not disturbed by other library calls made in between. Success does not reset
// it.
thread_local int t_errno = 0;

// Refusals made here use it as errno = EINVAL, failed(): the comma runs the assignment first and
// then returns the -1 of this call.
int failed() {
  t_errno = errno;
  return -1;
}

// Passes a result through unchanged and saves errno when it is negative, so the caller must not
// make another call between the system call and this one.
template <typename T>
T keep(T r) {
  if (r < 0) t_errno = errno;
  return r;
}

// Returns false for a socket-level option it does not know; l_name is then not set and must not be
// used.
bool linux_option(int level, int optname, int* l_level, int* l_name) {
  if (level != SOCK_LEVEL_SOCKET) {
    *l_level = level;  // protocol levels use the protocol numbers
    *l_name = optname;
    return true;
  }
  *l_level = SOL_SOCKET;
  switch (optname) {
    case SOCK_OPT_DEBUG: *l_name = SO_DEBUG; return true;
    case SOCK_OPT_REUSEADDR: *l_name = SO_REUSEADDR; return true;
    case SOCK_OPT_KEEPALIVE: *l_name = SO_KEEPALIVE; return true;
    case SOCK_OPT_DONTROUTE: *l_name = SO_DONTROUTE; return true;
    case SOCK_OPT_BROADCAST: *l_name = SO_BROADCAST; return true;
    case SOCK_OPT_LINGER: *l_name = SO_LINGER; return true;
    case SOCK_OPT_OOBINLINE: *l_name = SO_OOBINLINE; return true;
    case SOCK_OPT_SNDBUF: *l_name = SO_SNDBUF; return true;
    case SOCK_OPT_RCVBUF: *l_name = SO_RCVBUF; return true;
    case SOCK_OPT_SNDTIMEO: *l_name = SO_SNDTIMEO; return true;
    case SOCK_OPT_RCVTIMEO: *l_name = SO_RCVTIMEO; return true;
    case SOCK_OPT_ERROR: *l_name = SO_ERROR; return true;
    case SOCK_OPT_TYPE: *l_name = SO_TYPE; return true;
    default: return false;
  }
}

}  // namespace

// Opens and closes a datagram socket just to see whether sockets can be had. Failure is 1 here,
// not the -1 of the other calls.
int sock_init() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    t_errno = errno;
    return 1;
  }
  ::close(s);
  return 0;
}

int socket(int domain, int type, int protocol) {
  // The close-on-exec flag keeps the socket from passing to a program started later by exec.
  return keep(::socket(domain, type | SOCK_CLOEXEC, protocol));
}

int bind(int s, const struct sockaddr* name, int namelen) {
  // A negative length would turn into a huge unsigned one in the cast, so it is refused first. The
  // other calls check their lengths for the same reason.
  if (namelen < 0) return errno = EINVAL, failed();
  return keep(::bind(s, name, static_cast<socklen_t>(namelen)));
}

int sendto(int s, const void* buf, int len, int flags, const struct sockaddr* to, int tolen) {
  if (len < 0 || tolen < 0) return errno = EINVAL, failed();
  // MSG_NOSIGNAL makes a send on a broken connection return EPIPE, which tcperrno reports as
  // SOCK_ESHUTDOWN, where SIGPIPE would by default end the process.
  return keep(static_cast<int>(::sendto(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to,
                                        static_cast<socklen_t>(tolen))));
}

int recvfrom(int s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
  if (len < 0 || (fromlen && *fromlen < 0)) return errno = EINVAL, failed();
  // The caller's length is an int and Linux wants a socklen_t, so a copy goes in and the result
  // comes back through it. On failure the caller's value stays as it was.
  socklen_t fl = fromlen ? static_cast<socklen_t>(*fromlen) : 0;
  const ssize_t n =
      ::recvfrom(s, buf, static_cast<size_t>(len), flags, from, fromlen ? &fl : nullptr);
  if (n < 0) return failed();
  if (fromlen) *fromlen = static_cast<int>(fl);
  return static_cast<int>(n);
}

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           struct timeval* timeout) {
  // An fd_set covers descriptors 0 to FD_SETSIZE - 1, and nfds is the highest one plus 1, so
  // FD_SETSIZE itself is still allowed.
  if (nfds < 0 || nfds > FD_SETSIZE) return errno = EINVAL, failed();
  // Linux writes the time left into the timeout, so a caller that loops has to set it again before
  // each call.
  return keep(::select(nfds, readfds, writefds, exceptfds, timeout));
}

int ioctl(int s, unsigned long request, void* arg) {
  if (!arg) return errno = EFAULT, failed();
  switch (request) {
    case SOCK_IOCTL_FIONBIO: return keep(::ioctl(s, FIONBIO, static_cast<int*>(arg)));
    case SOCK_IOCTL_FIONREAD: return keep(::ioctl(s, FIONREAD, static_cast<int*>(arg)));
    default: return errno = EINVAL, failed();
  }
}

int getsockopt(int s, int level, int optname, void* optval, int* optlen) {
  if (!optval || !optlen || *optlen <= 0) return errno = EFAULT, failed();
  int l_level = 0, l_name = 0;
  if (!linux_option(level, optname, &l_level, &l_name)) return errno = ENOPROTOOPT, failed();
  // Callers may ask with a 16-bit variable, while Linux keeps these values as int. The whole int
  // is read and then limited to the 16-bit range: a buffer size of 212992 comes back as 32767,
  // where plain cutting would give 16384.
  if (*optlen == 2) {
    int v = 0;
    socklen_t vl = sizeof v;
    if (::getsockopt(s, l_level, l_name, &v, &vl) != 0) return failed();
    const int16_t small = static_cast<int16_t>(v > 0x7fff ? 0x7fff : (v < -0x8000 ? -0x8000 : v));
    std::memcpy(optval, &small, sizeof small);
    return 0;
  }
  socklen_t vl = static_cast<socklen_t>(*optlen);
  if (::getsockopt(s, l_level, l_name, optval, &vl) != 0) return failed();
  *optlen = static_cast<int>(vl);
  return 0;
}

struct hostent* gethostbyname(const char* name) {
  if (!name) return nullptr;
  // The result lies in static storage that a later lookup may overwrite. A failed lookup is not
  // recorded for tcperrno.
  return ::gethostbyname(name);
}

// A null pointer gives the same answer as text that is no address.
uint32_t inet_addr(const char* cp) { return cp ? ::inet_addr(cp) : INADDR_NONE; }

int gettimeofday(struct timeval* tv, void*) { return keep(::gettimeofday(tv, nullptr)); }

int soclose(int s) { return keep(::close(s)); }

// Translates the saved number without clearing it, so asking twice gives the same answer. Some
// Linux errors share one code, such as EPERM with EACCES, and those without a counterpart become
// SOCK_EOTHER.
int tcperrno() {
  switch (t_errno) {
    case 0: return 0;
    case EINTR: return SOCK_EINTR;
    case EBADF: return SOCK_EBADF;
    case EACCES:
    case EPERM: return SOCK_EACCES;
    case EFAULT: return SOCK_EFAULT;
    case EINVAL: return SOCK_EINVAL;
    case EMFILE:
    case ENFILE: return SOCK_EMFILE;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so this case covers both; a second label
    // would not compile.
    case EAGAIN: return SOCK_EWOULDBLOCK;
    case EINPROGRESS: return SOCK_EINPROGRESS;
    case EALREADY: return SOCK_EALREADY;
    case ENOTSOCK: return SOCK_ENOTSOCK;
    case EDESTADDRREQ: return SOCK_EDESTADDRREQ;
    case EMSGSIZE: return SOCK_EMSGSIZE;
    case EPROTOTYPE: return SOCK_EPROTOTYPE;
    case ENOPROTOOPT: return SOCK_ENOPROTOOPT;
    case EPROTONOSUPPORT: return SOCK_EPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return SOCK_ESOCKTNOSUPPORT;
    case EOPNOTSUPP: return SOCK_EOPNOTSUPP;
    case EPFNOSUPPORT: return SOCK_EPFNOSUPPORT;
    case EAFNOSUPPORT: return SOCK_EAFNOSUPPORT;
    case EADDRINUSE: return SOCK_EADDRINUSE;
    case EADDRNOTAVAIL: return SOCK_EADDRNOTAVAIL;
    case ENETDOWN: return SOCK_ENETDOWN;
    case ENETUNREACH: return SOCK_ENETUNREACH;
    case ENETRESET: return SOCK_ENETRESET;
    case ECONNABORTED: return SOCK_ECONNABORTED;
    case ECONNRESET: return SOCK_ECONNRESET;
    case ENOBUFS:
    case ENOMEM: return SOCK_ENOBUFS;
    case EISCONN: return SOCK_EISCONN;
    case ENOTCONN: return SOCK_ENOTCONN;
    case ESHUTDOWN:
    case EPIPE: return SOCK_ESHUTDOWN;
    case ETIMEDOUT: return SOCK_ETIMEDOUT;
    case ECONNREFUSED: return SOCK_ECONNREFUSED;
    case EHOSTDOWN: return SOCK_EHOSTDOWN;
    case EHOSTUNREACH: return SOCK_EHOSTUNREACH;
    default: return SOCK_EOTHER;
  }
}

// On a little-endian machine 0x1234 becomes 0x3412, and on a big-endian one the value stays as it
// is. Applying it twice gives the original, so it serves both directions, as does lswap.
uint16_t bswap(uint16_t v) { return htons(v); }
uint32_t lswap(uint32_t v) { return htonl(v); }

}  // namespace netsock
