// The block-I/O daemons end to end: kvmaster starts its pumps, a drive on a
// folder nfstestd exports carries a file both ways through them, a pump
// killed in the middle of a read fails that request alone, and Ctrl-C at
// kvmaster ends the pumps.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "meridol/file.h"
#include "testsupport/nfs_road.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Result;
using testsupport::TempDir;

// The arguments of a process, and whether it belongs to the root (by its
// environment).
bool process_of_root(pid_t pid, const std::string& root, std::vector<std::string>* args) {
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string env = testsupport::read_file(base + "/environ");
  if (env.find(std::string("MERIDOL_ROOT=") + root + '\0') == std::string::npos) return false;
  const std::string cmd = testsupport::read_file(base + "/cmdline");
  args->clear();
  for (size_t at = 0; at < cmd.size();) {
    const size_t end = cmd.find('\0', at);
    args->push_back(cmd.substr(at, end - at));
    at = end == std::string::npos ? cmd.size() : end + 1;
  }
  return !args->empty();
}

// Live processes of the root whose program name holds name: pid -> args.
std::map<pid_t, std::vector<std::string>> programs_of_root(const std::string& root,
                                                           const std::string& name) {
  std::map<pid_t, std::vector<std::string>> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const pid_t pid = pid_t(atoi(e->d_name));
    std::vector<std::string> args;
    if (pid <= 0 || !process_of_root(pid, root, &args)) continue;
    const std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.find(") Z") != std::string::npos) continue;  // ended, not yet collected
    std::string prog = args[0].substr(args[0].find_last_of("/\\") + 1);
    for (char& c : prog) c = char(tolower(c));
    if (prog.find(name) != std::string::npos) found[pid] = args;
  }
  closedir(d);
  return found;
}

