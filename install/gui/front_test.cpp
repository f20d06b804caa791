// The graphical front end, headless: this test's thread plays the engine
// and calls the front-end operations; the scripted user answers on the
// interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/setup.h"
#include "kvsetup.h"
#include "meridol/gui.h"
#include "meridol/gui_script.h"
#include "meridol/root.h"
#include "testsupport/test_root.h"

using namespace std::chrono_literals;

namespace {

// Runs fn on the interface thread, as the next step of the script, and
// waits until it has run.
void on_ui(std::function<void()> fn) {
  // The promise is shared with the queued step, so it stays alive even if the wait below times out
  // and the step runs later.
  auto done = std::make_shared<std::promise<void>>();
  auto ran = done->get_future();
  gw_script_call([fn, done] {
    fn();
    // Set only after fn has returned, so whatever fn wrote through its captures is complete and
    // visible to the test's thread once the wait is over.
    done->set_value();
  });
  ASSERT_EQ(ran.wait_for(20s), std::future_status::ready)
      << "the interface thread never ran the step";
}

GwWindow progress_item(uint16_t id) { return gw_item(kvsetup_progress_window(), id); }

// Call this from a step on the interface thread, as the tests here do, since the list belongs to
// that thread.
std::vector<std::string> list_lines(GwWindow list) {
  std::vector<std::string> lines;
  for (int i = 0; i < gw_list_count(list); ++i) lines.push_back(gw_list_item_text(list, i));
  return lines;
}

// Gives each test its own interface thread and progress dialog: SetUp starts them and TearDown
// ends them. The test body runs on the engine's side, so a front-end call in it blocks until the
// interface thread has answered. User actions that such a call depends on therefore have to be
// queued before it.
class KvsetupFront : public ::testing::Test {
 protected:
  TestRoot folder{"kvsetup_front"};
  std::string root = folder.dir;
  // A deque, because emplace_back at its end leaves references to the existing entries valid. The
  // next links and setup_settings.kits point straight at these elements; a vector could move them
  // as it grows.
  std::deque<KitEntry> kits;

  void SetUp() override {
    // The backend, the cleared script and the failure hook come before ui_init, because the
    // interface thread starts inside that call.
    gw_select_backend("headless");
    gw_script_clear();
    gw_record_clear();
    gw_script_set_patience(20000);
    gw_script_on_failure([](const std::string& f) { ADD_FAILURE() << "script: " << f; });
    // setup_settings is global and outlives a test. Zeroing it also drops the kits pointer, which
    // may still lead into the deque of the test before.
    std::memset(&setup_settings, 0, sizeof setup_settings);
    setup_settings.attended = 1;
    setup_settings.configsys = 1;
    setup_settings.configure_tcpip = 1;
    setup_settings.install_netprep = 1;
    std::strcpy(setup_settings.target_path, "C:\\TCPIP");
    // Returns only once the progress dialog can take posts. A failed start does not come back as
    // an error: ui_init prints its FATAL line and ends the whole test program.
    ui_init();
  }

  void TearDown() override {
    // Returns at once if the interface has already ended, so a test may call ui_finish itself. The
    // interface thread zeroes progress_window before it sets ui_ended, which is why the window
    // must read 0 right after this call.
    ui_finish();
    EXPECT_EQ(kvsetup_progress_window(), 0u);
    // A step left over means that a scripted click or answer was not used, so the dialogs took
    // another path than the test describes.
    EXPECT_EQ(gw_script_pending(), 0u);
    gw_script_clear();
  }

  KitEntry* add_kit(const char* name, const char* size, const std::string& description) {
    KitEntry& k = kits.emplace_back();
    k.name = name;
    k.size_text = size;
    k.description = description;
    k.first_volume = k.last_volume = 1;
    // Links the entry before the new one to it. With the second kit the size is 2, so kits[0].next
    // gets its address; the first kit has nothing to link from.
    if (kits.size() > 1) kits[kits.size() - 2].next = &k;
    setup_settings.kits = &kits.front();
    return &k;
  }

