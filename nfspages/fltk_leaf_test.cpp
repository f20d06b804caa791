// The NFS pages in real FLTK windows under a private Xvfb: kvtuner with
// KVLEAF.DLL, driven with xdotool as a person would. A new user id on page
// 1, a turn to page 2, a start-up command added through its entry dialog,
// then close, Save and Yes. Screenshots of both pages and of the dialog
// land in build/screenshots.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "testsupport/notebook_kit.h"

namespace {

enum : uint16_t { UID_FIELD = 817, FSTAB_LIST = 557, ADD = 22 };

class LeafRealWindows : public NotebookInRealWindows {
 protected:
  void SetUp() override {
    NotebookInRealWindows::SetUp();
    if (IsSkipped()) return;
    write("C/CONFIG.SYS", std::string(kBaseConfig) + "SET UNIX.UID=100\r\n");
    write("C/TCPIP/BIN/nfsd.exe", "");
    write("C/TCPIP/ETC/EXPORTS",
          "/u -ro my-pc host2 #home trees\r\n/srv/data pc-1\r\n/export/projects build-host\r\n");
    write("C/TCPIP/ETC/FSTAB", "mount N: 127.0.0.1:/export #home\r\nkvhenter -l user host\r\n");
    std::filesystem::create_symlink(MERIDOL_BIN_DIR "/KVLEAF.DLL", host("C/TCPIP/DLL/KVLEAF.DLL"));
  }
};

TEST_F(LeafRealWindows, BothPagesEditedAndSaved) {
  std::thread person;
  std::string failed;
  gw_script_call([&] {
    ASSERT_STREQ(gw_backend_name(), "fltk");
    const GwWindow nb = gw_item(hwndFrame, ID_NOTEBOOK);
    const GwRect nr = gw_query_rect(nb);
    // Page 2 has no tab: the notebook's next-page button (bottom right) turns to it.
    const Point next{nr.x + nr.cx - 16, nr.y + nr.cy - 16};
    const Point uid = centre_in_frame(gw_item(hwndPageNfs[0], UID_FIELD));
    const Point list = centre_in_frame(gw_item(hwndPageNfs[1], FSTAB_LIST));
    const Point add = centre_in_frame(gw_item(hwndPageNfs[1], ADD));
    const std::string shots = screenshots_dir();
    person = std::thread([&failed, next, uid, list, add, shots] {
      auto run = [&failed](const std::string& s) {
        if (std::system(s.c_str()) != 0) failed += s + "\n";
      };
      auto click = [](const std::string& win, Point p) {
        return "xdotool mousemove --sync --window " + win + " " + std::to_string(p.x) + " " +
               std::to_string(p.y) + " click 1 && sleep 0.3";
      };
      const std::string frame = x_window_titled("TCP/IP Configuration");
      run("xdotool windowfocus --sync " + frame + " && sleep 0.3");
      run(click(frame, uid) +
          " && xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"
          " && xdotool type --delay 40 500 && sleep 0.3");
      run("import -window " + frame + " " + shots + "/kvleaf_page1.png");
      run(click(frame, next));
      run(click(frame, list));
      run("import -window " + frame + " " + shots + "/kvleaf_page2.png");
      run(click(frame, add));
      const std::string dialog = x_window_titled("FSTAB Entry - Add");
      // The Subcommands field, from the dialog's table (260 x 114 units; the
      // field 75 to 250 across, 58 to 68 up).
      run("eval $(xdotool getwindowgeometry --shell " + dialog +
          ") && xdotool windowfocus --sync " + dialog +
          " && sleep 0.3 && xdotool mousemove --sync --window " + dialog +
          " $((WIDTH * 1625 / 2600)) $((HEIGHT - HEIGHT * 63 / 114)) click 1 && sleep 0.2"
          " && xdotool type --delay 40 'host3 alice' && sleep 0.3");
      run("import -window " + dialog + " " + shots + "/kvleaf_fstab_entry.png");
      run("xdotool key Return && sleep 0.5");
      run("import -window " + frame + " " + shots + "/kvleaf_page2_added.png");
      if (!send_close(frame)) failed += "close\n";
      const std::string closing = x_window_titled("Closing TCP/IP Configuration");
      run("xdotool windowfocus --sync " + closing + " && sleep 0.3 && xdotool key Return");  // Save
      const std::string question = x_window_titled("Configuration Tool");
      run("xdotool windowfocus --sync " + question + " && sleep 0.3 && xdotool key Return");  // Yes
    });
  });
  EXPECT_EQ(run(), 0);
  if (person.joinable()) person.join();
  EXPECT_EQ(failed, "");
  EXPECT_NE(read("C/CONFIG.SYS").find("SET UNIX.UID=500\r\n"), std::string::npos)
      << read("C/CONFIG.SYS");
  EXPECT_EQ(read("C/TCPIP/ETC/FSTAB"),
            "mount N: 127.0.0.1:/export #home\r\n"  // untouched lines as they stood
            "kvhenter -l user host\r\n"
            "kvhenter  host3 alice                                       \r\n");
  EXPECT_TRUE(exists("C/TCPIP/ETC/FSTAB.BA1"));
}

}  // namespace

