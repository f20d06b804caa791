// The notebook's own page: the host name (dialog 144, or 20488 on large
// displays), and the closing dialog 12544.
#include <string>

#include "tuner.h"

namespace {

// Runs the host-name page and the closing dialog as two dialog procedures. The page shows a
// working copy filled from tcp_data at the first init and again on Undo, while typed text stays in
// the entry field until cfg_services_retain_proc passes it to the record. The closing procedure
// gives its outcome through the shared closing flag as well as the dialog result, and Discard
// drops the record so that a later save finds nothing to write.
constexpr const char* kTooMany = "Attempting to type too many characters in this field.";

GwWindow g_page = 0;     // the page window
ServicesData g_working;  // what the page shows
// While true, the next GW_MSG_INIT loads g_working from tcp_data; later inits show the working
// copy as it stands.
bool g_first_init = true;
bool g_changed = false;  // the page differs from the record: Undo enabled

// A null settings pointer, as left by free_tcpip_data, gives an empty name.
void cfg_services_init_working_services(const TcpData* settings, ServicesData* working) {
  working->host_name = settings ? settings->services.host_name : std::string{};
}

void cfg_services_init_proc(GwWindow page, const ServicesData* working) {
  const GwWindow field = gw_item(page, ID_HOST_FIELD);
  gw_entry_set_limit(field, HOST_NAME_MAX_CHARS);
  gw_set_text(field, working->host_name.c_str());
}

void set_changed(GwWindow page, bool changed) {
  g_changed = changed;
  gw_enable(gw_item(page, ID_UNDO), changed);
}

}  // namespace

void hostpage_reset() {
  g_page = 0;
  g_working = ServicesData{};
  g_first_init = true;
  g_changed = false;
}

GwResult cfg_services_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  // The first message after new_screen is raised consumes it, and the check below then disables
  // Undo.
  if (new_screen) {
    g_changed = false;
    new_screen = false;
  }
  // Checked on each message, because g_changed can change without set_changed, as just above.
  if (const GwWindow undo = gw_item(w, ID_UNDO); undo && gw_is_enabled(undo) != g_changed)
    gw_enable(undo, g_changed);
  switch (msg) {
    case GW_MSG_INIT:
      g_page = w;
      if (g_first_init) {
        cfg_services_init_working_services(tcp_data, &g_working);
        cfg_subclass_field(gw_item(w, ID_HOST_FIELD), check_no_space_proc);
        g_first_init = false;
      }
      cfg_services_init_proc(w, &g_working);
      center_dialog_box(w);
      // Comes after the field is filled, so a change notice sent during the fill would not leave
      // Undo enabled.
      set_changed(w, false);
      return 0;
    case GW_MSG_CONTROL:
      // The low half of p1 holds the control id and the high half its notification code.
      if (gw_lo(p1) == ID_HOST_FIELD) {
        if (gw_hi(p1) == GW_ENTRY_CHANGED) {
          set_changed(w, true);
        } else if (gw_hi(p1) == GW_ENTRY_OVERFLOW) {
          cfg_beep();
          cfg_box(w, CFG_BOX_OK_WARNING, "ENTRY FIELD ERROR", "%s", kTooMany);
        }
      }
      return 0;
    case GW_MSG_COMMAND:
      switch (p1) {
        case ID_UNDO:
          if (!g_changed) break;
          cfg_beep();
          if (cfg_box(w, CFG_BOX_YESNO_QUESTION, "Configure Services UNDO", "%s",
                      "Do you really want to undo your changes?") == CFG_ANSWER_YES) {
            // Undo goes back to the record, so a name already retained there is what returns, not
            // the one in CONFIG.SYS.
            cfg_services_init_working_services(tcp_data, &g_working);
            cfg_services_init_proc(w, &g_working);
            set_changed(w, false);
          }
          break;
        case ID_DEFAULTS:
          // Only the working copy is emptied; the record keeps its name until the page is
          // retained, so Undo can still restore it.
          g_working.host_name.clear();
          cfg_services_init_proc(w, &g_working);
          set_changed(w, true);
          break;
        case ID_HELP: gw_help_request(w); break;
      }
      return 0;
    case GW_MSG_HELP_KEYS: return 10;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

void cfg_services_retain_proc(GwWindow page, ServicesData* record) {
  cfg_services_take_host_name(record, gw_get_text(gw_item(page, ID_HOST_FIELD)));
}

GwResult cfg_close_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  switch (msg) {
    // Leaves the switch, so the default procedure also sees the init message.
    case GW_MSG_INIT: center_dialog_box(w); break;
    case GW_MSG_COMMAND:
      switch (p1) {
        case ID_SAVE:
          closing = true;
          gw_dismiss_dialog(w, ID_SAVE);
          return 0;
        case ID_DISCARD:
          cfg_beep();
          if (cfg_box(
                  w, CFG_BOX_YESNO_QUESTION, "Configuration Tool",
                  "Are you sure you want to end the TCP/IP Configuration Notebook Program WITHOUT saving ANY "
                  "changes to hard disk?\n") == CFG_ANSWER_YES) {
            // With tcp_data null, cfg_write_tcpip_data returns 0 before it touches a file.
            free_tcpip_data();
            closing = true;
            gw_dismiss_dialog(w, ID_DISCARD);
            // Each library's first page is told to save nothing (the
            // protocol stack's pages are not).
            for (const GwWindow page : {hwndPageX25[0], hwndPageNfs[0], hwndPageXdisp[0],
                                        hwndPageSna, hwndPageSip, hwndPageApp[0]})
              if (page) gw_send(page, WM_PAGE_DISCARD, 0, 0);
          } else {
            // The dialog result is ID_DISCARD here too; only closing tells a refused discard from
            // a confirmed one.
            closing = false;
            gw_dismiss_dialog(w, ID_DISCARD);
          }
          return 0;
        default:  // Cancel, Esc, the close button
          closing = false;
          gw_dismiss_dialog(w, ID_CLOSE_CANCEL);
          return 0;
      }
    case GW_MSG_HELP_KEYS: return 10;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}
