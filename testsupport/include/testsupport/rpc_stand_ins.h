// Helpers of the export and mount list tests, which run with an rpcbind of
// their own: registrations made for a test and a stand-in MOUNT service.
#pragma once
#include <ifaddrs.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "nfsproto/xdr_mount.h"

namespace testsupport {

// True when this process sees no network but the loopback one, so that a
// name look-up that fails cannot reach anything outside.
inline bool loopback_only() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      if ((a >> 24) != 127) only = false;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      if (!IN6_IS_ADDR_LOOPBACK(&a6)) only = false;
    }
  }
  freeifaddrs(list);
  return only;
}

// A UDP port of 127.0.0.1 on which nothing listens (bound once, then freed).
inline int dead_udp_port() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The MOUNT registration with the port mapper of 127.0.0.1, taken away at
// the end.
class MountRegistration {
 public:
  explicit MountRegistration(int port)
      : ok_(pmap_set(nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION, IPPROTO_UDP,
                     u_short(port))) {}
  ~MountRegistration() { pmap_unset(nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION); }
  MountRegistration(const MountRegistration&) = delete;
  MountRegistration& operator=(const MountRegistration&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The port the port mapper of 127.0.0.1 gives for MOUNT over UDP; 0 when
// it has none.
inline int mount_port() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&a, nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION, IPPROTO_UDP);
}

}  // namespace testsupport
