// The headless backend driven by the scripted user: dialogs from tables,
// the order of notifications, filters, notebooks, boxes and threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "meridol/gui.h"
#include "meridol/gui_script.h"
#include "meridol/module.h"

namespace {

// Exercises the window toolkit without a display, through dialogs built from the tables below.
// User actions are either queued with gw_script_ calls, and played when gw_process_dialog or a
// message box runs its loop, or made at once with gw_user_ calls. Dialog procedures turn messages
// into text in g_events, and gw_record keeps the boxes, beeps and help panels shown; the tests
// compare both with what a user's actions should cause. Anything a box will need has to be queued
// before the call that opens it.
enum : uint16_t {
  ID_ENTRY = 101,
  ID_LIST = 102,
  ID_CHECK = 103,
  ID_RADIO1 = 104,
  ID_RADIO2 = 105,
  ID_OK = GW_ID_OK,
  ID_CANCEL = GW_ID_CANCEL,
  ID_SLIDER = 106,
  ID_NOTEBOOK = 107,
  ID_MULTI = 108,
  ID_BOX_BUTTON = 109,
};

// Order and flags matter to the tests: the entry field is the first tab stop and gets the focus,
// OK is the default button that Enter presses, and GW_GROUP on the first radio button starts the
// group it shares with the second.
const GwControlTemplate all_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Name:", 4, 80, 40, 8},
    {GW_CLASS_ENTRY, ID_ENTRY, "", 50, 80, 100, 8, GW_TABSTOP},
    {GW_CLASS_GROUP, 0xFFFF, "Choices", 2, 20, 196, 56},
    {GW_CLASS_LIST, ID_LIST, "", 4, 30, 80, 40, GW_TABSTOP},
    {GW_CLASS_LIST, ID_MULTI, "", 90, 30, 50, 40, GW_LIST_MULTIPLE | GW_LIST_MONOSPACE},
    {GW_CLASS_CHECK, ID_CHECK, "Check", 150, 60, 40, 9},
    {GW_CLASS_RADIO, ID_RADIO1, "One", 150, 48, 40, 9, GW_GROUP},
    {GW_CLASS_RADIO, ID_RADIO2, "Two", 150, 38, 40, 9},
    {GW_CLASS_SLIDER, ID_SLIDER, "", 4, 8, 150, 12, GW_SLIDER_READONLY, 5},
    {GW_CLASS_BUTTON, ID_OK, "OK", 2, 0, 40, 12, GW_BUTTON_DEFAULT},
    {GW_CLASS_BUTTON, ID_CANCEL, "Cancel", 46, 0, 40, 12},
    {GW_CLASS_BUTTON, ID_BOX_BUTTON, "Box", 90, 0, 40, 12},
};
const GwControlTemplate notebook_controls[] = {
    {GW_CLASS_NOTEBOOK, ID_NOTEBOOK, "", 0, 0, 300, 150},
};
const GwControlTemplate page_controls[] = {
    {GW_CLASS_ENTRY, ID_ENTRY, "", 10, 10, 80, 8},
};
// One unknown class is enough to make the load of the whole dialog fail.
const GwControlTemplate bad_controls[] = {
    {"no-such-class", 1, "", 0, 0, 10, 10},
};
const GwDialogTemplate dialogs[] = {
    {200, GW_FRAME_TITLEBAR, "Every control", 10, 10, 200, 100, all_controls},
    {300, GW_FRAME_TITLEBAR, "Notebook", 10, 10, 300, 150, notebook_controls},
    {301, GW_FRAME_CHILD, "", 0, 0, 200, 100, page_controls},
    {400, GW_FRAME_TITLEBAR, "Bad", 0, 0, 10, 10, bad_controls},
};
const GwStringEntry strings[] = {{701, "TCP/IP Installation Tool"}};
// Links dialog 200 to subtable 600 and to the general panel 600. A control listed in the subtable
// gets its own panel, as 101 gets 645; others fall back to panel 600.
const GwHelpItem help400[] = {{200, 600, 600}};
const GwHelpTable help_tables[] = {{400, help400}};
const GwHelpSubItem sub600[] = {{ID_ENTRY, 645}};
const GwHelpSubtable help_subtables[] = {{600, sub600}};
const GwResources resources = {dialogs, strings, help_tables, help_subtables};
GW_PROGRAM_RESOURCES(resources);

