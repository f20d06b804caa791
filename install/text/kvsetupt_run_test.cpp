// Whole installations with kvsetupt as a program of the system: started by
// "meridol run" in a root of the test's own, on the headless screen, with a
// key script for the user; kits are real zip archives made here. The test
// looks at the exit code, the screens at each key read (the screen log) and
// the installed files.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testd_process.h"
#include "testsupport/test_root.h"

namespace fs = std::filesystem;

namespace {

using testsupport::read_file;

void put(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(testsupport::write_file(path, data)) << path;
}

struct Outcome {
  int code = -1;  // the exit status, -1 when it had to be killed
  std::string out;
  // The screen at every key read and at the end ("heading" then 25 rows).
  std::vector<std::pair<std::string, std::string>> screens;
  bool showed(const std::string& text) const {
    for (const auto& s : screens)
      if (s.second.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string t;
    for (const auto& s : screens) t += "== " + s.first + " ==\n" + s.second;
    return t;
  }
};

class KvsetuptRun : public ::testing::Test {
 protected:
  TestRoot folder{"kvsetupt_run"};
  std::string root = folder.dir, kits;

  void SetUp() override {
    kits = root + "/C/KITS";
    fs::create_directories(kits);
    put(root + "/C/CONFIG.SYS", "PATH=C:\\OS\r\nLIBPATH=C:\\OS\r\nSET PATH=C:\\OS\r\n");
    put(root + "/C/MRD/INSTALL/VELDGATE.SYS", "driver");
    put(root + "/C/MRD/INSTALL/VELDGATE.EXE", "program");
  }

  void make_kit(const std::string& archive,
                const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string stage = root + "/stage";
    for (const auto& [name, data] : files) put(stage + "/" + name, data);
    const std::string cmd = "cd '" + stage + "' && zip -q -r '" + kits + "/" + archive + "' .";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove_all(stage);
  }

  void two_kits() {
    make_kit("base1.ZIP",
             {{"BIN/HELLO.TXT", "hello\r\n"}, {"ETC/HOSTS", "127.0.0.1 localhost\r\n"}});
    make_kit("nfs1.ZIP", {{"BIN/KVNOTE.TXT", "nfs\r\n"}});
    put(kits + "/DEFAULT.RSP",
        "ATTENDED = yes\r\nCONFIGURE = no\r\nINSTALL_NETPREP = no\r\nTARGET_PATH = C:\\TCPIP\r\n"
        "INSTALL_NAME = base 0.1 1 1 \"Base Kit\" TCP/IP base\r\n"
        "INSTALL_NAME = nfs 0.1 1 1 \"NFS Kit\" NFS client\r\n");
  }

  // A kit that is no zip archive, then a good one.
  void bad_and_good_kits() {
    put(kits + "/bad1.ZIP", "this is no zip archive");
    make_kit("good1.ZIP", {{"BIN/GOOD.TXT", "good\r\n"}});
    put(kits + "/DEFAULT.RSP",
        "ATTENDED = yes\r\nCONFIGURE = no\r\nINSTALL_NETPREP = no\r\nTARGET_PATH = C:\\TCPIP\r\n"
        "INSTALL_NAME = bad 0.1 1 1 \"Bad Kit\" A broken kit\r\n"
        "INSTALL_NAME = good 0.1 1 1 \"Good Kit\" A good kit\r\n");
  }