  std::vector<GwBoxRecord> boxes() { return gw_record().boxes; }
};

// ---------------------------------------------------------------- progress dialog

TEST_F(KvsetupFront, ProgressDialogIsReadyWhenInitReturns) {
  ASSERT_NE(kvsetup_progress_window(), 0u);
  on_ui([] {
    const GwWindow w = kvsetup_progress_window();
    EXPECT_EQ(gw_get_text(w), "TCP/IP Installation");
    EXPECT_TRUE(gw_is_visible(w));
    const GwWindow slider = progress_item(ID_SLIDER);
    EXPECT_GT(gw_slider_shaft_length(slider), 0);
    EXPECT_EQ(gw_slider_scale_text(slider, 1), "25");
    EXPECT_EQ(gw_slider_scale_text(slider, 2), "50");
    EXPECT_EQ(gw_slider_scale_text(slider, 3), "75");
    EXPECT_EQ(gw_get_text(progress_item(ID_PERCENT_TEXT)), "Percent complete:");
  });
  // Can be read without a step on the interface thread: progress_init adds the task entry before
  // it posts the start-up signal that ui_init waits for.
  const auto tasks = gw_record().tasks;
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.back(), "TCP/IP Installation");
}

TEST_F(KvsetupFront, MessageBoxAnswers) {
  // show_engine_box turns OK and Yes into 0 and other answers into 1. Type 7 is none of the named
  // types, so it shows the default pair, OK and Cancel.
  struct Case {
    int type;
    uint16_t answer;
    int result;
    uint32_t buttons;
  } cases[] = {
      {BOX_YES_NO, GW_ID_YES, 0, GW_BOX_YES_NO},
      {BOX_YES_NO, GW_ID_NO, 1, GW_BOX_YES_NO},
      {BOX_OK_CANCEL, GW_ID_OK, 0, GW_BOX_OK_CANCEL},
      {BOX_OK_CANCEL, GW_ID_CANCEL, 1, GW_BOX_OK_CANCEL},
      {BOX_OK, GW_ID_OK, 0, GW_BOX_OK},
      {7, GW_ID_CANCEL, 1, GW_BOX_OK_CANCEL},
  };
  for (const Case& c : cases) {
    gw_record_clear();
    // The percent signs check that the text reaches the box as it is and is not taken for a format
    // string.
    const std::string text = "Text of type " + std::to_string(c.type) + " with 100% and %s";
    // Queued first, because ui_message_box does not return until the box has been answered.
    gw_script_answer("Some title", c.answer);
    EXPECT_EQ(ui_message_box(c.type, "Some title", text.c_str()), c.result) << c.type;
    const auto b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, text);
    EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, c.buttons);
    EXPECT_EQ(b[0].style & GW_BOX_ICONS, GW_BOX_ICON_WARNING);
    EXPECT_TRUE(b[0].style & GW_BOX_MOVABLE);
  }
  gw_record_clear();
  gw_script_answer("ERROR", GW_ID_OK);
  ui_error_box("Mount failed");
  gw_script_answer("Warning", GW_ID_CANCEL);
  EXPECT_EQ(ui_warning_box("Unknown option (/X) ignored."), 1);
  const auto b = boxes();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text, "Mount failed");
  EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, GW_BOX_OK);
  EXPECT_EQ(b[1].style & GW_BOX_BUTTONS, GW_BOX_OK_CANCEL);
}