std::vector<std::string> g_events;

// Gives a message the text that the tests compare, or an empty string for one that is not to be
// recorded. For a control, the low half of p1 is its id and the high half the notification code,
// as in "control 101:3".
std::string event_name(uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_CONTROL) {
    std::string s = "control " + std::to_string(gw_lo(p1)) + ":" + std::to_string(gw_hi(p1));
    if (gw_hi(p1) == GW_NOTEBOOK_PAGE_SELECTED) {
      // p2 is read as a pointer only under this notification code.
      auto* t = reinterpret_cast<const GwPageTurn*>(p2);
      s += " " + std::to_string(t->page_left) + "->" + std::to_string(t->page_to);
    }
    return s;
  }
  if (msg == GW_MSG_COMMAND) return "command " + std::to_string(p1);
  if (msg == GW_MSG_INIT) return "init";
  return "";
}

// Records the message before acting on it, so an event that opens a box stands in the list ahead
// of whatever happens under the box.
GwResult recording_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  std::string e = event_name(msg, p1, p2);
  if (!e.empty()) g_events.push_back(e);
  if (msg == GW_MSG_COMMAND && p1 == ID_BOX_BUTTON) {
    gw_message_box(GW_DESKTOP, w, "Hello", "Greeting", 0, GW_BOX_OK | GW_BOX_ICON_INFORMATION);
    // Returning here keeps the command from the default procedure, so the Box button does not end
    // the dialog.
    return 0;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

class Headless : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Passes as well when the selection is refused but the headless backend is already the one in
    // use.
    ASSERT_TRUE(gw_select_backend("headless") || std::string(gw_backend_name()) == "headless");
  }
  void SetUp() override {
    anchor = gw_initialize();
    ASSERT_NE(anchor, 0u);
    queue = gw_create_queue(anchor, 30);
    ASSERT_NE(queue, 0u);
    // Script, record and events belong to the whole process, so they are emptied here to keep one
    // test's leftovers out of the next.
    gw_script_clear();
    gw_record_clear();
    gw_script_set_patience(3000);
    gw_script_on_failure([](const std::string& f) { ADD_FAILURE() << f; });
    g_events.clear();
  }
  void TearDown() override {
    // Steps that a failed test left unplayed are dropped before the queue goes.
    gw_script_clear();
    gw_destroy_queue(queue);
  }
  GwAnchor anchor = 0;
  GwQueue queue = 0;
};

