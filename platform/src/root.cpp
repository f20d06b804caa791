#include "meridol/root.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {
std::mutex g_lock;
std::string g_root;
std::string g_run;
bool g_loaded = false;

void load_locked() {
  if (g_loaded) return;
  g_loaded = true;
  if (const char* env = std::getenv("MERIDOL_ROOT"); env && *env) g_root = env;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}
}  // namespace

const std::string& root_dir() {
  std::lock_guard<std::mutex> guard(g_lock);
  load_locked();
  return g_root;
}

void set_root_dir(const std::string& dir) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_loaded = true;
  g_root = dir;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
  g_run.clear();
  setenv("MERIDOL_ROOT", g_root.c_str(), 1);
}

const std::string& run_dir() {
  std::lock_guard<std::mutex> guard(g_lock);
  load_locked();
  if (g_run.empty() && !g_root.empty()) {
    std::string run = g_root + "/.run";
    mkdir(run.c_str(), 0700);
    chmod(run.c_str(), 0700);
    g_run = run;
  }
  return g_run;
}

std::string drive_dir(char letter) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (up < 'A' || up > 'Z') return {};
  const std::string& root = root_dir();
  if (root.empty()) return {};
  return root + "/" + up;
}
