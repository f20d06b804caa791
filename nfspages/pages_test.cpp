// The NFS pages headless, in a real system root: the library is loaded from
// its file (KVLEAF.DLL) and its pages put into a notebook that speaks the
// notebook's page protocol; a scripted user edits them, and what the files
// hold afterwards is checked byte for byte. The library keeps its model for
// as long as it is loaded, so every case runs in a process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <functional>

#include "testsupport/cfg_root.h"
#include "meridol/gui.h"
#include "meridol/gui_script.h"
#include "meridol/module.h"
#include "notebook/pages.h"
#include "pages.h"

namespace {

constexpr uint16_t ID_NOTEBOOK = 800;
const GwControlTemplate frame_controls[] = {{GW_CLASS_NOTEBOOK, ID_NOTEBOOK, "", 0, 0, 340, 230}};
const GwDialogTemplate dialogs[] = {
    {100, GW_FRAME_TITLEBAR, "TCP/IP Configuration", 10, 10, 340, 230, frame_controls}};
const GwResources resources = {dialogs};
GW_PROGRAM_RESOURCES(resources);

const char* kConfig =
    "REM boot\r\nSET TZ=CST6CDT\r\nSET UNIX.UID=100\r\nSET PATH=C:\\TCPIP\\BIN\r\n";
const char* kExports = "# trees\r\n/u -ro my-pc #home\r\n";
const char* kFstab = "# note\r\nmount N: 127.0.0.1:/export\r\n";

// The notebook's side of the protocol: pages inserted as the entry gives
// them; a page turn deactivates the page left and activates the page
// turned to; a close deactivates the page on top and destroys the pages
// last inserted first.
struct Notebook {
  GwWindow frame = 0, nb = 0;
  std::vector<uint32_t> page_ids;
  std::vector<GwWindow> pages;
  std::vector<std::string> tabs;
  static inline Notebook* current = nullptr;

  static GwResult frame_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
    if (msg == GW_MSG_CONTROL && gw_hi(p1) == GW_NOTEBOOK_PAGE_SELECTED && current) {
      const auto* t = reinterpret_cast<const GwPageTurn*>(p2);
      if (t->page_left)
        gw_send(gw_notebook_page_window(current->nb, t->page_left), WM_PAGE_DEACTIVATE);
      gw_send(gw_notebook_page_window(current->nb, t->page_to), WM_PAGE_ACTIVATE, 0, 0);
    }
    return gw_default_dialog_proc(w, msg, p1, p2);
  }

  Notebook(HMODULE module, KvPageEntry entry, char* help_lib) {
    current = this;
    frame = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, frame_proc, 0, 100);
    nb = gw_item(frame, ID_NOTEBOOK);
    uint32_t previous = 0;
    for (;;) {
      const char* tab = nullptr;
      KvPageProc proc = nullptr;
      previous = entry(previous, &tab, &proc, &help_lib);
      if (previous == 0) break;
      const uint32_t id = gw_notebook_insert_page(
          nb, tab ? GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE : GW_PAGE_AUTO_SIZE);
      gw_notebook_set_tab_text(nb, id, tab ? tab : "TEMP");
      const GwWindow page = gw_load_dialog(nb, 0, proc, module, static_cast<uint16_t>(previous));
      gw_notebook_set_page_window(nb, id, page);
      page_ids.push_back(id);
      pages.push_back(page);
      tabs.push_back(tab ? tab : "");
    }
  }
  GwWindow item(int page, uint16_t id) const { return gw_item(pages.at(page), id); }
  std::string text(int page, uint16_t id) const { return gw_get_text(item(page, id)); }
  void retype(int page, uint16_t id, const std::string& s) const {
    gw_set_text(item(page, id), "");
    gw_user_type(item(page, id), s);
  }
  void turn_to(int page) const { gw_user_turn_page(nb, page); }
  // Save or Discard: the page on top hands over, then the pages go.
  void close(bool discard) {
    if (discard) gw_send(pages.at(0), WM_PAGE_DISCARD);
    gw_send(gw_notebook_page_window(nb, gw_notebook_top_page(nb)), WM_PAGE_DEACTIVATE);
    for (size_t i = pages.size(); i-- > 0;) gw_destroy_window(pages[i]);
    gw_destroy_window(frame);
    current = nullptr;
  }
  std::vector<std::string> list(int page, uint16_t id) const {
    std::vector<std::string> out;
    for (int i = 0; i < gw_list_count(item(page, id)); ++i)
      out.push_back(gw_list_item_text(item(page, id), i));
    return out;
  }
};