TEST_F(Headless, EveryControlFromATableDrivenByTheScript) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 200);
  ASSERT_NE(d, 0u);
  // The init message is sent during the load, before gw_load_dialog returns.
  EXPECT_EQ(g_events.front(), "init");
  EXPECT_EQ(gw_get_text(d), "Every control");
  GwWindow entry = gw_item(d, ID_ENTRY), list = gw_item(d, ID_LIST);
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(gw_query_focus(), entry);  // the first tab stop
  gw_entry_set_limit(entry, 5);
  for (const char* t : {"alpha", "beta", "gamma"}) gw_list_insert(list, GW_LIST_END, t);
  GwWindow multi = gw_item(d, ID_MULTI);
  for (const char* t : {"a", "b", "c"}) gw_list_insert(multi, GW_LIST_END, t);
  GwWindow slider = gw_item(d, ID_SLIDER);
  EXPECT_EQ(gw_slider_tick_count(slider), 5);
  EXPECT_TRUE(gw_slider_set_scale_text(slider, 1, "25"));
  int shaft = gw_slider_shaft_length(slider);
  EXPECT_GT(shaft, 0);
  EXPECT_TRUE(gw_slider_set_arm(slider, shaft / 2));
  // An arm position past the end of the shaft is refused, not moved back to the end.
  EXPECT_FALSE(gw_slider_set_arm(slider, shaft + 1));
  // Drops the events of the set-up, so that the list below holds only what the scripted user
  // causes.
  g_events.clear();

  gw_script_type(ID_ENTRY, "abcdef");  // one past the limit
  gw_script_select(ID_LIST, 1);
  gw_script_select(ID_MULTI, 0);
  gw_script_select(ID_MULTI, 2);
  gw_script_click(ID_CHECK);
  gw_script_click(ID_RADIO2);
  gw_script_key(GW_VK_ENTER);  // the default button: OK
  // All steps queued above play inside this call. The dialog ends but its windows stay until they
  // are destroyed, so their contents can still be read.
  EXPECT_EQ(gw_process_dialog(d), GW_ID_OK);
  EXPECT_EQ(gw_get_text(entry), "abcde");
  EXPECT_EQ(gw_list_query_selection(list), 1);
  // Walks a multiple selection: the first query gives 0, asking after 0 gives 2, and asking after
  // 2 gives GW_LIST_NONE.
  EXPECT_EQ(gw_list_query_selection(multi), 0);
  EXPECT_EQ(gw_list_query_selection(multi, 0), 2);
  EXPECT_EQ(gw_list_query_selection(multi, 2), GW_LIST_NONE);
  EXPECT_TRUE(gw_query_check(gw_item(d, ID_CHECK)));
  EXPECT_FALSE(gw_query_check(gw_item(d, ID_RADIO1)));
  EXPECT_TRUE(gw_query_check(gw_item(d, ID_RADIO2)));

  auto c = [](int id, int code) {
    return "control " + std::to_string(id) + ":" + std::to_string(code);
  };
  std::vector<std::string> want;
  // With a limit of 5, "abcdef" gives five changes; the sixth character gives one overflow and
  // leaves the text at "abcde".
  for (int i = 0; i < 5; ++i) want.push_back(c(ID_ENTRY, GW_ENTRY_CHANGED));
  want.push_back(c(ID_ENTRY, GW_ENTRY_OVERFLOW));
  // The focus moves only when the user first acts on another control, and both focus notifications
  // come before the selection. The check box and the radio button report just their clicks.
  want.push_back(c(ID_ENTRY, GW_ENTRY_KILLFOCUS));
  want.push_back(c(ID_LIST, GW_LIST_SETFOCUS));
  want.push_back(c(ID_LIST, GW_LIST_SELECT));
  want.push_back(c(ID_LIST, GW_LIST_KILLFOCUS));
  want.push_back(c(ID_MULTI, GW_LIST_SETFOCUS));
  want.push_back(c(ID_MULTI, GW_LIST_SELECT));
  want.push_back(c(ID_MULTI, GW_LIST_SELECT));
  want.push_back(c(ID_MULTI, GW_LIST_KILLFOCUS));
  want.push_back(c(ID_CHECK, GW_BUTTON_CLICKED));
  want.push_back(c(ID_RADIO2, GW_BUTTON_CLICKED));
  want.push_back("command 1");
  EXPECT_EQ(g_events, want);
  gw_destroy_window(d);
  // Destroying the dialog makes the handles of its controls invalid too.
  EXPECT_FALSE(gw_is_window(entry));
  EXPECT_TRUE(gw_record().failures.empty());
}

TEST_F(Headless, EscCancelsAndProgramSetTextIsReported) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 200);
  ASSERT_NE(d, 0u);
  g_events.clear();
  EXPECT_TRUE(gw_set_item_text(d, ID_ENTRY, "xy"));
  // This test sets no limit, so the field's default one applies. Text that is too long is refused
  // as a whole: the single event expected below is that of "xy".
  EXPECT_FALSE(gw_set_item_text(d, ID_ENTRY, std::string(40, 'x').c_str()));
  EXPECT_EQ(gw_last_error(), GW_ERR_TOO_LONG);
  EXPECT_EQ(g_events, std::vector<std::string>{"control 101:3"});
  gw_script_key(GW_VK_ESC);
  EXPECT_EQ(gw_process_dialog(d), GW_ID_CANCEL);
  gw_destroy_window(d);
}

