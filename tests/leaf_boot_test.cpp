// What the NFS pages save is what the rest of the system reads after the
// next boot: a user and group id typed on page 1 and a mount line made on
// page 2 (the real kvtuner with KVLEAF.DLL, headless), then the root booted
// again, kvmaster started and the FSTAB line performed as the start-up
// processing would, with the ids of the booted environment: the server's
// log shows them in AUTH_UNIX.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "meridol/env.h"
#include "meridol/gui_script.h"
#include "meridol/root.h"
#include "testsupport/nfs_road.h"
#include "tuner.h"

namespace {

using testsupport::Result;

enum : uint16_t {
  UID_FIELD = 817,
  GID_FIELD = 818,
  FSTAB_LIST = 557,
  ADD = 22,
  ENTER = 16,
  MOUNT = 12355,
  SUBCOMMANDS = 12357,
};

class LeafBoot : public testsupport::Road {
 protected:
  std::string root(const std::string& rel) const { return root_.sub(rel); }

  // The notebook run on the script, in a process of its own; false when it
  // failed.
  bool run_notebook() {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      set_root_dir(root_.path());
      unsetenv("ETC");
      env_apply_config_sys(root_.path());
      EXPECT_TRUE(gw_select_backend("headless"));
      gw_script_set_patience(5000);
      gw_script_on_failure([](const std::string& f) { ADD_FAILURE() << f; });
      script();
      EXPECT_EQ(kvtuner_main(), 0);
      EXPECT_EQ(gw_script_pending(), 0u);
      std::fflush(stdout);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  // A person's edits: the ids on page 1, a mount of the export on page 2,
  // then close, Save and Yes to the CONFIG.SYS update.
  void script() const {
    gw_script_call([] {
      gw_set_text(gw_item(hwndPageNfs[0], UID_FIELD), "");
      gw_set_text(gw_item(hwndPageNfs[0], GID_FIELD), "");
    });
    gw_script_type(UID_FIELD, "4321");
    gw_script_type(GID_FIELD, "8765");
    gw_script_turn_page(ID_NOTEBOOK, 1);
    gw_script_call([] { gw_user_focus(gw_item(hwndPageNfs[1], FSTAB_LIST)); });
    gw_script_click(ADD);
    gw_script_click(MOUNT);
    gw_script_type(SUBCOMMANDS, "N: 127.0.0.1:" + export_.path());
    gw_script_click(ENTER);
    gw_script_close();
    gw_script_click(ID_SAVE);
    gw_script_answer("Configuration Tool", GW_ID_YES);
  }
};

TEST_F(LeafBoot, IdsAndMountLineSavedOnThePagesReachTheServerAfterTheNextBoot) {
  // The booted root, made ready for the notebook and its NFS pages.
  ASSERT_EQ(meridol({"shutdown"}).code, 0);
  booted_ = false;
  for (const char* d : {"C/TCPIP/ETC", "C/TCPIP/TMP"}) std::filesystem::create_directories(root(d));
  ASSERT_TRUE(testsupport::write_file(root("C/TCPIP/BIN/nfsd.exe"), ""));
  std::filesystem::create_symlink(MERIDOL_BIN_DIR "/KVLEAF.DLL", root("C/TCPIP/DLL/KVLEAF.DLL"));
  std::string config = testsupport::read_file(root("C/CONFIG.SYS"));
  ASSERT_TRUE(testsupport::write_file(root("C/CONFIG.SYS"), config + "SET ETC=C:\\TCPIP\\ETC\r\n"));

  ASSERT_TRUE(run_notebook());
  config = testsupport::read_file(root("C/CONFIG.SYS"));
  EXPECT_NE(config.find("SET UNIX.UID=4321\r\n"), std::string::npos) << config;
  EXPECT_NE(config.find("SET UNIX.GID=8765\r\n"), std::string::npos) << config;

  // The next boot; the start-up processing performs the FSTAB mount lines.
  const Result boot = meridol({"boot"});
  ASSERT_EQ(boot.code, 0) << boot.out << boot.err;
  booted_ = true;
  start_kvmaster();
  const std::string uid = config_sys_value(root_.path(), "UNIX.UID", true);
  const std::string gid = config_sys_value(root_.path(), "UNIX.GID", true);
  std::istringstream fstab(testsupport::read_file(root("C/TCPIP/ETC/FSTAB")));
  int mounts = 0;
  for (std::string line; std::getline(fstab, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string command;
    words >> command;
    if (command != "mount") continue;
    std::vector<std::string> args = {"attach"};
    for (std::string w; words >> w;) args.push_back(w);
    args.insert(args.end(), {"--uid", uid, "--gid", gid});
    const Result r = meridol(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err << kvmaster_.output_so_far();
    ++mounts;
  }
  EXPECT_EQ(mounts, 1);
  EXPECT_GE(log_count({"call mount", "uid=4321 gid=8765"}), 1u) << testd_.log();
  EXPECT_GE(log_count({"call nfs", "uid=4321 gid=8765"}), 1u) << testd_.log();
}

}  // namespace
