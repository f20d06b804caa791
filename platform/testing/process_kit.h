// Helpers of the process, session and module tests: a private temporary
// folder (optionally a system root), child program paths, bounded waits.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "meridol/root.h"

namespace proctest {

inline std::string child_program() { return std::string(MERIDOL_BIN_DIR) + "/mtp_proc_child"; }

// "name\0args\0\0" (or "name\0\0" without arguments).
inline std::string arg_block(const std::string& name, const std::string& args) {
  std::string b = name;
  b += '\0';
  if (!args.empty()) {
    b += args;
    b += '\0';
  }
  b += '\0';
  return b;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Polls for cond up to 10 s.
template <typename Cond>
bool wait_until(Cond cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// True once the process sleeps in a blocking call.
inline bool is_blocked(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

// A private folder under /tmp; as_root makes it this process's system root.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/mpXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void make_root(const std::string& config_sys) {
    write_file(dir_ + "/C/CONFIG.SYS", config_sys);
    set_root_dir(dir_);
  }
  std::string dir_;
};

}  // namespace proctest