// A system root whose PATH finds nfsd.exe in C:\TCPIP\BIN, with ETC set, and
// the library loaded into this process.
struct Leaf : CfgRoot {
  HMODULE module = 0;
  KvPageEntry entry = nullptr;
  char help_lib[KV_HELPLIB_SIZE] = "";
  Leaf() {
    mkdirs("C/TCPIP/ETC");
    mkdirs("C/TCPIP/BIN");
    mkdirs("C/TCPIP/TMP");
    write("C/TCPIP/BIN/nfsd.exe", "");
    setenv("ETC", "C:\\TCPIP\\ETC", 1);
    EXPECT_TRUE(gw_select_backend("headless") || std::string(gw_backend_name()) == "headless");
    const GwAnchor anchor = gw_initialize();
    EXPECT_NE(gw_create_queue(anchor, 30), 0u);
    gw_script_set_patience(3000);
    gw_script_on_failure([](const std::string& f) { ADD_FAILURE() << f; });
  }
  void load() {
    char fail[256];
    ASSERT_EQ(mod_load(fail, MERIDOL_BIN_DIR "/KVLEAF.DLL", &module), 0u) << fail;
    void* p = nullptr;
    ASSERT_EQ(mod_query_proc(module, KV_PAGE_ENTRY_ORDINAL, nullptr, &p), 0u);
    entry = reinterpret_cast<KvPageEntry>(p);
  }
  void files(const char* config, const char* exports, const char* fstab) const {
    write("C/CONFIG.SYS", config);
    if (exports) write("C/TCPIP/ETC/EXPORTS", exports);
    if (fstab) write("C/TCPIP/ETC/FSTAB", fstab);
  }
};

// Runs body in a process of its own (the library's model is built once per
// load); its failures are printed there as they happen.
void in_own_process(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed (see above)";
}

// A case on the notebook in a process of its own: the root holds the three
// files, the library is loaded, its pages are in the notebook.
void with_files(const char* config, const char* exports, const char* fstab,
                const std::function<void(Leaf&, Notebook&)>& body) {
  in_own_process([&] {
    Leaf leaf;
    leaf.files(config, exports, fstab);
    leaf.load();
    Notebook book(leaf.module, leaf.entry, leaf.help_lib);
    body(leaf, book);
  });
}

// The same with the usual files.
void with_pages(const std::function<void(Leaf&, Notebook&)>& body) {
  with_files(kConfig, kExports, kFstab, body);
}

TEST(LeafPages, EntryGivesTwoPagesAndItsHelpFile) {
  struct Case {
    bool large;
    uint32_t first, second;
  } cases[] = {{false, 158, 159}, {true, 12425, 12432}};
  for (const Case& c : cases) {
    in_own_process([&] {
      if (c.large) setenv("VIO_QUORVANHRA", "1", 1);
      Leaf leaf;
      leaf.load();
      char* list = leaf.help_lib;
      const char* tab = nullptr;
      KvPageProc proc = nullptr;
      EXPECT_EQ(leaf.entry(0, &tab, &proc, &list), c.first);
      EXPECT_STREQ(tab, "N~FS");
      EXPECT_NE(proc, nullptr);
      EXPECT_STREQ(leaf.help_lib, " KVLEAF.HLP");
      const char* tab2 = nullptr;
      KvPageProc proc2 = nullptr;
      EXPECT_EQ(leaf.entry(c.first, &tab2, &proc2, &list), c.second);
      EXPECT_EQ(tab2, nullptr);
      EXPECT_NE(proc2, nullptr);
      EXPECT_NE(proc2, proc);
      EXPECT_EQ(leaf.entry(c.second, &tab2, &proc2, &list), 0u);
      EXPECT_EQ(leaf.entry(4711, &tab2, &proc2, &list), 0u);  // none of ours: no more pages
      EXPECT_STREQ(leaf.help_lib, " KVLEAF.HLP");
    });
  }
}