TEST_F(KvsetupFront, StatusLinesAndUnpackerLines) {
  ui_status("Installing Selected Kits...");
  ui_substatus("Installing NFS client for TCP/IP");
  std::string line;
  for (int i = 0; i < 40; ++i) {
    line = "  inflating: C:\\TCPIP\\BIN\\FILE" + std::to_string(i) + ".EXE";
    // Only the pointer is handed over. The call waits until the list has taken the line, so the
    // same string can be overwritten in the next round.
    ui_unzip_message(line.c_str());
  }
  on_ui([&] {
    EXPECT_EQ(gw_get_text(progress_item(ID_STATUS)), "Installing Selected Kits...");
    EXPECT_EQ(gw_get_text(progress_item(ID_SUBSTATUS)), "Installing NFS client for TCP/IP");
    const GwWindow list = progress_item(ID_LINES);
    ASSERT_EQ(gw_list_count(list), 40);
    EXPECT_EQ(gw_list_item_text(list, 39), line);
    // The newest line is the top visible one.
    EXPECT_EQ(gw_list_query_top(list), 39);
  });
  ui_substatus("");
  on_ui([] { EXPECT_EQ(gw_get_text(progress_item(ID_SUBSTATUS)), ""); });
}

TEST_F(KvsetupFront, ProgressMovesTheArmAndNeverPastTheShaft) {
  int shaft = 0;
  // The shaft length depends on the dialog's layout, so it is read from the slider and the
  // expected arm positions are worked out from it.
  on_ui([&] { shaft = gw_slider_shaft_length(progress_item(ID_SLIDER)); });
  ASSERT_GT(shaft, 0);
  // Fractions are cut, not rounded: with a shaft of 200, 1 of 3 gives 66.67 and the arm stands at
  // 66. A total of zero or less puts the arm at 0, and a share above the whole is held at the
  // shaft's end.
  struct Case {
    int done, total, arm;
  } cases[] = {
      {500, 1000, shaft / 2},
      {1, 3, static_cast<int>(1.0 / 3 * shaft)},
      {1000, 1000, shaft},
      {10, 0, 0},           // an empty kit: no share to show
      {5000, 1000, shaft},  // more done than in all: the end of the shaft
      {7, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui_unzip_progress(c.done, c.total), 0);
    on_ui([&] {
      EXPECT_EQ(gw_slider_query_arm(progress_item(ID_SLIDER)), c.arm) << c.done << "/" << c.total;
    });
  }
}

// ---------------------------------------------------------------- Stop

TEST_F(KvsetupFront, StopConfirmedStopsTheNextProgressOnly) {
  gw_script_click(ID_STOP);
  gw_script_answer("Stop Kit Installation", GW_ID_YES);
  // Script steps run in order, so this one comes after the click and its answer. By then
  // confirm_stop has set the request and added its line, and the calls below cannot run ahead of
  // it.
  on_ui([] {
    const auto lines = list_lines(progress_item(ID_LINES));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Stop pending...");
  });
  // The first call takes the 1 out of stop_request and leaves 0, so the second reports no stop.
  EXPECT_EQ(ui_unzip_progress(10, 100), 1);
  EXPECT_EQ(ui_unzip_progress(20, 100), 0);
  const auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Stop installation of this kit?");
  EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, GW_BOX_YES_NO);
  EXPECT_EQ(b[0].style & GW_BOX_ICONS, GW_BOX_ICON_NONE);
}

TEST_F(KvsetupFront, StopDeclinedChangesNothing) {
  gw_script_click(ID_STOP);
  gw_script_answer("Stop Kit Installation", GW_ID_NO);
  // A No leaves confirm_stop before it touches stop_request or the list, so there is neither a
  // line nor a stop for the next progress call.
  on_ui([] { EXPECT_EQ(gw_list_count(progress_item(ID_LINES)), 0); });
  EXPECT_EQ(ui_unzip_progress(10, 100), 0);
}

TEST_F(KvsetupFront, StopPressedManyTimesIsOneRequest) {
  // Nothing takes the request between the rounds. Only the first exchange(1) finds 0 and adds the
  // line; the other four find 1 and add nothing.
  for (int i = 0; i < 5; ++i) {
    gw_script_click(ID_STOP);
    gw_script_answer("Stop Kit Installation", GW_ID_YES);
  }
  on_ui([] {
    EXPECT_EQ(list_lines(progress_item(ID_LINES)), std::vector<std::string>{"Stop pending..."});
  });
  EXPECT_EQ(ui_unzip_progress(10, 100), 1);
  EXPECT_EQ(ui_unzip_progress(20, 100), 0);
}

