// kvtuner in real FLTK windows under a private Xvfb, driven with xdotool as
// a person would: turn to the host-name page, type a new host name, close
// the notebook, Save, agree to the CONFIG.SYS update. Screenshots of the
// notebook and of the closing dialog land in build/screenshots.
#include <cstdio>
#include <thread>

#include "testsupport/notebook_kit.h"

namespace {

class RealNotebook : public NotebookInRealWindows {};

}  // namespace

TEST_F(RealNotebook, HostNameChangedAndSavedInRealWindows) {
  install("KVLEAF");
  write("C/TCPIP/ETC/SENDMAIL.CF", "Dwalpha\r\nCwalpha\r\n");
  std::thread person;
  std::string failed;
  gw_script_call([&] {
    ASSERT_STREQ(gw_backend_name(), "fltk");
    const GwWindow nb = gw_item(hwndFrame, ID_NOTEBOOK);
    const GwRect nr = gw_query_rect(nb);
    // The second tab (the NFS library's second page has none): tabs are 90
    // pixels wide from x 2.
    const Point tab{nr.x + 2 + 90 + 45, nr.y + 12};
    const Point defaults = centre_in_frame(gw_item(host_page_window, ID_DEFAULTS));
    const Point field = centre_in_frame(host_field());
    const std::string shots = screenshots_dir();
    person = std::thread([&failed, tab, defaults, field, shots] {
      const std::string frame = x_window_titled("TCP/IP Configuration");
      auto click = [&](const std::string& win, Point p) {
        return "xdotool mousemove --sync --window " + win + " " + std::to_string(p.x) + " " +
               std::to_string(p.y) + " click 1 && sleep 0.2";
      };
      const std::string steps[] = {
          "xdotool windowfocus --sync " + frame,
          click(frame, tab),
          click(frame, defaults),
          click(frame, field) + " && xdotool type --delay 40 beta && sleep 0.3",
          "import -window " + frame + " " + shots + "/kvtuner_notebook.png",
      };
      for (const std::string& s : steps)
        if (std::system(s.c_str()) != 0) failed += s + "\n";
      if (!send_close(frame)) failed += "close\n";
      const std::string closing = x_window_titled("Closing TCP/IP Configuration");
      const std::string closing_steps[] = {
          "xdotool windowfocus --sync " + closing + " && sleep 0.3",
          "import -window " + closing + " " + shots + "/kvtuner_closing.png",
          "xdotool key Return"};  // Save, the default button
      for (const std::string& s : closing_steps)
        if (std::system(s.c_str()) != 0) failed += s + "\n";
      const std::string question = x_window_titled("Configuration Tool");
      const std::string s =
          "xdotool windowfocus --sync " + question + " && sleep 0.2 && xdotool key Return";  // Yes
      if (std::system(s.c_str()) != 0) failed += s + "\n";
    });
  });
  EXPECT_EQ(run(), 0);
  if (person.joinable()) person.join();
  EXPECT_EQ(failed, "");
  EXPECT_NE(read("C/CONFIG.SYS").find("SET HOSTNAME=beta\r\n"), std::string::npos)
      << read("C/CONFIG.SYS");
  EXPECT_EQ(read("C/CONFIG.BK1"), kBaseConfig);
  EXPECT_EQ(read("C/TCPIP/ETC/SENDMAIL.CF"), "# Dwalpha\r\nDwbeta\r\n# Cwalpha\r\nCwbeta\r\n");
  EXPECT_NE(read("C/TCPIP/ETC/PTX.INI").find("NODE=beta"), std::string::npos);
}
