// Dialog helpers of the configuration programs: the entry-field filters,
// dialog centring, mouse pointers and the help instance.
#include <cctype>
#include <cstring>
#include <string>

#include "meridol/file.h"

#include "notebook/cfgdialog.h"

GwProc prevWindowProc = nullptr;
GwHelp hwndHelpInstance = 0;
bool created_help = false;

namespace {

// A filter's rule: whether it refuses c, and the box it shows.
struct FilterRule {
  bool (*refuses)(unsigned char c);
  const char* text;
  const char* title;
};

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

#ifdef KVCFG_LIBRARY
// The library's directory fields take Unix paths (/u/data): only a blank,
// which would end the path, and '#', which would start a comment, cannot
// stand in one.
const FilterRule kDirectoryRule{[](unsigned char c) { return c == ' ' || c == '#'; },
                                "A directory cannot include a blank or the character #.",
                                "DIRECTORY ERROR"};
// Client names and subcommands: '#' would start a comment.
const FilterRule kNoHashRule{[](unsigned char c) { return c == '#'; },
                             "This field cannot include the character #.", "ENTRY FIELD ERROR"};
#else
const FilterRule kDirectoryRule{
    [](unsigned char c) { return std::strchr(" .\"/[]*|<>+=;,?", c) != nullptr && c != '\0'; },
    "A base directory path cannot include any on the following characters:\n\n"
    "<Space>  .  \"  /  [  ]  *  |  <  >  +  =  ;  ,  ?",
    "DIRECTORY ERROR"};
#endif
const FilterRule kNoSpaceRule{[](unsigned char c) { return c == ' '; },
                              "Spaces are not allowed in this field.", "ENTRY FIELD ERROR"};
const FilterRule kNumberRule{[](unsigned char c) { return !digit(c); },
                             "Entry must be a digit.\n(\"0\" through \"9\")", "NUMBER ERROR"};
const FilterRule kAddressRule{
    [](unsigned char c) { return !digit(c) && c != '.'; },
    "Entry must be a digit or a period.\n(\"0\" through \"9\" or a \".\")", "ADDRESS ERROR"};
const FilterRule kTextRule{
    [](unsigned char c) { return !digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z'); },
    "Entry must be a letter (a-z or A-Z) or a digit (0-9)", "TEXT ERROR"};

GwResult pass_on(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  return prevWindowProc ? prevWindowProc(w, msg, p1, p2) : gw_default_proc(w, msg, p1, p2);
}

GwResult refuse(GwWindow w, const FilterRule& rule) {
  cfg_beep();
  cfg_box(w, CFG_BOX_OK_ERROR, rule.title, "%s", rule.text);
  return 0;
}

// The key a filter examines: a character that is no virtual key, or the
// space bar. -1 for every other message.
int examined_key(uint32_t msg, GwParam p1, GwParam p2) {
  if (msg != GW_MSG_CHAR) return -1;
  const bool virt = (p1 & GW_KEY_VIRTUAL) != 0;
  if (virt && gw_hi(p2) != GW_VK_SPACE) return -1;
  if (!virt && !(p1 & GW_KEY_CHAR)) return -1;
  return gw_lo(p2) & 0xFF;
}

// Typed keys and pasted text both pass the rule: a paste holding any
// refused character is refused whole, so the field never holds what could
// not be typed into it.
GwResult filter(const FilterRule& rule, bool space_key_only, GwWindow w, uint32_t msg, GwParam p1,
                GwParam p2) {
  if (msg == GW_MSG_PASTE && p1) {
    for (const char* c = reinterpret_cast<const char*>(p1); *c; ++c)
      if (rule.refuses(static_cast<unsigned char>(*c))) return refuse(w, rule);
    return pass_on(w, msg, p1, p2);
  }
  const int key = examined_key(msg, p1, p2);
  if (key < 0) return pass_on(w, msg, p1, p2);
  if (space_key_only && !((p1 & GW_KEY_VIRTUAL) && gw_hi(p2) == GW_VK_SPACE))
    return pass_on(w, msg, p1, p2);
  if (rule.refuses(static_cast<unsigned char>(key))) return refuse(w, rule);
  return pass_on(w, msg, p1, p2);
}

}  // namespace

GwResult check_directory_field_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  return filter(kDirectoryRule, false, w, msg, p1, p2);
}
#ifdef KVCFG_LIBRARY
GwResult check_no_hash_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  return filter(kNoHashRule, false, w, msg, p1, p2);
}
#endif
GwResult check_no_space_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  return filter(kNoSpaceRule, true, w, msg, p1, p2);
}
GwResult check_number_field_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  return filter(kNumberRule, false, w, msg, p1, p2);
}
GwResult check_address_field_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
#ifdef KVCFG_LIBRARY
  if (msg == GW_MSG_CHAR && (p1 & GW_KEY_ALT)) return pass_on(w, msg, p1, p2);
