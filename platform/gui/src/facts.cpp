// Machine facts: the country, the screen adapter and display, and whether
// the display is a large one. Each comes from the environment of the
// system root (the program's own, else a SET line of the root's CONFIG.SYS).
#include <cstdlib>

#include "core.h"
#include "meridol/env.h"
#include "meridol/root.h"

namespace gw {
namespace {

// The variable's value: the environment first, then CONFIG.SYS.
bool root_variable(const char* name, std::string* out) {
  const char* v = nullptr;
  if (env_scan(name, &v) == NO_ERROR && v) {
    *out = v;
    return true;
  }
  if (root_dir().empty()) return false;
  for (const auto& [n, value] : config_sys_sets(root_dir()))
    if (n == name) {
      *out = value;
      return true;
    }
  return false;
}

// A number from text; false when it is not one (leading and trailing
// blanks allowed).
bool number(const std::string& text, uint16_t* out) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  char* end = nullptr;
  long n = std::strtol(s, &end, 10);
  if (end == s) return false;
  while (*end == ' ') ++end;
  if (*end || n < 0 || n > 0xFFFF) return false;
  *out = static_cast<uint16_t>(n);
  return true;
}

}  // namespace
}  // namespace gw

using namespace gw;

bool gw_query_screen_config(GwScreenConfig* out) {
  if (!out) return failed(GW_ERR_BAD_PARAMETER);
  GwScreenConfig c;
  c.adapter = 3;
  c.display = 4;
  std::string v;
  if (root_variable("MERIDOL_ADAPTER_TYPE", &v) && !number(v, &c.adapter))
    return failed(GW_ERR_BAD_PARAMETER);
  if (root_variable("MERIDOL_DISPLAY_TYPE", &v) && !number(v, &c.display))
    return failed(GW_ERR_BAD_PARAMETER);
  *out = c;
  return true;
}

bool gw_query_country(uint16_t* country) {
  if (!country) return failed(GW_ERR_BAD_PARAMETER);
  std::string v;
  uint16_t c = 1;
  if (root_variable("MERIDOL_COUNTRY", &v)) {
    if (!number(v, &c)) return failed(GW_ERR_BAD_PARAMETER);
  } else if (!root_dir().empty()) {
    // COUNTRY=081,C:\DIR\COUNTRY.SYS
    std::string line = config_sys_value(root_dir(), "COUNTRY");
    if (!line.empty() && !number(line.substr(0, line.find(',')), &c))
      return failed(GW_ERR_BAD_PARAMETER);
  }
  *country = c;
  return true;
}

bool gw_large_display() {
  std::string v;
  return root_variable("VIO_QUORVANHRA", &v);
}