// A filter in front of an entry field, as a program puts one.
GwProc g_field_proc = nullptr;
// Runs ahead of the field's own procedure and swallows spaces. The old procedure is kept in
// g_field_proc, which has to be set before a message gets here.
GwResult no_space_filter(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  // A character message counts if it carries no virtual key, or if that key is the space bar;
  // other virtual keys pass through whatever their character part holds.
  if (msg == GW_MSG_CHAR && (!(p1 & GW_KEY_VIRTUAL) || gw_hi(p2) == GW_VK_SPACE) &&
      gw_lo(p2) == ' ') {
    gw_beep(1000, 70);
    gw_message_box(GW_DESKTOP, w, "Spaces are not allowed in this field.", "ENTRY FIELD ERROR", 0,
                   GW_BOX_OK | GW_BOX_ICON_ERROR);
    // Not calling the field's procedure is what keeps the space out of the text.
    return 0;
  }
  return g_field_proc(w, msg, p1, p2);
}

TEST_F(Headless, FilterRefusesTypedAndPastedCharacters) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 200);
  GwWindow entry = gw_item(d, ID_ENTRY);
  gw_entry_set_limit(entry, 20);
  g_field_proc = gw_subclass(entry, no_space_filter);
  ASSERT_NE(g_field_proc, nullptr);
  // One answer for each space to come, queued first because the boxes open inside the calls below.
  gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
  gw_script_answer("ENTRY FIELD ERROR", GW_ID_OK);
  EXPECT_TRUE(gw_user_type(entry, "a b"));
  // Pasted text passes the filter one character at a time, like typed text: "a b" leaves "ab", and
  // "c d" adds "cd".
  EXPECT_TRUE(gw_user_paste(entry, "c d"));
  EXPECT_EQ(gw_get_text(entry), "abcd");
  auto rec = gw_record();
  ASSERT_EQ(rec.boxes.size(), 2u);
  EXPECT_EQ(rec.boxes[0].text, "Spaces are not allowed in this field.");
  EXPECT_EQ(rec.beeps.size(), 2u);
  // Nothing pending means that both answers were used, so exactly two boxes asked for one.
  EXPECT_EQ(gw_script_pending(), 0u);
  gw_destroy_window(d);
}

TEST_F(Headless, UnexpectedBoxFailsWithItsText) {
  std::vector<std::string> failures;
  // Replaces the handler set by the fixture, which would fail this test for the very failure it
  // wants to see.
  gw_script_on_failure([&](const std::string& f) { failures.push_back(f); });
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, recording_proc, 0, 200);
  gw_script_click(ID_BOX_BUTTON);
  // The script expects the dialog here but meets the box, for which no answer was queued.
  gw_script_click(ID_OK);  // the box comes first: unexpected
  gw_process_dialog(d);
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures[0].find("Greeting"), std::string::npos);
  EXPECT_NE(failures[0].find("Hello"), std::string::npos);
  gw_destroy_window(d);
}

// Leaves out init and commands, so the list holds notifications of controls only.
GwResult notebook_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  std::string e = event_name(msg, p1, p2);
  if (!e.empty() && msg == GW_MSG_CONTROL) g_events.push_back(e);
  return gw_default_dialog_proc(w, msg, p1, p2);
}

