// The notebook headless in a system root: the page libraries by module
// name, pages and tabs in order, page turns and their messages, the
// host-name page, and the Save / Discard / Cancel close.
#include <algorithm>

#include "testsupport/notebook_kit.h"

namespace {

bool before(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
  const auto ia = std::find(lines.begin(), lines.end(), a),
             ib = std::find(lines.begin(), lines.end(), b);
  return ia != lines.end() && ib != lines.end() && ia < ib;
}

bool has(const std::vector<std::string>& lines, const std::string& a) {
  return std::find(lines.begin(), lines.end(), a) != lines.end();
}

}  // namespace

TEST_F(NotebookTest, WithoutAnyLibraryThereAreNoPagesAndSaveWritesNothing) {
  const std::string config = read("C/CONFIG.SYS");
  gw_script_call([] {
    EXPECT_TRUE(tabs().empty());
    EXPECT_FALSE(host_page_created);
    EXPECT_TRUE(Initialized);
  });
  gw_script_close();
  gw_script_call([] {
    // The closing dialog, centred on the screen, after the tone.
    const GwWindow dialog = gw_query_active();
    EXPECT_EQ(gw_window_id(dialog), DLG_CLOSING);
    int sx = 0, sy = 0;
    gw_screen_size(&sx, &sy);
    const GwRect r = gw_query_rect(dialog);
    EXPECT_EQ(r.x, (sx - r.cx) / 2);
    EXPECT_EQ(r.y, (sy - r.cy) / 2);
    const GwRecord rec = gw_record();
    ASSERT_FALSE(rec.beeps.empty());
    EXPECT_EQ(rec.beeps.back().freq, 1000u);
    EXPECT_EQ(rec.beeps.back().duration_ms, 70u);
  });
  gw_script_click(ID_SAVE);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read("C/CONFIG.SYS"), config);
  EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
  EXPECT_TRUE(names("C/TCPIP/ETC").empty());
  const GwRecord rec = gw_record();
  ASSERT_FALSE(rec.tasks.empty());
  EXPECT_EQ(rec.tasks.front(), "TCP/IP Configuration");
  // The wait pointer while the pages are built, then the arrow.
  ASSERT_GE(rec.pointers.size(), 2u);
  EXPECT_EQ(rec.pointers[0], GW_POINTER_WAIT);
  EXPECT_EQ(rec.pointers[1], GW_POINTER_ARROW);
}

// With only the NFS library: its two pages, then the host-name page. The
// host name typed is taken when the page is left, shown when it is turned
// to again, and saved to CONFIG.SYS, SENDMAIL.CF and PTX.INI.
TEST_F(NotebookTest, NfsPagesThenHostNamePageAndSave) {
  install("KVLEAF");
  gw_script_call([this] {
    EXPECT_EQ(tabs(), (std::vector<std::string>{"~KVLEAF", "TEMP", "~Hostname"}));
    EXPECT_STREQ(HelpLib, " KVLEAF.HLP");
    EXPECT_EQ(gw_get_text(host_field()), "alpha");
    clear_log();
  });
  gw_script_turn_page(ID_NOTEBOOK, 1);
  gw_script_call([this] {
    EXPECT_EQ(log(), (std::vector<std::string>{"KVLEAF 1 DEACTIVATE 0", "KVLEAF 2 ACTIVATE 0"}));
  });
  gw_script_turn_page(ID_NOTEBOOK, 2);
  gw_script_click(ID_DEFAULTS);
  gw_script_type(ID_HOST_FIELD, "be ta");
  gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);  // the blank is refused
  gw_script_call([] {
    EXPECT_EQ(gw_get_text(host_field()), "beta");
    EXPECT_TRUE(gw_is_enabled(gw_item(host_page_window, ID_UNDO)));
  });
  gw_script_turn_page(ID_NOTEBOOK, 0);
  gw_script_call([] {
    ASSERT_NE(tcp_data, nullptr);
    EXPECT_EQ(tcp_data->services.host_name, "beta");
    EXPECT_TRUE(tcp_data->services.changed);
  });
  gw_script_turn_page(ID_NOTEBOOK, 2);
  gw_script_call([this] {
    EXPECT_TRUE(new_screen);
    EXPECT_EQ(gw_get_text(host_field()), "beta");
    clear_log();
  });
  script_close(ID_SAVE);
  gw_script_answer("Configuration Tool", GW_ID_YES);  // update CONFIG.SYS
  EXPECT_EQ(run(), 0);

  EXPECT_EQ(
      read("C/CONFIG.SYS"),
      "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\nSET PATH=C:\\TCPIP\\BIN;C:\\\r\nSET ETC=C:\\TCPIP\\ETC\r\n"
      "SET HOSTNAME=beta\r\nSET TZ=est5edt\r\n");
  EXPECT_EQ(read("C/CONFIG.BK1"), kBaseConfig);
  EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.CF"), "Dwbeta\r\nCwbeta\r\n");
  EXPECT_EQ(read("C/TCPIP/ETC/PTX.INI"), "[PTX]\r\nNODE=beta\r\n");  // a new profile in CR LF
  // The pages go last inserted first.
  const auto lines = log("KVLEAF");
  EXPECT_TRUE(before(lines, "KVLEAF 2 DESTROY 0", "KVLEAF 1 DESTROY 0"))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(has(lines, "KVLEAF 1 DISCARD 0"));
}