  Outcome install(const std::string& keys, const std::vector<std::string>& args = {}) {
    const std::string key_file = root + "/keys", log = root + "/screen.log", out = root + "/out";
    put(key_file, keys);
    fs::remove(log);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      if (fd < 0 || in < 0) _exit(126);
      dup2(in, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("MERIDOL_SCREEN", "headless", 1);
      setenv("MERIDOL_KEYS", key_file.c_str(), 1);
      setenv("MERIDOL_SCREEN_LOG", log.c_str(), 1);
      setenv("SOURCE_PATH", "C:\\KITS\\", 1);
      setenv("RSP_PATH", "C:\\KITS\\", 1);
      for (const char* name : {"ATTENDED", "TARGET_PATH", "HOSTNAME", "IPADDR", "MERIDOL_ROOT"})
        unsetenv(name);
      std::vector<std::string> all = {std::string(MERIDOL_BIN_DIR) + "/meridol", "--root", root,
                                      "run", std::string(MERIDOL_BIN_DIR) + "/kvsetupt"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    Outcome r;
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&p, 1, 60000) != 1) kill(pid, SIGKILL);
    if (pidfd >= 0) close(pidfd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    std::istringstream text(read_file(log));
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("== ", 0) == 0 && line.size() > 6 &&
          line.compare(line.size() - 3, 3, " ==") == 0)
        r.screens.push_back({line.substr(3, line.size() - 6), ""});
      else if (!r.screens.empty()) r.screens.back().second += line + "\n";
    }
    return r;
  }
};

// The settings screen: Tab to the kit fields (the ninth field on).
constexpr const char* kToKits = "Tab Tab Tab Tab Tab Tab Tab Tab ";

TEST_F(KvsetuptRun, AttendedThroughTheSettingsScreen) {
  two_kits();
  // A new base directory, both kits on, install; then OK in every box.
  const Outcome r = install(std::string("End Backspace Backspace \"NEW\" ") + kToKits +
                            "\"y\" \"y\" F10 Enter Enter Enter Enter");
  EXPECT_EQ(r.code, 0) << r.out << r.all();
  EXPECT_TRUE(r.showed("Install TCP/IP 2.0 for Meridol")) << r.all();
  EXPECT_TRUE(r.showed("Base directory: C:\\TCPNEW")) << r.all();
  EXPECT_TRUE(r.showed("Installation Complete")) << r.all();
  EXPECT_TRUE(r.showed("inflating: C:\\TCPNEW\\BIN\\HELLO.TXT")) << r.all();
  EXPECT_TRUE(r.showed("TCP/IP Installation Status"));
  EXPECT_EQ(read_file(root + "/C/TCPNEW/BIN/HELLO.TXT"), "hello\r\n");
  EXPECT_EQ(read_file(root + "/C/TCPNEW/BIN/KVNOTE.TXT"), "nfs\r\n");
  const std::string config = read_file(root + "/C/CONFIG.SYS");
  EXPECT_NE(config.find("C:\\TCPNEW\\BIN"), std::string::npos) << config;
  ASSERT_FALSE(r.screens.empty());
  EXPECT_EQ(r.screens.back().first, "end");
}

TEST_F(KvsetuptRun, EscAtTheSettingsScreenInstallsNothing) {
  two_kits();
  const Outcome r = install("Esc");
  EXPECT_EQ(r.code, 5636 & 0xFF) << r.out << r.all();
  EXPECT_FALSE(fs::exists(root + "/C/TCPIP/BIN/HELLO.TXT"));
  EXPECT_EQ(read_file(root + "/C/CONFIG.SYS"),
            "PATH=C:\\OS\r\nLIBPATH=C:\\OS\r\nSET PATH=C:\\OS\r\n");
}

TEST_F(KvsetuptRun, AFailingKitsQuestionAnsweredBothWays) {
  struct Case {
    const char* answer;
    int code;
    bool second_installed;
  };
  // Going on installs the good kit, but the run still fails and says so.
  for (const Case& c :
       {Case{"Enter", 5636 & 0xFF, true}, Case{"Right Enter", 5636 & 0xFF, false}}) {
    fs::remove_all(root);  // each case in a fresh root
    fs::create_directory(root);
    SetUp();
    bad_and_good_kits();
    const Outcome r =
        install(std::string(kToKits) + "\"y\" \"y\" F10 Enter " + c.answer + " Enter Enter Enter");
    EXPECT_EQ(r.code, c.code) << c.answer << r.out << r.all();
    EXPECT_TRUE(r.showed("Installation Failure")) << r.all();
    EXPECT_TRUE(r.showed("Do you wish to continue")) << r.all();
    EXPECT_TRUE(r.showed("did not unzip")) << r.all();
    EXPECT_EQ(fs::exists(root + "/C/TCPIP/BIN/GOOD.TXT"), c.second_installed) << c.answer;
    EXPECT_EQ(r.showed("Installed: A good kit.  Failed:"), c.second_installed) << r.all();
    EXPECT_FALSE(r.showed("completed successfully")) << r.all();
  }
}

TEST_F(KvsetuptRun, ABreakMidInstallationCleansUpAndFails) {
  bad_and_good_kits();
  // The break comes at the failure question, while the kits are unpacked.
  const Outcome r = install(std::string(kToKits) + "\"y\" \"y\" F10 Enter Break Enter Enter");
  EXPECT_EQ(r.code, 5636 & 0xFF) << r.out << r.all();
  EXPECT_TRUE(r.showed("Do you wish to continue")) << r.all();
  EXPECT_FALSE(fs::exists(root + "/C/$rdxtmp$")) << "the clean-up ran";
  EXPECT_FALSE(fs::exists(root + "/C/TCPIP/BIN/GOOD.TXT"));
  ASSERT_FALSE(r.screens.empty());
  EXPECT_EQ(r.screens.back().first, "end");
}

TEST_F(KvsetuptRun, KeysEndingAtAPromptEndTheProgram) {
  two_kits();
  Outcome r = install("");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Reading the keyboard failed\n"), std::string::npos) << r.out;
  ASSERT_FALSE(r.screens.empty());
  EXPECT_EQ(r.screens.back().first, "end");
  // At the failure question, once the temporary directory holds an exit:
  // it goes all the same.
  bad_and_good_kits();
  put(kits + "/kvhook.exe", read_file(std::string(MERIDOL_BIN_DIR) + "/kvhook"));
  put(kits + "/DEFAULT.RSP",
      read_file(kits + "/DEFAULT.RSP") + "EXEC = good call kvhook BOOT_DRIVE TARGET_PATH\r\n");
  r = install(std::string(kToKits) + "\"y\" \"y\" F10 Enter");
  EXPECT_EQ(r.code, 1) << r.out << r.all();
  EXPECT_TRUE(r.showed("Do you wish to continue")) << r.all();
  EXPECT_FALSE(fs::exists(root + "/C/$rdxtmp$"));
}

TEST_F(KvsetuptRun, UnattendedWithAFailingKit) {
  // No question is asked (none could be answered): the run stops, cleans
  // up and fails.
  bad_and_good_kits();
  put(kits + "/kvhook.exe", read_file(std::string(MERIDOL_BIN_DIR) + "/kvhook"));
  std::string rsp = read_file(kits + "/DEFAULT.RSP");
  rsp.replace(rsp.find("ATTENDED = yes"), 14, "ATTENDED = no");
  put(kits + "/DEFAULT.RSP", rsp + "EXEC = bad call kvhook BOOT_DRIVE TARGET_PATH\r\n");
  const Outcome r = install("");
  EXPECT_EQ(r.code, 5636 & 0xFF) << r.out << r.all();
  EXPECT_EQ(r.out.find("Reading the keyboard failed"), std::string::npos) << r.out;
  EXPECT_FALSE(r.showed("Installation Failure")) << r.all();
  EXPECT_FALSE(fs::exists(root + "/C/$rdxtmp$"));
  EXPECT_FALSE(fs::exists(root + "/C/TCPIP/BIN/GOOD.TXT"));
}

TEST_F(KvsetuptRun, UnattendedFromTheResponseFile) {
  two_kits();
  std::string rsp = read_file(kits + "/DEFAULT.RSP");
  rsp.replace(rsp.find("ATTENDED = yes"), 14, "ATTENDED = no");
  put(kits + "/DEFAULT.RSP", rsp);
  const Outcome r = install("");
  EXPECT_EQ(r.code, 0) << r.out << r.all();
  EXPECT_TRUE(fs::exists(root + "/C/TCPIP/BIN/HELLO.TXT"));
  EXPECT_TRUE(fs::exists(root + "/C/TCPIP/BIN/KVNOTE.TXT"));
  // No key was read: the screens are the last one before the end and the end.
  ASSERT_GE(r.screens.size(), 1u);
  EXPECT_EQ(r.screens[0].first, "finish");
  EXPECT_NE(r.screens[0].second.find("inflating:"), std::string::npos) << r.all();
}

}  // namespace
