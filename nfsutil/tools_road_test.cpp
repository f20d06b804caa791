// kvwhohas, kvsweep and kvfolder on NFS drives that the whole system
// attached: a booted root, kvmaster, and nfstestd serving a scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/nfs_road.h"

namespace {

using testsupport::Child;
using testsupport::Result;

// The machine name the booted root gives its programs.
const char kMachine[] = "quorvan-pc";

class ToolsRoad : public testsupport::Road {
 protected:
  Result tool(const std::string& program, const std::vector<std::string>& args) const {
    return testsupport::run(program, args, {"MERIDOL_ROOT=" + root_.path()});
  }
  void attach_to(const std::string& drive, const std::string& host_dir) {
    const Result r = meridol({"attach", drive, "127.0.0.1:" + host_dir});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  void make_files(const std::string& dir, const std::vector<std::string>& names) {
    std::filesystem::create_directories(host(dir));
    for (const std::string& n : names)
      ASSERT_TRUE(testsupport::write_file(host(dir + "/" + n), "x"));
  }
};

TEST_F(ToolsRoad, kvwhohasListsTheSystemsTwoAttaches) {
  start_kvmaster();
  ASSERT_EQ(mkdir(host("sub").c_str(), 0755), 0);
  attach("X:");
  attach_to("Y:", host("sub"));
  const Result r = tool("kvwhohas", {"127.0.0.1"});
  EXPECT_EQ(r.out, std::string(kMachine) + " : " + export_.path() + " \n" + kMachine + " : " +
                       host("sub") + " \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

std::string column(const std::string& name) { return (name + std::string(19, ' ')).substr(0, 19); }

TEST_F(ToolsRoad, kvfolderListsAnNfsDrive) {
  start_kvmaster();
  make_files("SRC", {"one.c", "two.c", "three.c", "four.h", "five.c", "six.c",
                     "averyveryverylongfilename.txt"});
  attach("X:");
  // The listing's order is the server's: take it from a full listing, then
  // check every form against it. The tool asks for no long names, so the
  // drive leaves out what is not 8.3 and shows the rest in upper case.
  const Result all = tool("kvfolder", {"X:\\SRC"});
  ASSERT_EQ(all.code, 18) << all.out << all.err << kvmaster_.output_so_far() << testd_.log();
  std::vector<std::string> names;
  for (size_t at = 0; at + 19 <= all.out.size();) {
    if (all.out[at] == '\n') {
      ++at;
      continue;
    }
    std::string cell = all.out.substr(at, 19);
    cell.erase(cell.find_last_not_of(' ') + 1);
    names.push_back(cell);
    at += 19;
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".", "..", "FIVE.C", "FOUR.H", "ONE.C", "SIX.C",
                                              "THREE.C", "TWO.C"}))
      << all.out;
  // Four to a line, a newline after each full line only.
  auto listing = [&](bool (*keep)(const std::string&)) {
    std::string out;
    int n = 0;
    for (const std::string& name : names) {
      if (!keep(name)) continue;
      out += column(name);
      if (++n % 4 == 0) out += "\n";
    }
    return out;
  };
  EXPECT_EQ(all.out, listing([](const std::string&) { return true; }));
  EXPECT_EQ(all.err, "");

  const std::string c_only =
      listing([](const std::string& n) { return n.size() > 2 && n.substr(n.size() - 2) == ".C"; });
  for (const char* count : {"1", "2", "5", "100"}) {
    SCOPED_TRACE(count);
    const Result r = tool("kvfolder", {"X:\\SRC\\*.C", count});
    EXPECT_EQ(r.out, c_only);
    EXPECT_EQ(r.code, 18);
  }
  for (const char* pattern : {"X:\\SRC\\*.XYZ", "X:\\NONE", "X:\\NONE\\SUB\\*"}) {
    SCOPED_TRACE(pattern);
    const Result r = tool("kvfolder", {pattern});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 1);
  }
}

// kvsweep after kvmaster was killed outright: the root also loads the tests'
// in-memory driver, for a drive of another driver.
class SweepRoad : public ToolsRoad {
 protected:
  void SetUp() override {
    ToolsRoad::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(meridol({"shutdown"}).code, 0);
    booted_ = false;
    std::error_code ec;
    std::filesystem::create_symlink(std::string(MERIDOL_BIN_DIR) + "/TESTDRV.IFS",
                                    root_.sub("C/TESTDRV.IFS"), ec);
    ASSERT_FALSE(ec) << ec.message();
    std::ofstream(root_.sub("C/CONFIG.SYS"), std::ios::app | std::ios::binary)
        << "IFS=C:\\TESTDRV.IFS\r\n";
    const Result boot = meridol({"boot"});
    ASSERT_EQ(boot.code, 0) << boot.out << boot.err;
    booted_ = true;
  }

