// Real FLTK windows under a private Xvfb, driven with xdotool as a person
// would: the program sees the same messages as headless, and a screenshot
// of each window lands in build/screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "meridol/gui.h"
#include "meridol/gui_script.h"
#include "testsupport/xvfb.h"

namespace {

// Checks that real windows on a private X display send the same messages as the tables promise. A
// test loads a dialog, queues script steps, then enters gw_process_dialog, and the steps play
// inside that loop until one dismisses the dialog. Steps that need a mouse, a keyboard or a
// screenshot start shell commands on a second thread. The dialog procedure writes what it receives
// to g_events, which later steps wait on and the test compares at the end. The display and the
// anchor are shared by the whole suite, while queue, script and record start afresh for each test.
enum : uint16_t {
  ID_ENTRY = 101,
  ID_LIST = 102,
  ID_SLIDER = 106,
  ID_PRESS = 110,
  ID_NOTEBOOK = 800
};

// The entry field is the one control here with GW_TABSTOP, and the first test relies on it having
// the focus as soon as the dialog is loaded. The labels carry 0xFFFF because nothing looks them
// up.
const GwControlTemplate form_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Base directory for the installation:", 4, 88, 150, 8},
    {GW_CLASS_ENTRY, ID_ENTRY, "", 4, 76, 146, 10, GW_TABSTOP},
    {GW_CLASS_STATIC, 0xFFFF, "Select components for installation:", 160, 88, 150, 8},
    {GW_CLASS_LIST, ID_LIST, "", 160, 30, 150, 56, GW_LIST_MULTIPLE},
    {GW_CLASS_STATIC, 0xFFFF, "Percent complete:", 4, 50, 80, 8},
    {GW_CLASS_SLIDER, ID_SLIDER, "", 4, 26, 150, 20, GW_SLIDER_READONLY | GW_SLIDER_RIBBON, 5},
    {GW_CLASS_BUTTON, ID_PRESS, "~Press", 4, 4, 50, 14, GW_BUTTON_DEFAULT},
    {GW_CLASS_BUTTON, GW_ID_CANCEL, "Cancel", 60, 4, 50, 14},
};
const GwControlTemplate notebook_controls[] = {
    {GW_CLASS_NOTEBOOK, ID_NOTEBOOK, "", 0, 0, 300, 160},
};
const GwControlTemplate page1_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Configure   NFS   Parameters", 4, 70, 200, 10, GW_TEXT_CENTER},
    {GW_CLASS_STATIC, 0xFFFF, "Timezone for NFS", 4, 50, 90, 8},
    {GW_CLASS_ENTRY, 816, "est5edt", 100, 50, 60, 9},
    {GW_CLASS_STATIC, 0xFFFF, "Page 1 of 2", 4, 4, 60, 8},
};
const GwControlTemplate page2_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "EXPORTS Directories", 4, 70, 120, 8},
    {GW_CLASS_LIST, 558, "", 4, 20, 200, 48, GW_LIST_MONOSPACE},
    {GW_CLASS_STATIC, 0xFFFF, "Page 2 of 2", 4, 4, 60, 8},
};
// Dialogs 600 and 100 stand on the desktop. 158 and 159 are child frames without a title, loaded
// with the notebook as parent and then tied to its pages.
const GwDialogTemplate dialogs[] = {
    {600, GW_FRAME_TITLEBAR, "Form window", 40, 300, 320, 100, form_controls},
    {100, GW_FRAME_TITLEBAR, "Notebook window", 40, 60, 300, 160, notebook_controls},
    {158, GW_FRAME_CHILD, "", 0, 0, 280, 90, page1_controls},
    {159, GW_FRAME_CHILD, "", 0, 0, 280, 90, page2_controls},
};
const GwHelpItem help1[] = {{600, 600, 600}};
const GwHelpTable help_tables[] = {{1, help1}};
// Ties the entry field to panel 645, so F1 in field 101 of dialog 600 must record panel 645.
const GwHelpSubItem sub600[] = {{ID_ENTRY, 645}};
const GwHelpSubtable help_subtables[] = {{600, sub600}};
const GwResources resources = {dialogs, {}, help_tables, help_subtables};
GW_PROGRAM_RESOURCES(resources);

