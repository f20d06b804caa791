// The settings dialog 600: kit selection, the base directory, the three
// installation flags and, with a BASE kit, the LAN 0 values. Install checks
// the entries step by step, writing each accepted value into the engine's
// settings as it goes; only a confirmed Install ends the dialog with 0.
#include <strings.h>

#include <string>

#include "engine/setup.h"
#include "kvsetup.h"
#include "meridol/module.h"
#include "settings_text.h"

namespace {

// A reference and not a copy: what install() stores is in the engine's settings at once. Values
// accepted before a later check fails, or before the user cancels, are not taken back.
SetupSettings& S = setup_settings;

// State of the one dialog that is open.
GwIcon icon;
// 0 while there is no help; the dialog works without it.
GwHelp help;
int base_index = -1;  // list position of the BASE kit, -1 when there is none
// Position the next kit gets while settings_init fills the list.
int kit_count;

// The buffer starts zeroed, so an id that puts nothing into it gives an empty string.
std::string load_string(uint16_t id) {
  char text[1024] = {};
  gw_load_string(ui_anchor, 0, id, text);
  return text;
}

std::string item_text(GwWindow dialog, uint16_t id) { return gw_get_text(gw_item(dialog, id)); }

bool checked(GwWindow dialog, uint16_t id) { return gw_query_check(gw_item(dialog, id)); }

void enable(GwWindow dialog, uint16_t id, bool on) { gw_enable(gw_item(dialog, id), on); }

void show(GwWindow dialog, uint16_t id, bool on) { gw_show(gw_item(dialog, id), on); }

// Texts from the engine may be longer than the field takes: the field shows
// what fits.
void set_entry(GwWindow dialog, uint16_t id, const char* text) {
  const GwWindow entry = gw_item(dialog, id);
  std::string value = text;
  // The limit has to be set before this runs. A host name of 40 characters in a field limited to
  // 30 is shown as its first 30, and those are what install() reads back.
  const uint32_t limit = gw_entry_query_limit(entry);
  if (value.size() > limit) value.resize(limit);
  gw_set_text(entry, value.c_str());
}

void enable_lan_entries(GwWindow dialog, bool on) {
  for (uint16_t id : {ID_HOST_NAME, ID_IP_ADDRESS, ID_NETMASK, ID_ROUTER}) enable(dialog, id, on);
}

// Needs a BASE kit in the list; the dialog procedure checks base_index before it calls this.
void base_selection_changed(GwWindow dialog) {
  const GwWindow list = gw_item(dialog, ID_KITS);
  // The query gives the next selected position after the one passed in. With the BASE kit at 2 and
  // positions 0 and 2 selected, asking after 1 gives 2, so it is selected; any other answer means
  // it is not.
  const bool base = gw_list_query_selection(list, base_index - 1) == base_index;
  enable(dialog, ID_CONFIGURE, base);
  enable(dialog, ID_NETPREP, base);
  // The LAN entries need both the BASE kit selected and the configure box checked.
  enable_lan_entries(dialog, base && checked(dialog, ID_CONFIGURE));
}

// Any failure here returns with help still 0 and shows no message, so a dialog without help opens
// all the same.
void start_help(GwWindow dialog) {
  char self[1024] = {};
  if (mod_query_name(0, self) != NO_ERROR) return;
  std::string path = self;
  // The program's own directory, however the system named it.
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return;
  // Puts back the separator that was found, so C:\INSTALL\KVSETUP.EXE becomes
  // C:\INSTALL\KVSETUP.HLP and a path with forward slashes keeps them.
  path.replace(slash, std::string::npos, std::string(1, path[slash]) + "KVSETUP.HLP");
  GwHelpInit init;
  init.module = 0;
  init.help_table = HELP_TABLE;
  init.title = caption;
  init.library = path.c_str();
  help = gw_help_create(ui_anchor, &init);
  if (help) gw_help_associate(help, dialog);
}

// Prepares everything while the window is still hidden. The limits come before the texts, because
// set_entry cuts each text to its field's limit.
void settings_init(GwWindow dialog) {
  icon = gw_load_icon(0, ICON_SETTINGS);
  if (icon) gw_set_icon(dialog, icon);
  help = 0;
  start_help(dialog);

  gw_entry_set_limit(gw_item(dialog, ID_TARGET), 50);
  gw_entry_set_limit(gw_item(dialog, ID_HOST_NAME), 30);
  // 15 characters hold the longest address, 255.255.255.255.
  for (uint16_t id : {ID_IP_ADDRESS, ID_NETMASK, ID_ROUTER})
    gw_entry_set_limit(gw_item(dialog, id), 15);
  gw_set_check(gw_item(dialog, ID_CONFIGSYS), S.configsys != 0);

  set_entry(dialog, ID_TARGET, S.target_path);
  set_entry(dialog, ID_HOST_NAME, S.host_name);
  set_entry(dialog, ID_IP_ADDRESS, S.ip_address);
  set_entry(dialog, ID_NETMASK, S.netmask);
  set_entry(dialog, ID_ROUTER, S.router);

  // These statics outlive a dialog, so each opening resets them before it counts.
  base_index = -1;
  kit_count = 0;
  const GwWindow list = gw_item(dialog, ID_KITS);
  for (const KitEntry* kit = S.kits; kit; kit = kit->next) {
    // The first kit with this name counts, in any mixture of capitals. Its controls become visible
    // here but stay disabled until the kit is selected.
    if (base_index == -1 && strcasecmp(kit->name.c_str(), "BASE") == 0) {
      show(dialog, ID_CONFIGURE, true);
      gw_set_check(gw_item(dialog, ID_CONFIGURE), S.configure_tcpip != 0);
      show(dialog, ID_NETPREP, true);
      gw_set_check(gw_item(dialog, ID_NETPREP), S.install_netprep != 0);
      for (uint16_t id : {ID_LAN_GROUP, ID_HOST_NAME_TEXT, ID_IP_TEXT, ID_ROUTER_TEXT,
                          ID_NETMASK_TEXT, ID_HOST_NAME, ID_IP_ADDRESS, ID_NETMASK, ID_ROUTER})
        show(dialog, id, true);
      // Taken before kit_count goes up, so it is the position this very kit gets in the insertion
      // below.
      base_index = kit_count;
    }
    // Adding at the end keeps list positions equal to places in the engine's chain; kit_at and
    // base_index depend on that.
    gw_list_insert(list, GW_LIST_END,
                   kit_line(kit->size_text.c_str(), kit->description.c_str()).c_str());
    ++kit_count;
  }

  center_window(dialog);
  gw_show(dialog, true);
  gw_set_active(dialog);
}

// Follows the chain index steps from its head; an index past the end gives null.
KitEntry* kit_at(int index) {
  KitEntry* kit = S.kits;
  for (int i = 0; kit && i < index; ++i) kit = kit->next;
  return kit;
}

// One LAN 0 address entry: blanks only leave the setting as it was.
bool take_address(GwWindow dialog, uint16_t id, int netmask, uint16_t error, char* field,
                  size_t width, const char* name) {
  const std::string text = item_text(dialog, id);
  if (only_blanks(text)) return true;
  // Blanks before the address are no part of it.
  if (!check_ip_address(strip_leading_blanks(text).c_str(), netmask)) {
    show_string_error(dialog, id, caption, error);
    return false;
  }
  // The address itself, as checked: no blank before or after it.
  setting_store(field, width, first_word(text), name);
  return true;
}

// Each refusal returns with the dialog open and the focus on the field at fault. The next Install
// starts again from step 1, so values stored earlier are checked and stored once more.
void install(GwWindow dialog) {
  const GwWindow list = gw_item(dialog, ID_KITS);
  // 1. Something to install.
  if (gw_list_query_selection(list) == GW_LIST_NONE) {
    show_string_error(dialog, ID_KITS, caption, STR_NO_KIT);
    return;
  }
  // 2. The selection into the kit list.
  for (KitEntry* kit = S.kits; kit; kit = kit->next) kit->selected = 0;
  // Each query continues after the last position found. The marks were cleared first, so a kit
  // deselected since the last attempt does not stay marked.
  for (int i = gw_list_query_selection(list); i != GW_LIST_NONE;
       i = gw_list_query_selection(list, i))
    if (KitEntry* kit = kit_at(i)) kit->selected = 1;
  // 3. The base directory: its first word, when the entry has one.
  std::string target = item_text(dialog, ID_TARGET);
  if (const std::string word = first_word(target); !word.empty()) target = word;
  if (target.empty()) {
    show_string_error(dialog, ID_TARGET, caption, STR_NO_TARGET);
    return;
  }
  // The length is tested first, so the two characters looked at exist. The shortest directory that
  // passes is a bare root such as C:\.
  if (target.size() < 3 || target[1] != ':' || target[2] != '\\') {
    show_string_error(dialog, ID_TARGET, caption, STR_NO_DRIVE);
    return;
  }
  // Stored before the question about room, so a Cancel there still leaves the new directory in the
  // settings.
  setting_store(S.target_path, target, "TARGET_PATH");
  // 4. Room on the target drive.
  double free_mb = 0;
  // 0 means that there is room. Any other value is the size needed in megabytes, shown beside
  // free_mb in the question.
  if (const double need = check_disk_space(target[0], &free_mb); need != 0) {
    const std::string question =
        disk_space_question(load_string(STR_SPACE_1), need, load_string(STR_SPACE_2), free_mb,
                            load_string(STR_SPACE_3));
    if (gw_message_box(GW_DESKTOP, dialog, question.c_str(), caption, BOX_ID_DISK_SPACE,
                       GW_BOX_OK_CANCEL | GW_BOX_ICON_WARNING) != GW_ID_OK) {
      gw_set_focus(gw_item(dialog, ID_TARGET));
      return;
    }
  }
  // 5. The flags; a hidden box was never checked.
  S.configure_tcpip = checked(dialog, ID_CONFIGURE) ? 1 : 0;
  S.install_netprep = checked(dialog, ID_NETPREP) ? 1 : 0;
  S.configsys = checked(dialog, ID_CONFIGSYS) ? 1 : 0;
  // 6. The LAN 0 values; an empty entry leaves its setting.
  if (S.configure_tcpip) {
    const std::string host = item_text(dialog, ID_HOST_NAME);
    if (!host_name_valid(host)) {
      show_string_error(dialog, ID_HOST_NAME, caption, STR_BAD_HOST);
      return;
    }
    if (!host.empty()) setting_store(S.host_name, host, "HOSTNAME");
    if (!take_address(dialog, ID_IP_ADDRESS, 0, STR_BAD_ADDRESS, S.ip_address, sizeof S.ip_address,
                      "IPADDR") ||
        !take_address(dialog, ID_NETMASK, 1, STR_BAD_NETMASK, S.netmask, sizeof S.netmask,
                      "NETMASK") ||
        !take_address(dialog, ID_ROUTER, 0, STR_BAD_ADDRESS, S.router, sizeof S.router, "ROUTE"))
      return;
  }
  // 7. Confirmation, with the entry as the user typed it.
  std::string question =
      load_string(STR_CONFIRM) + "\n\n" + item_text(dialog, ID_TARGET).substr(0, 99);
  // Any answer but OK leaves the dialog open with its entries, so the user can change them and
  // press Install again.
  if (gw_message_box(GW_DESKTOP, dialog, question.c_str(), caption, BOX_ID_DIALOG,
                     GW_BOX_OK_CANCEL | GW_BOX_ICON_NONE | GW_BOX_MOVABLE) == GW_ID_OK) {
    ui_result = 0;
    gw_dismiss_dialog(dialog, 0);
  }
}

// The result is set to 1 before the question. After a No the dialog goes on with that value, and a
// confirmed Install later sets it to 0.
void close_request(GwWindow dialog) {
  ui_result = 1;
  const std::string question = load_string(STR_CANCEL);
  if (gw_message_box(GW_DESKTOP, dialog, question.c_str(), caption, BOX_ID_DIALOG,
                     GW_BOX_YES_NO | GW_BOX_ICON_NONE | GW_BOX_MOVABLE) == GW_ID_YES)
    gw_dismiss_dialog(dialog, 1);
}

// Install and the LAN frame are hidden while the dialog is minimised. On the way back the frame
// returns only if there is a BASE kit, since without one it was not visible before.
void minimized(GwWindow dialog, bool on) {
  show(dialog, ID_INSTALL, !on);
  if (on) show(dialog, ID_LAN_GROUP, false);
  else if (base_index != -1) show(dialog, ID_LAN_GROUP, true);
}

}  // namespace