  // The pid of the program that `meridol run` started for kvmaster.
  static pid_t child_of(pid_t parent) {
    const std::string list = testsupport::read_file("/proc/" + std::to_string(parent) + "/task/" +
                                                    std::to_string(parent) + "/children");
    return list.empty() ? -1 : pid_t(std::stol(list));
  }

  // True once the process has ended (a zombie waiting for its parent).
  static bool ended(pid_t pid) {
    const std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
  }

  // kvmaster started through the root, its pid kept for the kill; -1 when
  // it did not come up. Just after a kill the driver may still be letting
  // the old daemon go and refuse the new one (exit 10): then it tries again.
  pid_t start_killable_kvmaster(Child* k) {
    const std::string pid_file = root_.sub("runner.pid");
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::remove(pid_file.c_str());
      if (!k->start("meridol", {"--root", root_.path(), "run", "kvmaster", "-s0"}, {}, [pid_file] {
            return testsupport::write_file(pid_file, std::to_string(getpid()));
          }))
        return -1;
      for (int waited = 0; waited < 20000; waited += 10) {
        const std::string runner = testsupport::read_file(pid_file);
        if (k->output_so_far().find("NFS Control Program Running.") != std::string::npos &&
            !runner.empty())
          return child_of(pid_t(std::stol(runner)));
        if (!runner.empty() && ended(pid_t(std::stol(runner)))) break;
        poll(nullptr, 0, 10);
      }
      const Result r = k->wait(5000);
      if (r.code != 10) {
        ADD_FAILURE() << "kvmaster did not come up: " << r.code << " " << r.out << r.err;
        return -1;
      }
    }
    ADD_FAILURE() << "kvmaster was refused every time";
    return -1;
  }
};

TEST_F(SweepRoad, kvsweepDetachesTheDrivesOfAKilledKvmaster) {
  Child first;
  const pid_t kvmaster = start_killable_kvmaster(&first);
  ASSERT_GT(kvmaster, 0);
  ASSERT_EQ(mkdir(host("sub").c_str(), 0755), 0);
  attach_to("X:", export_.path());
  attach_to("Y:", host("sub"));
  Result r = meridol({"attach", "K:", "server:/k", "--fs", "TESTFS"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  ASSERT_EQ(kill(kvmaster, SIGKILL), 0);
  EXPECT_EQ(first.wait().code, 128 + SIGKILL);

  // A kvmaster running again, with a drive of its own.
  Child second;
  ASSERT_GT(start_killable_kvmaster(&second), 0);
  ASSERT_EQ(mkdir(host("live").c_str(), 0755), 0);
  attach_to("Z:", host("live"));

  const std::string header = "Type    Name    FSDName    FSAData\n";
  r = tool("kvsweep", {});
  EXPECT_EQ(r.out, header +
                       "Local\tC:\tLOCAL \n"
                       "Remote\tK:\tTESTFS server:/k\n"
                       "Remote\tX:\tNFS Detaching drive 'X:' rc = 0\n\n"
                       "Remote\tY:\tNFS Detaching drive 'Y:' rc = 0\n\n"
                       "Remote\tZ:\tNFS 127.0.0.1:" +
                       host("live") + "\n");
  EXPECT_EQ(r.code, 0);

  // Gone for good; the live ones answer as before.
  r = tool("kvsweep", {});
  EXPECT_EQ(r.out, header +
                       "Local\tC:\tLOCAL \n"
                       "Remote\tK:\tTESTFS server:/k\n"
                       "Remote\tZ:\tNFS 127.0.0.1:" +
                       host("live") + "\n");
  const Result dir = tool("kvfolder", {"Z:\\"});
  EXPECT_EQ(dir.code, 18) << dir.out << dir.err;
}

TEST_F(SweepRoad, kvsweepWithNoKvmasterRunning) {
  Child only;
  const pid_t kvmaster = start_killable_kvmaster(&only);
  ASSERT_GT(kvmaster, 0);
  attach_to("X:", export_.path());
  ASSERT_EQ(kill(kvmaster, SIGKILL), 0);
  EXPECT_EQ(only.wait().code, 128 + SIGKILL);
  // The detach itself needs a daemon: the drive stays, and the advice says
  // what to do.
  const std::string header = "Type    Name    FSDName    FSAData\nLocal\tC:\tLOCAL \n";
  Result r = tool("kvsweep", {});
  EXPECT_EQ(r.out, header +
                       "Remote\tX:\tNFS Detaching drive 'X:' rc = 50\n"
                       "The KVMASTER program has not been started.\n"
                       "Please start KVMASTER and restart this program.\n\n");
  EXPECT_EQ(r.code, 0);

  Child next;
  ASSERT_GT(start_killable_kvmaster(&next), 0);
  r = tool("kvsweep", {});
  EXPECT_EQ(r.out, header + "Remote\tX:\tNFS Detaching drive 'X:' rc = 0\n\n");
  r = tool("kvsweep", {});
  EXPECT_EQ(r.out, header);
}

}  // namespace
