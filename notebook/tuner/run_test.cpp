// The program itself, as a user starts it: `meridol run kvtuner` in a booted
// system root, headless, driven by a script file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "../cfgutil/cfg_test_util.h"

namespace {

int meridol(const CfgRoot& root, const std::string& args) {
  const std::string cmd = std::string(MERIDOL_BIN_DIR) + "/meridol --root " + root.dir + " " + args;
  return std::system(cmd.c_str());
}

}  // namespace

TEST(KvtunerProgram, HostNameChangedAndSavedThroughMeridolRun) {
  CfgRoot root;
  root.mkdirs("C/TCPIP/ETC");
  root.mkdirs("C/TCPIP/DLL");
  const std::string config =
      "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\nSET PATH=C:\\TCPIP\\BIN;C:\\\r\nSET ETC=C:\\TCPIP\\ETC\r\n"
      "SET HOSTNAME=alpha\r\n";
  root.write("C/CONFIG.SYS", config);
  std::filesystem::create_symlink(std::string(STUB_DIR) + "/libstub_kvleaf.so", root.host("C/TCPIP/DLL/KVLEAF.DLL"));
  root.write("notebook.gws",
             "page 800 2\n"
             "click 25\n"
             "type 154 beta\n"
             "close\n"
             "click 28\n"
             "answer YES Configuration Tool\n");
  ASSERT_EQ(meridol(root, "boot >/dev/null"), 0);
  const int rc = meridol(root, "run --env MERIDOL_GUI=headless --env MERIDOL_GUI_SCRIPT=" + root.host("notebook.gws") +
                                   " --env MERIDOL_GUI_RECORD=" + root.host("record") + " kvtuner");
  meridol(root, "shutdown >/dev/null");
  EXPECT_EQ(rc, 0);
  const std::string record = root.read("record");
  EXPECT_NE(record.find("task\tTCP/IP Configuration"), std::string::npos) << record;
  EXPECT_EQ(record.find("failure"), std::string::npos) << record;
  EXPECT_EQ(record.find("Help Creation Error"), std::string::npos) << record;
  EXPECT_EQ(root.read("C/CONFIG.SYS"),
            "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\nSET PATH=C:\\TCPIP\\BIN;C:\\\r\nSET ETC=C:\\TCPIP\\ETC\r\n"
            "SET HOSTNAME=beta\r\n");
  EXPECT_EQ(root.read("C/CONFIG.BK1"), config);
  EXPECT_EQ(root.read("C/TCPIP/ETC/SENDMAIL.CF"), "Dwbeta\r\nCwbeta\r\n");
}