TEST_F(KvsetupFront, PostsAreCarriedOutWhileTheStopQuestionIsOpen) {
  gw_script_click(ID_STOP);
  // The box waits for its answer; meanwhile the engine goes on posting.
  std::string line;
  for (int i = 1; i <= 200; ++i) {
    line = "  inflating: F" + std::to_string(i);
    ui_unzip_message(line.c_str());
    // Returning at all is part of the check: the open question's message loop has to pass the
    // posts on to the progress dialog, or hand_over would wait for an answer that does not come.
    // The result stays 0 while the question is unanswered.
    EXPECT_EQ(ui_unzip_progress(i, 400), 0);
    if (i % 50 == 0) ui_substatus(line.c_str());
  }
  gw_script_answer("Stop Kit Installation", GW_ID_YES);
  int stop = 0;
  // The answer is carried out on the interface thread at a moment this thread cannot know, so
  // progress is reported again until a call brings the stop back. The bound turns a lost request
  // into a failed check instead of an endless loop.
  for (int i = 0; i < 10000 && !stop; ++i) stop = ui_unzip_progress(200, 400);
  EXPECT_EQ(stop, 1);
  on_ui([&] {
    const auto lines = list_lines(progress_item(ID_LINES));
    // The 200 unpacker lines fill indexes 0 to 199 and the pending line follows at 200. The last
    // substatus was sent at i = 200, so it equals the last unpacker line.
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines[199], line);
    EXPECT_EQ(lines[200], "Stop pending...");
    EXPECT_EQ(gw_get_text(progress_item(ID_SUBSTATUS)), line);
  });
}

TEST_F(KvsetupFront, FinishClosesAnOpenStopQuestion) {
  // Shared with the scripted step, which may still hold it if the check below fails and the test
  // returns early.
  auto open = std::make_shared<std::atomic<bool>>(false);
  gw_script_click(ID_STOP);
  // A step the question's own loop runs: it tells this thread that the
  // question is up, and leaves it unanswered.
  gw_script_wait_for([open] {
    if (gw_get_text(gw_query_active()) != "Stop Kit Installation") return false;
    *open = true;
    return true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!*open && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(*open);
  // WM_UI_FINISH sets finishing, dismisses the question with No and then the progress dialog.
  // confirm_stop sees finishing when its box returns and drops the answer. ui_finish waits until
  // the interface thread has ended.
  ui_finish();
  const auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].title, "Stop Kit Installation");
  EXPECT_EQ(ui_unzip_progress(1, 2), 1);  // no interface: stop
}

TEST_F(KvsetupFront, TheProgressDialogCannotBeClosed) {
  // The dialog procedure answers the close message with 0 and does nothing else, so later posts
  // must still find the window.
  gw_script_close();
  on_ui([] { EXPECT_TRUE(gw_is_visible(kvsetup_progress_window())); });
  ui_status("still here");
  on_ui([] { EXPECT_EQ(gw_get_text(progress_item(ID_STATUS)), "still here"); });
}

TEST_F(KvsetupFront, NoRemoteSettingsScreen) {
  EXPECT_EQ(ui_edit_remote_settings(), 0);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(KvsetupFront, AMissingStringIsNamedSo) {
  std::promise<void> shown;
  auto done = shown.get_future();
  // on_ui would not do here: the step stays inside show_string_error until its box is answered,
  // and that answer is queued only afterwards. The promise is waited for once both are in the
  // script.
  gw_script_call([&] {
    show_string_error(kvsetup_progress_window(), ID_STOP, caption, 999);
    shown.set_value();
  });
  gw_script_answer("TCP/IP Installation Tool", GW_ID_CANCEL);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  const auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Error message not found.");
  EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, GW_BOX_CANCEL);
}

// ---------------------------------------------------------------- settings dialog

const char* const CAPTION = "TCP/IP Installation Tool";

