// What the host does with callers that break the conversation: a clear
// error or a closed connection, and every other caller served as before.
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "meridol/hostcall.h"
#include "testsupport/host_root.h"

using namespace testsupport;

namespace {

class HostProtocol : public HostRoot {
 protected:
  void SetUp() override {
    HostRoot::SetUp();
    write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
    ASSERT_EQ(boot().status, 0);
  }
  // Sends raw bytes from a child process (the shutdown ends every process
  // that spoke to the host); the reply's code, or -1 when the host closed.
  int send_raw(const std::vector<uint8_t>& bytes) {
    int p[2];
    if (::pipe(p) != 0) return -2;
    pid_t pid = ::fork();
    if (pid == 0) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::string path = root + "/.run/host.sock";
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      int code = -3;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        HostReply r;
        code = host_recv(fd, &r) ? r.code() : -1;
      }
      (void)!::write(p[1], &code, sizeof code);
      ::_exit(0);
    }
    ::close(p[1]);
    int code = -2;
    if (::read(p[0], &code, sizeof code) != sizeof code) code = -2;
    ::close(p[0]);
    ::waitpid(pid, nullptr, 0);
    return code;
  }
  bool host_serves() { return call({"parms"}).out == "rc=0 parms=()\n"; }
};

std::vector<uint8_t> header(uint32_t len, uint16_t code, uint16_t count) {
  HostMsgHeader h{len, code, count};
  std::vector<uint8_t> v(sizeof h);
  std::memcpy(v.data(), &h, sizeof h);
  return v;
}

}  // namespace

TEST_F(HostProtocol, MalformedMessagesCloseOnlyTheirOwnConnection) {
  // Fields that do not add up, too many fields, a length past the limit.
  std::vector<uint8_t> short_field = header(6, HOP_PING, 1);
  short_field.insert(short_field.end(), {9, 0, 0, 0, 1, 2});
  EXPECT_EQ(send_raw(short_field), -1);
  EXPECT_EQ(send_raw(header(0, HOP_PING, 200)), -1);
  EXPECT_EQ(send_raw(header(HOST_MAX_MESSAGE + 1, HOP_PING, 0)), -1);
  EXPECT_TRUE(host_serves());
}

TEST_F(HostProtocol, BadRequestsGetAClearError) {
  struct Case {
    HostMsg msg;
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({HostMsg(999), ERROR_INVALID_FUNCTION});
  // A parameter area longer than its stated buffer.
  HostMsg fsctl(HOP_FSCTL);
  fsctl.u16(3).str("TESTFS").u16(0x100).bytes("abcdef", 6).u16(2).bytes(nullptr, 0).u16(16);
  cases.push_back({fsctl, ERROR_INVALID_PARAMETER});
  HostMsg query(HOP_QUERY);
  query.str("9:").u16(1).u32(100);
  cases.push_back({query, ERROR_INVALID_DRIVE});
  HostMsg level(HOP_QUERY);
  level.str("C:").u16(7).u32(100);
  cases.push_back({level, ERROR_INVALID_LEVEL});
  HostMsg read(HOP_READ);
  read.u32(12345).u32(10);
  cases.push_back({read, ERROR_INVALID_HANDLE});
  HostMsg open(HOP_OPEN);
  open.str("Q:\\NONE").u32(0).u16(1).u16(0);
  cases.push_back({open, ERROR_INVALID_DRIVE});
  HostMsg bad_path(HOP_MKDIR);
  bad_path.str("Q:\\a|b");
  cases.push_back({bad_path, 123});
  for (auto& k : cases) EXPECT_EQ(send_raw(k.msg.wire()), k.code);
  EXPECT_TRUE(host_serves());
}

TEST_F(HostProtocol, AConnectionFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  int fd = -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    // The run folder is private; a foreign user cannot even reach it.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = root + "/.run/host.sock";
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 1 : 0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_TRUE(host_serves());
}
