// kvhenter and kvhleave against hosttestd: passwords typed on a terminal
// (a pseudo-terminal) or piped, the 127 and 126 prompt loops, the options,
// the credentials the server sees, and the exit codes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/hosttestd_process.h"
#include "meridol/segment.h"
#include "testsupport/rpc_stand_ins.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Result;

std::string bin(const std::string& tool) { return std::string(MERIDOL_BIN_DIR) + "/" + tool; }

const std::vector<std::string> kIdentity = {"UNIX.UID=200", "UNIX.GID=300", "HOSTNAME=pc-one"};

std::string henter_usage() {
  return "KXTB956I usage: " + bin("kvhenter") +
         " [-pn] [-g group] [-a account] hostname [halcor_username]\n";
}
std::string hleave_usage() { return "KXTB959I usage: " + bin("kvhleave") + " hostname\n"; }

// A program on a pseudo-terminal: each step waits (bounded) for a prompt
// in what the terminal shows and then types the answer. out is everything
// shown, with the terminal's CR before each LF taken out.
Result run_on_terminal(const std::string& tool, const std::vector<std::string>& args,
                       const std::vector<std::string>& env,
                       const std::vector<std::pair<std::string, std::string>>& steps) {
  Result r;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<std::string> all = {bin(tool)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string shown;
  std::size_t seen = 0, step = 0;
  for (int waited = 0; waited < 20000;) {
    if (step < steps.size()) {
      const std::size_t at = shown.find(steps[step].first, seen);
      if (at != std::string::npos) {
        seen = at + steps[step].first.size();
        const std::string& typed = steps[step].second;
        if (write(master, typed.data(), typed.size()) != ssize_t(typed.size())) break;
        ++step;
        continue;
      }
    }
    pollfd p{master, POLLIN, 0};
    const int n = poll(&p, 1, 50);
    waited += 50;
    if (n <= 0) continue;
    char buf[512];
    const ssize_t got = read(master, buf, sizeof buf);
    if (got <= 0) break;  // the program has closed the terminal
    shown.append(buf, std::size_t(got));
  }
  close(master);
  // A program that has closed its terminal may not have ended yet: wait for
  // its end, with a bound.
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 5000 && (ended = waitpid(pid, &status, WNOHANG)) == 0; waited += 10)
    usleep(10000);
  if (ended != pid) {
    // Still running past the bound: ended here, code stays -1.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    r.code = WEXITSTATUS(status);
  }
  for (char c : shown)
    if (c != '\r') r.out += c;
  return r;
}

// A run with standard input from a file holding input.
Result run_with_input(const std::string& tool, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& input) {
  testsupport::TempDir dir;
  const std::string in = dir.sub("in");
  testsupport::write_file(in, input);
  return testsupport::run(tool, args, env, [in] {
    const int fd = open(in.c_str(), O_RDONLY);
    return fd >= 0 && dup2(fd, 0) == 0;
  });
}

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

class Server {
 public:
  explicit Server(const std::vector<std::string>& args) {
    std::string err;
    ok_ = testd_.start(args, &err);
    EXPECT_TRUE(ok_) << err;
  }
  bool ok() const { return ok_; }
  std::string log() const { return testd_.log(); }

 private:
  testsupport::HostTestd testd_;
  bool ok_ = false;
};

