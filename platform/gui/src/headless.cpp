// The headless backend: the model's windows with no display. Nobody sees
// them; the scripted user acts on them, and a program run as a process
// takes its script from MERIDOL_GUI_SCRIPT.
#include <chrono>

#include "backend.h"
#include "core.h"
#include "observer.h"

namespace gw {
namespace {

class Headless : public Backend {
 public:
  const char* name() const override { return "headless"; }
  bool seen() const override { return false; }
  bool start() override { return load_script_file(); }
  void char_size(int* cw, int* ch) override {
    *cw = 8;
    *ch = 16;
  }
  void screen_size(int* cx, int* cy) override {
    *cx = 1024;
    *cy = 768;
  }
  bool idle(Queue* q) override {
    std::unique_lock<std::mutex> g(lock());
    auto has_work = [&] { return (q && (!q->posted.empty() || !q->sent.empty())); };
    if (!has_work()) signal().wait_for(g, std::chrono::milliseconds(20));
    return false;
  }
};

}  // namespace

Backend* make_headless() { return new Headless; }

}  // namespace gw
