// The sockets library of the TCP/IP product, as a thin layer over Linux
// sockets. The calls keep the BSD 4.3 shapes; socket option levels and
// names, ioctl requests and error numbers use the library's numbering and
// are translated here. Everything lives in namespace netsock, since the BSD
// names are Linux's too: call netsock::socket(...), or bring the names in
// one by one.
#pragma once
#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace netsock {

// Option levels and names of the library (BSD 4.3 numbering).
enum : int {
  SOCK_LEVEL_SOCKET = 0xffff,
  SOCK_OPT_DEBUG = 0x0001,
  SOCK_OPT_REUSEADDR = 0x0004,
  SOCK_OPT_KEEPALIVE = 0x0008,
  SOCK_OPT_DONTROUTE = 0x0010,
  SOCK_OPT_BROADCAST = 0x0020,
  SOCK_OPT_LINGER = 0x0080,
  SOCK_OPT_OOBINLINE = 0x0100,
  SOCK_OPT_SNDBUF = 0x1001,
  SOCK_OPT_RCVBUF = 0x1002,
  SOCK_OPT_SNDTIMEO = 0x1005,
  SOCK_OPT_RCVTIMEO = 0x1006,
  SOCK_OPT_ERROR = 0x1007,
  SOCK_OPT_TYPE = 0x1008,
};

// ioctl requests of the library.
constexpr unsigned long SOCK_IOCTL_FIONBIO = 0x8004667eUL;
constexpr unsigned long SOCK_IOCTL_FIONREAD = 0x4004667fUL;

// Error numbers that tcperrno answers (the library's, BSD numbering).
enum : int {
  SOCK_EINTR = 4,
  SOCK_EBADF = 9,
  SOCK_EACCES = 13,
  SOCK_EFAULT = 14,
  SOCK_EINVAL = 22,
  SOCK_EMFILE = 24,
  SOCK_EWOULDBLOCK = 35,
  SOCK_EINPROGRESS = 36,
  SOCK_EALREADY = 37,
  SOCK_ENOTSOCK = 38,
  SOCK_EDESTADDRREQ = 39,
  SOCK_EMSGSIZE = 40,
  SOCK_EPROTOTYPE = 41,
  SOCK_ENOPROTOOPT = 42,
  SOCK_EPROTONOSUPPORT = 43,
  SOCK_ESOCKTNOSUPPORT = 44,
  SOCK_EOPNOTSUPP = 45,
  SOCK_EPFNOSUPPORT = 46,
  SOCK_EAFNOSUPPORT = 47,
  SOCK_EADDRINUSE = 48,
  SOCK_EADDRNOTAVAIL = 49,
  SOCK_ENETDOWN = 50,
  SOCK_ENETUNREACH = 51,
  SOCK_ENETRESET = 52,
  SOCK_ECONNABORTED = 53,
  SOCK_ECONNRESET = 54,
  SOCK_ENOBUFS = 55,
  SOCK_EISCONN = 56,
  SOCK_ENOTCONN = 57,
  SOCK_ESHUTDOWN = 58,
  SOCK_ETIMEDOUT = 60,
  SOCK_ECONNREFUSED = 61,
  SOCK_EHOSTDOWN = 64,
  SOCK_EHOSTUNREACH = 65,
  SOCK_EOTHER = 1000,  // a Linux error without a library number
};

// 0 when the network can be used.
int sock_init();
int socket(int domain, int type, int protocol);
int bind(int s, const struct sockaddr* name, int namelen);
int sendto(int s, const void* buf, int len, int flags, const struct sockaddr* to, int tolen);
int recvfrom(int s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen);
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
// FIONBIO and FIONREAD, with an int argument.
int ioctl(int s, unsigned long request, void* arg);
// A value asked for with *optlen 2 is given as 16 bits, saturated at 32767;
// with 4 as 32 bits.
int getsockopt(int s, int level, int optname, void* optval, int* optlen);
struct hostent* gethostbyname(const char* name);
// The address in network byte order, or 0xffffffff for text that is no
// dotted address.
uint32_t inet_addr(const char* cp);
int gettimeofday(struct timeval* tv, void* tz);
int soclose(int s);
// The error of the last failed call of this thread, library numbering.
int tcperrno();
uint16_t bswap(uint16_t v);  // host to network order and back
uint32_t lswap(uint32_t v);

}  // namespace netsock
