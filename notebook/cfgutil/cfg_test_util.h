// Test kit of the configuration utilities: a private system root and a
// scripted answerer of message boxes.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "meridol/root.h"
#include "notebook/cfgutil.h"

struct CfgRoot {
  std::string dir;
  CfgRoot() {
    char tmpl[] = "/tmp/kvcfg.XXXXXX";
    dir = mkdtemp(tmpl);
    set_root_dir(dir);
    std::filesystem::create_directory(dir + "/C");
  }
  ~CfgRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string host(const std::string& rel) const { return dir + "/" + rel; }
  void mkdirs(const std::string& rel) const { std::filesystem::create_directories(host(rel)); }
  void write(const std::string& rel, const std::string& data) const {
    std::ofstream(host(rel), std::ios::binary) << data;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }
  // The names in a folder of the root, sorted.
  std::vector<std::string> names(const std::string& rel) const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(host(rel))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Boxes answered from a script: each step names a text the box must hold,
// the answer, and what to do before answering. A box beyond the script
// fails the test.
struct BoxScript {
  struct Step {
    std::string expect;
    int answer;
    std::function<void()> before;
  };
  static inline std::deque<Step> steps;
  static inline std::vector<std::string> seen;

  BoxScript() {
    steps.clear();
    seen.clear();
    cfg_set_box_hook(&answer);
  }
  ~BoxScript() {
    EXPECT_TRUE(steps.empty()) << steps.size() << " expected boxes were not shown, first: "
                               << (steps.empty() ? "" : steps.front().expect);
    cfg_set_box_hook(nullptr);
  }
  void expect(std::string text, int answer, std::function<void()> before = {}) {
    steps.push_back({std::move(text), answer, std::move(before)});
  }
  static int answer(CfgWindow, CfgBoxKind, const char* title, const char* text) {
    seen.push_back(std::string(title) + ": " + text);
    if (steps.empty()) {
      ADD_FAILURE() << "unexpected box " << title << ": " << text;
      return CFG_ANSWER_CANCEL;
    }
    Step s = std::move(steps.front());
    steps.pop_front();
    EXPECT_NE(std::string(text).find(s.expect), std::string::npos) << "box was: " << text;
    if (s.before) s.before();
    return s.answer;
  }
};