TEST(LeafPages, EditsOnBothPagesAreSavedWithBackups) {
  with_pages([](Leaf& leaf, Notebook& book) {
    ASSERT_EQ(book.pages.size(), 2u);
    EXPECT_EQ(book.tabs, (std::vector<std::string>{"N~FS", ""}));
    // Page 1 shows the file's values, and the defaults where it has none.
    EXPECT_EQ(book.text(0, ID_TZ_FIELD), "CST6CDT");
    EXPECT_EQ(book.text(0, ID_UID_FIELD), "100");
    EXPECT_EQ(book.text(0, ID_GID_FIELD), "");
    EXPECT_EQ(book.text(0, ID_BITS_FIELD), "700");
    book.retype(0, ID_UID_FIELD, "500");
    book.retype(0, ID_GID_FIELD, "20");
    book.turn_to(1);

    EXPECT_EQ(book.list(1, ID_EXPORTS_LIST), std::vector<std::string>{"/u"});
    EXPECT_EQ(book.list(1, ID_FSTAB_LIST),
              (std::vector<std::string>{"#               note ",
                                        "mount           N: 127.0.0.1:/export "}));
    EXPECT_EQ(book.text(1, ID_FSTAB_HEADING), "MOUNT/KVHENTER  Subcommands");
    gw_user_focus(book.item(1, ID_EXPORTS_LIST));
    gw_script_type(ID_EXPORTS_DIRECTORY, "/srv/data");
    gw_script_type(ID_EXPORTS_CLIENTS, "pc-1 pc-2");
    gw_script_click(ID_READ_ONLY);
    gw_script_click(ID_ENTER);
    gw_user_click(book.item(1, ID_ADD));
    EXPECT_EQ(book.list(1, ID_EXPORTS_LIST), (std::vector<std::string>{"/u", "/srv/data"}));

    gw_user_focus(book.item(1, ID_FSTAB_LIST));
    gw_script_click(ID_MOUNT);
    gw_script_type(ID_FSTAB_SUBCOMMANDS, "M: 127.0.0.1:/other");
    gw_script_type(ID_FSTAB_COMMENT, "second");
    gw_script_click(ID_ENTER);
    gw_user_click(book.item(1, ID_ADD));
    EXPECT_EQ(book.list(1, ID_FSTAB_LIST).back(), "mount           M: 127.0.0.1:/other");

    gw_script_answer("Configuration Tool", GW_ID_YES);  // update CONFIG.SYS?
    book.close(false);
    EXPECT_EQ(gw_script_pending(), 0u);
    // The defaults the page shows where the file has none are no change.
    EXPECT_EQ(
        leaf.read("C/CONFIG.SYS"),
        "REM boot\r\nSET TZ=CST6CDT\r\nSET UNIX.UID=500\r\nSET PATH=C:\\TCPIP\\BIN\r\nSET UNIX.GID=20\r\n");
    EXPECT_EQ(leaf.read("C/CONFIG.BK1"), kConfig);
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/EXPORTS"),
              "#DIRECTORY                    CLIENTS                           COMMENT\r\n"
              "# trees\r\n"
              "/u -ro my-pc #home\r\n"  // untouched: as it stood
              "/srv/data                     -ro pc-1 pc-2                     \r\n");
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/EXPORTS.BK1"), kExports);
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/FSTAB"),
              "# note\r\n"
              "mount N: 127.0.0.1:/export\r\n"
              "mount     M: 127.0.0.1:/other                               #second\r\n");
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/FSTAB.BA1"), kFstab);
  });
}

TEST(LeafPages, DiscardWritesNothing) {
  with_pages([](Leaf& leaf, Notebook& book) {
    book.retype(0, ID_UID_FIELD, "500");
    book.turn_to(1);
    gw_user_focus(book.item(1, ID_FSTAB_LIST));
    gw_script_answer("DELETE Fstab Entry", GW_ID_YES);
    gw_user_click(book.item(1, ID_DELETE));
    book.close(true);
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"), kConfig);
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/FSTAB"), kFstab);
    EXPECT_EQ(leaf.names("C/TCPIP/ETC"), (std::vector<std::string>{"EXPORTS", "FSTAB"}));
    EXPECT_FALSE(leaf.exists("C/CONFIG.BK1"));
  });
}

