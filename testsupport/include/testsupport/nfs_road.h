// The road of the namespace, control and lock tests: a booted system root
// whose drives kvmaster attaches to a folder that nfstestd exports, and
// programs of that root that make the calls.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/programs.h"

namespace testsupport {

class Road : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "kvmaster binds reserved ports: run as root";
    std::string err;
    ASSERT_TRUE(testd_.start({"--export", export_.path()}, &err)) << err;
    const Result boot = meridol({"boot"});
    ASSERT_EQ(boot.code, 0) << boot.out << boot.err;
    booted_ = true;
  }
  void TearDown() override {
    if (booted_) meridol({"shutdown"});
  }

  Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_.path(), args);
  }

  // kvmaster serving the root, inline transfers unless options say more.
  void start_kvmaster(const std::vector<std::string>& options = {"-s0"}) {
    std::vector<std::string> args = {"--root", root_.path(), "run", "kvmaster"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(kvmaster_.start("meridol", args));
    ASSERT_TRUE(kvmaster_.wait_output("NFS Control Program Running.")) << kvmaster_.output_so_far();
  }

  void attach(const std::string& drive, const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"attach", drive, "127.0.0.1:" + export_.path()};
    args.insert(args.end(), flags.begin(), flags.end());
    const Result r = meridol(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err << kvmaster_.output_so_far();
  }

  // Runs fn as a program of the root; what it answered.
  std::string in_root(const std::function<std::string()>& fn) const {
    return testsupport::in_root(root_.path(), fn);
  }

  std::string host(const std::string& name) const { return export_.sub(name); }

  // Lines of the server's log that hold every one of the needles.
  size_t log_count(const std::vector<std::string>& needles) const {
    const std::string log = testd_.log();
    size_t n = 0, at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      bool all = true;
      for (const std::string& s : needles) all = all && line.find(s) != std::string::npos;
      n += all ? 1 : 0;
      at = end + 1;
    }
    return n;
  }

  testsupport::TestdProcess testd_;
  TempDir export_;
  Child kvmaster_;
  TempDir root_;
  bool booted_ = false;
};

}  // namespace testsupport