namespace {

// The top-level windows' titles, topmost first.
std::vector<std::string> stacking() {
  std::vector<std::string> out;
  if (FILE* p = popen("xwininfo -root -children 2>/dev/null", "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
      const std::string line = buf;
      const size_t a = line.find('"'), b = line.find('"', a + 1);
      if (a != std::string::npos && b != std::string::npos)
        out.push_back(line.substr(a + 1, b - a - 1));
    }
    pclose(p);
  }
  return out;
}

// Both pages, both entry dialogs and the closing dialog as a person meets
// them, on the normal and the large display: turned to with the keyboard
// (Ctrl+PgDn, Alt+F), each dialog and box kept above the notebook when the
// notebook is clicked. Screenshots kvleaf_*.png and kvleaf_*_large.png.
class LeafScreens : public LeafRealWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(LeafScreens, PagesDialogsAndStacking) {
  const bool large = GetParam();
  if (large) setenv("VIO_QUORVANHRA", "1", 1);
  const std::string suffix = large ? "_large" : "";
  std::thread person;
  std::string failed;
  gw_script_call([&] {
    ASSERT_STREQ(gw_backend_name(), "fltk");
    const GwRect fr = gw_query_rect(hwndFrame);
    // A point of the notebook that no dialog covers: low on its left.
    const Point spot{40, fr.cy - 40};
    const Point exports = centre_in_frame(gw_item(hwndPageNfs[1], 558));
    const Point fstab = centre_in_frame(gw_item(hwndPageNfs[1], FSTAB_LIST));
    const Point edit = centre_in_frame(gw_item(hwndPageNfs[1], 24));
    const Point add = centre_in_frame(gw_item(hwndPageNfs[1], ADD));
    const std::string shots = screenshots_dir();
    person = std::thread([&failed, spot, exports, fstab, edit, add, shots, suffix] {
      auto run = [&failed](const std::string& s) {
        if (std::system(s.c_str()) != 0) failed += s + "\n";
      };
      auto click = [](const std::string& win, Point p) {
        return "xdotool mousemove --sync --window " + win + " " + std::to_string(p.x) + " " +
               std::to_string(p.y) + " click 1 && sleep 0.4";
      };
      auto shot = [&](const std::string& win, const std::string& name) {
        run("sleep 0.3 && import -window " + win + " " + shots + "/kvleaf_" + name + suffix +
            ".png");
      };
      // The notebook is clicked; the window titled top must stay above it.
      auto stays_on_top = [&](const std::string& top) {
        run(click(x_window_titled("TCP/IP Configuration"), spot));
        const auto order = stacking();
        const auto t = std::find(order.begin(), order.end(), top);
        const auto n = std::find(order.begin(), order.end(), "TCP/IP Configuration");
        if (t == order.end() || n == order.end() || t > n)
          failed += top + " went below the notebook\n";
      };
      const std::string frame = x_window_titled("TCP/IP Configuration");
      run("xdotool windowfocus --sync " + frame + " && sleep 0.3");
      shot(frame, "page1");
      run("xdotool key ctrl+Next && sleep 0.4");
      run(click(frame, fstab));
      shot(frame, "page2");
      // The EXPORTS entry, opened by Edit on the first directory.
      run(click(frame, exports));
      run(click(frame, edit));
      const std::string exports_dialog = x_window_titled("EXPORTS Entry - Edit");
      stays_on_top("EXPORTS Entry - Edit");
      shot(exports_dialog, "exports_entry");
      run("import -window root " + shots + "/kvleaf_stacking" + suffix + ".png");
      run("xdotool windowfocus --sync " + exports_dialog +
          " && sleep 0.2 && xdotool key Escape && sleep 0.4");
      run(click(frame, fstab));
      run(click(frame, add));
      const std::string fstab_dialog = x_window_titled("FSTAB Entry - Add");
      stays_on_top("FSTAB Entry - Add");
      shot(fstab_dialog, "fstab_entry");
      run("xdotool windowfocus --sync " + fstab_dialog +
          " && sleep 0.2 && xdotool key Escape && sleep 0.4");
      run("xdotool windowfocus --sync " + frame + " && xdotool key alt+f && sleep 0.4");
      if (!send_close(frame)) failed += "close\n";
      const std::string closing = x_window_titled("Closing TCP/IP Configuration");
      stays_on_top("Closing TCP/IP Configuration");
      shot(closing, "closing");
      // Discard: its question stays above the closing dialog and the notebook.
      run("xdotool windowfocus --sync " + closing + " && sleep 0.2 && xdotool key Tab Return");
      const std::string question = x_window_titled("Configuration Tool");
      stays_on_top("Configuration Tool");
      run(click(closing, Point{20, 20}));
      const auto order = stacking();
      const auto q = std::find(order.begin(), order.end(), "Configuration Tool");
      const auto c = std::find(order.begin(), order.end(), "Closing TCP/IP Configuration");
      if (q == order.end() || c == order.end() || q > c)
        failed += "the question went below its owner\n";
      run("import -window root " + shots + "/kvleaf_question" + suffix + ".png");
      run("xdotool windowfocus --sync " + question +
          " && sleep 0.2 && xdotool key Tab Return");  // Yes
    });
  });
  const std::string config = read("C/CONFIG.SYS");
  EXPECT_EQ(run(), 0);
  if (person.joinable()) person.join();
  unsetenv("VIO_QUORVANHRA");
  EXPECT_EQ(failed, "");
  EXPECT_EQ(read("C/CONFIG.SYS"), config);
  EXPECT_FALSE(exists("C/TCPIP/ETC/FSTAB.BA1"));
}

INSTANTIATE_TEST_SUITE_P(Displays, LeafScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Large" : "Normal";
                         });

}  // namespace