// Steps queued before ui_edit_settings would run in the progress dialog's
// loop: this first step holds the rest back until the settings dialog is up.
void settings_dialog_up() {
  gw_script_wait_for([] { return gw_window_id(gw_query_active()) == DLG_SETTINGS; });
}

bool shown(GwWindow d, uint16_t id) { return gw_is_visible(gw_item(d, id)); }
bool enabled(GwWindow d, uint16_t id) { return gw_is_enabled(gw_item(d, id)); }
const uint16_t LAN_ENTRIES[] = {ID_HOST_NAME, ID_IP_ADDRESS, ID_NETMASK, ID_ROUTER};

TEST_F(KvsetupFront, SettingsDialogInstallsTheChosenKits) {
  add_kit("base", "1.5", "Base TCP/IP kit");
  add_kit("nfs", "0.5", "NFS client for TCP/IP");
  // The size is above what the list column shows, so the row reads 99.99. The 300 letters check
  // that a long description is not cut.
  add_kit("big", "150", std::string(300, 'd'));
  std::strcpy(setup_settings.host_name, "oldhost");
  settings_dialog_up();
  // Written by the first step and read by later ones. They all run in order on the interface
  // thread while ui_edit_settings below blocks this one, so no lock is needed.
  GwWindow dlg = 0;
  gw_script_call([&] {
    dlg = gw_query_active();
    EXPECT_EQ(gw_get_text(dlg), CAPTION);
    const GwWindow list = gw_item(dlg, ID_KITS);
    ASSERT_EQ(gw_list_count(list), 3);
    EXPECT_EQ(gw_list_item_text(list, 0), "( 1.50 MBytes) Base TCP/IP kit");
    EXPECT_EQ(gw_list_item_text(list, 2), "(99.99 MBytes) " + std::string(300, 'd'));
    EXPECT_EQ(gw_list_query_selection(list), GW_LIST_NONE);
    EXPECT_TRUE(gw_query_check(gw_item(dlg, ID_CONFIGSYS)));
    EXPECT_EQ(gw_get_text(gw_item(dlg, ID_TARGET)), "C:\\TCPIP");
    EXPECT_EQ(gw_get_text(gw_item(dlg, ID_HOST_NAME)), "oldhost");
    EXPECT_EQ(gw_entry_query_limit(gw_item(dlg, ID_TARGET)), 50u);
    EXPECT_EQ(gw_entry_query_limit(gw_item(dlg, ID_HOST_NAME)), 30u);
    EXPECT_EQ(gw_entry_query_limit(gw_item(dlg, ID_NETMASK)), 15u);
    for (uint16_t id : {ID_CONFIGURE, ID_NETPREP, ID_LAN_GROUP, ID_IP_TEXT})
      EXPECT_TRUE(shown(dlg, id)) << id;
    // With a base kit in the list the network fields are visible, but they stay disabled until
    // that kit is selected.
    for (uint16_t id : LAN_ENTRIES) EXPECT_TRUE(shown(dlg, id) && !enabled(dlg, id)) << id;
    EXPECT_FALSE(enabled(dlg, ID_CONFIGURE));
    EXPECT_FALSE(enabled(dlg, ID_NETPREP));
  });
  gw_script_select(ID_KITS, 0);
  gw_script_call([&] {
    EXPECT_TRUE(enabled(dlg, ID_CONFIGURE) && enabled(dlg, ID_NETPREP));
    EXPECT_TRUE(gw_query_check(gw_item(dlg, ID_CONFIGURE)));
    for (uint16_t id : LAN_ENTRIES) EXPECT_TRUE(enabled(dlg, id)) << id;
  });
  gw_script_click(ID_CONFIGURE);
  gw_script_call([&] {
    for (uint16_t id : LAN_ENTRIES) EXPECT_FALSE(enabled(dlg, id)) << id;
  });
  // Switches the box on again, so that the network entries are enabled and their values are taken
  // over at the end.
  gw_script_click(ID_CONFIGURE);
  // Adds to the selection: the base kit stays selected, so the network entries must remain
  // enabled.
  gw_script_select(ID_KITS, 1);
  gw_script_call([&] {
    for (uint16_t id : LAN_ENTRIES) EXPECT_TRUE(enabled(dlg, id)) << id;
    gw_set_item_text(dlg, ID_TARGET, "");
    gw_set_item_text(dlg, ID_HOST_NAME, "");
  });
  // The question shows this text as typed, blanks included, while target_path gets only the first
  // word, C:\TCPIP.
  gw_script_type(ID_TARGET, "  C:\\TCPIP  second");
  gw_script_type(ID_IP_ADDRESS, "  10.0.0.5");
  gw_script_type(ID_NETMASK, " 255.255.255.0");
  gw_script_type(ID_ROUTER, " 10.0.0.1 ");
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_OK);
  // Everything queued above runs during this call. It returns 0 only because the last question was
  // answered with OK.
  EXPECT_EQ(ui_edit_settings(), 0);

  const auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text,
            "Proceed with TCP/IP component installation or update? The target directory "
            "is\n\n  C:\\TCPIP  second");
  EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, GW_BOX_OK_CANCEL);
  const SetupSettings& S = setup_settings;
  EXPECT_STREQ(S.target_path, "C:\\TCPIP");
  EXPECT_EQ(kits[0].selected, 1);
  EXPECT_EQ(kits[1].selected, 1);
  EXPECT_EQ(kits[2].selected, 0);
  EXPECT_EQ(S.configure_tcpip, 1);
  EXPECT_EQ(S.install_netprep, 1);
  EXPECT_EQ(S.configsys, 1);
  EXPECT_STREQ(S.host_name, "oldhost");  // an empty entry leaves the setting
  EXPECT_STREQ(S.ip_address, "10.0.0.5");
  EXPECT_STREQ(S.netmask, "255.255.255.0");
  EXPECT_STREQ(S.router, "10.0.0.1");
}