std::vector<std::string> g_events;

// Notes control and command messages in order of arrival, then lets the default procedure act on
// them. The exact text matters, since tests compare whole strings such as "control 101:3".
GwResult recording_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_CONTROL) {
    std::string s = "control " + std::to_string(gw_lo(p1)) + ":" + std::to_string(gw_hi(p1));
    // Only for this notification is p2 read as a pointer to a page turn; for other codes it must
    // not be dereferenced.
    if (gw_hi(p1) == GW_NOTEBOOK_PAGE_SELECTED) {
      auto* t = reinterpret_cast<const GwPageTurn*>(p2);
      s += " " + std::to_string(t->page_left) + "->" + std::to_string(t->page_to);
    }
    g_events.push_back(s);
  }
  if (msg == GW_MSG_COMMAND) g_events.push_back("command " + std::to_string(p1));
  // The default procedure is bypassed for this button because the steps after the click still need
  // the window for a screenshot.
  if (msg == GW_MSG_COMMAND && p1 == ID_PRESS) return 0;  // stays open
  return gw_default_dialog_proc(w, msg, p1, p2);
}

// The pixels of a screenshot's rectangle darker than mid-grey (-1 when the
// file cannot be read).
int dark_pixels(const std::string& png, int x, int y, int w, int h) {
  const std::string ppm = png + ".ppm";
  if (std::system(("convert " + png + " " + ppm).c_str()) != 0) return -1;
  FILE* f = std::fopen(ppm.c_str(), "rb");
  if (!f) return -1;
  int width = 0, height = 0, max = 0;
  // The fgetc takes the single white space between the header and the binary data; without it
  // every colour value would be read one byte off. A maximum of 255 guarantees one byte per
  // colour.
  const bool ok = std::fscanf(f, "P6 %d %d %d", &width, &height, &max) == 3 && max == 255 &&
                  std::fgetc(f) != EOF;
  // The cast makes the whole product size_t, so a large picture does not overflow int. A bad
  // header gives an empty buffer, and the read is then skipped.
  std::vector<unsigned char> rgb(ok ? static_cast<size_t>(width) * height * 3 : 0);
  const bool read = ok && std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
  std::fclose(f);
  std::filesystem::remove(ppm);
  if (!read) return -1;
  int n = 0;
  // The rectangle is clipped to the picture, so one lying wholly outside gives 0, not -1.
  for (int j = std::max(0, y); j < std::min(height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(width, x + w); ++i) {
      // Rows follow each other without padding, three bytes a pixel: in a picture 300 wide, pixel
      // (10, 2) starts at (2 * 300 + 10) * 3 = 1830.
      const unsigned char* p = &rgb[(static_cast<size_t>(j) * width + i) * 3];
      // Compares the sum with 384 to avoid a division: 128, 128, 127 add up to 383 and count as
      // dark, 128 three times does not.
      if (p[0] + p[1] + p[2] < 3 * 128) ++n;
    }
  return n;
}

// A command run on its own thread while the window's loop keeps going.
void run_while_dispatching(const std::string& cmd) {
  // Shared ownership is needed because this function only queues steps and returns; the thread and
  // the steps use the flag long afterwards. The wait below takes -1 as not finished.
  auto done = std::make_shared<std::atomic<int>>(-1);
  // Running the command in the step itself would block the loop that has to handle the very clicks
  // and keys the command sends.
  gw_script_call(
      [cmd, done] { std::thread([cmd, done] { *done = std::system(cmd.c_str()); }).detach(); });
  gw_script_wait_for([done] { return done->load() != -1; }, 20000);
  // The exit status is checked in a step of its own, since the command has not even started when
  // this function returns.
  gw_script_call([done, cmd] { EXPECT_EQ(done->load(), 0) << cmd; });
}

std::string window_of(const std::string& title) { return x_window_lookup(title); }

// An anchor of 0 means that the tools or the display are not there, and each test then skips
// itself instead of failing.
class RealWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && "
                    "command -v import >/dev/null") != 0)
      return;
    if (!xvfb_.start()) return;
    display_ = xvfb_.display();
    // Must come before the backend starts, so that it connects to the private display. The xdotool
    // and import processes inherit the same setting.
    setenv("DISPLAY", display_.c_str(), 1);
    gw_select_backend("fltk");
    anchor_ = gw_initialize();
  }
  static void TearDownTestSuite() {
    // The toolkit is shut down while its display still exists; the server stops last.
    if (anchor_) gw_terminate(anchor_);
    xvfb_.stop();
  }
  void SetUp() override {
    // Skipping here leaves the test body out, but TearDown still runs, which is why it checks
    // queue_ before destroying it.
    if (!anchor_) GTEST_SKIP() << "no Xvfb, xdotool or import here";
    ASSERT_STREQ(gw_backend_name(), "fltk");
    queue_ = gw_create_queue(anchor_, 30);
    gw_script_clear();
    gw_record_clear();
    gw_script_set_patience(20000);
    // A script failure happens inside the loop, far from an assertion, so it is turned into a test
    // failure here.
    gw_script_on_failure([](const std::string& f) { ADD_FAILURE() << f; });
    g_events.clear();
  }
  void TearDown() override {
    gw_script_clear();
    if (queue_) gw_destroy_queue(queue_);
  }
  static inline PrivateXvfb xvfb_;
  static inline std::string display_;
  static inline GwAnchor anchor_ = 0;
  GwQueue queue_ = 0;
};

