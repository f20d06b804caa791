// The sockets layer on loopback: the library's option numbers, datagrams,
// select, name and address look-ups, errors in the library's numbering.
#include "meridol/netsock.h"

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace netsock;

// Takes the port in host order and swaps it into network order; inet_addr already returns network
// order, so the address goes in as it is. Port 0 asks the kernel to pick a free one.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = bswap(port);
  a.sin_addr.s_addr = netsock::inet_addr("127.0.0.1");
  return a;
}

// A UDP socket bound to a free loopback port.
int bound_udp(sockaddr_in* where) {
  const int s = netsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a = loopback(0);
  EXPECT_EQ(netsock::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  // The bind asked for port 0, so the number the kernel chose is known only by reading the address
  // back.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *where = a;
  return s;
}

TEST(PlatformNetsock, BufferSizesByTheLibrarysNumbers) {
  ASSERT_EQ(sock_init(), 0);
  const int s = netsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_GE(s, 0);
  for (int opt : {SOCK_OPT_SNDBUF, SOCK_OPT_RCVBUF}) {
    // Two bytes cannot hold every size: 131072 has to read as 32767, since its low sixteen bits
    // alone are 0 and would fail the check below.
    int16_t small = 0;
    int len = 2;
    ASSERT_EQ(netsock::getsockopt(s, SOCK_LEVEL_SOCKET, opt, &small, &len), 0);
    EXPECT_GT(small, 256);  // saturated, never wrapped to a small or negative size
    int wide = 0;
    len = 4;
    ASSERT_EQ(netsock::getsockopt(s, SOCK_LEVEL_SOCKET, opt, &wide, &len), 0);
    // Holds whether or not the short answer was cut down, as a saturated value is at most the full
    // one.
    EXPECT_GE(wide, small);
  }
  int type = 0, len = 4;
  ASSERT_EQ(netsock::getsockopt(s, SOCK_LEVEL_SOCKET, SOCK_OPT_TYPE, &type, &len), 0);
  EXPECT_EQ(type, SOCK_DGRAM);
  EXPECT_EQ(netsock::getsockopt(s, SOCK_LEVEL_SOCKET, 0x4242, &type, &len), -1);
  EXPECT_EQ(tcperrno(), SOCK_ENOPROTOOPT);
  EXPECT_EQ(soclose(s), 0);
}

TEST(PlatformNetsock, DatagramsSelectAndIoctl) {
  sockaddr_in ra{}, sa{};
  const int r = bound_udp(&ra);
  const int s = bound_udp(&sa);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(r, &set);
  timeval none{0, 0};
  // A zero timeout makes select a poll: nothing has been sent yet, so it returns 0 at once.
  EXPECT_EQ(netsock::select(r + 1, &set, nullptr, nullptr, &none), 0);
  const char msg[] = "trace record";
  ASSERT_EQ(netsock::sendto(s, msg, sizeof msg - 1, 0, reinterpret_cast<sockaddr*>(&ra), sizeof ra),
            static_cast<int>(sizeof msg - 1));
  // The select that timed out emptied the set, so r has to be put back before the next wait.
  FD_ZERO(&set);
  FD_SET(r, &set);
  // An upper limit that keeps a lost datagram from hanging the test; select returns as soon as the
  // data is there.
  timeval bound{10, 0};
  ASSERT_EQ(netsock::select(r + 1, &set, nullptr, nullptr, &bound), 1);
  int pending = 0;
  ASSERT_EQ(netsock::ioctl(r, SOCK_IOCTL_FIONREAD, &pending), 0);
  // The terminating NUL is not sent, so "trace record" counts as 12 bytes here and in recvfrom.
  EXPECT_EQ(pending, static_cast<int>(sizeof msg - 1));
  char buf[64];
  sockaddr_in from{};
  int fromlen = sizeof from;
  ASSERT_EQ(netsock::recvfrom(r, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen),
            static_cast<int>(sizeof msg - 1));
  EXPECT_EQ(std::string(buf, sizeof msg - 1), msg);
  EXPECT_EQ(from.sin_port, sa.sin_port);
  int on = 1;
  // The queue is empty by now, so without this the next recvfrom would wait forever.
  ASSERT_EQ(netsock::ioctl(r, SOCK_IOCTL_FIONBIO, &on), 0);
  EXPECT_EQ(netsock::recvfrom(r, buf, sizeof buf, 0, nullptr, nullptr), -1);
  EXPECT_EQ(tcperrno(), SOCK_EWOULDBLOCK);
  EXPECT_EQ(netsock::ioctl(r, 0x1234, &on), -1);
  // A port in use: the library's EADDRINUSE.
  const int t = netsock::socket(AF_INET, SOCK_DGRAM, 0);
  // Port ra still belongs to r, which stays open until the end of the test.
  EXPECT_EQ(netsock::bind(t, reinterpret_cast<sockaddr*>(&ra), sizeof ra), -1);
  EXPECT_EQ(tcperrno(), SOCK_EADDRINUSE);
  soclose(t);
  soclose(s);
  soclose(r);
}

TEST(PlatformNetsock, ReservedPortWhenAllowed) {
  const int s = netsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int bound_port = 0;
  // Tries 1023 down to 725. A port in use moves on to the next one, while a refusal for lack of
  // privileges ends the search, since lower ports would be refused as well.
  for (uint16_t port = 1023; port > 724 && !bound_port; --port) {
    sockaddr_in a = loopback(port);
    if (netsock::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) bound_port = port;
    else if (tcperrno() == SOCK_EACCES) break;
  }
  soclose(s);
  if (!bound_port) GTEST_SKIP() << "reserved ports need privileges here";
  EXPECT_LT(bound_port, 1024);
}

TEST(PlatformNetsock, NamesAddressesAndOrder) {
  EXPECT_EQ(netsock::inet_addr("127.0.0.1"), htonl(0x7f000001));
  EXPECT_EQ(netsock::inet_addr("10.1.2.3"), htonl(0x0a010203));
  // The failure value has all bits set, for text that is no dotted address and for a null pointer
  // alike.
  EXPECT_EQ(netsock::inet_addr("quorvan-host"), 0xffffffffu);
  EXPECT_EQ(netsock::inet_addr(nullptr), 0xffffffffu);
  const hostent* h = netsock::gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(netsock::gethostbyname(nullptr), nullptr);
  // 0x0bb8 is 3000, so bswap has to agree with htons on the same number.
  EXPECT_EQ(bswap(0x0bb8), htons(3000));
  EXPECT_EQ(lswap(0x01020304), htonl(0x01020304));
  timeval tv{};
  EXPECT_EQ(netsock::gettimeofday(&tv, nullptr), 0);
  EXPECT_GT(tv.tv_sec, 0);
  EXPECT_EQ(soclose(-1), -1);
  EXPECT_EQ(tcperrno(), SOCK_EBADF);
}

}  // namespace