TEST_F(KvsetupFront, EachCheckNamesItsFieldAndKeepsTheDialogOpen) {
  add_kit("base", "1.5", "Base TCP/IP kit");
  settings_dialog_up();
  struct Case {
    uint16_t control;
    const char* text;
    const char* message_start;
    uint16_t focus;
  } cases[] = {
      {ID_TARGET, "", "No base directory for the installation was specified.", ID_TARGET},
      {ID_TARGET, "TCPIP", "The base directory specified does not include a drive", ID_TARGET},
      {ID_TARGET, "   ", "The base directory specified does not include a drive", ID_TARGET},
      {ID_TARGET, "C:TCPIP", "The base directory specified does not include a drive", ID_TARGET},
      {ID_HOST_NAME, "my-host", "The host name should be all alphanumeric", ID_HOST_NAME},
      {ID_HOST_NAME, "my host", "The host name should be all alphanumeric", ID_HOST_NAME},
      {ID_IP_ADDRESS, "1.2.3", "IP addresses must be in the format a.b.c.d", ID_IP_ADDRESS},
      {ID_IP_ADDRESS, "1.2.3.4 5", "IP addresses must be in the format a.b.c.d", ID_IP_ADDRESS},
      {ID_NETMASK, "255.255.0.255", "Netmasks must be in the format a.b.c.d", ID_NETMASK},
      {ID_ROUTER, "300.1.1.1", "IP addresses must be in the format a.b.c.d", ID_ROUTER},
  };
  GwWindow dlg = 0;
  // Nothing selected yet.
  gw_script_call([&] { dlg = gw_query_active(); });
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_CANCEL);
  gw_script_call([&] {
    const auto b = gw_record().boxes;
    ASSERT_EQ(b.size(), 1u);
    // rfind with position 0 looks only at the start of the text, so a result of 0 means that the
    // text begins with these words.
    EXPECT_EQ(b[0].text.rfind("No component was selected for installation.", 0), 0u) << b[0].text;
    EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, GW_BOX_CANCEL);
    EXPECT_EQ(b[0].style & GW_BOX_ICONS, GW_BOX_ICON_WARNING);
  });
  gw_script_select(ID_KITS, 0);
  for (const Case& c : cases) {
    // The whole loop only queues steps, which run later inside ui_edit_settings. Capturing c by
    // reference works because cases lives until the test ends.
    gw_script_call([&dlg, &c] {
      gw_set_item_text(dlg, ID_TARGET, "C:\\TCPIP");
      gw_set_item_text(dlg, ID_HOST_NAME, "host1");
      gw_set_item_text(dlg, ID_IP_ADDRESS, "10.0.0.5");
      gw_set_item_text(dlg, ID_NETMASK, "255.255.255.0");
      gw_set_item_text(dlg, ID_ROUTER, "10.0.0.1");
      gw_set_item_text(dlg, c.control, c.text);
      // Drops the boxes of the case before, so that exactly one box has to be there after the next
      // click on Install.
      gw_record_clear();
    });
    gw_script_click(ID_INSTALL);
    gw_script_answer(CAPTION, GW_ID_CANCEL);
    gw_script_call([&dlg, &c] {
      const auto b = gw_record().boxes;
      ASSERT_EQ(b.size(), 1u) << c.text;
      EXPECT_EQ(b[0].text.rfind(c.message_start, 0), 0u) << c.text << ": " << b[0].text;
      EXPECT_EQ(gw_query_focus(), gw_item(dlg, c.focus)) << c.text;
      EXPECT_TRUE(gw_is_visible(dlg));
    });
  }
  // The last case left a bad router address behind. An empty one is accepted, and the setting
  // keeps the empty text it had from SetUp.
  gw_script_call([&] { gw_set_item_text(dlg, ID_ROUTER, ""); });
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_OK);
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_STREQ(setup_settings.host_name, "host1");
  EXPECT_STREQ(setup_settings.router, "");
}

