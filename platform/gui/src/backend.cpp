// Which backend runs: chosen once, at the first gw_initialize.
#include <cstdio>
#include <cstdlib>

#include "core.h"
#include "meridol/env.h"
#include "meridol/root.h"

namespace gw {

Backend* choose_backend(const std::string& forced) {
  std::string name = forced;
  if (name.empty()) {
    const char* v = std::getenv("MERIDOL_GUI");
    if (v && *v) name = v;
  }
  if (name.empty() && !root_dir().empty())
    name = config_sys_value(root_dir(), "MERIDOL_GUI", true);
  if (name == "headless") {
    Backend* b = make_headless();
    if (b->start()) return b;
    delete b;
    return nullptr;
  }
  if (!name.empty() && name != "fltk") {
    std::fprintf(stderr, "MERIDOL_GUI=%s: the graphical layer knows fltk and headless.\n",
                 name.c_str());
    return nullptr;
  }
  Backend* b = make_fltk();
  if (b && b->start()) return b;
  delete b;
  std::fprintf(stderr,
               "No display is open (DISPLAY=%s): the program needs one, or MERIDOL_GUI=headless.\n",
               std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  return nullptr;
}

}  // namespace gw
