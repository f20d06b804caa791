// The scripted user of a whole program run headless (MERIDOL_GUI=headless):
// steps from the file MERIDOL_GUI_SCRIPT, so that a test that starts the
// program as a process can drive it (and check it by the record file,
// record.cpp).
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   type ID TEXT        paste ID TEXT       click ID
//   key VK              key-in ID VK        select ID INDEX
//   page ID INDEX       close               minimize 0|1
//   answer OK|CANCEL|YES|NO TITLE           patience MS
// VK: ENTER ESC F1 TAB BACKSPACE DELETE LEFT RIGHT HOME END SPACE UP DOWN.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core.h"
#include "observer.h"

namespace gw {
namespace {

bool parse_vk(const std::string& name, uint16_t* vk) {
  static const std::pair<const char*, uint16_t> keys[] = {{"ENTER", GW_VK_ENTER},
                                                          {"ESC", GW_VK_ESC},
                                                          {"F1", GW_VK_F1},
                                                          {"TAB", GW_VK_TAB},
                                                          {"BACKSPACE", GW_VK_BACKSPACE},
                                                          {"DELETE", GW_VK_DELETE},
                                                          {"LEFT", GW_VK_LEFT},
                                                          {"RIGHT", GW_VK_RIGHT},
                                                          {"HOME", GW_VK_HOME},
                                                          {"END", GW_VK_END},
                                                          {"SPACE", GW_VK_SPACE},
                                                          {"UP", GW_VK_UP},
                                                          {"DOWN", GW_VK_DOWN}};
  for (auto& [n, v] : keys)
    if (name == n) {
      *vk = v;
      return true;
    }
  return false;
}

bool parse_answer(const std::string& name, uint16_t* a) {
  if (name == "OK") *a = GW_ID_OK;
  else if (name == "CANCEL") *a = GW_ID_CANCEL;
  else if (name == "YES") *a = GW_ID_YES;
  else if (name == "NO") *a = GW_ID_NO;
  else return false;
  return true;
}

bool parse_id(const std::string& s, uint16_t* id) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < 0 || v > 0xFFFF) return false;
  *id = static_cast<uint16_t>(v);
  return true;
}

// The rest of the line after n words and their blanks.
std::string rest_after(const std::string& line, int n) {
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return {};
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return {};
  }
  return pos + 1 <= line.size() ? line.substr(pos + 1) : std::string();
}

bool load_line(const std::string& line) {
  std::istringstream in(line);
  std::string op, a, b;
  in >> op;
  uint16_t id = 0, vk = 0, ans = 0;
  if (op == "type" || op == "paste") {
    if (!(in >> a) || !parse_id(a, &id)) return false;
    std::string text = rest_after(line, 2);
    if (op == "type") gw_script_type(id, text);
    else gw_script_paste(id, text);
  } else if (op == "click") {
    if (!(in >> a) || !parse_id(a, &id)) return false;
    gw_script_click(id);
  } else if (op == "key") {
    if (!(in >> a) || !parse_vk(a, &vk)) return false;
    gw_script_key(vk);
  } else if (op == "key-in") {
    if (!(in >> a >> b) || !parse_id(a, &id) || !parse_vk(b, &vk)) return false;
    gw_script_key_in(id, vk);
  } else if (op == "select" || op == "page") {
    uint16_t index = 0;
    if (!(in >> a >> b) || !parse_id(a, &id) || !parse_id(b, &index)) return false;
    if (op == "select") gw_script_select(id, index);
    else gw_script_turn_page(id, index);
  } else if (op == "close") {
    gw_script_close();
  } else if (op == "minimize") {
    if (!(in >> a) || (a != "0" && a != "1")) return false;
    gw_script_minimize(a == "1");
  } else if (op == "answer") {
    if (!(in >> a) || !parse_answer(a, &ans)) return false;
    gw_script_answer(rest_after(line, 2), ans);
  } else if (op == "patience") {
    if (!(in >> a) || !parse_id(a, &id)) return false;
    gw_script_set_patience(id);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool load_script_file() {
  const char* path = std::getenv("MERIDOL_GUI_SCRIPT");
  if (!path || !*path) return true;
  std::ifstream f(path);
  if (!f) {
    std::fprintf(stderr, "MERIDOL_GUI_SCRIPT=%s: the file cannot be read.\n", path);
    return false;
  }
  gw_script_set_patience(10000);
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    if (!load_line(line.substr(first))) {
      std::fprintf(stderr, "MERIDOL_GUI_SCRIPT=%s, line %d: not understood: %s\n", path, n,
                   line.c_str());
      gw_script_clear();
      return false;
    }
  }
  return true;
}

}  // namespace gw