// The page on top at the end hands its values over before any page of its
// library is destroyed.
TEST_F(NotebookTest, PageOnTopHandsOverBeforeThePagesGo) {
  install("KVLEAF");
  gw_script_turn_page(ID_NOTEBOOK, 1);
  gw_script_call([this] { clear_log(); });
  script_close(ID_SAVE);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"KVLEAF 2 DEACTIVATE 0", "KVLEAF 2 DESTROY 0",
                                             "KVLEAF 1 DESTROY 0"}));
  // The host name did not change: nothing was written.
  EXPECT_EQ(read("C/CONFIG.SYS"), kBaseConfig);
  EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
}

// All five libraries: tables hold only their capacity, the first KVAPPS and
// KVBASE pages are told their index, a KVAPPS page can stop the close, and
// Discard tells each library's first page but the protocol stack's.
TEST_F(NotebookTest, AllLibrariesCapacitiesIndexesVetoAndDiscard) {
  for (const char* m : {"KVBASE", "KVAPPS", "KVX25", "KVLEAF", "KVXDISP"}) install(m);
  setenv("KVSTUB_KVBASE_PAGES", "12", 1);  // holds 10
  setenv("KVSTUB_KVAPPS_PAGES", "6", 1);
  setenv("KVSTUB_KVX25_PAGES", "5", 1);  // holds 3
  const std::string config = read("C/CONFIG.SYS");
  gw_script_call([this] {
    const auto t = tabs();
    EXPECT_EQ(t.size(), 10u + 6 + 3 + 2 + 2);
    EXPECT_EQ(t.front(), "~KVBASE");
    EXPECT_EQ(t[10], "~KVAPPS");
    EXPECT_EQ(t[16], "~KVX25");
    EXPECT_EQ(t[19], "~KVLEAF");
    EXPECT_EQ(t[21], "~KVXDISP");
    EXPECT_FALSE(host_page_created);  // the applications' library has its own
    EXPECT_STREQ(HelpLib, " KVBASE.HLP KVAPPS.HLP KVX25.HLP KVLEAF.HLP KVXDISP.HLP");
    clear_log();
  });
  // (page position, the line the page turned to logs)
  const std::pair<int, const char*> turns[] = {
      {10, "KVAPPS 1 ACTIVATE 1"}, {13, "KVAPPS 4 ACTIVATE 4"}, {14, "KVAPPS 5 ACTIVATE 0"},
      {7, "KVBASE 8 ACTIVATE 8"},  {8, "KVBASE 9 ACTIVATE 0"},  {20, "KVLEAF 2 ACTIVATE 0"},
  };
  for (const auto& [at, line] : turns) {
    gw_script_turn_page(ID_NOTEBOOK, at);
    gw_script_call([this, line = std::string(line)] {
      EXPECT_TRUE(has(log(), line)) << line;
      clear_log();
    });
  }
  gw_script_call([] { setenv("KVSTUB_VETO", "1", 1); });
  gw_script_close();  // stopped: no closing dialog
  gw_script_call([this] {
    const auto lines = log();
    for (const char* l : {"KVAPPS 1 SETINDEX 1", "KVAPPS 4 SETINDEX 4", "KVAPPS 1 QUERYCLOSE 1",
                          "KVAPPS 5 QUERYCLOSE 1"})
      EXPECT_TRUE(has(lines, l)) << l;
    EXPECT_FALSE(has(lines, "KVAPPS 5 SETINDEX 5"));
    EXPECT_TRUE(gw_is_window(hwndFrame));
    unsetenv("KVSTUB_VETO");
    clear_log();
  });
  script_close(ID_DISCARD);
  gw_script_answer("Configuration Tool", GW_ID_YES);
  EXPECT_EQ(run(), 0);
  std::vector<std::string> discards;
  for (const std::string& l : log())
    if (l.find("DISCARD") != std::string::npos) discards.push_back(l);
  EXPECT_EQ(discards, (std::vector<std::string>{"KVX25 1 DISCARD 0", "KVLEAF 1 DISCARD 0",
                                                "KVXDISP 1 DISCARD 0", "KVAPPS 1 DISCARD 0"}));
  EXPECT_EQ(read("C/CONFIG.SYS"), config);
}