// Page 2's last edits reach the files even when page 1 goes first and page 2
// was never left.
TEST(LeafPages, SecondPageEditsSurviveAnyCloseOrder) {
  with_pages([](Leaf& leaf, Notebook& book) {
    book.turn_to(1);
    gw_user_focus(book.item(1, ID_FSTAB_LIST));
    gw_script_answer("DELETE Fstab Entry", GW_ID_YES);
    gw_user_click(book.item(1, ID_DELETE));  // the first line, selected on focus
    gw_script_answer("DELETE Fstab Entry", GW_ID_YES);
    gw_user_click(book.item(1, ID_DELETE));
    EXPECT_EQ(book.list(1, ID_FSTAB_LIST), std::vector<std::string>{"<NO ENTRIES>"});
    EXPECT_FALSE(gw_is_enabled(book.item(1, ID_EDIT)));
    EXPECT_FALSE(gw_is_enabled(book.item(1, ID_DELETE)));
    // Page 1 was not changed: no question about CONFIG.SYS.
    gw_destroy_window(book.pages[0]);
    gw_destroy_window(book.frame);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_FALSE(leaf.exists("C/TCPIP/ETC/FSTAB"));
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/FSTAB.BA1"), kFstab);
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"), kConfig);
  });
}

// A value refused at a page turn gives way to the one the page kept last,
// not to the one the file held.
TEST(LeafPages, RefusedValueShowsTheLastKeptOne) {
  with_pages([](Leaf& leaf, Notebook& book) {
    book.retype(0, ID_UID_FIELD, "500");
    book.turn_to(1);
    book.turn_to(0);
    book.retype(0, ID_UID_FIELD, "5x");
    gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
    book.turn_to(1);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(book.text(0, ID_UID_FIELD), "500");
    gw_script_answer("Configuration Tool", GW_ID_YES);
    book.close(false);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"),
              "REM boot\r\nSET TZ=CST6CDT\r\nSET UNIX.UID=500\r\nSET PATH=C:\\TCPIP\\BIN\r\n");
  });
}

// What the fields refuse as they are typed, and what the pages refuse to
// keep.
TEST(LeafPages, FieldsAndDialogsRefuseWhatCannotBeKept) {
  with_pages([](Leaf& leaf, Notebook& book) {
    // A UID without digits, or past 65535, is no UID: refused, not stored.
    book.retype(0, ID_UID_FIELD, "abc");
    book.retype(0, ID_BITS_FIELD, "0778");
    gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
    gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
    book.turn_to(1);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(book.text(0, ID_UID_FIELD), "100");
    EXPECT_EQ(book.text(0, ID_BITS_FIELD), "700");

    // The directory field takes a Unix path but no blank and no '#'; the
    // clients field no '#'.
    gw_user_focus(book.item(1, ID_EXPORTS_LIST));
    gw_script_type(ID_EXPORTS_DIRECTORY, "/u/a b#");
    gw_script_answer("DIRECTORY ERROR", GW_ID_OK);
    gw_script_answer("DIRECTORY ERROR", GW_ID_OK);
    gw_script_type(ID_EXPORTS_CLIENTS, "pc#1");
    gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
    gw_script_call([] {
      const GwWindow dialog = gw_query_active();
      EXPECT_EQ(gw_get_text(gw_item(dialog, ID_EXPORTS_DIRECTORY)), "/u/ab");
      EXPECT_EQ(gw_get_text(gw_item(dialog, ID_EXPORTS_CLIENTS)), "pc1");
      gw_set_text(gw_item(dialog, ID_EXPORTS_DIRECTORY), "/u");
    });
    // The directory of another entry is refused, compared as written.
    gw_script_click(ID_ENTER);
    gw_script_answer("EXPORTS Entry", GW_ID_OK);
    gw_script_call([] { gw_set_text(gw_item(gw_query_active(), ID_EXPORTS_DIRECTORY), "/U"); });
    gw_script_click(ID_ENTER);
    gw_user_click(book.item(1, ID_ADD));
    EXPECT_EQ(book.list(1, ID_EXPORTS_LIST), (std::vector<std::string>{"/u", "/U"}));
    const auto found = gw_record().boxes;
    ASSERT_GE(found.size(), 5u);
    EXPECT_EQ(found.back().text, "You are not allowed to enter duplicate directories.");

    // Editing the comment line of FSTAB without choosing a command keeps it a
    // comment; Cancel after a change asks first.
    gw_user_focus(book.item(1, ID_FSTAB_LIST));
    gw_script_type(ID_FSTAB_SUBCOMMANDS, "#");
    gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
    gw_script_type(ID_FSTAB_COMMENT, "x");
    gw_script_click(GW_ID_CANCEL);
    gw_script_answer("Cancel Changes", GW_ID_NO);
    gw_script_click(ID_ENTER);
    gw_user_click(book.item(1, ID_EDIT));
    // Page 1 holds no change (the refused values were put back): neither
    // CONFIG.SYS nor the reference file is written, and no box comes again.
    book.close(false);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"), kConfig);
    EXPECT_FALSE(leaf.exists("C/TCPIP/TMP/CONFIG.NFS"));
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/FSTAB"),
              "#         note                                              #x\r\n"
              "mount N: 127.0.0.1:/export\r\n");
  });
}

}  // namespace