void show_string_error(GwWindow owner, uint16_t control, const char* title, uint16_t string_id) {
  char text[500] = {};
  // A length of 0 means that the table has no such string.
  if (gw_load_string(ui_anchor, 0, string_id, text) == 0)
    snprintf(text, sizeof text, "%s", "Error message not found.");
  gw_message_box(GW_DESKTOP, owner, text, title, BOX_ID_DIALOG,
                 GW_BOX_CANCEL | GW_BOX_ICON_WARNING | GW_BOX_MOVABLE);
  // The box is modal, so this runs after the user has answered it.
  gw_set_focus(gw_item(owner, control));
}

// A case that returns has dealt with the message; one that breaks hands it on to the default
// procedure as well. Notifications carry the control's id in the low half of p1 and the event in
// the high half.
GwResult SettingsDialog(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  switch (msg) {
    case GW_MSG_INIT: settings_init(w); return 1;
    case GW_MSG_DESTROY:
      if (help) {
        // Help is detached from the dialog before it is destroyed, and the 0 afterwards keeps a
        // second pass from destroying it again.
        gw_help_associate(help, 0);
        gw_help_destroy(help);
        help = 0;
      }
      break;
    case GW_MSG_CONTROL:
      // Without a BASE kit the controls that depend on it stay hidden, so these notifications need
      // no work here.
      if (base_index != -1) {
        if (gw_lo(p1) == ID_KITS && gw_hi(p1) == GW_LIST_SELECT) {
          base_selection_changed(w);
          return 0;
        }
        if (gw_lo(p1) == ID_CONFIGURE && gw_hi(p1) == GW_BUTTON_CLICKED) {
          enable_lan_entries(w, checked(w, ID_CONFIGURE));
          return 0;
        }
      }
      break;
    // All commands end here with 0, the unknown ones too, so none reaches the default procedure.
    case GW_MSG_COMMAND:
      switch (gw_lo(p1)) {
        case ID_INSTALL: install(w); return 0;
        case ID_CANCEL:
          ui_result = 1;
          // Posted, so this command finishes first and the question comes from the same
          // GW_MSG_CLOSE case that closing the window uses.
          gw_post(w, GW_MSG_CLOSE);
          return 0;
      }
      return 0;
    case GW_MSG_CLOSE: close_request(w); return 0;
    case GW_MSG_MINMAX: minimized(w, p1 != 0); break;
    case GW_MSG_QUERY_ICON: return static_cast<GwResult>(icon);
    case GW_MSG_PAINT:
      // Painted here only when p1 is set and the icon was loaded; otherwise the default procedure
      // paints.
      if (p1 && icon) {
        gw_paint_icon(w, icon, 0, 0);
        return 0;
      }
      break;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}