TEST_F(KvsetupFront, DiskSpaceQuestionForAHugeKit) {
  add_kit("huge", "1e300", "A kit of an impossible size");
  add_kit("neg", "-5", "A kit of a negative size");
  settings_dialog_up();
  GwWindow dlg = 0;
  gw_script_call([&] {
    dlg = gw_query_active();
    EXPECT_EQ(gw_list_item_text(gw_item(dlg, ID_KITS), 0),
              "(99.99 MBytes) A kit of an impossible size");
    // Neither kit is named base, so the network controls are hidden and not merely disabled.
    EXPECT_FALSE(shown(dlg, ID_CONFIGURE));
    EXPECT_FALSE(shown(dlg, ID_LAN_GROUP));
  });
  gw_script_select(ID_KITS, 0);
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_CANCEL);
  gw_script_call([&] {
    const auto b = gw_record().boxes;
    ASSERT_EQ(b.size(), 1u);
    // The total uses the real size, not the 99.99 of the list: 1e300 written out in full begins
    // with 1000000.
    EXPECT_EQ(b[0].text.rfind("You have requested to install components of total size 1000000", 0),
              0u);
    EXPECT_NE(b[0].text.find(" megabytes. If you are installing over"), std::string::npos);
    EXPECT_NE(b[0].text.find("Do you want to continue?"), std::string::npos);
    EXPECT_FALSE(b[0].style & GW_BOX_MOVABLE);
    EXPECT_EQ(gw_query_focus(), gw_item(dlg, ID_TARGET));
    gw_record_clear();
  });
  // The negative kit alone needs no room.
  gw_script_select(ID_KITS, 0);
  // Selecting row 0 a second time has taken it out of the selection, so only the negative kit is
  // left. Its total of -5 raises no question about room, and the one box recorded is the final
  // one.
  gw_script_select(ID_KITS, 1);
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_OK);
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(kits[0].selected, 0);
  EXPECT_EQ(kits[1].selected, 1);
  // No BASE kit: the network values are not asked for.
  EXPECT_EQ(setup_settings.configure_tcpip, 0);
  EXPECT_EQ(setup_settings.install_netprep, 0);
}