TEST_F(RealWindows, TypingIntoAFieldAndPressingAButton) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 600);
  ASSERT_NE(d, 0u);
  GwWindow list = gw_item(d, ID_LIST);
  for (const char* t :
       {"( 1.20 MBytes) Base kit", "( 0.40 MBytes) NFS client", "( 2.00 MBytes) Docs"})
    gw_list_insert(list, GW_LIST_END, t);
  GwWindow slider = gw_item(d, ID_SLIDER);
  int h = gw_query_rect(slider).cy;
  gw_slider_set_shaft_position(slider, 0, 0);
  // Integer division twice: a slider 40 high gives 40 / 3 = 13, 13 / 3 = 4, and a tick size of 7.
  gw_slider_set_tick_size(slider, -1, h / 3 / 3 + 3);
  gw_slider_set_scale_text(slider, 1, "25");
  gw_slider_set_scale_text(slider, 2, "50");
  gw_slider_set_scale_text(slider, 3, "75");
  gw_slider_set_arm(slider, gw_slider_shaft_length(slider) / 2);
  ASSERT_EQ(gw_query_focus(), gw_item(d, ID_ENTRY));
  GwRect b = gw_query_rect(gw_item(d, ID_PRESS)), e = gw_query_rect(gw_item(d, ID_ENTRY));
  const std::string win = window_of("Form window");
  // Aims at the middle of a control. The rectangle is used as it comes, as an offset from the
  // window's top left corner.
  auto click_at = [&](const GwRect& r) {
    return "xdotool mousemove --sync --window " + win + " " + std::to_string(r.x + r.cx / 2) + " " +
           std::to_string(r.y + r.cy / 2) + " click 1";
  };
  // Keys go to the window with the keyboard focus, so that is set first. The shell's single quotes
  // keep the one backslash that the C++ literal yields.
  run_while_dispatching("xdotool windowfocus --sync " + win + " && " + click_at(e) +
                        " && xdotool type --delay 30 'C:\\TCPIP'");
  run_while_dispatching(click_at(b));
  // xdotool may finish before the program has handled the click, so the screenshot waits for the
  // command itself to arrive.
  gw_script_wait_for([] { return !g_events.empty() && g_events.back() == "command 110"; });
  run_while_dispatching("import -window " + win + " " + screenshots_dir() + "/gui_form.png");
  gw_script_call([d] { gw_dismiss_dialog(d, 0); });
  gw_process_dialog(d);
  EXPECT_EQ(gw_get_text(gw_item(d, ID_ENTRY)), "C:\\TCPIP");
  std::vector<std::string> want{"control 101:1"};  // the first tab stop has the focus
  // C:\TCPIP has eight characters, hence eight change notifications.
  want.insert(want.end(), 8, "control 101:3");     // one per character typed
  want.push_back("control 101:2");                 // the field loses the focus to the button
  want.push_back("command 110");
  EXPECT_EQ(g_events, want);
  gw_destroy_window(d);
}

