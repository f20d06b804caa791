// A private system root for one test (the process's root while it lives),
// with helpers to make and read its host files; removed at the end.
#pragma once
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meridol/root.h"

struct TestRoot {
  std::string dir;
  // prefix names the folder under /tmp, so a leftover one says whose it is.
  explicit TestRoot(const std::string& prefix = "mfile") {
    std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
    dir = mkdtemp(tmpl.data());
    set_root_dir(dir);
    std::filesystem::create_directory(dir + "/C");
  }
  ~TestRoot() {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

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
    for (auto& e : std::filesystem::directory_iterator(host(rel)))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};
