// Test kit of the configuration utilities: a private system root and a
// scripted answerer of message boxes.
#pragma once
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/test_root.h"
#include "notebook/cfgutil.h"

// The configuration tests' root.
struct CfgRoot : TestRoot {
  CfgRoot() : TestRoot("kvcfg") {}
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

// Runs body in a child process whose drive C: of a fresh root is a small
// tmpfs (in a mount namespace of its own), filled to the last byte by the
// file C/FILLER; body returns "" on success, else what went wrong. The test
// is skipped where no mount namespace or tmpfs can be made.
inline void on_full_drive(const std::function<std::string(CfgRoot&)>& body) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipefd[0]);
    auto report = [&](const std::string& what) {
      if (write(pipefd[1], what.data(), what.size()) < 0) _exit(3);
      _exit(what.empty() ? 0 : 1);
    };
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      report("skip: no mount namespace");
    std::string outcome = "skip: no tmpfs";
    {
      CfgRoot root;  // gone before the child ends: _exit runs no destructor
      if (mount("tmpfs", root.host("C").c_str(), "tmpfs", 0, "size=64k") == 0) {
        root.write("C/CONFIG.SYS", "OLD CONTENT\r\n");
        {
          std::ofstream fill(root.host("C/FILLER"), std::ios::binary);
          std::string block(4096, 'f');
          for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), block.size());
        }
        outcome = body(root);
        umount(root.host("C").c_str());
      }
    }
    report(outcome);
  }
  close(pipefd[1]);
  char buf[256];
  const ssize_t n = read(pipefd[0], buf, sizeof buf);
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string msg = n > 0 ? std::string(buf, n) : "";
  if (msg.rfind("skip:", 0) == 0) GTEST_SKIP() << msg;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << msg;
}