TEST_F(KvsetupFront, OnlyTheFirstBaseKitCounts) {
  add_kit("base", "1", "first");
  add_kit("BASE", "1", "second");
  settings_dialog_up();
  GwWindow dlg = 0;
  gw_script_call([&] { dlg = gw_query_active(); });
  gw_script_select(ID_KITS, 1);
  // A base kit is now selected, but it is the second in the list, so the network choices stay
  // disabled.
  gw_script_call([&] { EXPECT_FALSE(enabled(dlg, ID_CONFIGURE)); });
  gw_script_select(ID_KITS, 0);
  gw_script_call([&] { EXPECT_TRUE(enabled(dlg, ID_CONFIGURE)); });
  gw_script_close();
  gw_script_answer(CAPTION, GW_ID_YES);
  EXPECT_EQ(ui_edit_settings(), 1);
}

TEST_F(KvsetupFront, CancelAsksAndNoKeepsTheDialog) {
  add_kit("nfs", "0.5", "NFS client for TCP/IP");
  settings_dialog_up();
  gw_script_click(ID_CANCEL);
  gw_script_answer(CAPTION, GW_ID_NO);
  // The script going on here shows that a No left the dialog usable: a kit can still be selected
  // and installed.
  gw_script_select(ID_KITS, 0);
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_OK);
  EXPECT_EQ(ui_edit_settings(), 0);
  auto b = boxes();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text, "Cancel TCP/IP component installation or update?");
  EXPECT_EQ(b[0].style & GW_BOX_BUTTONS, GW_BOX_YES_NO);

  // The settings dialog can be run again under the same progress dialog. ui_result is preset to 1
  // for each run, so the 0 of the run before cannot leak into this one.
  settings_dialog_up();
  gw_script_click(ID_CANCEL);
  gw_script_answer(CAPTION, GW_ID_YES);
  EXPECT_EQ(ui_edit_settings(), 1);
  // Closing the window asks the same question.
  settings_dialog_up();
  gw_script_close();
  gw_script_answer(CAPTION, GW_ID_YES);
  EXPECT_EQ(ui_edit_settings(), 1);
}

TEST_F(KvsetupFront, HelpFromTheFileBesideTheProgram) {
  add_kit("base", "1.5", "Base TCP/IP kit");
  settings_dialog_up();
  gw_script_key_in(ID_TARGET, GW_VK_F1);
  gw_script_key_in(ID_KITS, GW_VK_F1);
  gw_script_close();
  gw_script_answer(CAPTION, GW_ID_YES);
  EXPECT_EQ(ui_edit_settings(), 1);
  const auto help = gw_record().help;
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].title, CAPTION);
  EXPECT_EQ(help[0].panel, 645);
  EXPECT_EQ(help[1].panel, 600);  // no panel of its own: the dialog's
}

TEST_F(KvsetupFront, MinimisedDialogShowsItsIcon) {
  add_kit("base", "1.5", "Base TCP/IP kit");
  settings_dialog_up();
  GwWindow dlg = 0;
  gw_script_call([&] { dlg = gw_query_active(); });
  gw_script_minimize(true);
  gw_script_call([&] {
    // While the dialog is minimised its controls are hidden and it hands out an icon when asked.
    // Restoring it must bring the controls back, the network group included, since a base kit is
    // listed.
    EXPECT_FALSE(shown(dlg, ID_INSTALL));
    EXPECT_FALSE(shown(dlg, ID_LAN_GROUP));
    EXPECT_NE(gw_send(dlg, GW_MSG_QUERY_ICON), 0);
  });
  gw_script_minimize(false);
  gw_script_call([&] {
    EXPECT_TRUE(shown(dlg, ID_INSTALL));
    EXPECT_TRUE(shown(dlg, ID_LAN_GROUP));
  });
  gw_script_close();
  gw_script_answer(CAPTION, GW_ID_YES);
  EXPECT_EQ(ui_edit_settings(), 1);
}

}  // namespace