TEST_F(Headless, NotebookReportsPageLeftAndPageTurnedTo) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, notebook_proc, 0, 300);
  GwWindow nb = gw_item(d, ID_NOTEBOOK);
  ASSERT_NE(nb, 0u);
  EXPECT_TRUE(gw_notebook_set_colors(nb, 15, 15));
  EXPECT_TRUE(gw_notebook_set_tab_size(nb, 90, 25));
  EXPECT_TRUE(gw_notebook_set_button_size(nb, 25, 25));
  uint32_t pages[3];
  GwWindow windows[3];
  for (int i = 0; i < 3; ++i) {
    // The middle page has no major tab, yet it is turned to and reported like the others.
    pages[i] = gw_notebook_insert_page(
        nb, i == 1 ? GW_PAGE_AUTO_SIZE : GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE);
    ASSERT_NE(pages[i], 0u);
    gw_notebook_set_tab_text(nb, pages[i], i == 1 ? "TEMP" : "~Page");
    windows[i] = gw_load_dialog(nb, 0, nullptr, 0, 301);
    ASSERT_NE(windows[i], 0u);
    gw_notebook_set_page_window(nb, pages[i], windows[i]);
  }
  // The first page inserted is the one on top, without being turned to.
  EXPECT_EQ(gw_notebook_top_page(nb), pages[0]);
  EXPECT_TRUE(gw_is_visible(windows[0]));
  EXPECT_FALSE(gw_is_visible(windows[1]));
  g_events.clear();
  gw_script_turn_page(ID_NOTEBOOK, 1);
  gw_script_turn_page(ID_NOTEBOOK, 2);
  // Checks visibility while the dialog is still running, then ends it with 5, which
  // gw_process_dialog has to hand back.
  gw_script_call([&] {
    EXPECT_TRUE(gw_is_visible(windows[2]));
    EXPECT_FALSE(gw_is_visible(windows[0]));
    gw_dismiss_dialog(d, 5);
  });
  EXPECT_EQ(gw_process_dialog(d), 5);
  auto turn = [&](int a, int b) {
    return "control 107:31 " + std::to_string(pages[a]) + "->" + std::to_string(pages[b]);
  };
  // Each report pairs the page left with the page reached, so the second turn starts from page 1,
  // not from page 0.
  EXPECT_EQ(g_events, (std::vector<std::string>{turn(0, 1), turn(1, 2)}));
  gw_destroy_window(d);
  for (GwWindow w : windows) EXPECT_FALSE(gw_is_window(w));
}

GwResult box_on_destroy_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_DESTROY) {
    // The box runs a loop of its own while the window is being destroyed; its answer must come
    // back before destruction goes on.
    uint16_t a = gw_message_box(GW_DESKTOP, w, "Save now?", "Closing", 0, GW_BOX_YES_NO);
    g_events.push_back("answer " + std::to_string(a));
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

TEST_F(Headless, MessageBoxInsideADestroyHandler) {
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, box_on_destroy_proc, 0, 200);
  // Queued ahead because gw_destroy_window opens the box itself, with no gw_process_dialog to play
  // the script.
  gw_script_answer("Closing", GW_ID_NO);
  gw_destroy_window(d);
  EXPECT_EQ(g_events, std::vector<std::string>{"answer 7"});
  EXPECT_EQ(gw_script_pending(), 0u);
}

constexpr uint32_t WM_WORK = GW_MSG_USER + 100;
// Atomic because it is written while messages are handled and may be read from other threads.
std::atomic<int> g_posts_seen{0};
GwResult post_target_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == WM_WORK) {
    ++g_posts_seen;
    return 0;
  }
  if (msg == GW_MSG_COMMAND && p1 == ID_BOX_BUTTON) {
    gw_message_box(GW_DESKTOP, w, "Wait", "Busy", 0, GW_BOX_OK_CANCEL);
    return 0;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

TEST_F(Headless, PostFromAnotherThreadReachesADialogUnderABox) {
  g_posts_seen = 0;
  // Both flags are reset by hand, since statics keep their values when the test is repeated in one
  // process.
  static std::atomic<bool> answered{false};
  answered = false;
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, post_target_proc, 0, 200);
  std::thread engine;
  gw_script_click(ID_BOX_BUTTON);
  // Plays in the loop of the box opened by the click before it, so the thread starts only once the
  // box is up.
  gw_script_call([&] {
    engine = std::thread([d] {
      // The post returns at once, while the send below blocks until the dialog's thread has
      // handled it; only then is answered set.
      EXPECT_TRUE(gw_post(d, WM_WORK, 1, 0));
      // A send from a thread without windows waits for the dialog's thread.
      EXPECT_EQ(gw_send(d, GW_MSG_HELP_KEYS, 0, 0), 0);
      answered = true;
    });
  });
  // Both reach the dialog while the box is up; the send must be answered
  // before the dialog ends, or it would wait for a thread that no longer
  // takes messages.
  gw_script_wait_for([] { return g_posts_seen.load() == 1 && answered.load(); });
  // Ends the box first; the Esc after it then goes to the dialog and cancels that.
  gw_script_answer("Busy", GW_ID_CANCEL);
  gw_script_key(GW_VK_ESC);
  EXPECT_EQ(gw_process_dialog(d), GW_ID_CANCEL);
  // The thread object lives in this function and must be joined before it goes out of scope, or
  // the program would be terminated.
  engine.join();
  EXPECT_EQ(g_posts_seen.load(), 1);
  auto rec = gw_record();
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].answer, GW_ID_CANCEL);
  gw_destroy_window(d);
}

