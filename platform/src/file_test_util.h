// A private system root for one test, with helpers to make host files.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "meridol/root.h"

struct TestRoot {
  std::string dir;
  TestRoot() {
    // mkdtemp writes the final name over the six X's, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/mfile.XXXXXX";
    dir = mkdtemp(tmpl);
    set_root_dir(dir);
    std::filesystem::create_directory(dir + "/C");
  }
  ~TestRoot() {
    std::error_code ec;
    // Gives the owner access to the top directory again in case a test took it away, since
    // remove_all must list and change it. The error_code forms keep a failed clean-up from
    // throwing out of the destructor.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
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
};