// Waits, bounded, until the root has count processes of the name.
std::map<pid_t, std::vector<std::string>> wait_programs(const std::string& root,
                                                        const std::string& name, size_t count) {
  std::map<pid_t, std::vector<std::string>> found;
  for (int i = 0; i < 2000; ++i) {
    found = programs_of_root(root, name);
    if (found.size() == count) break;
    usleep(5000);
  }
  return found;
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// The source ports of the server's log lines of one NFS procedure.
std::set<int> ports_of(const std::string& log, const std::string& proc) {
  std::set<int> ports;
  const std::regex line("call nfs " + proc + " [^\n]* port=([0-9]+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it)
    ports.insert(std::stoi((*it)[1]));
  return ports;
}

class BiodRoad : public testsupport::Road {
 protected:
  // Pipe name -> pid of the root's pumps, once there are count of them.
  std::map<std::string, pid_t> pumps(size_t count) const {
    std::map<std::string, pid_t> by_pipe;
    for (const auto& [pid, args] : wait_programs(root_.path(), "kvpump", count))
      by_pipe[args.back()] = pid;
    return by_pipe;
  }

  TempDir local_;
  TempDir work_;
};

TEST_F(BiodRoad, FourPumpsWithTraceFilesAndCtrlCEndsThem) {
  // The trace files go where kvmaster runs: a folder of this test's own.
  const std::string before = std::filesystem::current_path();
  ASSERT_EQ(chdir(work_.path().c_str()), 0);
  start_kvmaster({"-s4", "-d", "BIOD"});
  ASSERT_EQ(chdir(before.c_str()), 0);
  const std::map<std::string, pid_t> by_pipe = pumps(4);
  ASSERT_EQ(by_pipe.size(), 4u) << kvmaster_.output_so_far();
  int n = 0;
  for (const auto& [pipe, pid] : by_pipe) {
    ++n;
    EXPECT_EQ(pipe, "\\pipe\\nfs\\0000000" + std::to_string(n));
    std::vector<std::string> args;
    ASSERT_TRUE(process_of_root(pid, root_.path(), &args));
    EXPECT_EQ(args.size(), 4u);
    EXPECT_EQ(args[1], "-d");
    EXPECT_EQ(args[2], "-h");
  }
  // The pumps run where kvmaster runs, and each names its trace file after
  // its pipe.
  const std::string trace_dir = work_.path();
  for (int i = 1; i <= 4; ++i) {
    const std::string file = trace_dir + "/trace.bd" + std::to_string(i);
    bool there = false;
    for (int k = 0; k < 2000 && !(there = std::filesystem::exists(file)); ++k) usleep(5000);
    EXPECT_TRUE(there) << file;
  }

  const auto masters = wait_programs(root_.path(), "kvmaster", 1);
  ASSERT_EQ(masters.size(), 1u);
  ASSERT_EQ(kill(masters.begin()->first, SIGINT), 0);
  EXPECT_EQ(wait_programs(root_.path(), "kvpump", 0).size(), 0u);
  const Result r = kvmaster_.wait(20000);
  // The daemon's banner and settings come before the pumps' lines.
  const size_t settings = r.out.find("Case sensitive comparisons:"),
               first_pump = r.out.find("NFS-Biod ");
  EXPECT_NE(first_pump, std::string::npos) << r.out;
  EXPECT_LT(settings, first_pump) << r.out;
  for (int i = 1; i <= 4; ++i)
    EXPECT_NE(r.out.find("killing biod:[" + std::to_string(i) + "] process number:[" +
                         std::to_string(by_pipe.at("\\pipe\\nfs\\0000000" + std::to_string(i))) +
                         "] rc:[0]\n"),
              std::string::npos)
        << r.out;
}

TEST_F(BiodRoad, EightMegabytesBothWaysSpreadOverFourPumps) {
  start_kvmaster({"-p", "-s4"});
  attach("P:");
  const std::string data = random_bytes(8 << 20, 13);
  ASSERT_TRUE(testsupport::write_file(local_.sub("big.bin"), data));
  Result r = meridol({"copy", local_.sub("big.bin"), "P:\\BIG.BIN"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::read_file(host("big.bin")) == data);
  r = meridol({"copy", "P:\\BIG.BIN", local_.sub("back.bin")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) == data);

  // In parallel mode every chunk went through a pump, and every pump had
  // its share, each from its own client's port.
  const std::string log = testd_.log();
  EXPECT_EQ(ports_of(log, "WRITE").size(), 4u);
  EXPECT_EQ(ports_of(log, "READ").size(), 4u);
  EXPECT_TRUE(ports_of(log, "WRITE") == ports_of(log, "READ"));
}

TEST_F(BiodRoad, PumpKilledInAReadFailsItAndTheNextReadIsServed) {
  // Replies slower than the pumps would wait for them are not wanted here:
  // the first try waits 10 seconds.
  start_kvmaster({"-p", "-s4", "-t10"});
  attach("K:");
  const std::string data = random_bytes(256 << 10, 21);
  ASSERT_TRUE(testsupport::write_file(host("k.bin"), data));
  ASSERT_EQ(testd_.control("--delay nfs.READ:8:1500"), "ok");
  const std::map<std::string, pid_t> by_pipe = pumps(4);
  ASSERT_EQ(by_pipe.size(), 4u);

  Result first;
  std::thread reader([&] { first = meridol({"copy", "K:\\K.BIN", local_.sub("first.bin")}); });
  // Every order of the request is out before the first reply is read.
  const bool delayed = testd_.wait_log("delayed=1500", 20000);
  if (delayed) kill(by_pipe.at("\\pipe\\nfs\\00000002"), SIGKILL);
  reader.join();
  ASSERT_TRUE(delayed);
  EXPECT_NE(first.code, 0) << first.out << first.err;
  // kvmaster collects the killed pump: no zombie stays behind.
  const std::string stat = "/proc/" + std::to_string(by_pipe.at("\\pipe\\nfs\\00000002")) + "/stat";
  for (int i = 0; i < 500 && access(stat.c_str(), F_OK) == 0; ++i) usleep(10000);
  EXPECT_NE(access(stat.c_str(), F_OK), 0) << testsupport::read_file(stat);

  ASSERT_EQ(testd_.control("--reset"), "ok");
  const Result next = meridol({"copy", "K:\\K.BIN", local_.sub("next.bin")});
  ASSERT_EQ(next.code, 0) << next.out << next.err << kvmaster_.output_so_far();
  EXPECT_TRUE(testsupport::read_file(local_.sub("next.bin")) == data);
  EXPECT_EQ(programs_of_root(root_.path(), "kvpump").size(), 3u);
}

TEST_F(BiodRoad, DuplicatedRepliesLeaveTheDaemonAndEveryPumpWorking) {
  start_kvmaster({"-p", "-s4"});
  attach("D:");
  const std::string data = random_bytes(1 << 20, 17);
  ASSERT_TRUE(testsupport::write_file(host("d.bin"), data));
  // Every reply for a while comes five times more, the copies late, so they
  // arrive while the next calls of the daemon and the pumps wait.
  ASSERT_EQ(testd_.control("--duplicate 400:5:2"), "ok");
  Result r = meridol({"copy", "D:\\D.BIN", local_.sub("d.bin")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("d.bin")) == data);
  r = meridol({"copy", local_.sub("d.bin"), "D:\\E.BIN"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::read_file(host("e.bin")) == data);
  ASSERT_EQ(testd_.control("--reset"), "ok");
  r = meridol({"copy", "D:\\E.BIN", local_.sub("e.bin")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("e.bin")) == data);
  // Not one call had to be tried again.
  EXPECT_EQ(kvmaster_.output_so_far().find("RETRY"), std::string::npos)
      << kvmaster_.output_so_far();
  EXPECT_NE(testd_.log().find("duplicated=5"), std::string::npos);
}

// One read of want bytes at the start of path by a program of the root:
// "rc count" and whether the bytes are those of data's start.
std::string read_once(const std::string& root, const std::string& path, uint32_t want,
                      const std::string& data) {
  return testsupport::in_root(root, [&] {
    HFILE h;
    uint32_t action = 0, got = 0;
    if (sys_open(path.c_str(), &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                 OMODE_READ | OMODE_DENY_NONE))
      return std::string("open");
    std::string buf(want, '\0');
    const APIRET rc = sys_read(h, buf.data(), want, &got);
    sys_close(h);
    const bool same = got <= data.size() && buf.compare(0, got, data, 0, got) == 0;
    return std::to_string(rc) + " " + std::to_string(got) + (same ? " same" : " differs");
  });
}

TEST_F(BiodRoad, ShortOrOversizedChunksCountOnlyTheBytesThatArrived) {
  start_kvmaster({"-p", "-s4", "-b8192"});
  attach("S:");
  const std::string data = random_bytes(64 << 10, 5);
  ASSERT_TRUE(testsupport::write_file(host("s.bin"), data));
  struct Case {
    const char* fault;
    std::string answer;
  } cases[] = {
      {"--short-read 0", "0 65536 same"},
      // Every chunk comes back short: what is missing is read again, until
      // the whole request has arrived.
      {"--short-read 1000", "0 65536 same"},
      // More than a chunk's room is refused, never copied past it.
      {"--oversized-read 16", "50 0 same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(testd_.control("--reset"), "ok");
    ASSERT_EQ(testd_.control(c.fault), "ok");
    EXPECT_EQ(read_once(root_.path(), "S:\\S.BIN", 64 << 10, data), c.answer);
  }
}

}  // namespace