TEST_F(RealWindows, NotebookWithTwoPagesTurnsByItsTab) {
  GwWindow frame = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 100);
  ASSERT_NE(frame, 0u);
  GwWindow nb = gw_item(frame, ID_NOTEBOOK);
  gw_notebook_set_colors(nb, 15, 15);
  gw_notebook_set_tab_size(nb, 90, 25);
  gw_notebook_set_button_size(nb, 25, 25);
  uint32_t p1 = gw_notebook_insert_page(nb, GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE);
  uint32_t p2 = gw_notebook_insert_page(nb, GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE);
  gw_notebook_set_tab_text(nb, p1, "N~FS");
  gw_notebook_set_tab_text(nb, p2, "~Hostname");
  // The notebook is the parent, and the null procedure means that events of the page's own
  // controls do not reach g_events.
  GwWindow w1 = gw_load_dialog(nb, 0, nullptr, 0, 158);
  GwWindow w2 = gw_load_dialog(nb, 0, nullptr, 0, 159);
  gw_notebook_set_page_window(nb, p1, w1);
  gw_notebook_set_page_window(nb, p2, w2);
  GwWindow l = gw_item(w2, 558);
  gw_list_insert(l, GW_LIST_END, "c:\\export\\home");
  gw_list_insert(l, GW_LIST_END, "<NO ENTRIES>");
  gw_add_task_entry(frame, "TCP/IP Configuration");
  // The click below lands at nr.x + 137, the middle of the second tab (2 + 90 + 45), and 12 pixels
  // down, about half the tab height of 25.
  GwRect nr = gw_query_rect(nb);
  const std::string win = window_of("Notebook window");
  // The field of the first page has the focus, its cursor after the text a
  // page sets, when the window gets the keyboard: the field redraws just
  // its cursor, and must keep its box and text.
  GwWindow field = gw_item(w1, 816);
  ASSERT_TRUE(gw_set_text(field, "est5edt"));
  ASSERT_TRUE(gw_set_focus(field));
  const std::string shot1 = screenshots_dir() + "/gui_notebook_page1.png";
  run_while_dispatching("xdotool windowfocus --sync " + win + " && sleep 0.3 && import -window " +
                        win + " " + shot1);
  // Has to be a queued step, as the screenshot does not exist until the step before it has run.
  // Capturing by reference works because the locals outlive gw_process_dialog.
  gw_script_call([&] {
    GwRect f = gw_query_rect(field);
    // Each rectangle is relative to its parent, while the picture shows the whole frame, so the
    // offsets of the page and the notebook are added. The frame's own position is left out.
    for (GwWindow w = gw_parent(field); w && w != frame; w = gw_parent(w)) {
      f.x += gw_query_rect(w).x;
      f.y += gw_query_rect(w).y;
    }
    // "est5edt" fills the left half of the field; its letters are dark.
    EXPECT_GE(dark_pixels(shot1, f.x + 3, f.y + 3, f.cx / 2 - 6, f.cy - 6), 20) << shot1;
  });
  // The second tab: after the first one (tabs are 90 pixels wide from x 2).
  run_while_dispatching("xdotool mousemove --sync --window " + win + " " +
                        std::to_string(nr.x + 2 + 90 + 45) + " " + std::to_string(nr.y + 12) +
                        " click 1");
  gw_script_wait_for([] { return !g_events.empty(); });
  run_while_dispatching("import -window " + win + " " + screenshots_dir() +
                        "/gui_notebook_page2.png");
  gw_script_call([frame] { gw_dismiss_dialog(frame, 0); });
  gw_process_dialog(frame);
  // Exactly one event may arrive: the turn from the first page to the second, told by the ids that
  // the inserts returned.
  EXPECT_EQ(g_events, std::vector<std::string>{"control 800:31 " + std::to_string(p1) + "->" +
                                               std::to_string(p2)});
  EXPECT_EQ(gw_notebook_top_page(nb), p2);
  gw_destroy_window(frame);
}

