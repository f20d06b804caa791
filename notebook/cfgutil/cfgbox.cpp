// Message boxes and the tone before them.
#include <cstdarg>
#include <cstdio>

#include "meridol/gui.h"
#include "meridol/process.h"
#include "notebook/cfgutil.h"

namespace {

uint32_t box_style(CfgBoxKind kind) {
  switch (kind) {
    case CFG_BOX_YESNO_ERROR: return GW_BOX_YES_NO | GW_BOX_ICON_ERROR;
    case CFG_BOX_YESNOCANCEL_ERROR: return GW_BOX_YES_NO_CANCEL | GW_BOX_ICON_ERROR;
    case CFG_BOX_OK_WARNING: return GW_BOX_OK | GW_BOX_ICON_WARNING;
    case CFG_BOX_OK_ERROR: return GW_BOX_OK | GW_BOX_ICON_ERROR;
    case CFG_BOX_OK_PLAIN: return GW_BOX_OK;
    case CFG_BOX_YESNO_QUESTION: return GW_BOX_YES_NO | GW_BOX_ICON_QUESTION | GW_BOX_DEFAULT_2;
    case CFG_BOX_YESNO_WARNING: return GW_BOX_YES_NO | GW_BOX_ICON_WARNING;
    case CFG_BOX_YESNO_ASK: return GW_BOX_YES_NO | GW_BOX_ICON_QUESTION;
  }
  return GW_BOX_OK;
}

// The safest answer of a box that cannot be shown: No, Cancel or OK, so
// nothing is written on a guess.
int safest_answer(CfgBoxKind kind) {
  switch (kind) {
    case CFG_BOX_YESNOCANCEL_ERROR: return CFG_ANSWER_CANCEL;
    case CFG_BOX_YESNO_ERROR:
    case CFG_BOX_YESNO_QUESTION:
    case CFG_BOX_YESNO_WARNING:
    case CFG_BOX_YESNO_ASK: return CFG_ANSWER_NO;
    default: return CFG_ANSWER_OK;
  }
}

// Boxes belong to the desktop and are owned by the calling dialog.
int box_on_screen(CfgWindow owner, CfgBoxKind kind, const char* title, const char* text) {
  const GwWindow own = owner ? static_cast<GwWindow>(owner) : GW_DESKTOP;
  const uint16_t answer =
      gw_message_box(GW_DESKTOP, own, text, title, 0, box_style(kind) | GW_BOX_MOVABLE);
  if (answer == GW_ID_ERROR) {
    // No screen to show it on: the text goes to standard error.
    std::fprintf(stderr, "%s: %s\n", title, text);
    return safest_answer(kind);
  }
  return answer;
}

CfgBoxFn g_box = box_on_screen;

}  // namespace

void cfg_set_box_hook(CfgBoxFn fn) { g_box = fn ? fn : box_on_screen; }

int cfg_box(CfgWindow owner, CfgBoxKind kind, const char* title, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return g_box(owner, kind, title, text);
}

void cfg_beep() {
  if (!gw_beep(1000, 70)) proc_beep(1000, 70);
}
