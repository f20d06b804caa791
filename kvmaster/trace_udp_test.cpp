// Trace records as datagrams to port 3000 of the NFS.TRACE address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kvmaster/trace.h"
#include "testsupport/test_root.h"

namespace {

// Checks which trace calls arrive as UDP datagrams, and with what text. Listener owns a socket
// bound to the loopback address; the test binds it first, then points NFS.TRACE at that address,
// resets the trace and sets the mask, so that selected messages can be read back with next() and
// quiet() shows that none is left over.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(TRACE_UDP_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }
  // The next datagram, or "<none>" after a bounded wait.
  std::string next() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return "<none>";
    char buf[2048];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n < 0 ? "<error>" : std::string(buf, size_t(n));
  }
  bool quiet() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(DaemonTraceUdp, DatagramsByMask) {
  Listener l;
  ASSERT_TRUE(l.bound());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  TestRoot folder("kvudp");
  ASSERT_EQ(chdir(folder.dir.c_str()), 0);

  setenv("NFS.TRACE", "127.0.0.1", 1);
  reset_trace();
  testing::internal::CaptureStdout();
  set_trace_mask("attach|READ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(trace_to_socket(), 1);
  EXPECT_EQ(trace_to_file(), 0);  // block-I/O daemons get no -d then

  // Must send nothing: a datagram from here would be queued first and come out of the next()
  // below.
  trace_log(TRACE_WRITE, "not selected");
  trace_log(TRACE_ATTACH, "attach %s:%s", "srv", "/export");
  EXPECT_EQ(l.next(), "attach srv:/export");
  trace_log_stamped(TRACE_READ, "read %d", 4096);
  EXPECT_EQ(l.next(), "read 4096");  // datagrams carry no time prefix
  // 2000 characters go in and 511 come out, well within the 2048-byte receive buffer, so the cut
  // is made by the sender.
  std::string big(2000, 'x');
  trace_log(TRACE_READ, "%s", big.c_str());
  EXPECT_EQ(l.next(), std::string(511, 'x'));
  EXPECT_TRUE(l.quiet());
  // The name is relative, hence the move into the test's own folder above.
  EXPECT_NE(access("trace.nfs", F_OK), 0);

  reset_trace();
  unsetenv("NFS.TRACE");
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