#endif
  return filter(kAddressRule, false, w, msg, p1, p2);
}
GwResult check_text_field_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  return filter(kTextRule, false, w, msg, p1, p2);
}

bool cfg_subclass_field(GwWindow field, GwProc filter_proc) {
  if (!field) return false;
  const GwProc old = gw_subclass(field, filter_proc);
  if (!old) return false;
  if (!prevWindowProc) prevWindowProc = old;
  return true;
}

void center_dialog_box(GwWindow w) {
  // A notebook page is placed by its notebook; only windows of their own
  // are moved to the middle of the screen.
  if (gw_parent(w) == GW_DESKTOP) gw_center(w);
}

void set_arrow_cursor() { gw_set_pointer(GW_POINTER_ARROW); }
void set_wait_cursor() { gw_set_pointer(GW_POINTER_WAIT); }

bool CreateHelp(GwAnchor anchor) {
  GwHelpInit init;
  init.module = 0;
  init.help_table = 1;
  init.title = "TCP/IP Configuration HELP";
#ifdef KVCFG_LIBRARY
  init.library = "ZELT.HLP";
#else
  init.library = "KVTUNER.HLP";
#endif
  created_help = true;
  hwndHelpInstance = gw_help_create(anchor, &init);
  if (!hwndHelpInstance) {
    cfg_box(0, CFG_BOX_OK_PLAIN, "KVTUNER Help Creation Error",
            "Help is not available because the KVTUNER help file could not be found.");
  } else if (init.result) {
    cfg_box(0, CFG_BOX_OK_PLAIN, "KVTUNER Help Creation Error",
            "KVTUNER Help was terminated due to an unexpected error.  No ZELT help is available.");
    gw_help_destroy(hwndHelpInstance);
    hwndHelpInstance = 0;
  }
  return true;
}

bool DestroyHelpInstance() {
  if (!hwndHelpInstance) return false;
  if (!gw_help_destroy(hwndHelpInstance)) return false;
  hwndHelpInstance = 0;
  return true;
}

#ifndef KVCFG_LIBRARY
GwResult notebook_help(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_HELP && hwndHelpInstance) gw_help_set_active_window(hwndHelpInstance, w);
  const auto proc = reinterpret_cast<GwProc>(gw_get_word(w, 0));
  return proc ? proc(w, msg, p1, p2) : gw_default_dialog_proc(w, msg, p1, p2);
}
#endif

namespace {

bool is_directory(const std::string& path) {
  uint16_t attr = 0;
  return sys_query_file_attr(path.c_str(), &attr) == NO_ERROR && (attr & FATTR_DIRECTORY);
}

}  // namespace

GwResult cfg_menu_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_INIT) center_dialog_box(w);
  if (msg == GW_MSG_HELP_KEYS) return 10;
  return gw_default_dialog_proc(w, msg, p1, p2);
}

void init_menu(GwWindow dialog) {
  cfg_subclass_field(gw_item(dialog, 34), check_directory_field_proc);
}

bool valid_tcpip_directory(GwWindow w, const char* path) {
  // Tested by full names: the program's current directory stays where it was.
  const std::string dir = path ? path : "";
  const char first =
      dir.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])));
  if (first == 'A' || first == 'B' || !is_directory(dir)) {
    gw_post(w, CFG_MSG_NOT_A_DIRECTORY);
    return false;
  }
  const std::string sep = dir.back() == '\\' || dir.back() == '/' ? "" : "\\";
  if (!is_directory(dir + sep + "ETC") || !is_directory(dir + sep + "BIN")) {
    gw_post(w, CFG_MSG_NOT_A_PRODUCT_DIRECTORY);
    return false;
  }
  return true;
}
