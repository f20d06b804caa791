// What a backend does: it shows the model's windows (FLTK) or keeps none
// (headless). The model, its queues and its loops are the core's
// (core.cpp); a backend learns of each change and waits for the user.
#pragma once
#include <string>

#include "meridol/gui.h"
#include "meridol/gui_script.h"

namespace gw {

struct Window;
struct Queue;

// What changed in a window, for the backend's view of it.
enum Change : unsigned {
  CH_TEXT = 1,
  CH_SHOW = 2,
  CH_ENABLE = 4,
  CH_RECT = 8,
  CH_STATE = 16,  // check state, list items/selection, pages, slider
  CH_FOCUS = 32,
  CH_ACTIVE = 64,
  CH_PARENT = 128,
  CH_ICON = 256,
  CH_FONT = 512,
};

class Backend {
 public:
  virtual ~Backend() = default;
  // What gw_backend_name reports.
  virtual const char* name() const = 0;
  // Whether a person sees the windows and can answer them; without one a
  // message box that no script answers is taken as closed.
  virtual bool seen() const = 0;
  // False after a message on standard error that tells the user why.
  virtual bool start() = 0;
  // Average character width and height of the dialog font.
  virtual void char_size(int* cw, int* ch) = 0;
  // The width in pixels of a line of text in the windows' font (by default
  // its characters at the average width).
  virtual int text_width(const std::string& text) {
    int cw = 8, ch = 16;
    char_size(&cw, &ch);
    return static_cast<int>(text.size()) * cw;
  }
  virtual void screen_size(int* cx, int* cy) = 0;
  virtual void created(Window&) {}
  virtual void destroyed(Window&) {}
  virtual void changed(Window&, unsigned) {}
  // Waits a little for the user or a post; true when the user acted.
  virtual bool idle(Queue* q) = 0;
  // From any thread: a post or a send arrived.
  virtual void wake() {}
  // The last anchor ended: let go of the display.
  virtual void stop() {}
  virtual void pointer(GwPointer) {}
  virtual void help_shown(const GwHelpRecord&, const std::string&) {}
};

Backend* backend();  // null before gw_initialize
void view_changed(Window& w, unsigned what);
Backend* make_headless();
Backend* make_fltk();
// Whether gw_select_backend and MERIDOL_GUI may name it.
bool backend_known(const std::string& name);
// The backend for gw_initialize: the forced name, MERIDOL_GUI, CONFIG.SYS,
// else FLTK when a display opens; null (with the reason on stderr) else.
Backend* choose_backend(const std::string& forced);

}  // namespace gw