TEST(Kvhenter, PasswordTypedOnTheTerminalIsNeitherShownNorLogged) {
  Server s({"--user", "alice", "--password", "s3cret", "--expect-machine", "pc-one", "--expect-uid",
            "200", "--expect-gid", "300"});
  ASSERT_TRUE(s.ok());
  const Result r = run_on_terminal("kvhenter", {"-p", "127.0.0.1", "alice"}, kIdentity,
                                   {{"KXTB973A Enter Halcor password: ", "s3cret\r"}});
  EXPECT_EQ(r.out, "KXTB973A Enter Halcor password: \nKXTB955I alice logged in ok.\n");
  EXPECT_EQ(r.code, 0);
  const std::string log = s.log();
  EXPECT_NE(log.find("LOGIN machine=pc-one uid=200 gid=300 arg-uid=200 user=alice password=given "
                     "new-password=empty group= account= status=0"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST(Kvhenter, AskedForAPasswordItPromptsUntilTheHostIsContent) {
  Server s({"--password", "pw", "--msg-password", "Password required"});
  ASSERT_TRUE(s.ok());
  // Without -p the first LOGIN goes with an empty password; the 127 reply
  // brings the prompt. A wrong password then is the host's error 13.
  Result r = run_on_terminal("kvhenter", {"127.0.0.1", "alice"}, kIdentity,
                             {{"KXTB973A Enter Halcor password: ", "pw\r"}});
  EXPECT_EQ(r.out,
            "Password required\nKXTB973A Enter Halcor password: \nKXTB955I alice logged in ok.\n");
  EXPECT_EQ(r.code, 0);
  r = run_on_terminal("kvhenter", {"127.0.0.1", "alice"}, kIdentity, {{"password: ", "wrong\r"}});
  EXPECT_EQ(
      r.out,
      "Password required\nKXTB973A Enter Halcor password: \nKXTB954I Host 127.0.0.1 returned error 13: " +
          std::string(strerror(13)) + "\npassword incorrect.\n");
  EXPECT_EQ(r.code, 13);
  EXPECT_EQ(count(s.log(), "password=empty new-password"), 2) << s.log();
  EXPECT_EQ(count(s.log(), "password=given new-password"), 2) << s.log();
}

TEST(Kvhenter, ANewPasswordWhenTheHostRequiresOne) {
  Server s({"--password", "old", "--require-new"});
  ASSERT_TRUE(s.ok());
  const Result r = run_on_terminal("kvhenter", {"-p", "127.0.0.1", "alice"}, kIdentity,
                                   {{"KXTB973A Enter Halcor password: ", "old\r"},
                                    {"KXTB974A Enter new Halcor password: ", "new1\r"},
                                    {"KXTB975A Retype new Halcor password: ", "new1\r"}});
  EXPECT_EQ(r.out,
            "KXTB973A Enter Halcor password: \nKXTB953A Password change required by host.\n"
            "KXTB974A Enter new Halcor password: \nKXTB975A Retype new Halcor password: \n"
            "KXTB955I alice logged in ok.\n");
  EXPECT_EQ(r.code, 0);
  const std::string log = s.log();
  EXPECT_NE(log.find("password=given new-password=empty group= account= status=126"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("password=given new-password=given group= account= status=0"),
            std::string::npos)
      << log;
  // The host took the new password: the old one is refused now.
  const Result again = run_with_input("kvhenter", {"-p", "127.0.0.1", "alice"}, kIdentity, "old\n");
  EXPECT_EQ(again.code, 13);
}

TEST(Kvhenter, PipedAnswers) {
  Server s({"--password", "pw", "--msg-ok", "Welcome"});
  ASSERT_TRUE(s.ok());
  const std::string mismatch =
      "KXTB973A Enter Halcor password: \nKXTB974A Enter new Halcor password: \n"
      "KXTB975A Retype new Halcor password: \nKXTB952I Retyped password does not match\n";
  const struct {
    std::vector<std::string> args;
    std::string input, out, err;
    int code;
  } cases[] = {
      {{"-p", "127.0.0.1", "alice"}, "pw\n", "Welcome.\n", "KXTB973A Enter Halcor password: \n", 0},
      // An empty new password is sent as empty.
      {{"-pn", "127.0.0.1", "alice"},
       "pw\n\n",
       "Welcome.\n",
       "KXTB973A Enter Halcor password: \nKXTB974A Enter new Halcor password: \n",
       0},
      // A retyped password that differs ends it before anything is sent.
      {{"-p", "-n", "127.0.0.1", "bob"}, "pw\na\nb\n", "", mismatch, 1},
      // The end of the input at a prompt ends the tool.
      {{"127.0.0.1", "carol"},
       "",
       "",
       "KXTB973A Enter Halcor password: \n" + bin("kvhenter") + ": no more input.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.input);
    const Result r = run_with_input("kvhenter", c.args, kIdentity, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, c.code);
  }
  const std::string log = s.log();
  EXPECT_EQ(log.find("user=bob"), std::string::npos) << log;
  EXPECT_EQ(count(log, "user=carol"), 1) << log;
  EXPECT_EQ(log.find("pw"), std::string::npos);
}

TEST(Kvhenter, OptionsAndArguments) {
  Server s({});
  ASSERT_TRUE(s.ok());
  const std::string u = henter_usage(), p = bin("kvhenter");
  const std::string name255(255, 'u'), name256(256, 'u');
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out, err;
    int code;
  } cases[] = {
      {{"-g", "staff", "-a", "acct9", "127.0.0.1", "alice"},
       kIdentity,
       "KXTB955I alice logged in ok.\n",
       "",
       0},
      {{}, kIdentity, "", u, 1},
      {{"-g"}, kIdentity, "", u, 1},
      {{"-p", "-a"}, kIdentity, "", u, 1},
      {{"-x", "h", "u"}, kIdentity, "", "KXTB950I Unknown flag '-x'.\n" + u, 1},
      {{"h", "u", "v"}, kIdentity, "", u, 1},
      {{"127.0.0.1"}, kIdentity, "", "KXTB951I " + p + ": can't find name for uid 200.\n" + u, 1},
      {{"-g", name256, "127.0.0.1", "alice"},
       kIdentity,
       "",
       p + ": the group is longer than 255 characters.\n",
       1},
      {{"-a", name256, "127.0.0.1", "alice"},
       kIdentity,
       "",
       p + ": the account is longer than 255 characters.\n",
       1},
      {{"127.0.0.1", name256},
       kIdentity,
       "",
       p + ": the user name is longer than 255 characters.\n",
       1},
      {{"127.0.0.1", name255}, kIdentity, "KXTB955I " + name255 + " logged in ok.\n", "", 0},
      // Ids out of the 16-bit range are refused, not cut.
      {{"127.0.0.1", "alice"},
       {"UNIX.UID=65736", "UNIX.GID=300"},
       "",
       p + ": no user id of 0 to 65535 is set (UNIX.UID).\n",
       1},
      {{"127.0.0.1", "alice"},
       {"UNIX.UID=200", "UNIX.GID=65836"},
       "",
       p + ": no group id of 0 to 65535 is set (UNIX.GID).\n",
       1},
      {{"127.0.0.1", "alice"},
       {"UNIX.GID=1"},
       "",
       p + ": no user id of 0 to 65535 is set (UNIX.UID).\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const Result r = testsupport::run("kvhenter", c.args, c.env);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, c.code);
  }
  const std::string log = s.log();
  EXPECT_NE(
      log.find("user=alice password=empty new-password=empty group=staff account=acct9 status=0"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("user=" + name255 + " "), std::string::npos);
  EXPECT_EQ(count(log, "LOGIN "), 2) << log;
  // The machine name defaults without HOSTNAME.
  const Result r =
      testsupport::run("kvhenter", {"127.0.0.1", "dave"}, {"UNIX.UID=7", "UNIX.GID=8"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(s.log().find("LOGIN machine=quorvan-pc uid=7 gid=8 arg-uid=7 user=dave"),
            std::string::npos)
      << s.log();
}

TEST(Kvhenter, HostStatusesBecomeExitCodes) {
  const struct {
    const char* status;
    int code;
  } cases[] = {{"40", 40}, {"255", 255}, {"256", 1}, {"300", 1}, {"4294967295", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Server s({"--login-status", c.status, "--logout-status", c.status, "--status-message", "odd"});
    ASSERT_TRUE(s.ok());
    const int status = int(std::stoul(c.status));
    Result r = testsupport::run("kvhenter", {"127.0.0.1", "alice"}, kIdentity);
    EXPECT_EQ(r.err, "KXTB954I Host 127.0.0.1 returned error " + std::to_string(status) + ": " +
                         strerror(status) + "\nodd.\n");
    EXPECT_EQ(r.code, c.code);
    r = testsupport::run("kvhleave", {"127.0.0.1"}, kIdentity);
    EXPECT_EQ(r.err, "KXTB957I Host 127.0.0.1 returned error " + std::to_string(status) + ": " +
                         strerror(status) + "\nodd.\n");
    EXPECT_EQ(r.code, c.code);
  }
}

TEST(Kvhenter, AnUnknownHost) {
  if (!testsupport::loopback_only()) GTEST_SKIP() << "name look-ups could leave the machine here";
  for (const char* tool : {"kvhenter", "kvhleave"}) {
    const std::vector<std::string> args = std::string(tool) == "kvhenter"
                                              ? std::vector<std::string>{"nohost.invalid", "alice"}
                                              : std::vector<std::string>{"nohost.invalid"};
    const Result r = testsupport::run(tool, args, kIdentity);
    EXPECT_EQ(r.err, "KXTB960I " + bin(tool) + ": host \"nohost.invalid\" unknown.\n");
    EXPECT_EQ(r.code, 1);
  }
}

TEST(Kvhenter, NoLoginProgramAtTheHost) {
  for (const char* tool : {"kvhenter", "kvhleave"}) {
    const std::vector<std::string> args = std::string(tool) == "kvhenter"
                                              ? std::vector<std::string>{"127.0.0.1", "alice"}
                                              : std::vector<std::string>{"127.0.0.1"};
    const Result r = testsupport::run(tool, args, kIdentity);
    EXPECT_EQ(r.err, "KXTB961I " + bin(tool) + ": 127.0.0.1: RPC: Program not registered\n");
    EXPECT_EQ(r.code, 1);
  }
}

TEST(Kvhleave, LogoutAndItsArguments) {
  Server s({"--expect-uid", "200"});
  ASSERT_TRUE(s.ok());
  const std::string u = hleave_usage();
  const struct {
    std::vector<std::string> args;
    std::string out, err;
    int code;
  } cases[] = {
      {{"127.0.0.1"}, "KXTB958I uid 200 logged out ok.\n", "", 0},
      {{}, "", u, 1},
      {{"127.0.0.1", "extra"}, "", u, 1},
      {{"-x", "127.0.0.1"}, "", "KXTB950I Unknown flag '-x'\n" + u, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const Result r = testsupport::run("kvhleave", c.args, kIdentity);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, c.code);
  }
  EXPECT_EQ(count(s.log(), "LOGOUT machine=pc-one uid=200 gid=300 arg-uid=200 status=0"), 1)
      << s.log();
}

// The server's message stands in for the success line.
TEST(Kvhleave, TheServersMessage) {
  Server s({"--msg-logout", "Goodbye"});
  ASSERT_TRUE(s.ok());
  const Result r = testsupport::run("kvhleave", {"127.0.0.1"}, kIdentity);
  EXPECT_EQ(r.out, "Goodbye.\n");
  EXPECT_EQ(r.code, 0);
}

TEST(Kvhenter, OverrideSegmentsGiveTheIds) {
  testsupport::TempDir root;
  // A program of the root holds the two segments while the tools run.
  testsupport::RootHolder holder(root.path(), [] {
    for (const auto& [name, word] : {std::pair{"\\SHAREMEM\\uid\\00000000", uint16_t(500)},
                                     std::pair{"\\SHAREMEM\\gid\\00000000", uint16_t(600)}}) {
      SEL sel = 0;
      if (shared_seg_create(name, 2, &sel) != NO_ERROR) return std::string("no segment");
      void* p = far_to_ptr(make_far(sel, 0), 2);
      if (!p) return std::string("no address");
      std::memcpy(p, &word, sizeof word);
    }
    return std::string("held");
  });
  ASSERT_EQ(holder.answer(), "held");
  Server s({"--expect-uid", "500", "--expect-gid", "600"});
  ASSERT_TRUE(s.ok());
  const std::vector<std::string> env = {"UNIX.UID=200", "UNIX.GID=300", "HOSTNAME=pc-two",
                                        "MERIDOL_ROOT=" + root.path()};
  Result r = testsupport::run("kvhenter", {"127.0.0.1", "alice"}, env);
  EXPECT_EQ(r.out, "KXTB955I alice logged in ok.\n");
  EXPECT_EQ(r.code, 0) << r.err;
  r = testsupport::run("kvhleave", {"127.0.0.1"}, env);
  EXPECT_EQ(r.out, "KXTB958I uid 500 logged out ok.\n");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = s.log();
  EXPECT_NE(log.find("LOGIN machine=pc-two uid=500 gid=600 arg-uid=500 user=alice"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("LOGOUT machine=pc-two uid=500 gid=600 arg-uid=500 status=0"),
            std::string::npos)
      << log;
}

}  // namespace
