// Test kit of the notebook: a system root with the product's folders, the
// stand-in page libraries installed by module name, the headless scripted
// user, and the stand-ins' message log.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meridol/env.h"
#include "meridol/gui_script.h"
#include "meridol/root.h"
#include "testsupport/cfg_root.h"
#include "testsupport/xvfb.h"
#include "tuner.h"

inline const char* kBaseConfig =
    "LIBPATH=C:\\TCPIP\\DLL;C:\\\r\n"
    "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
    "SET ETC=C:\\TCPIP\\ETC\r\n"
    "SET HOSTNAME=alpha\r\n"
    "SET TZ=est5edt\r\n";

class NotebookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gw_select_backend("headless") || std::string(gw_backend_name()) == "headless");
  }
  void SetUp() override {
    root = std::make_unique<CfgRoot>();
    dir = root->dir;
    for (const char* d : {"C/TCPIP/DLL", "C/TCPIP/BIN", "C/TCPIP/ETC", "C/TCPIP/TMP"})
      std::filesystem::create_directories(host(d));
    write("C/CONFIG.SYS", kBaseConfig);
    unsetenv("VIO_QUORVANHRA");
    unsetenv("KVSTUB_VETO");
    for (const char* n : {"KVBASE", "KVAPPS", "KVX25", "KVLEAF", "KVXDISP"}) {
      unsetenv((std::string("KVSTUB_") + n + "_PAGES").c_str());
      unsetenv((std::string("KVSTUB_") + n + "_GARBAGE").c_str());
    }
    setenv("KVSTUB_LOG", host("stub.log").c_str(), 1);
    gw_script_clear();
    gw_record_clear();
    gw_script_set_patience(5000);
    gw_script_on_failure([](const std::string& f) { ADD_FAILURE() << f; });
  }
  void TearDown() override {
    gw_script_clear();
    root.reset();
  }

  // The root's CONFIG.SYS takes effect as for a program the system starts.
  void apply_config() {
    unsetenv("ETC");
    env_apply_config_sys(dir);
  }
  // Runs the notebook on what the script holds; its exit code.
  int run() {
    apply_config();
    return kvtuner_main();
  }
  // A stand-in library under its module name (KVLEAF.DLL).
  void install(const std::string& module) {
    std::string lower = module;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::create_symlink(std::string(STUB_DIR) + "/libstub_" + lower + ".so",
                                    host("C/TCPIP/DLL/" + module + ".DLL"));
  }

  std::string host(const std::string& rel) const { return root->host(rel); }
  void write(const std::string& rel, const std::string& data) const { root->write(rel, data); }
  std::string read(const std::string& rel) const { return root->read(rel); }
  bool exists(const std::string& rel) const { return root->exists(rel); }
  std::vector<std::string> names(const std::string& rel) const { return root->names(rel); }
  // The stand-ins' log lines that start with prefix ("KVLEAF").
  std::vector<std::string> log(const std::string& prefix = "") const {
    std::vector<std::string> out;
    std::istringstream in(read("stub.log"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  void clear_log() const { std::filesystem::remove(host("stub.log")); }

  // The notebook's tabs in page order ("" for a page without tab).
  static std::vector<std::string> tabs() {
    std::vector<std::string> out;
    const GwWindow nb = gw_item(hwndFrame, ID_NOTEBOOK);
    for (int i = 0; i < gw_notebook_page_count(nb); ++i)
      out.push_back(gw_notebook_tab_text(nb, gw_notebook_page_at(nb, i)));
    return out;
  }
  static GwWindow host_field() { return gw_item(host_page_window, ID_HOST_FIELD); }

  // Closes the notebook through its closing dialog with the button given.
  static void script_close(uint16_t button) {
    gw_script_close();
    gw_script_click(button);
  }

  std::unique_ptr<CfgRoot> root;
  std::string dir;
};

// The notebook in real FLTK windows under a private Xvfb, for tests that
// drive it with xdotool; skipped where Xvfb or xdotool is missing.
class NotebookInRealWindows : public NotebookTest {
 protected:
  static void SetUpTestSuite() {
    // The screen of the checks a person makes: 1280 x 1024.
    if (!xvfb_.start("1280x1024x24")) return;
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    up_ = gw_select_backend("fltk");
  }
  static void TearDownTestSuite() { xvfb_.stop(); }
  void SetUp() override {
    if (!up_) GTEST_SKIP() << "no Xvfb or xdotool here";
    NotebookTest::SetUp();
    gw_script_set_patience(30000);
  }

  // A point of a control as xdotool wants it: within the notebook's frame.
  struct Point {
    int x, y;
  };
  static Point centre_in_frame(GwWindow control) {
    int x = 0, y = 0;
    for (GwWindow w = control; w && w != hwndFrame; w = gw_parent(w)) {
      const GwRect r = gw_query_rect(w);
      x += r.x;
      y += r.y;
    }
    const GwRect r = gw_query_rect(control);
    return {x + r.cx / 2, y + r.cy / 2};
  }

 private:
  static inline PrivateXvfb xvfb_;
  static inline bool up_ = false;
};
