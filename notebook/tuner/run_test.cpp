// The program itself, as a user starts it: `meridol run kvtuner` in a booted
// system root, headless driven by a script file, and in real windows under a
// private Xvfb driven with xdotool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "testsupport/cfg_root.h"
#include "testsupport/xvfb.h"

namespace {

int meridol(const CfgRoot& root, const std::string& args) {
  const std::string cmd = std::string(MERIDOL_BIN_DIR) + "/meridol --root " + root.dir + " " + args;
  return std::system(cmd.c_str());
}

constexpr const char* kConfig =
    "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\nSET PATH=C:\\TCPIP\\BIN;C:\\\r\nSET ETC=C:\\TCPIP\\ETC\r\n"
    "SET HOSTNAME=alpha\r\n";

// A root with ETC, the NFS pages' stand-in on LIBPATH and the host name
// alpha.
void make_root(const CfgRoot& root) {
  root.mkdirs("C/TCPIP/ETC");
  root.mkdirs("C/TCPIP/DLL");
  root.write("C/CONFIG.SYS", kConfig);
  std::filesystem::create_symlink(std::string(STUB_DIR) + "/libstub_kvleaf.so",
                                  root.host("C/TCPIP/DLL/KVLEAF.DLL"));
}

// The files after the host name was changed to beta and saved with Yes.
void expect_saved_beta(const CfgRoot& root) {
  EXPECT_EQ(
      root.read("C/CONFIG.SYS"),
      "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\nSET PATH=C:\\TCPIP\\BIN;C:\\\r\nSET ETC=C:\\TCPIP\\ETC\r\n"
      "SET HOSTNAME=beta\r\n");
  EXPECT_EQ(root.read("C/CONFIG.BK1"), kConfig);
  EXPECT_EQ(root.read("C/TCPIP/ETC/SENDMAIL.CF"), "Dwbeta\r\nCwbeta\r\n");
  EXPECT_NE(root.read("C/TCPIP/ETC/PTX.INI").find("NODE=beta"), std::string::npos);
}

}  // namespace

TEST(KvtunerProgram, HostNameChangedAndSavedThroughMeridolRun) {
  CfgRoot root;
  make_root(root);
  root.write("notebook.gws",
             "page 800 2\n"
             "click 25\n"
             "type 154 beta\n"
             "close\n"
             "click 28\n"
             "answer YES Configuration Tool\n");
  ASSERT_EQ(meridol(root, "boot >/dev/null"), 0);
  const int rc = meridol(
      root, "run --env MERIDOL_GUI=headless --env MERIDOL_GUI_SCRIPT=" + root.host("notebook.gws") +
                " --env MERIDOL_GUI_RECORD=" + root.host("record") + " kvtuner");
  meridol(root, "shutdown >/dev/null");
  EXPECT_EQ(rc, 0);
  const std::string record = root.read("record");
  EXPECT_NE(record.find("task\tTCP/IP Configuration"), std::string::npos) << record;
  EXPECT_EQ(record.find("failure"), std::string::npos) << record;
  EXPECT_EQ(record.find("Help Creation Error"), std::string::npos) << record;
  expect_saved_beta(root);
}

// In real windows: the user turns to the host-name page (its field takes
// the focus), replaces the host name, closes the notebook, saves and agrees
// to the CONFIG.SYS update.
TEST(KvtunerProgram, HostNameChangedAndSavedInRealWindowsThroughMeridolRun) {
  PrivateXvfb xvfb;
  if (!xvfb.start()) GTEST_SKIP() << "no Xvfb or xdotool here";
  const std::string display = xvfb.display();
  setenv("DISPLAY", display.c_str(), 1);
  CfgRoot root;
  make_root(root);
  ASSERT_EQ(meridol(root, "boot >/dev/null"), 0);
  int rc = -1;
  std::thread program([&] {
    rc = meridol(root, "run --env MERIDOL_GUI=fltk --env DISPLAY=" + display + " kvtuner");
  });
  std::string failed;
  auto xdo = [&](const std::string& args) {
    const std::string cmd = "DISPLAY=" + display + " xdotool " + args;
    if (std::system(cmd.c_str()) != 0) failed += args + "\n";
  };
  const std::string frame = x_window_titled("TCP/IP Configuration");
  if (frame.empty()) {
    failed += "no notebook window\n";
  } else {
    xdo("windowfocus --sync " + frame);
    // The host-name tab, the second one (the library's second page has
    // none): tabs are 90 pixels wide from x 2.
    xdo("mousemove --sync --window " + frame + " 137 12 click 1 && sleep 0.3");
    xdo("key End BackSpace BackSpace BackSpace BackSpace BackSpace && DISPLAY=" + display +
        " xdotool type --delay 40 beta && sleep 0.3");
    if (!send_close(frame)) failed += "close\n";
    const std::string closing = x_window_titled("Closing TCP/IP Configuration");
    if (closing.empty()) failed += "no closing dialog\n";
    else
      xdo("windowfocus --sync " + closing + " && sleep 0.2 && DISPLAY=" + display +
          " xdotool key Return");  // Save
    const std::string question = x_window_titled("Configuration Tool");
    if (question.empty()) failed += "no CONFIG.SYS question\n";
    else
      xdo("windowfocus --sync " + question + " && sleep 0.2 && DISPLAY=" + display +
          " xdotool key Return");  // Yes
  }
  // A program left waiting ends with its display.
  if (!failed.empty()) xvfb.stop();
  program.join();
  meridol(root, "shutdown >/dev/null");
  EXPECT_EQ(failed, "");
  EXPECT_EQ(rc, 0);
  expect_saved_beta(root);
}
