// Who watches the program besides the backend: the record of what it
// showed (record.cpp) and the scripted user (script.cpp), which also acts
// when a loop has nothing to do. The core tells every observer, in the
// order of observers(), and asks them in that order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "meridol/gui.h"
#include "meridol/gui_script.h"

namespace gw {

struct Window;

class Observer {
 public:
  virtual ~Observer() = default;
  // A message box is about to show; an observer may answer it at once
  // (result and dismissed).
  virtual void box_shown(Window&) {}
  virtual void box_done(const Window&, uint16_t /*answer*/) {}
  virtual void task(const std::string& /*title*/) {}
  virtual void pointer(GwPointer) {}
  virtual void help(const GwHelpRecord&) {}
  virtual void beep(uint32_t /*freq*/, uint32_t /*ms*/) {}
  // The scripted user failed: a step could not run, or a loop waited past
  // the patience.
  virtual void failure(const std::string&) {}

  // A loop has nothing posted: one action of the user if one applies now;
  // true when one ran.
  virtual bool act() { return false; }
  // How long a loop may wait with nothing to do; 0: without end.
  virtual int patience_ms() const { return 0; }
  // A loop waited past the patience: report and start unwinding.
  virtual void stuck() {}
  // After a failure: loops end instead of waiting.
  virtual bool unwinding() const { return false; }
};

const std::vector<Observer*>& observers();
Observer& the_record();
Observer& the_scripted_user();
// Tells every observer of a failure of the scripted user.
void report_failure(const std::string& text);

// MERIDOL_GUI_SCRIPT of a program run headless; false after a message.
bool load_script_file();

}  // namespace gw