namespace {

// No TZ or permission-bit line in CONFIG.SYS: the defaults the page shows
// are no change. A save with no edit asks nothing and writes nothing; a
// save after a new UID writes the UID alone.
TEST(LeafPages, DefaultsShownAreNoChange) {
  const char* config = "REM boot\r\nSET UNIX.UID=100\r\n";
  with_files(config, kExports, kFstab, [&](Leaf& leaf, Notebook& book) {
    EXPECT_EQ(book.text(0, ID_TZ_FIELD), "est5edt");
    book.turn_to(1);
    book.turn_to(0);
    book.close(false);
    EXPECT_TRUE(gw_record().boxes.empty());
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"), config);
    EXPECT_EQ(leaf.names("C"), (std::vector<std::string>{"CONFIG.SYS", "TCPIP"}));
    EXPECT_FALSE(leaf.exists("C/TCPIP/TMP/CONFIG.NFS"));
  });
  with_files(config, kExports, kFstab, [&](Leaf& leaf, Notebook& book) {
    book.retype(0, ID_UID_FIELD, "500");
    book.turn_to(1);
    gw_script_answer("Configuration Tool", GW_ID_YES);
    book.close(false);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"), "REM boot\r\nSET UNIX.UID=500\r\n");
  });
}

// Values from CONFIG.SYS that the page would refuse are shown and kept as
// they are: no box at a turn, at the close or after Discard, and the lines
// stay. An edit the page refuses brings its box once.
TEST(LeafPages, RefusedValuesFromTheFileAreKeptUntouched) {
  const char* config = "SET UNIX.UID=-2\r\nSET NFS.PERMISSION.BITS=12345678\r\n";
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discard" : "save");
    with_files(config, kExports, kFstab, [&](Leaf& leaf, Notebook& book) {
      EXPECT_EQ(book.text(0, ID_UID_FIELD), "-2");
      EXPECT_EQ(book.text(0, ID_BITS_FIELD), "12345678");
      book.turn_to(1);
      book.turn_to(0);
      book.close(discard);
      EXPECT_TRUE(gw_record().boxes.empty()) << gw_record().boxes.front().text;
      EXPECT_EQ(leaf.read("C/CONFIG.SYS"), config);
    });
  }
  with_files(config, kExports, kFstab, [&](Leaf& leaf, Notebook& book) {
    book.retype(0, ID_UID_FIELD, "x");
    gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
    book.turn_to(1);
    EXPECT_EQ(book.text(0, ID_UID_FIELD), "-2");
    book.turn_to(0);
    book.close(false);
    EXPECT_EQ(gw_script_pending(), 0u);
    EXPECT_EQ(gw_record().boxes.size(), 1u);
    EXPECT_EQ(leaf.read("C/CONFIG.SYS"), config);
  });
}