// A library whose entry names a dialog it does not carry gives no page; the
// notebook goes on without it.
TEST_F(NotebookTest, EntryNamingAMissingDialogGivesNoPage) {
  install("KVLEAF");
  install("KVXDISP");
  setenv("KVSTUB_KVLEAF_GARBAGE", "1", 1);
  gw_script_call([] {
    EXPECT_EQ(tabs(), (std::vector<std::string>{"~KVXDISP", "TEMP", "~Hostname"}));
  });
  script_close(ID_SAVE);
  EXPECT_EQ(run(), 0);
}

// Cancel, and Discard answered No, return to the notebook with every value
// as entered; Discard answered Yes ends it and writes nothing.
TEST_F(NotebookTest, CancelAndDiscardLeaveEveryFileAsItWas) {
  install("KVLEAF");
  write("C/TCPIP/ETC/SENDMAIL.CF", "Dwalpha\nCwalpha\n");
  write("C/TCPIP/ETC/PTX.INI", "[PTX]\r\nNODE=alpha\r\n");
  gw_script_turn_page(ID_NOTEBOOK, 2);
  gw_script_click(ID_DEFAULTS);
  gw_script_type(ID_HOST_FIELD, "beta");
  script_close(ID_CLOSE_CANCEL);
  gw_script_call([] { EXPECT_EQ(gw_get_text(host_field()), "beta"); });
  script_close(ID_DISCARD);
  gw_script_answer("Configuration Tool", GW_ID_NO);
  gw_script_call([] {
    EXPECT_TRUE(gw_is_window(hwndFrame));
    EXPECT_EQ(gw_get_text(host_field()), "beta");
  });
  script_close(ID_DISCARD);
  gw_script_answer("Configuration Tool", GW_ID_YES);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read("C/CONFIG.SYS"), kBaseConfig);
  EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.CF"), "Dwalpha\nCwalpha\n");
  EXPECT_EQ(read("C/TCPIP/ETC/PTX.INI"), "[PTX]\r\nNODE=alpha\r\n");
  EXPECT_EQ(names("C/TCPIP/ETC"), (std::vector<std::string>{"PTX.INI", "SENDMAIL.CF"}));
  EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
  EXPECT_TRUE(has(log(), "KVLEAF 1 DISCARD 0"));
}

TEST_F(NotebookTest, LargeDisplayTakesTheLargeHostNamePage) {
  install("KVLEAF");
  setenv("VIO_QUORVANHRA", "1", 1);
  gw_script_call([] { EXPECT_EQ(gw_window_id(host_page_window), DLG_HOSTNAME_LARGE); });
  script_close(ID_SAVE);
  EXPECT_EQ(run(), 0);
  unsetenv("VIO_QUORVANHRA");
}