TEST_F(Headless, BadInputFailsPlainly) {
  // A failed load returns 0 and leaves the reason in gw_last_error: an unknown class here, a
  // missing table entry for 999.
  EXPECT_EQ(gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, 400), 0u);
  EXPECT_EQ(gw_last_error(), GW_ERR_UNKNOWN_CLASS);
  EXPECT_EQ(gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, 999), 0u);
  EXPECT_EQ(gw_last_error(), GW_ERR_NO_RESOURCE);
  // gw_run_dialog has no window to return, so it reports the same failure as GW_ID_ERROR.
  EXPECT_EQ(gw_run_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, 999), GW_ID_ERROR);
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, 200);
  EXPECT_EQ(gw_item(d, 4242), 0u);
  EXPECT_EQ(gw_last_error(), GW_ERR_INVALID_WINDOW);
  EXPECT_FALSE(gw_list_insert(gw_item(d, ID_ENTRY), 0, "x") >= 0);
  EXPECT_EQ(gw_last_error(), GW_ERR_WRONG_CLASS);
  char buf[50];
  EXPECT_EQ(gw_load_string(anchor, 0, 701, buf), 24u);
  EXPECT_STREQ(buf, "TCP/IP Installation Tool");
  // A missing string also empties the buffer, which still held the text of the load before.
  EXPECT_EQ(gw_load_string(anchor, 0, 799, buf), 0u);
  EXPECT_STREQ(buf, "");
  char small[4];
  // Four bytes leave room for three characters and the ending zero, so the text is cut to "TCP"
  // and the count is 3.
  EXPECT_EQ(gw_load_string(anchor, 0, 701, small), 3u);
  EXPECT_STREQ(small, "TCP");
  gw_destroy_window(d);
  // The result 0 could also be an ordinary answer, so the error code is what shows that the window
  // is gone.
  EXPECT_EQ(gw_send(d, GW_MSG_USER, 0, 0), 0);
  EXPECT_EQ(gw_last_error(), GW_ERR_INVALID_WINDOW);
  EXPECT_FALSE(gw_post(d, GW_MSG_USER, 0, 0));
  EXPECT_FALSE(gw_set_text(d, "x"));
  // A window of a thread that has no queue cannot be posted to.
  GwWindow orphan = 0;
  // The thread sets up the toolkit but creates no queue. Joining it before orphan is read makes
  // its value visible here.
  std::thread t([&] {
    gw_initialize();
    orphan = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, 200);
  });
  t.join();
  ASSERT_NE(orphan, 0u);
  EXPECT_FALSE(gw_post(orphan, GW_MSG_USER, 0, 0));
  EXPECT_EQ(gw_last_error(), GW_ERR_NO_QUEUE);
}

TEST_F(Headless, CloseRequestOfABoxAnswersItsLastButton) {
  // The close request waits in the script until the box opens. Closing counts as the last button:
  // No of Yes and No, OK where it is the only one.
  gw_script_close();
  EXPECT_EQ(gw_message_box(GW_DESKTOP, 0, "Stop installation of this kit?", "Stop Kit Installation",
                           414, GW_BOX_YES_NO | GW_BOX_MOVABLE),
            GW_ID_NO);
  gw_script_close();
  EXPECT_EQ(gw_message_box(GW_DESKTOP, 0, "Done", "Note", 0, GW_BOX_OK), GW_ID_OK);
}

