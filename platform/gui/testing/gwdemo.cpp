// A small program of the graphical layer: one dialog with a filtered entry
// field, a list and a button that asks a question. Run with MERIDOL_GUI=fltk
// to see it, or headless with MERIDOL_GUI_SCRIPT to drive it from a test.
// It prints the field's text and the answer at the end.
#include <cstdio>

#include "meridol/gui.h"

namespace {

enum : uint16_t { ID_FIELD = 816, ID_LIST = 558, ID_ASK = 22 };

const GwControlTemplate controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Host name", 4, 60, 50, 8},
    {GW_CLASS_ENTRY, ID_FIELD, "", 60, 60, 100, 9, GW_TABSTOP},
    {GW_CLASS_LIST, ID_LIST, "", 4, 20, 156, 36},
    {GW_CLASS_BUTTON, ID_ASK, "~Ask", 4, 2, 40, 14},
    {GW_CLASS_BUTTON, GW_ID_OK, "OK", 50, 2, 40, 14, GW_BUTTON_DEFAULT},
};
const GwDialogTemplate dialogs[] = {
    {600, GW_FRAME_TITLEBAR | GW_FRAME_CLOSE, "Demo", 20, 20, 170, 74, controls},
};
const GwResources resources = {dialogs};
GW_PROGRAM_RESOURCES(resources);

GwProc field_proc = nullptr;
uint16_t answer = 0;

GwResult no_space(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_CHAR && (p1 & GW_KEY_CHAR) && gw_lo(p2) == ' ') {
    gw_beep(1000, 70);
    gw_message_box(GW_DESKTOP, w, "Spaces are not allowed in this field.", "ENTRY FIELD ERROR", 0,
                   GW_BOX_OK | GW_BOX_ICON_ERROR | GW_BOX_MOVABLE);
    return 0;
  }
  return field_proc(w, msg, p1, p2);
}

GwResult demo_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  switch (msg) {
    case GW_MSG_INIT:
      field_proc = gw_subclass(gw_item(w, ID_FIELD), no_space);
      gw_list_insert(gw_item(w, ID_LIST), GW_LIST_END, "<NO ENTRIES>");
      gw_add_task_entry(w, "Demo");
      return 0;
    case GW_MSG_COMMAND:
      if (p1 == ID_ASK) {
        answer = gw_message_box(GW_DESKTOP, w, "Do you really want to ask?", "Question", 0,
                                GW_BOX_YES_NO | GW_BOX_ICON_QUESTION | GW_BOX_DEFAULT_2);
        return 0;
      }
      break;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

}  // namespace

int main() {
  GwAnchor hab = gw_initialize();
  if (!hab) return 1;  // the layer has said why
  GwQueue hmq = gw_create_queue(hab, 30);
  GwWindow d = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, demo_proc, 0, 600);
  if (!hmq || !d) return 2;
  GwResult r = gw_process_dialog(d);
  char text[64];
  gw_get_item_text(d, ID_FIELD, text);
  std::printf("field=%s answer=%u result=%ld\n", text, answer, static_cast<long>(r));
  gw_destroy_window(d);
  gw_destroy_queue(hmq);
  gw_terminate(hab);
  return 0;
}
