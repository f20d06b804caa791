// The scripted front end: see script_fe.h.
#include "script_fe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/setup.h"
#include "meridol/root.h"

namespace setupfe {
namespace {

// Stands in for a user at the installer's front end: each ui_* call becomes a log line, and
// questions are answered from a prepared script. The ui_* functions pass questions to answer(),
// which takes one script line, carries out its actions through act() and returns the number on it.
// Those actions change drive A or the engine's setup_settings directly, so the engine sees them as
// soon as the question returns. Script, position, log and progress counter are globals of the
// process, so the script has to be set before the engine asks its first question.
std::vector<std::string> g_script;
size_t g_next = 0;
std::vector<std::string> g_calls;
std::string g_log_path;
int g_stop_at = 0;
int g_progress_calls = 0;

// The file is opened and closed for every line, so lines already logged survive if the process
// ends abruptly.
void record(const std::string& line) {
  g_calls.push_back(line);
  if (g_log_path.empty()) return;
  if (FILE* f = std::fopen(g_log_path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The diskette in drive A: changes to the files of dir.
void swap_diskette(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path a = drive_dir('A');
  std::error_code ec;
  // Emptied first so that no file of the previous diskette remains. Errors go to ec and are not
  // reported; a dir that can't be read leaves the drive empty.
  fs::remove_all(a, ec);
  fs::create_directories(a, ec);
  for (const auto& e : fs::directory_iterator(dir, ec))
    fs::copy(e.path(), a / e.path().filename(), fs::copy_options::recursive, ec);
}

// False means an unknown field or a text that setting_store refused; act() logs either as
// UNEXPECTED.
bool set_field(const std::string& field, const std::string& value) {
  SetupSettings& S = setup_settings;
  struct Text {
    const char* name;
    char* field;
    size_t width;
  };
  const Text texts[] = {
      {"target_path", S.target_path, sizeof S.target_path},
      {"source_path", S.source_path, sizeof S.source_path},
      {"host_name", S.host_name, sizeof S.host_name},
      {"ip_address", S.ip_address, sizeof S.ip_address},
      {"netmask", S.netmask, sizeof S.netmask},
      {"router", S.router, sizeof S.router},
      {"mount_string", S.mount_string, sizeof S.mount_string},
  };
  for (const Text& t : texts)
    if (field == t.name) return setting_store(t.field, t.width, value, t.name);
  struct Flag {
    const char* name;
    int* field;
  };
  const Flag flags[] = {{"configsys", &S.configsys},
                        {"configure_tcpip", &S.configure_tcpip},
                        {"install_netprep", &S.install_netprep}};
  for (const Flag& f : flags)
    if (field == f.name) {
      *f.field = std::atoi(value.c_str());
      return true;
    }
  if (field == "boot_drive") {
    // Only the first character counts: "C:" stores 'C', and an empty value stores 0.
    S.boot_drive = value.empty() ? 0 : (unsigned char)value[0];
    return true;
  }
  return false;
}

void act(const std::string& action) {
  if (action.rfind("swap=", 0) == 0) {
    swap_diskette(action.substr(5));
  } else if (action.rfind("set:", 0) == 0) {
    // The first '=' splits the action, so a value may itself contain one.
    const size_t eq = action.find('=');
    if (eq == std::string::npos || !set_field(action.substr(4, eq - 4), action.substr(eq + 1)))
      record("UNEXPECTED action " + action);
  } else if (action.rfind("select:", 0) == 0) {
    const size_t eq = action.find('=');
    // "select:BASE=0" has its '=' at 11, giving the four characters "BASE"; without '=' the rest
    // is the name and the kit is selected.
    const std::string kit = action.substr(7, eq == std::string::npos ? std::string::npos : eq - 7);
    bool found = false;
    for (KitEntry* k = setup_settings.kits; k; k = k->next)
      if (k->name == kit) {
        k->selected = eq == std::string::npos ? 1 : std::atoi(action.c_str() + eq + 1);
        found = true;
      }
    if (!found) record("UNEXPECTED action " + action);
  } else {
    record("UNEXPECTED action " + action);
  }
}

// The answer of the next script line, which must be of this kind.
int answer(const char* kind, const std::string& what) {
  if (g_next >= g_script.size()) {
    record(std::string("UNEXPECTED ") + kind + " " + what);
    return 1;
  }
  // The line is used up even if its kind turns out wrong, so the next question reads the line
  // after it.
  std::istringstream in(g_script[g_next++]);
  std::string k;
  // Stays 1 when the line holds nothing but its kind.
  int a = 1;
  in >> k >> a;
  if (k != kind) {
    record(std::string("UNEXPECTED ") + kind + " " + what + " (script: " + k + ")");
    return 1;
  }
  // Actions are split at white space, so a value can't contain blanks.
  std::string action;
  while (in >> action) act(action);
  return a;
}

}  // namespace

void set_script(const std::vector<std::string>& lines) {
  g_script = lines;
  g_next = 0;
}
const std::vector<std::string>& calls() { return g_calls; }
void clear_calls() {
  g_calls.clear();
  g_progress_calls = 0;
}
// Leaves the count of progress calls as it is; clear_calls() is what restarts it.
void stop_progress_at(int n) { g_stop_at = n; }

void load_from_environment() {
  if (const char* log = std::getenv("SETUPFE_LOG")) g_log_path = log;
  if (const char* stop = std::getenv("SETUPFE_STOP_PROGRESS")) g_stop_at = std::atoi(stop);
  std::vector<std::string> lines;
  if (const char* script = std::getenv("SETUPFE_SCRIPT")) {
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) lines.push_back(line);
  }
  // Without SETUPFE_SCRIPT the script is empty, and the first question is logged as UNEXPECTED and
  // answered 1.
  set_script(lines);
}

}  // namespace setupfe

using setupfe::answer;
using setupfe::record;

int ui_init() {
  record("init");
  return 0;
}
int ui_finish() {
  record("finish");
  return 0;
}
int ui_status(const char* text) {
  record(std::string("status ") + text);
  return 0;
}
int ui_substatus(const char* text) {
  record(std::string("substatus ") + text);
  return 0;
}
int ui_message_box(int type, const char* title, const char* text) {
  const std::string what = "box " + std::to_string(type) + " " + title + ": " + text;
  // A BOX_OK box asks nothing and takes no script line.
  const int a = type == BOX_OK ? 0 : answer("box", what);
  // Logged after answer(), so any UNEXPECTED line comes before the box's own.
  record(what + " = " + std::to_string(a));
  return a;
}
int ui_error_box(const char* text) {
  record(std::string("error ") + text);
  return 0;
}
int ui_warning_box(const char* text) {
  const std::string what = std::string("warn ") + text;
  const int a = answer("warn", what);
  record(what + " = " + std::to_string(a));
  return a;
}
int ui_unzip_message(const char* line) {
  record(std::string("unzip ") + line);
  return 0;
}
int ui_unzip_progress(int done, int total) {
  record("progress " + std::to_string(done) + " " + std::to_string(total));
  // Calls are counted only while a stop is set. With 3, the third call returns 1 and the fourth 0
  // again.
  return setupfe::g_stop_at > 0 && ++setupfe::g_progress_calls == setupfe::g_stop_at ? 1 : 0;
}
int ui_edit_settings() {
  const int a = answer("settings", "settings");
  record("settings = " + std::to_string(a));
  return a;
}
int ui_edit_remote_settings() {
  const int a = answer("remote", "remote");
  record("remote = " + std::to_string(a));
  return a;
}