// Page 2's Undo is enabled as soon as Defaults has emptied the lists.
TEST(LeafPages, UndoEnabledRightAfterDefaults) {
  with_pages([](Leaf&, Notebook& book) {
    book.turn_to(1);
    EXPECT_FALSE(gw_is_enabled(book.item(1, ID_UNDO)));
    gw_user_click(book.item(1, ID_DEFAULTS));
    EXPECT_TRUE(gw_is_enabled(book.item(1, ID_UNDO)));
    EXPECT_EQ(book.list(1, ID_EXPORTS_LIST), std::vector<std::string>{"<NO ENTRIES>"});
    book.close(true);
  });
}

// Values longer than the entry dialogs' fields show whole, and Enter without
// an edit keeps them whole.
TEST(LeafPages, LongValuesShowAndStayWhole) {
  std::string clients, subcommands;
  for (int i = 0; i < 40; ++i) clients += "client-host-" + std::to_string(i) + " ";
  for (int i = 0; i < 30; ++i) subcommands += "-o option" + std::to_string(i) + " ";
  const std::string dir = "/" + std::string(300, 'd');
  const std::string exports = dir + " -ro " + clients + "#" + std::string(300, 'c') + "\r\n";
  const std::string fstab = "mount N: h:/u " + subcommands + "\r\n";
  with_files(kConfig, exports.c_str(), fstab.c_str(), [&](Leaf& leaf, Notebook& book) {
    book.turn_to(1);
    gw_user_focus(book.item(1, ID_EXPORTS_LIST));
    gw_script_call([&] {
      const GwWindow d = gw_query_active();
      EXPECT_EQ(gw_get_text(gw_item(d, ID_EXPORTS_DIRECTORY)), dir);
      EXPECT_EQ(gw_get_text(gw_item(d, ID_EXPORTS_CLIENTS)), clients);
      EXPECT_EQ(gw_get_text(gw_item(d, ID_EXPORTS_COMMENT)), std::string(300, 'c'));
    });
    gw_script_click(ID_ENTER);
    gw_user_click(book.item(1, ID_EDIT));
    gw_user_focus(book.item(1, ID_FSTAB_LIST));
    gw_script_call([&] {
      EXPECT_EQ(gw_get_text(gw_item(gw_query_active(), ID_FSTAB_SUBCOMMANDS)),
                "N: h:/u " + subcommands);
    });
    gw_script_click(ID_ENTER);
    gw_user_click(book.item(1, ID_EDIT));
    book.close(false);
    EXPECT_EQ(gw_script_pending(), 0u);
    // Both lines untouched: written back as they stood.
    EXPECT_EQ(
        leaf.read("C/TCPIP/ETC/EXPORTS"),
        "#DIRECTORY                    CLIENTS                           COMMENT\r\n" + exports);
    EXPECT_EQ(leaf.read("C/TCPIP/ETC/FSTAB"), fstab);
  });
}

}  // namespace

namespace {

// The FSTAB list holds its heading and a start-up command whole, in the
// layout's own column width, on normal and large displays (characters of
// the headless cell, 8 pixels across).
TEST(LeafPages, FstabListIsWideEnoughForItsColumns) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "normal");
    in_own_process([&] {
      if (large) setenv("VIO_QUORVANHRA", "1", 1);
      Leaf leaf;
      leaf.files(kConfig, kExports, kFstab);
      leaf.load();
      Notebook book(leaf.module, leaf.entry, leaf.help_lib);
      const int columns = gw_query_rect(book.item(1, ID_FSTAB_LIST)).cx / 8;
      const std::string heading = book.text(1, ID_FSTAB_HEADING);
      EXPECT_EQ(heading.find("Subcommands"), large ? 51u : 16u);
      EXPECT_GE(columns, static_cast<int>(heading.size()));
      for (const std::string& line : book.list(1, ID_FSTAB_LIST))
        EXPECT_GE(columns, static_cast<int>(line.size()));
      book.close(true);
    });
  }
}

}  // namespace
