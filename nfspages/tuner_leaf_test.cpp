// The real notebook kvtuner with the real KVLEAF.DLL in a system root,
// headless: the NFS pages before the host-name page, edits on both saved to
// CONFIG.SYS, ETC\EXPORTS and ETC\FSTAB with their backups, Discard, and
// page 2's last edits at the close. The notebook and the library keep their
// state for the run, so each case runs in a process of its own.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "testsupport/notebook_kit.h"

namespace {

// Controls of the NFS pages and their entry dialogs.
enum : uint16_t {
  TZ_FIELD = 816,
  UID_FIELD = 817,
  BITS_FIELD = 819,
  FSTAB_LIST = 557,
  EXPORTS_LIST = 558,
  ADD = 22,
  DELETE = 23,
  ENTER = 16,
  MOUNT = 12355,
  SUBCOMMANDS = 12357,
  DIRECTORY = 12358,
  CLIENTS = 12359,
};

const char* kConfig =
    "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\n"
    "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
    "SET ETC=C:\\TCPIP\\ETC\r\n"
    "SET HOSTNAME=alpha\r\n"
    "SET TZ=est5edt\r\n"
    "SET UNIX.UID=100\r\n"
    "SET UNIX.GID=100\r\n";
const char* kExports = "/u -ro my-pc #home\r\n";
const char* kFstab = "mount N: 127.0.0.1:/export\r\n";

class LeafInNotebook : public NotebookTest {
 protected:
  void SetUp() override {
    NotebookTest::SetUp();
    write("C/CONFIG.SYS", kConfig);
    write("C/TCPIP/BIN/nfsd.exe", "");
    write("C/TCPIP/ETC/EXPORTS", kExports);
    write("C/TCPIP/ETC/FSTAB", kFstab);
    std::filesystem::create_symlink(MERIDOL_BIN_DIR "/KVLEAF.DLL", host("C/TCPIP/DLL/KVLEAF.DLL"));
  }
  // The notebook's run on what the script holds, in a process of its own;
  // then checks, there too.
  void run_then(const std::function<void()>& checks) {
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      EXPECT_EQ(run(), 0);
      checks();
      std::fflush(stdout);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    gw_script_clear();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed (see above)";
  }
  static GwWindow nfs(int page, uint16_t id) { return gw_item(hwndPageNfs[page], id); }
  // At once on the page showing: the list takes the focus.
  static void script_focus(int page, uint16_t id) {
    gw_script_call([=] { gw_user_focus(nfs(page, id)); });
  }
};

TEST_F(LeafInNotebook, PagesBeforeTheHostNamePageAndSaveWritesAllThreeFiles) {
  gw_script_call([] {
    EXPECT_EQ(tabs(), (std::vector<std::string>{"N~FS", "TEMP", "~Hostname"}));
    EXPECT_STREQ(HelpLib, " KVLEAF.HLP");
    EXPECT_EQ(gw_get_text(nfs(0, UID_FIELD)), "100");
    gw_set_text(nfs(0, UID_FIELD), "");
  });
  gw_script_type(UID_FIELD, "500");
  gw_script_turn_page(ID_NOTEBOOK, 1);
  script_focus(1, EXPORTS_LIST);
  gw_script_click(ADD);
  gw_script_type(DIRECTORY, "/srv/data");
  gw_script_type(CLIENTS, "pc-1");
  gw_script_click(ENTER);
  script_focus(1, FSTAB_LIST);
  gw_script_click(ADD);
  gw_script_click(MOUNT);
  gw_script_type(SUBCOMMANDS, "M: 127.0.0.1:/other");
  gw_script_click(ENTER);
  gw_script_turn_page(ID_NOTEBOOK, 0);
  script_close(ID_SAVE);
  gw_script_answer("Configuration Tool", GW_ID_YES);  // update CONFIG.SYS?
  run_then([this] {
    EXPECT_EQ(
        read("C/CONFIG.SYS"),
        "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\nSET PATH=C:\\TCPIP\\BIN;C:\\\r\nSET ETC=C:\\TCPIP\\ETC\r\n"
        "SET HOSTNAME=alpha\r\nSET TZ=est5edt\r\nSET UNIX.UID=500\r\nSET UNIX.GID=100\r\n");
    EXPECT_EQ(read("C/CONFIG.BK1"), kConfig);
    EXPECT_EQ(read("C/TCPIP/ETC/EXPORTS"),
              "#DIRECTORY                    CLIENTS                           COMMENT\r\n"
              "/u -ro my-pc #home\r\n"
              "/srv/data                         pc-1                          \r\n");
    EXPECT_EQ(read("C/TCPIP/ETC/EXPORTS.BK1"), kExports);
    EXPECT_EQ(read("C/TCPIP/ETC/FSTAB"),
              "mount N: 127.0.0.1:/export\r\n"
              "mount     M: 127.0.0.1:/other                               \r\n");
    EXPECT_EQ(read("C/TCPIP/ETC/FSTAB.BA1"), kFstab);
  });
}

TEST_F(LeafInNotebook, DiscardWritesNothing) {
  gw_script_call([] { gw_set_text(nfs(0, UID_FIELD), "7"); });
  gw_script_turn_page(ID_NOTEBOOK, 1);
  script_focus(1, FSTAB_LIST);
  gw_script_click(DELETE);
  gw_script_answer("DELETE Fstab Entry", GW_ID_YES);
  script_close(ID_DISCARD);
  gw_script_answer("Configuration Tool", GW_ID_YES);  // discard every change?
  run_then([this] {
    EXPECT_EQ(read("C/CONFIG.SYS"), kConfig);
    EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
    EXPECT_EQ(names("C/TCPIP/ETC"), (std::vector<std::string>{"EXPORTS", "FSTAB"}));
    EXPECT_EQ(read("C/TCPIP/ETC/FSTAB"), kFstab);
  });
}

// Page 2 on top at the close, its last edit never handed over by a turn.
TEST_F(LeafInNotebook, SecondPageLastEditsSurviveTheClose) {
  gw_script_turn_page(ID_NOTEBOOK, 1);
  script_focus(1, FSTAB_LIST);
  gw_script_click(DELETE);
  gw_script_answer("DELETE Fstab Entry", GW_ID_YES);
  script_close(ID_SAVE);
  // Page 1 unchanged: no CONFIG.SYS question, no reference file.
  run_then([this] {
    EXPECT_EQ(read("C/CONFIG.SYS"), kConfig);
    EXPECT_FALSE(exists("C/TCPIP/TMP/CONFIG.NFS"));
    EXPECT_FALSE(exists("C/TCPIP/ETC/FSTAB"));
    EXPECT_EQ(read("C/TCPIP/ETC/FSTAB.BA1"), kFstab);
    EXPECT_EQ(read("C/TCPIP/ETC/EXPORTS"), kExports);
  });
}

// Files the pages read but cannot all hold: a TZ longer than its field,
// blanks around '=', a setting twice, a missing final newline, tabs, binary
// bytes, comments, a directory listed twice, a first word longer than its
// column. Both pages shown and left, then Save: nothing is written.
TEST_F(LeafInNotebook, UnchangedSaveLeavesEveryFileAsItWas) {
  const std::string config = std::string(kConfig) +
                             "SET  tz=EST5EDT,M3.2.0,M11.1.0\r\n"
                             "SET NFS.PERMISSION.BITS = 600\r\n"
                             "SET NFS.PERMISSION.BITS=644\r\n"
                             "SET NFS.PERMISSION.DBITS=755\r\n"
                             "SET UNIX.UID=200\r\n"
                             "REM last line\x01";
  const std::string exports =
      std::string("# trees\n/u\t-ro my-pc  #home -ro\r\n/bin\x01x host\x7f\n\n/u other\n") +
      std::string(1100, 'c') + "\n/last host4";
  const std::string fstab =
      "# note\r\nmountlonger N: h:/u\r\nmount N: 127.0.0.1:/export #home\r\n\r\n";
  write("C/CONFIG.SYS", config);
  write("C/TCPIP/ETC/EXPORTS", exports);
  write("C/TCPIP/ETC/FSTAB", fstab);
  gw_script_call([] {
    // A later line of a setting wins, unless the earlier filled the field.
    EXPECT_EQ(gw_get_text(nfs(0, UID_FIELD)), "200");
    EXPECT_EQ(gw_get_text(nfs(0, TZ_FIELD)), "EST5EDT,M");
    EXPECT_EQ(gw_get_text(nfs(0, BITS_FIELD)), "644");
  });
  gw_script_turn_page(ID_NOTEBOOK, 1);
  script_focus(1, EXPORTS_LIST);
  script_focus(1, FSTAB_LIST);
  gw_script_turn_page(ID_NOTEBOOK, 0);
  script_close(ID_SAVE);
  run_then([&] {
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(read("C/CONFIG.SYS"), config);
    EXPECT_EQ(read("C/TCPIP/ETC/EXPORTS"), exports);
    EXPECT_EQ(read("C/TCPIP/ETC/FSTAB"), fstab);
    EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
    EXPECT_EQ(names("C/TCPIP/ETC"), (std::vector<std::string>{"EXPORTS", "FSTAB"}));
    EXPECT_EQ(names("C/TCPIP/TMP"), std::vector<std::string>{});
  });
}

}  // namespace