// No ETC, or an empty one, which would name the root of the drive: the box,
// and nothing is written anywhere.
TEST_F(NotebookTest, WithoutEtcTheNotebookEndsWithOne) {
  install("KVLEAF");
  for (const char* etc_line : {"", "SET ETC=\r\n", "SET ETC=  \r\n"}) {
    SCOPED_TRACE(etc_line);
    gw_record_clear();
    write("C/CONFIG.SYS",
          std::string("LIBPATH=C:\\TCPIP\\DLL\r\nSET HOSTNAME=alpha\r\n") + etc_line);
    gw_script_answer("KVTUNER", GW_ID_OK);
    EXPECT_EQ(run(), 1);
    const GwRecord rec = gw_record();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_NE(rec.boxes[0].text.find("The ETC environment variable cannot be found."),
              std::string::npos);
    EXPECT_EQ(names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
  }
}

// Help on the host-name page shows KVTUNER.HLP's panels.
TEST_F(NotebookTest, HelpButtonShowsTheHostNameHelp) {
  install("KVLEAF");
  gw_script_turn_page(ID_NOTEBOOK, 2);
  gw_script_click(ID_HELP);
  gw_script_call([] {
    const GwRecord rec = gw_record();
    ASSERT_FALSE(rec.help.empty());
    EXPECT_EQ(rec.help.back().title, "TCP/IP Configuration HELP");
    EXPECT_EQ(rec.help.back().panel, 144);
    EXPECT_EQ(rec.help.back().panel_title, "Hostname");
  });
  script_close(ID_SAVE);
  EXPECT_EQ(run(), 0);
}

// The keyboard turns the pages: Ctrl+PgDn and Ctrl+PgUp to the next and the
// previous page, Alt with a tab's mnemonic to its page, each with the page
// messages of a turn; the focus follows onto the page turned to.
TEST_F(NotebookTest, KeysTurnThePages) {
  install("KVLEAF");
  // A key as the keyboard gives it: to the focus window, else the notebook's frame.
  auto press = [](uint32_t flags, uint16_t ch, uint16_t vk) {
    const GwWindow f = gw_query_focus();
    gw_send(f ? f : hwndFrame, GW_MSG_CHAR, flags, gw_param(ch, vk));
  };
  auto top = [] { return gw_notebook_top_page(gw_item(hwndFrame, ID_NOTEBOOK)); };
  auto page = [](int i) { return gw_notebook_page_at(gw_item(hwndFrame, ID_NOTEBOOK), i); };
  const uint32_t kCtrlVirtual = GW_KEY_VIRTUAL | GW_KEY_CTRL, kAltChar = GW_KEY_CHAR | GW_KEY_ALT;
  gw_script_call([&] {
    clear_log();
    press(kCtrlVirtual, 0, GW_VK_PAGEDOWN);
    EXPECT_EQ(top(), page(1));
    EXPECT_EQ(log(), (std::vector<std::string>{"KVLEAF 1 DEACTIVATE 0", "KVLEAF 2 ACTIVATE 0"}));
    press(kAltChar, 'h', 0);
    EXPECT_EQ(top(), page(2));
    EXPECT_EQ(gw_query_focus(), host_field());
    press(kCtrlVirtual, 0, GW_VK_PAGEDOWN);  // the last page: no further
    EXPECT_EQ(top(), page(2));
    press(kCtrlVirtual, 0, GW_VK_PAGEUP);
    EXPECT_EQ(top(), page(1));
    press(kAltChar, 'K', 0);  // the library's tab, "~KVLEAF", in either case
    EXPECT_EQ(top(), page(0));
    press(kAltChar, 'q', 0);  // no tab's mnemonic: nothing
    EXPECT_EQ(top(), page(0));
    press(kCtrlVirtual, 0, GW_VK_PAGEUP);  // the first page: no further
    EXPECT_EQ(top(), page(0));
  });
  script_close(ID_DISCARD);
  gw_script_answer("Configuration Tool", GW_ID_YES);
  EXPECT_EQ(run(), 0);
}
