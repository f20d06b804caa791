// The host-name settings: CONFIG.SYS read and rewritten, SENDMAIL.CF's
// macro lines, PTX.INI, TMP\CONFIG.ADD, backups in rotation, locked files.
#include "testsupport/cfg_root.h"
#include "meridol/file.h"
#include "testsupport/notebook_kit.h"

namespace {

class HostNameFiles : public NotebookTest {
 protected:
  void SetUp() override {
    NotebookTest::SetUp();
    apply_config();
    chBootDrive = 'C';
    etc_directory = "C:\\TCPIP\\ETC";
    base_directory = "C:\\TCPIP";
    dosbox_installed = false;
    xdisp_installed = false;
  }
  void TearDown() override {
    free_tcpip_data();
    NotebookTest::TearDown();
  }
  // The record as the page leaves it: read from CONFIG.SYS, then host typed.
  void enter(const std::string& host) {
    cfg_init_tcpip_data(0, "");
    cfg_services_take_host_name(&tcp_data->services, host);
  }
};

}  // namespace

TEST_F(HostNameFiles, ReadsTheLastHostNameAndTheDisplaySuffix) {
  struct Case {
    const char* config;
    const char* host;
    const char* suffix;
  } cases[] = {
      {"SET HOSTNAME=alpha\r\n", "alpha", ""},
      {"  set   hostname=Alpha  trailing\r\nSET DISPLAY=alpha:0.0\r\n", "Alpha", ":0.0"},
      {"SET HOSTNAME=one\nSET HOSTNAME=two\n", "two", ""},
      {"SET DISPLAY=nohost\r\n", "", ""},
      {"REM SET HOSTNAME=no\r\n\x1a", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    write("C/CONFIG.SYS", c.config);
    cfg_init_tcpip_data(0, "");
    EXPECT_EQ(tcp_data->services.host_name, c.host);
    EXPECT_EQ(tcp_data->services.display_suffix, c.suffix);
  }
  write("C/CONFIG.SYS", "SET HOSTNAME=" + std::string(100, 'h') + "\r\n");
  cfg_init_tcpip_data(0, "");
  EXPECT_EQ(tcp_data->services.host_name, std::string(75, 'h'));
}

// Save with Yes: CONFIG.SYS, SENDMAIL.CF and their backups in rotation.
TEST_F(HostNameFiles, SaveWritesTheFilesWithBackupsInRotation) {
  struct Case {
    const char* name;
    int present;  // CONFIG.BK1..n and SENDMAIL.BK1..n before the save
    const char* newest;
  } cases[] = {{"no backup yet", 0, "1"}, {"one to eight", 8, "9"}, {"all nine", 9, "9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BoxScript boxes;
    write("C/TCPIP/ETC/SENDMAIL.CF", "# mail\nDwalpha\nCwalpha\nDDexample.org\n");
    for (int k = 1; k <= c.present; ++k) {
      write("C/CONFIG.BK" + std::to_string(k), "config " + std::to_string(k));
      write("C/TCPIP/ETC/SENDMAIL.BK" + std::to_string(k), "mail " + std::to_string(k));
    }
    enter("beta");
    boxes.expect("Do you want these fields updated in the C:\\CONFIG.SYS file for you?",
                 CFG_ANSWER_YES);
    EXPECT_EQ(cfg_write_tcpip_data(0, "C:\\TCPIP"), 0);
    EXPECT_NE(read("C/CONFIG.SYS").find("SET HOSTNAME=beta\r\n"), std::string::npos);
    EXPECT_EQ(read(std::string("C/CONFIG.BK") + c.newest), kBaseConfig);
    // The file's own line ends, new lines too.
    EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.CF"),
              "# mail\n# Dwalpha\nDwbeta\n# Cwalpha\nCwbeta\nDDexample.org\n");
    EXPECT_EQ(read(std::string("C/TCPIP/ETC/SENDMAIL.BK") + c.newest),
              "# mail\nDwalpha\nCwalpha\nDDexample.org\n");
    if (c.present == 9) {
      // The oldest is gone; the others moved down one.
      EXPECT_EQ(read("C/CONFIG.BK1"), "config 2");
      EXPECT_EQ(read("C/CONFIG.BK8"), "config 9");
      EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.BK8"), "mail 9");
    }
    EXPECT_EQ(names("C").size(), 2u + std::max(1, std::min(9, c.present + 1)));
  }
}

TEST_F(HostNameFiles, ConfigSysLines) {
  struct Case {
    const char* name;
    std::string before;
    std::string host;
    bool xdisp;
    std::vector<std::pair<std::string, int>> questions;  // box text, answer
    std::string after;
  } cases[] = {
      {"replaced, every other line kept",
       "REM a\r\nSET HOSTNAME=alpha\r\nSET TZ=x\r\n",
       "beta",
       false,
       {},
       "REM a\r\nSET HOSTNAME=beta\r\nSET TZ=x\r\n"},
      {"appended when missing", "REM a\r\n", "beta", false, {}, "REM a\r\nSET HOSTNAME=beta\r\n"},
      {"dropped when cleared", "REM a\r\nSET HOSTNAME=alpha\r\n", "", false, {}, "REM a\r\n"},
      {"second line removed on Yes",
       "SET HOSTNAME=alpha\r\nREM\r\nset hostname=again\r\n",
       "beta",
       false,
       {{"ZELT found a second SET HOSTNAME statement in the CONFIG.SYS file.  This statement is:\n\nset hostname=again\n\n"
         "There should only be one HOSTNAME variable",
         CFG_ANSWER_YES}},
       "SET HOSTNAME=beta\r\nREM\r\n"},
      {"second line kept on No",
       "SET HOSTNAME=alpha\r\nSET HOSTNAME=again\r\n",
       "beta",
       false,
       {{"second SET HOSTNAME", CFG_ANSWER_NO}},
       "SET HOSTNAME=beta\r\nSET HOSTNAME=again\r\n"},
      {"display follows the host name",
       "SET HOSTNAME=alpha\r\nSET DISPLAY=alpha:0.0\r\n",
       "beta",
       true,
       {},
       "SET HOSTNAME=beta\r\nSET DISPLAY=beta:0.0\r\n"},
      {"display appended",
       "SET HOSTNAME=alpha\r\n",
       "beta",
       true,
       {},
       "SET HOSTNAME=beta\r\nSET DISPLAY=beta:0\r\n"},
      {"display left alone without the display library",
       "SET DISPLAY=alpha:0.0\r\n",
       "beta",
       false,
       {},
       "SET DISPLAY=alpha:0.0\r\nSET HOSTNAME=beta\r\n"},
      // Bad input: LF endings, no final newline, a final Ctrl-Z, a very long
      // line and binary bytes: every line not rewritten stays byte for byte.
      {"odd lines kept",
       "A\nSET HOSTNAME=alpha\r\n" + std::string(5000, 'L') + "\r\nB\x01\xff\x7f\nlast\x1a",
       "beta",
       false,
       {},
       "A\nSET HOSTNAME=beta\r\n" + std::string(5000, 'L') + "\r\nB\x01\xff\x7f\nlast\x1a"},
      // A Ctrl-Z inside the file is a byte of its line: the lines after it
      // are read and kept, and a new line goes before the final one.
      {"Ctrl-Z inside",
       "REM a\r\n\x1a\r\nSET ETC=C:\\TCPIP\\ETC\r\n\x1a",
       "beta",
       false,
       {},
       "REM a\r\n\x1a\r\nSET ETC=C:\\TCPIP\\ETC\r\nSET HOSTNAME=beta\r\n\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BoxScript boxes;
    write("C/CONFIG.SYS", c.before);
    xdisp_installed = c.xdisp;
    enter(c.host);
    tcp_data->services.changed = true;
    for (const auto& [text, answer] : c.questions) boxes.expect(text, answer);
    EXPECT_EQ(write_config_file(0, tcp_data), 0);
    EXPECT_EQ(read("C/CONFIG.SYS"), c.after);
    EXPECT_EQ(read("C/CONFIG.BK1"), c.before);
  }
}

TEST_F(HostNameFiles, SendmailMacroLines) {
  struct Case {
    const char* name;
    std::string before;
    const char* host;
    const char* domain;
    std::string after;  // new lines take the file's own line end
  } cases[] = {
      {"both replaced", "Dwalpha\nCwalpha\n", "beta", "", "# Dwalpha\nDwbeta\n# Cwalpha\nCwbeta\n"},
      {"the same line kept", "Dwbeta  \nCwalpha\n", "beta", "", "Dwbeta\n# Cwalpha\nCwbeta\n"},
      {"missing line first", "Dwalpha\nOther\n", "beta", "", "Cwbeta\n# Dwalpha\nDwbeta\nOther\n"},
      {"later lines commented", "Dwa\nDwb\nCwa\n", "beta", "",
       "# Dwa\nDwbeta\n# Dwb\n# Cwa\nCwbeta\n"},
      {"no host name, a new file", "", "", "", "DwYOUR-HOST-NAME\r\nCwYOUR-HOST-NAME\r\n"},
      // With no domain known, the DD lines stay as they are.
      {"DD kept without domain", "DDold.org\nDwbeta\nCwbeta\nDDtwo\n", "beta", "",
       "DDold.org\nDwbeta\nCwbeta\nDDtwo\n"},
      {"DD with domain", "Dwbeta\nCwbeta\nDDold.org\nDDtwo\n", "beta", "new.org",
       "Dwbeta\nCwbeta\n# DDold.org\nDDnew.org\n# DDtwo\n"},
      {"DD added with domain", "Dwbeta\nCwbeta\n", "beta", "new.org",
       "DDnew.org\nDwbeta\nCwbeta\n"},
      {"case counts", "dwalpha\nCWalpha\n", "beta", "", "Dwbeta\nCwbeta\ndwalpha\nCWalpha\n"},
      // Bad input: mixed line ends, a very long line, binary bytes, no final
      // newline and a Ctrl-Z at the end: kept as they stand.
      {"odd lines kept",
       "Dwalpha  \r\n" + std::string(5000, 'L') + "\nB\x01\xff\x7f\r\nCwalpha\x1a", "beta", "",
       "# Dwalpha\r\nDwbeta\r\n" + std::string(5000, 'L') +
           "\nB\x01\xff\x7f\r\n# Cwalpha\r\nCwbeta\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BoxScript boxes;
    write("C/TCPIP/ETC/SENDMAIL.CF", c.before);
    ServicesData s;
    s.host_name = c.host;
    s.domain = c.domain;
    EXPECT_EQ(write_sendmail_cf_file(0, "C:\\TCPIP\\ETC", &s), 0);
    EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.CF"), c.after);
  }
}

// With the DOS-box support installed, the new SENDMAIL.CF is copied to the
// DOS boxes' ETC directory; a copy that cannot be made changes nothing else.
TEST_F(HostNameFiles, SendmailCopiedForTheDosBoxes) {
  for (bool dos_etc_exists : {true, false}) {
    SCOPED_TRACE(dos_etc_exists ? "DOS ETC present" : "DOS ETC missing");
    TearDown();
    SetUp();
    BoxScript boxes;
    write("C/TCPIP/ETC/SENDMAIL.CF", "Dwalpha\r\nCwalpha\r\n");
    if (dos_etc_exists) {
      root->mkdirs("C/TCPIP/dos/ETC");
      write("C/TCPIP/dos/ETC/SENDMAIL.CF", "old copy\r\n");
    }
    dosbox_installed = true;
    dosbox_directory = "C:\\TCPIP\\dos";
    ServicesData s;
    s.host_name = "beta";
    EXPECT_EQ(write_sendmail_cf_file(0, "C:\\TCPIP\\ETC", &s), 0);
    const std::string written = "# Dwalpha\r\nDwbeta\r\n# Cwalpha\r\nCwbeta\r\n";
    EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.CF"), written);
    if (dos_etc_exists) {
      EXPECT_EQ(read("C/TCPIP/dos/ETC/SENDMAIL.CF"), written);
    } else {
      EXPECT_FALSE(exists("C/TCPIP/dos"));
    }
  }
}

TEST_F(HostNameFiles, DecliningTheConfigSysUpdateWritesConfigAdd) {
  BoxScript boxes;
  enter("beta");
  boxes.expect("Do you want these fields updated", CFG_ANSWER_NO);
  boxes.expect("will be saved for you in the file\n\nC:\\TCPIP\\TMP\\CONFIG.ADD", CFG_ANSWER_OK);
  EXPECT_EQ(cfg_write_tcpip_data(0, "C:\\TCPIP"), 0);
  EXPECT_EQ(read("C/TCPIP/TMP/CONFIG.ADD"), "SET HOSTNAME=beta\r\n");
  EXPECT_EQ(read("C/CONFIG.SYS"), kBaseConfig);
  EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
  EXPECT_NE(read("C/TCPIP/ETC/PTX.INI").find("NODE=beta"), std::string::npos);
}

TEST_F(HostNameFiles, UnchangedHostNameWritesNothing) {
  BoxScript boxes;
  enter("alpha");
  EXPECT_FALSE(tcp_data->services.changed);
  EXPECT_EQ(cfg_write_tcpip_data(0, "C:\\TCPIP"), 0);
  EXPECT_EQ(read("C/CONFIG.SYS"), kBaseConfig);
  EXPECT_TRUE(names("C/TCPIP/ETC").empty());
}

// CONFIG.SYS held by another program or marked read-only: the retry
// question. Yes once the cause is gone writes the file whole; No leaves the
// old file whole and writes TMP\CONFIG.ADD nowhere.
TEST_F(HostNameFiles, LockedOrReadOnlyConfigSysAsksToRetry) {
  for (bool read_only : {false, true}) {
    for (bool retry : {true, false}) {
      SCOPED_TRACE(std::string(read_only ? "read-only" : "locked") + (retry ? ", retry" : ", no"));
      TearDown();
      SetUp();
      BoxScript boxes;
      enter("beta");
      HFILE other = HFILE_NONE;
      uint32_t action = 0;
      if (read_only) {
        ASSERT_EQ(sys_set_file_attr("C:\\CONFIG.SYS", FATTR_READONLY), NO_ERROR);
      } else {
        ASSERT_EQ(sys_open("C:\\CONFIG.SYS", &other, &action, 0, 0, OPENF_OPEN_EXISTING,
                           OMODE_READ | OMODE_DENY_ALL),
                  NO_ERROR);
      }
      auto release = [&] {
        if (other != HFILE_NONE) sys_close(other);
        other = HFILE_NONE;
        if (read_only) sys_set_file_attr("C:\\CONFIG.SYS", FATTR_NORMAL);
      };
      boxes.expect("Do you want these fields updated", CFG_ANSWER_YES);
      if (retry) {
        boxes.expect("The setup file:\n\n\"C:\\CONFIG.SYS\"\n\nis either marked as read only",
                     CFG_ANSWER_YES, release);
      } else {
        boxes.expect("\"C:\\CONFIG.SYS\"\n\nis either marked as read only", CFG_ANSWER_NO);
        boxes.expect("The Configure Services Data were not saved.", CFG_ANSWER_OK);
      }
      EXPECT_EQ(cfg_write_tcpip_data(0, "C:\\TCPIP"), 0);
      release();
      if (retry) {
        EXPECT_NE(read("C/CONFIG.SYS").find("SET HOSTNAME=beta\r\nSET TZ=est5edt\r\n"),
                  std::string::npos);
        EXPECT_EQ(read("C/CONFIG.BK1"), kBaseConfig);
      } else {
        EXPECT_EQ(read("C/CONFIG.SYS"), kBaseConfig);
      }
      EXPECT_FALSE(exists("C/CONFIG.$$$"));
      EXPECT_FALSE(exists("C/TCPIP/TMP/CONFIG.ADD"));
    }
  }
}

// An ETC directory that does not exist: SENDMAIL.CF cannot be created;
// Cancel stops the whole save.
TEST_F(HostNameFiles, MissingEtcDirectoryCancelStopsTheSave) {
  BoxScript boxes;
  enter("beta");
  etc_directory = "C:\\NOWHERE\\ETC";
  boxes.expect("\"C:\\NOWHERE\\ETC\\SENDMAIL.CF\"\n\ncould not be created.", CFG_ANSWER_CANCEL);
  EXPECT_EQ(cfg_write_tcpip_data(0, "C:\\TCPIP"), 1);
  EXPECT_EQ(read("C/CONFIG.SYS"), kBaseConfig);
  EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
}

// A full disk while saving: the out-of-space box; once space is free and
// the user answers OK, CONFIG.SYS is written whole, and it stayed whole
// meanwhile.
TEST(HostNameFullDisk, SaveWaitsForSpaceAndWritesWhole) {
  on_full_drive([](CfgRoot& root) -> std::string {
    std::string old_text = "REM " + std::string(3000, 'x') + "\r\nSET HOSTNAME=alpha\r\n";
    // The filler leaves no room: make room for the old file alone.
    std::filesystem::remove(root.host("C/FILLER"));
    root.write("C/CONFIG.SYS", old_text);
    {
      std::ofstream fill(root.host("C/FILLER"), std::ios::binary);
      std::string block(1024, 'f');
      for (int i = 0; i < 256 && fill; ++i) fill.write(block.data(), block.size());
    }
    chBootDrive = 'C';
    static int space_boxes;
    static bool whole_meanwhile;
    static CfgRoot* r;
    space_boxes = 0;
    whole_meanwhile = true;
    r = &root;
    static std::string old;
    old = old_text;
    cfg_set_box_hook([](CfgWindow, CfgBoxKind, const char*, const char* text) {
      if (std::string(text).find("No space is available") == std::string::npos)
        return int{CFG_ANSWER_NO};
      ++space_boxes;
      whole_meanwhile = whole_meanwhile && r->read("C/CONFIG.SYS") == old;
      std::filesystem::remove(r->host("C/FILLER"));
      return int{CFG_ANSWER_OK};
    });
    TcpData settings;
    settings.services.host_name = "beta";
    settings.services.changed = true;
    write_config_file(0, &settings);
    cfg_set_box_hook(nullptr);
    if (space_boxes < 1) return "no out-of-space box";
    if (!whole_meanwhile) return "CONFIG.SYS changed while waiting";
    if (root.read("C/CONFIG.SYS") != "REM " + std::string(3000, 'x') + "\r\nSET HOSTNAME=beta\r\n")
      return "CONFIG.SYS not whole: " + root.read("C/CONFIG.SYS").substr(0, 40);
    if (root.read("C/CONFIG.BK1") != old) return "backup not whole";
    return "";
  });
}

// PTX.INI keeps every byte but NODE's value, whatever its lines look like.
TEST_F(HostNameFiles, MailProfileKeepsItsOtherLines) {
  const std::string other =
      "; " + std::string(3000, 'c') + "\n[OTHER]\r\nNODE=keep\r\nBIN=\x01\xfe\r\n";
  write("C/TCPIP/ETC/PTX.INI", other + "[PTX]\nUSERID=me\nNODE=alpha\nZONE=x");
  EXPECT_EQ(cfg_update_ptxini("C:\\TCPIP\\ETC", "beta"), 1);
  EXPECT_EQ(read("C/TCPIP/ETC/PTX.INI"), other + "[PTX]\nUSERID=me\nNODE=beta\nZONE=x");
  // An ETC directory that does not exist: the profile is skipped.
  EXPECT_EQ(cfg_update_ptxini("C:\\NOWHERE", "beta"), 0);
}

// A full disk while PTX.INI is written: the profile stays whole as it was,
// and the user is told that it was not saved.
TEST(MailProfile, FullDiskLeavesItWholeAndTellsTheUser) {
  on_full_drive([](CfgRoot& root) -> std::string {
    const std::string old_text =
        "[Other]\r\nK=" + std::string(3000, 'v') + "\r\n[PTX]\r\nNODE=alpha\r\n";
    std::filesystem::remove(root.host("C/FILLER"));
    root.write("C/PTX.INI", old_text);
    {
      std::ofstream fill(root.host("C/FILLER"), std::ios::binary);
      const std::string block(512, 'f');
      while (fill.write(block.data(), block.size())) {
      }
    }
    static std::vector<std::string> seen;
    cfg_set_box_hook([](CfgWindow, CfgBoxKind, const char*, const char* text) {
      seen.push_back(text);
      return int{CFG_ANSWER_OK};
    });
    cfg_update_ptxini("C:", std::string(5000, 'h').c_str());
    cfg_set_box_hook(nullptr);
    if (root.read("C/PTX.INI") != old_text) return "PTX.INI changed";
    if (seen.size() != 1 || seen[0] != "The Mail Client Profile Data were not saved.")
      return "boxes: " + std::to_string(seen.size()) + (seen.empty() ? "" : " " + seen[0]);
    for (const std::string& name : root.names("C"))
      if (name != "CONFIG.SYS" && name != "FILLER" && name != "PTX.INI")
        return "left behind: " + name;
    return "";
  });
}