TEST_F(Headless, HelpShowsThePanelOfTheFocusControlOrTheDialog) {
  auto dir = std::filesystem::temp_directory_path() / ("gui_help_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "KVSETUP.HLP").string();
  std::ofstream(file) << "# help of the settings dialog\n.panel 600 Installing\nAll of it.\n"
                         ".panel 645 Base directory\nWhere it goes.\n";
  GwHelpInit init;
  init.help_table = 400;
  init.title = "TCP/IP Installation Tool";
  // Kept in a named string because the structure holds only a pointer to its characters.
  std::string missing = (dir / "NONE.HLP").string();
  init.library = missing.c_str();
  EXPECT_EQ(gw_help_create(anchor, &init), 0u);
  EXPECT_EQ(gw_last_error(), GW_ERR_NO_HELP_FILE);
  init.library = file.c_str();
  GwHelp help = gw_help_create(anchor, &init);
  ASSERT_NE(help, 0u);
  EXPECT_EQ(init.result, 0u);
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, 200);
  ASSERT_TRUE(gw_help_associate(help, d));
  // These keys act at once, with no loop running. The entry field is in the subtable and gets 645;
  // the check box is not and gets 600.
  gw_user_key(gw_item(d, ID_ENTRY), GW_VK_F1);
  gw_user_key(gw_item(d, ID_CHECK), GW_VK_F1);  // no panel of its own: the dialog's
  auto rec = gw_record();
  ASSERT_EQ(rec.help.size(), 2u);
  EXPECT_EQ(rec.help[0].panel, 645);
  EXPECT_EQ(rec.help[0].panel_title, "Base directory");
  EXPECT_EQ(rec.help[0].title, "TCP/IP Installation Tool");
  EXPECT_EQ(rec.help[1].panel, 600);
  gw_destroy_window(d);
  EXPECT_TRUE(gw_help_destroy(help));
  std::filesystem::remove_all(dir);
}

TEST_F(Headless, DialogsAndStringsOfAPageLibrary) {
  char fail[100];
  HMODULE lib = 0;
  std::string path = std::string(MERIDOL_BIN_DIR) + "/../lib/libgui_test_pages.so";
  ASSERT_EQ(mod_load(fail, path.c_str(), &lib), NO_ERROR) << path;
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, notebook_proc, 0, 300);
  GwWindow nb = gw_item(d, ID_NOTEBOOK);
  uint32_t page = gw_notebook_insert_page(nb, GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE);
  // The module handle decides whose tables are searched: 158 is found with lib, and with 0 it is
  // not.
  GwWindow w = gw_load_dialog(nb, 0, nullptr, lib, 158);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(gw_notebook_set_page_window(nb, page, w));
  EXPECT_EQ(gw_get_text(gw_item(w, 816)), "from the library");
  EXPECT_EQ(gw_load_dialog(nb, 0, nullptr, 0, 158), 0u);  // not in the program's own tables
  char buf[32];
  EXPECT_EQ(gw_load_string(anchor, lib, 1, buf), 14u);
  EXPECT_STREQ(buf, "library string");
  gw_destroy_window(d);
}

// Nothing scripted and nobody to see it: a message box says what it was on
// standard error and is taken as closed (its last button), in the record too.
TEST(HeadlessUnscripted, MessageBoxIsToldAndTakenAsClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no script call yet
  // The child exits with 0 only if both the returned answer and the recorded one are No. The last
  // argument is a regular expression matched against standard error, so its question mark is
  // escaped.
  EXPECT_EXIT(
      {
        alarm(10);  // a box that waited for a person would wait for ever
        gw_select_backend("headless");
        gw_create_queue(gw_initialize(), 30);
        const uint16_t answer = gw_message_box(GW_DESKTOP, GW_DESKTOP, "Keep the changes?",
                                               "Leaving", 0, GW_BOX_YES_NO);
        const GwRecord rec = gw_record();
        const bool recorded = rec.boxes.size() == 1 && rec.boxes[0].answer == GW_ID_NO;
        std::exit(answer == GW_ID_NO && recorded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "message box \"Leaving\": Keep the changes\\?");
}

}  // namespace
