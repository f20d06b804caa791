// What the host does with callers that break the conversation: a clear
// error or a closed connection, and every other caller served as before.
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "meridol/hostcall.h"
#include "meridol/root.h"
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
  cases.push_back({HostMsg::unchecked(999), ERROR_INVALID_FUNCTION});
  // A parameter area longer than its stated buffer.
  HostMsg fsctl(HOP_FSCTL);
  {
    namespace f = field::fsctl;
    fsctl.u16(f::ARG_TYPE, 3).str(f::ARG, "TESTFS").u16(f::FUNC, 0x100).bytes(f::PARM, "abcdef", 6);
    fsctl.u16(f::PARM_ROOM, 2).bytes(f::DATA, nullptr, 0).u16(f::DATA_ROOM, 16);
  }
  cases.push_back({fsctl, ERROR_INVALID_PARAMETER});
  HostMsg query(HOP_QUERY);
  query.str(field::query::DEVICE, "9:").u16(field::query::LEVEL, 1).u32(field::query::ROOM, 100);
  cases.push_back({query, ERROR_INVALID_DRIVE});
  HostMsg level(HOP_QUERY);
  level.str(field::query::DEVICE, "C:").u16(field::query::LEVEL, 7).u32(field::query::ROOM, 100);
  cases.push_back({level, ERROR_INVALID_LEVEL});
  HostMsg read(HOP_READ);
  read.u32(field::read::FILE_ID, 12345).u32(field::read::LEN, 10);
  cases.push_back({read, ERROR_INVALID_HANDLE});
  HostMsg open(HOP_OPEN);
  {
    namespace f = field::open;
    open.str(f::PATH, "Q:\\NONE").u32(f::OPEN_MODE, 0).u16(f::OPEN_FLAG, 1).u16(f::ATTRIBUTE, 0);
  }
  cases.push_back({open, ERROR_INVALID_DRIVE});
  HostMsg bad_path(HOP_MKDIR);
  bad_path.str(field::name_call::PATH, "Q:\\a|b");
  cases.push_back({bad_path, 123});
  for (auto& k : cases) EXPECT_EQ(send_raw(k.msg.wire()), k.code);
  EXPECT_TRUE(host_serves());
}

// Every request whose fields are not its message's gets the clear error
// number, and none reaches a driver.
TEST_F(HostProtocol, ARequestAstrayOfItsShapeIsRefused) {
  ASSERT_EQ(meridol({"attach", "N:", "srv:/exp", "--fs", "TESTFS"}).status, 0);
  // A field of each kind as its shape names it.
  auto add = [](HostMsg& m, size_t at, HostField kind) {
    switch (kind) {
      case HostField::U16: m.u16(at, 0); break;
      case HostField::U32: m.u32(at, 0); break;
      case HostField::BYTES: m.bytes(at, nullptr, 0); break;
      case HostField::TEXT:
      case HostField::TEXT_OR_U32: m.str(at, "N:\\ASTRAY"); break;
    }
  };
  for (const HostShape& s : HOST_SHAPES) {
    if (s.op == HOP_SHUTDOWN) continue;  // ends the host whatever it carries
    const std::string what = "message " + std::to_string(s.op);
    // One field missing, or one too many where there is one or none.
    HostMsg cut = HostMsg::unchecked(s.op);
    const size_t n = s.request.count > 1 ? s.request.count - 1 : s.request.count;
    for (size_t i = 0; i < n; ++i) add(cut, i, s.request.kind[i]);
    if (n == s.request.count) cut.u16(n, 0);
    EXPECT_EQ(send_raw(cut.wire()), ERROR_INVALID_PARAMETER) << what;
    // A word of the other size at the first word's place.
    for (size_t w = 0; w < s.request.count; ++w) {
      const HostField k = s.request.kind[w];
      if (k != HostField::U16 && k != HostField::U32) continue;
      HostMsg wrong = HostMsg::unchecked(s.op);
      for (size_t i = 0; i < s.request.count; ++i)
        add(wrong, i,
            i != w                ? s.request.kind[i]
            : k == HostField::U16 ? HostField::U32
                                  : HostField::U16);
      EXPECT_EQ(send_raw(wrong.wire()), ERROR_INVALID_PARAMETER) << what << " at " << w;
      break;
    }
  }
  // The folder the refused requests named was never made: making it now
  // succeeds.
  HostMsg mkdir(HOP_MKDIR);
  mkdir.str(field::name_call::PATH, "N:\\ASTRAY");
  EXPECT_EQ(send_raw(mkdir.wire()), NO_ERROR);
  EXPECT_EQ(send_raw(mkdir.wire()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(host_serves());
}

// The builder's places are its own: a text named for the wrong place sends
// the same bytes as one at its place, and host_call refuses it unsent.
TEST_F(HostProtocol, ACallAstrayOfItsTableIsNeverSent) {
  ASSERT_EQ(meridol({"attach", "N:", "srv:/exp", "--fs", "TESTFS"}).status, 0);
  HostMsg astray(HOP_MKDIR), made(HOP_MKDIR);
  astray.str(field::name_call::PATH + 1, "N:\\UNSENT");
  made.str(field::name_call::PATH, "N:\\UNSENT");
  EXPECT_EQ(astray.wire(), made.wire());
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    set_root_dir(root);
    HostReply r;
    const int codes[] = {host_call(astray, &r), host_call(made, &r), host_call(made, &r)};
    (void)!::write(p[1], codes, sizeof codes);
    ::_exit(0);
  }
  ::close(p[1]);
  int codes[3] = {-1, -1, -1};
  EXPECT_EQ(::read(p[0], codes, sizeof codes), ssize_t(sizeof codes));
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(codes[0], ERROR_INVALID_PARAMETER);
  // The folder was first made by the call at its place, then there already.
  EXPECT_EQ(codes[1], NO_ERROR);
  EXPECT_EQ(codes[2], ERROR_ACCESS_DENIED);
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
