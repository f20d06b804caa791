// The NFS pages in real FLTK windows under a private Xvfb: kvtuner with
// KVLEAF.DLL, driven with xdotool as a person would. A new user id on page
// 1, a turn to page 2, a start-up command added through its entry dialog,
// then close, Save and Yes. Screenshots of both pages and of the dialog
// land in build/screenshots.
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
    write("C/TCPIP/ETC/EXPORTS", "/u -ro my-pc host2 #home trees\r\n/srv/data pc-1\r\n/export/projects build-host\r\n");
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
        return "xdotool mousemove --sync --window " + win + " " + std::to_string(p.x) + " " + std::to_string(p.y) +
               " click 1 && sleep 0.3";
      };
      const std::string frame = x_window_titled("TCP/IP Configuration");
      run("xdotool windowfocus --sync " + frame + " && sleep 0.3");
      run(click(frame, uid) + " && xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"
          " && xdotool type --delay 40 500 && sleep 0.3");
      run("import -window " + frame + " " + shots + "/kvleaf_page1.png");
      run(click(frame, next));
      run(click(frame, list));
      run("import -window " + frame + " " + shots + "/kvleaf_page2.png");
      run(click(frame, add));
      const std::string dialog = x_window_titled("FSTAB Entry - Add");
      // The Subcommands field, from the dialog's table (260 x 114 units; the
      // field 75 to 250 across, 58 to 68 up).
      run("eval $(xdotool getwindowgeometry --shell " + dialog + ") && xdotool windowfocus --sync " + dialog +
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
  EXPECT_NE(read("C/CONFIG.SYS").find("SET UNIX.UID=500\r\n"), std::string::npos) << read("C/CONFIG.SYS");
  EXPECT_EQ(read("C/TCPIP/ETC/FSTAB"),
            "mount     N: 127.0.0.1:/export                              #home\r\n"
            "kvhenter  -l user host                                      \r\n"
            "kvhenter  host3 alice                                       \r\n");
  EXPECT_TRUE(exists("C/TCPIP/ETC/FSTAB.BA1"));
}

}  // namespace
