// Message boxes and the tone before them.
#include <cstdarg>
#include <cstdio>

#include "meridol/process.h"
#include "notebook/cfgutil.h"

namespace {

// Until a graphical layer shows it, a box goes to standard error and takes
// its safest answer: No, Cancel or OK, so nothing is written on a guess.
int box_on_stderr(CfgWindow, CfgBoxKind kind, const char* title, const char* text) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  switch (kind) {
    case CFG_BOX_YESNOCANCEL_ERROR: return CFG_ANSWER_CANCEL;
    case CFG_BOX_YESNO_ERROR:
    case CFG_BOX_YESNO_QUESTION:
    case CFG_BOX_YESNO_WARNING: return CFG_ANSWER_NO;
    default: return CFG_ANSWER_OK;
  }
}

CfgBoxFn g_box = box_on_stderr;

}  // namespace

void cfg_set_box_hook(CfgBoxFn fn) { g_box = fn ? fn : box_on_stderr; }

int cfg_box(CfgWindow owner, CfgBoxKind kind, const char* title, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return g_box(owner, kind, title, text);
}

void cfg_beep() { proc_beep(1000, 70); }