TEST_F(RealWindows, F1ShowsTheHelpPanelOfTheField) {
  // The process id keeps test runs going on at the same time from sharing a help file.
  std::string file =
      std::filesystem::temp_directory_path() / ("GUITEST_" + std::to_string(getpid()) + ".HLP");
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs(
      ".panel 645 Base directory\nThe directory under which the kits are installed,\n"
      "for instance C:\\TCPIP.\n",
      f);
  std::fclose(f);
  GwHelpInit init;
  init.help_table = 1;
  init.title = "TCP/IP Installation Tool";
  // The structure only points into the string, so file has to live until the help is created.
  init.library = file.c_str();
  GwHelp help = gw_help_create(anchor_, &init);
  ASSERT_NE(help, 0u);
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 600);
  gw_help_associate(help, d);
  const std::string win = window_of("Form window");
  run_while_dispatching("xdotool windowfocus --sync " + win + " && xdotool key F1");
  // The record shows that the panel was really opened; the end of xdotool alone does not.
  gw_script_wait_for([] { return !gw_record().help.empty(); });
  run_while_dispatching("import -window " + window_of("TCP/IP Installation Tool") + " " +
                        screenshots_dir() + "/gui_help.png");
  gw_script_call([d] { gw_dismiss_dialog(d, 0); });
  gw_process_dialog(d);
  auto rec = gw_record();
  ASSERT_EQ(rec.help.size(), 1u);
  EXPECT_EQ(rec.help[0].panel, 645);
  gw_destroy_window(d);
  gw_help_destroy(help);
  std::filesystem::remove(file);
}

TEST_F(RealWindows, MessageBoxAnsweredByKeyboard) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 600);
  uint16_t answer = 0;
  // gw_message_box returns only when the box is answered, so this step cannot press the keys
  // itself and leaves that to a thread started beforehand.
  gw_script_call([&] {
    // The box runs its own loop; xdotool presses Tab then Enter (No).
    std::thread([] {
      // The title is looked up here, on the thread, because the box does not exist yet when the
      // step is queued.
      std::system(("xdotool windowfocus --sync " + window_of("Stop Kit Installation") +
                   " && sleep 0.3 && import -window " + window_of("Stop Kit Installation") + " " +
                   screenshots_dir() + "/gui_box.png && xdotool key Tab Return")
                      .c_str());
    }).detach();
    answer =
        gw_message_box(GW_DESKTOP, d, "Stop installation of this kit?", "Stop Kit Installation",
                       414, GW_BOX_YES_NO | GW_BOX_MOVABLE | GW_BOX_ICON_WARNING);
    gw_dismiss_dialog(d, 0);
  });
  gw_process_dialog(d);
  EXPECT_EQ(answer, GW_ID_NO);
  gw_destroy_window(d);
}

}  // namespace