namespace {

// A close while a save's box is open (here the read-only CONFIG.SYS's
// retry), for the host-name page's save after the closing dialog and for the
// NFS pages' save as the pages go: the notebook takes no input meanwhile,
// and the second close is not taken (no second closing dialog, no nested
// save, no Discard freeing what the save still uses).
TEST_F(LeafInNotebook, NoSecondCloseWhileASaveRuns) {
  struct Case {
    const char* name;
    bool host_name;  // else an NFS setting
  } cases[] = {{"host-name save", true}, {"NFS pages' save", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(host("C/CONFIG.SYS").c_str(), 0444);
    if (c.host_name) {
      gw_script_turn_page(ID_NOTEBOOK, 2);
      gw_script_call([] { gw_set_text(host_field(), "beta"); });
    } else {
      gw_script_call([] { gw_set_text(nfs(0, UID_FIELD), "500"); });
      gw_script_turn_page(ID_NOTEBOOK, 1);
    }
    script_close(ID_SAVE);
    gw_script_answer("Configuration Tool", GW_ID_YES);  // update CONFIG.SYS?
    gw_script_call([] {
      EXPECT_FALSE(gw_is_enabled(hwndFrame));
      gw_post(hwndFrame, GW_MSG_CLOSE, 0, 0);
      gw_post(hwndFrame, GW_MSG_CLOSE, 0, 0);
    });
    // The retry box for the read-only file comes next, no closing dialog.
    gw_script_answer("Save Configuration Data", GW_ID_NO);
    gw_script_answer("Save Configuration Data", GW_ID_OK);  // were not saved
    run_then([this, &c] {
      EXPECT_EQ(gw_script_pending(), 0u);
      EXPECT_EQ(read("C/CONFIG.SYS"), kConfig);
      EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.BK1", "CONFIG.SYS", "TCPIP"}));
      if (c.host_name) {
        EXPECT_NE(read("C/TCPIP/ETC/SENDMAIL.CF").find("Dwbeta"), std::string::npos);
      }
    });
    ::chmod(host("C/CONFIG.SYS").c_str(), 0644);
    TearDown();
    SetUp();
  }
}

}  // namespace
