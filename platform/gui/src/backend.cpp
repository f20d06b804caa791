// Which backend runs, chosen once at the first gw_initialize, and who
// watches the program whichever it is.
#include "backend.h"

#include <cstdio>
#include <cstdlib>

#include "meridol/env.h"
#include "meridol/root.h"
#include "observer.h"

namespace gw {
namespace {

struct Choice {
  const char* name;
  Backend* (*make)();
};
constexpr Choice kBackends[] = {{"fltk", make_fltk}, {"headless", make_headless}};

const Choice* choice_of(const std::string& name) {
  for (const Choice& c : kBackends)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

const std::vector<Observer*>& observers() {
  // The record first, so that a failure is in it before the test's failure
  // handler runs.
  // Never destroyed, as the model: another thread may still post at exit.
  static const auto* list = new std::vector<Observer*>{&the_record(), &the_scripted_user()};
  return *list;
}

bool backend_known(const std::string& name) { return choice_of(name) != nullptr; }

Backend* choose_backend(const std::string& forced) {
  std::string name = forced;
  if (name.empty()) {
    const char* v = std::getenv("MERIDOL_GUI");
    if (v && *v) name = v;
  }
  if (name.empty() && !root_dir().empty()) name = config_sys_value(root_dir(), "MERIDOL_GUI", true);
  const Choice* c = choice_of(name.empty() ? "fltk" : name);
  if (!c) {
    std::fprintf(stderr, "MERIDOL_GUI=%s: the graphical layer knows fltk and headless.\n",
                 name.c_str());
    return nullptr;
  }
  Backend* b = c->make();
  if (b->start()) return b;
  delete b;
  return nullptr;
}

}  // namespace gw
