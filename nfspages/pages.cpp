// The NFS pages: page 1 edits the five CONFIG.SYS settings, page 2 the
// export list and the start-up command list through two entry dialogs.
// Each page works on a copy of the model, hands its values over when it is
// left or destroyed, and page 1's destruction saves the model.
#include "pages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "meridol/module.h"
#include "nfsdata.h"
#include "notebook/cfgdialog.h"
#include "notebook/pages.h"
#include "meridol/path.h"

namespace {

constexpr const char* kNoEntries = "<NO ENTRIES>";
constexpr uint16_t kPage1Fields[NFS_SETTING_COUNT] = {ID_TZ_FIELD, ID_UID_FIELD, ID_GID_FIELD,
                                                      ID_BITS_FIELD, ID_DBITS_FIELD};

// Library state.
bool first_call = true;
HMODULE resHandle = 0;
char** Libraries = nullptr;
GwProc current_page_proc = nullptr;

struct Page1State {
  NfsSettings* working = nullptr;
  // The values as CONFIG.SYS gave them, kept from the first initialisation:
  // a field that shows what the file gave (or the default where it gave
  // none) holds no change of the user's.
  std::array<std::string, NFS_SETTING_COUNT> read;
  bool changed = false;      // enables Undo
  bool handover = false;     // changes not yet given to the model
  bool written = false;      // the save ran
  bool save_allowed = true;  // until WM_PAGE_DISCARD
  bool focus_once = false;
} page1;

enum class ActiveList { None, Exports, Fstab };

struct Page2State {
  NfsData* working = nullptr;  // its own copies of both lists
  bool changed = false;
  bool handover = false;
  GwWindow window = 0;
  ActiveList active = ActiveList::None;
  uint16_t last_lost = 0;      // the list that last lost the focus
  int remembered_exports = 0;  // the EXPORTS list's selection
  int current = GW_LIST_NONE;  // the selected position
} page2;

// The edit buffers between page 2 and its entry dialogs.
ExportsEntry working_exports;
FstabEntry working_fstab;
bool bExportsInsert = false;
bool bFstabInsert = false;
bool entry_dialog_changed = false;

// ---------------------------------------------------------------- small helpers

void enable_item(GwWindow dialog, uint16_t id, bool on) { gw_enable(gw_item(dialog, id), on); }

std::string item_text(GwWindow dialog, uint16_t id) { return gw_get_text(gw_item(dialog, id)); }

void overflow_box(GwWindow owner) {
  cfg_beep();
  cfg_box(owner, CFG_BOX_OK_WARNING, "ENTRY FIELD ERROR",
          "Attempting to type too many characters in this field.");
}

bool ask(GwWindow owner, const char* title, const char* text) {
  cfg_beep();
  return cfg_box(owner, CFG_BOX_YESNO_QUESTION, title, "%s", text) == CFG_ANSWER_YES;
}

void warn(GwWindow owner, const char* title, const char* text) {
  cfg_beep();
  cfg_box(owner, CFG_BOX_OK_WARNING, title, "%s", text);
}

// A help request: the library's help table, for this window.
void page_help(GwWindow w) {
  const GwHelp help = gw_help_for_window(w);
  if (help == 0) return;
  gw_help_set_active_window(help, w);
  gw_help_load_table(help, resHandle, HELP_TABLE_NFS);
}

void subclass(GwWindow dialog, uint16_t id, GwProc filter) {
  cfg_subclass_field(gw_item(dialog, id), filter);
}

// ---------------------------------------------------------------- page 1

// The messages both pages answer alike; true when msg was one of them.
bool page_common(GwWindow w, uint32_t msg, GwParam p1, GwParam p2, GwProc self, bool* changed,
                 GwResult* result) {
  *result = 0;
  switch (msg) {
    case GW_MSG_HELP:
      page_help(w);
      *result = gw_default_dialog_proc(w, msg, p1, p2);
      return true;
    case GW_MSG_HELP_KEYS: *result = 10; return true;
    case WM_PAGE_ACTIVATE:
      *changed = false;
      current_page_proc = self;
      enable_item(w, ID_UNDO, false);
      return true;
    default: return false;
  }
}

NfsSettings page1_defaults() {
  NfsSettings s;
  for (int i = 0; i < NFS_SETTING_COUNT; ++i) s.s[i].text = kNfsSettings[i].page_default;
  return s;
}

// cfg_nfs1_init_working_nfs: the model's values, or the defaults where it
// has none.
NfsSettings* page1_working_from_model() {
  auto* w = new NfsSettings;
  for (int i = 0; i < NFS_SETTING_COUNT; ++i) {
    const std::string& text = tcp_data->settings->s[i].text;
    w->s[i].text = text.empty() ? kNfsSettings[i].page_default : text;
  }
  return w;
}

void cfg_nfs1_init_proc(GwWindow w) {
  for (int i = 0; i < NFS_SETTING_COUNT; ++i) {
    const GwWindow field = gw_item(w, kPage1Fields[i]);
    gw_entry_set_limit(field, static_cast<uint32_t>(kNfsSettings[i].capacity));
    gw_set_text(field, page1.working->s[i].text.c_str());
  }
}

// What is wrong with a value a field holds, or null.
const char* page1_value_fault(int i) {
  switch (i) {
    case NFS_TZ: return "The Timezone for NFS must be one word without blanks.";
    case NFS_UID: return "The Client User ID must be a number from 0 to 65535, or empty.";
    case NFS_GID: return "The Client Group ID must be a number from 0 to 65535, or empty.";
    case NFS_BITS:
      return "The Create File Permission Bits must be an octal number from 0 to 777, or empty.";
    default:
      return "The Create Directory Permission Bits must be an octal number from 0 to 777, or empty.";
  }
}

// What the page shows for a setting as CONFIG.SYS gave it.
std::string page1_shown_as_read(int i) {
  return page1.read[i].empty() ? kNfsSettings[i].page_default : page1.read[i];
}

// Gives the model each field's value that differs from it. A field that
// shows what CONFIG.SYS gave (or the default it stood for) is no change:
// the model keeps the file's value, even one the page would refuse, and its
// line is not rewritten. Any other value that is no valid setting is refused
// with a box and not stored; the field shows again the value the page last
// kept.
void cfg_nfs1_retain_proc(GwWindow w, NfsData* model) {
  for (int i = 0; i < NFS_SETTING_COUNT; ++i) {
    const std::string value = trim_field(item_text(w, kPage1Fields[i]));
    if (value == page1_shown_as_read(i)) {
      page1.working->s[i].text = value;
      model->settings->s[i] = NfsSetting{0, page1.read[i]};
      continue;
    }
    if (!nfs_value_valid(i, value)) {
      cfg_beep();
      cfg_box(w, CFG_BOX_OK_WARNING, "ENTRY FIELD ERROR", "%s\n\n\"%s\" is not kept.",
              page1_value_fault(i), value.c_str());
      gw_set_item_text(w, kPage1Fields[i], page1.working->s[i].text.c_str());
      continue;
    }
    NfsSetting& s = model->settings->s[i];
    const std::string kept = value.substr(0, kNfsSettings[i].capacity);
    page1.working->s[i].text = kept;
    if (kept != s.text) {
      s.changed = 1;
      s.text = kept;
    }
  }
}

void page1_handover(GwWindow w) {
  // After Discard nothing is kept, and nothing is refused either.
  if (!page1.handover || !page1.save_allowed || tcp_data == nullptr) return;
  cfg_nfs1_retain_proc(w, tcp_data);
  page1.handover = false;
}

void page2_handover();

GwResult page1_message(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  GwResult r = 0;
  if (page_common(w, msg, p1, p2, cfg_nfs1_proc, &page1.changed, &r)) return r;
  switch (msg) {
    case GW_MSG_INIT:
      if (page1.working == nullptr) {
        for (int i = 0; i < NFS_SETTING_COUNT; ++i) page1.read[i] = tcp_data->settings->s[i].text;
        page1.working = page1_working_from_model();
        for (uint16_t id : kPage1Fields) subclass(w, id, check_no_space_proc);
      }
      cfg_nfs1_init_proc(w);
      page1.changed = false;
      enable_item(w, ID_UNDO, false);
      return 0;
    case GW_MSG_CONTROL: {
      const uint16_t id = gw_lo(p1);
      if (id < ID_TZ_FIELD || id > ID_DBITS_FIELD) return 0;
      if (gw_hi(p1) == GW_ENTRY_OVERFLOW) overflow_box(w);
      if (gw_hi(p1) == GW_ENTRY_CHANGED) {
        page1.changed = true;
        enable_item(w, ID_UNDO, true);
      }
      return 0;
    }
    case GW_MSG_COMMAND:
      if (p1 == ID_UNDO && page1.changed &&
          ask(w, "UNDO Changes", "Do you really want to undo your changes for this page?")) {
        delete page1.working;
        page1.working = page1_working_from_model();
        cfg_nfs1_init_proc(w);
        page1.changed = false;
        enable_item(w, ID_UNDO, false);
      } else if (p1 == ID_DEFAULTS) {
        *page1.working = page1_defaults();
        cfg_nfs1_init_proc(w);
        page1.changed = true;
        enable_item(w, ID_UNDO, true);
      }
      return 0;
    case WM_PAGE_DEACTIVATE: page1_handover(w); return 0;
    case WM_PAGE_DISCARD: page1.save_allowed = false; return 0;
    case GW_MSG_DESTROY:
      page1_handover(w);
      // Page 2's last edits reach the model before it is written, whatever
      // order the pages go in.
      page2_handover();
      if (!page1.written && page1.save_allowed) {
        cfg_write_tcpip_data(0, base_directory.c_str());
        page1.written = true;
      }
      break;
    default: break;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

// ---------------------------------------------------------------- page 2

// How a start-up command shows in the FSTAB list: the command in a column
// whose width fits the display.
std::string fstab_list_line(const std::string& command, const std::string& subcommands) {
  size_t width = 16;
  if (hra_display) width = 51;
  else if (AdapterType >= 1 && AdapterType <= 3) width = 16;
  else if (DisplayType == 9) width = 20;
  const std::string column = command.size() >= width ? command + " " : pad_column(command, width);
  return column + subcommands;
}

GwWindow page2_list(ActiveList which) {
  return gw_item(page2.window, which == ActiveList::Exports ? ID_EXPORTS_LIST : ID_FSTAB_LIST);
}

bool list_is_empty(GwWindow list) { return gw_list_item_text(list, 0).rfind("<NO ", 0) == 0; }

void cfg_nfs2_init_proc(GwWindow w) {
  enable_item(w, ID_ADD, false);
  enable_item(w, ID_EDIT, false);
  enable_item(w, ID_DELETE, false);
  const GwWindow exports = gw_item(w, ID_EXPORTS_LIST), fstab = gw_item(w, ID_FSTAB_LIST);
  gw_list_delete_all(exports);
  for (const ExportsEntry* e = page2.working->exports; e; e = e->next)
    gw_list_insert(exports, GW_LIST_END, e->directory.c_str());
  if (gw_list_count(exports) == 0) gw_list_insert(exports, GW_LIST_END, kNoEntries);
  gw_list_delete_all(fstab);
  for (const FstabEntry* e = page2.working->fstab; e; e = e->next)
    gw_list_insert(fstab, GW_LIST_END, fstab_list_line(e->command, e->subcommands).c_str());
  if (gw_list_count(fstab) == 0) gw_list_insert(fstab, GW_LIST_END, kNoEntries);
  // The heading in the lines' own format and font, so the columns line up.
  const GwWindow heading = gw_item(w, ID_FSTAB_HEADING);
  gw_set_font(heading, GW_FONT_MONOSPACE);
  gw_set_text(heading, fstab_list_line("MOUNT/KVHENTER", "Subcommands").c_str());
}

NfsData* page2_working_from_model() {
  auto* d = new NfsData;
  d->exports = exports_copy(tcp_data->exports);
  d->fstab = fstab_copy(tcp_data->fstab);
  return d;
}

void page2_free_working() {
  if (page2.working == nullptr) return;
  exports_free(&page2.working->exports);
  fstab_free(&page2.working->fstab);
  delete page2.working;
  page2.working = nullptr;
}

// cfg_nfs_retain_s2: the model takes copies of both working lists; its
// changed flags are left as they are.
void cfg_nfs_retain_s2(NfsData* model) {
  exports_free(&model->exports);
  model->exports = exports_copy(page2.working->exports);
  fstab_free(&model->fstab);
  model->fstab = fstab_copy(page2.working->fstab);
}

void page2_handover() {
  if (!page2.handover || page2.working == nullptr || tcp_data == nullptr) return;
  cfg_nfs_retain_s2(tcp_data);
  page2.handover = false;
}

void DeselectListBoxItem(GwWindow page, uint16_t list) {
  const GwWindow l = gw_item(page, list);
  const int sel = gw_list_query_selection(l);
  if (sel != GW_LIST_NONE) gw_list_select(l, sel, false);
}

void list_focus(GwWindow w, uint16_t id, bool got) {
  if (!got) {
    page2.last_lost = id;
    return;
  }
  const ActiveList me = id == ID_EXPORTS_LIST ? ActiveList::Exports : ActiveList::Fstab;
  const uint16_t other = id == ID_EXPORTS_LIST ? ID_FSTAB_LIST : ID_EXPORTS_LIST;
  if (page2.last_lost == other) DeselectListBoxItem(w, other);
  if (page2.active != me)
    gw_list_select(gw_item(w, id), me == ActiveList::Exports ? page2.remembered_exports : 0, true);
  page2.active = me;
  enable_item(w, ID_ADD, true);
  const bool entries = !list_is_empty(gw_item(w, id));
  enable_item(w, ID_EDIT, entries);
  enable_item(w, ID_DELETE, entries);
}

// Runs the entry dialog of the active list; true when it was accepted.
bool run_entry_dialog(GwWindow w, bool insert) {
  const bool exports = page2.active == ActiveList::Exports;
  const uint16_t id = exports ? (insert ? DLG_EXPORTS_ADD : DLG_EXPORTS_EDIT)
                              : (insert ? DLG_FSTAB_ADD : DLG_FSTAB_EDIT);
  const GwProc proc = exports ? cfg_exports_edit_proc : cfg_fstab_edit_proc;
  return gw_run_dialog(GW_DESKTOP, w, proc, resHandle, id) == GW_ID_OK;
}

// Marks the active list changed, on the page and in the model.
void mark_list_changed() {
  if (page2.active == ActiveList::Exports)
    page2.working->exports_changed = tcp_data->exports_changed = 1;
  else page2.working->fstab_changed = tcp_data->fstab_changed = 1;
}

std::string buffer_line() {
  return page2.active == ActiveList::Exports
             ? working_exports.directory
             : fstab_list_line(working_fstab.command, working_fstab.subcommands);
}

bool page2_add(GwWindow w, GwWindow list, int sel) {
  if (page2.active == ActiveList::Exports) {
    working_exports = ExportsEntry{};
    bExportsInsert = true;
  } else {
    working_fstab = FstabEntry{};
    bFstabInsert = true;
  }
  if (!run_entry_dialog(w, true)) return false;
  mark_list_changed();
  if (page2.active == ActiveList::Exports)
    exports_append(&page2.working->exports, new ExportsEntry(working_exports));
  else fstab_append(&page2.working->fstab, new FstabEntry(working_fstab));
  const bool was_empty = list_is_empty(list);
  gw_list_insert(list, GW_LIST_END, buffer_line().c_str());
  if (was_empty) {
    gw_list_delete(list, 0);
    enable_item(w, ID_EDIT, true);
    enable_item(w, ID_DELETE, true);
    gw_list_select(list, 0, true);
  } else {
    gw_list_select(list, sel + 1, true);
  }
  return true;
}

bool page2_edit(GwWindow w, GwWindow list, int sel) {
  ExportsEntry* e =
      page2.active == ActiveList::Exports ? exports_at(page2.working->exports, sel) : nullptr;
  FstabEntry* f = page2.active == ActiveList::Fstab ? fstab_at(page2.working->fstab, sel) : nullptr;
  if (e == nullptr && f == nullptr) {
    cfg_beep();
    return false;
  }
  if (e) {
    working_exports = *e;
    bExportsInsert = false;
  } else {
    working_fstab = *f;
    bFstabInsert = false;
  }
  if (!run_entry_dialog(w, false)) return false;
  mark_list_changed();
  if (e) {
    // The later lines of a directory go with it: renamed, it is exported
    // under its new name only.
    if (e->directory != working_exports.directory) e->repeats.clear();
    e->directory = working_exports.directory;
    e->read_only = working_exports.read_only;
    e->clients = working_exports.clients;
    e->comment = working_exports.comment;
  } else {
    f->command = working_fstab.command;
    f->subcommands = working_fstab.subcommands;
    f->comment = working_fstab.comment;
  }
  gw_list_set_item_text(list, sel, buffer_line().c_str());
  gw_list_select(list, sel, true);
  return true;
}

bool page2_delete(GwWindow w, GwWindow list, int sel) {
  const bool exports = page2.active == ActiveList::Exports;
  ExportsEntry* e = exports ? exports_at(page2.working->exports, sel) : nullptr;
  FstabEntry* f = exports ? nullptr : fstab_at(page2.working->fstab, sel);
  if (e == nullptr && f == nullptr) {
    cfg_beep();
    return false;
  }
  if (!ask(w, exports ? "DELETE Exports Entry" : "DELETE Fstab Entry",
           exports ? "Do you really want to DELETE this EXPORTS entry?"
                   : "Do you really want to DELETE this FSTAB entry?"))
    return false;
  mark_list_changed();
  if (e) {
    exports_unlink(&page2.working->exports, e);
    delete e;
  } else {
    fstab_unlink(&page2.working->fstab, f);
    delete f;
  }
  gw_list_delete(list, sel);
  const int left = gw_list_count(list);
  if (left > 0) {
    gw_list_select(list, sel < left ? sel : left - 1, true);
  } else {
    gw_list_insert(list, GW_LIST_END, kNoEntries);
    enable_item(w, ID_EDIT, false);
    enable_item(w, ID_DELETE, false);
    gw_list_select(list, 0, true);
  }
  return true;
}

void page2_command(GwWindow w, GwParam id) {
  switch (id) {
    case ID_ADD:
    case ID_EDIT:
    case ID_DELETE: {
      if (page2.active == ActiveList::None) return;
      const GwWindow list = page2_list(page2.active);
      const int sel = gw_list_query_selection(list);
      if (sel == GW_LIST_NONE) {
        cfg_beep();
        return;
      }
      page2.current = sel;
      const bool done = id == ID_ADD    ? page2_add(w, list, sel)
                        : id == ID_EDIT ? page2_edit(w, list, sel)
                                        : page2_delete(w, list, sel);
      if (done) page2.changed = true;
      return;
    }
    case ID_DEFAULTS:
      exports_free(&page2.working->exports);
      fstab_free(&page2.working->fstab);
      cfg_nfs2_init_proc(w);
      page2.changed = true;
      return;
    case ID_UNDO:
      if (page2.changed &&
          ask(w, "Configure Services UNDO", "Do you really want to undo your changes?")) {
        page2_free_working();
        page2.working = page2_working_from_model();
        cfg_nfs2_init_proc(w);
        page2.changed = false;
      }
      return;
    default: return;
  }
}

GwResult page2_message(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  GwResult r = 0;
  if (page_common(w, msg, p1, p2, cfg_nfs2_proc, &page2.changed, &r)) return r;
  switch (msg) {
    case GW_MSG_INIT:
      page2.window = w;
      page2_free_working();
      page2.working = page2_working_from_model();
      cfg_nfs2_init_proc(w);
      page2.changed = false;
      enable_item(w, ID_UNDO, false);
      page2.active = ActiveList::None;
      page2.remembered_exports = 0;
      return 0;
    case GW_MSG_CONTROL: {
      const uint16_t id = gw_lo(p1);
      if (id != ID_EXPORTS_LIST && id != ID_FSTAB_LIST) return 0;
      switch (gw_hi(p1)) {
        case GW_LIST_SELECT:
          page2.current = gw_list_query_selection(gw_item(w, id));
          if (id == ID_EXPORTS_LIST && page2.current != GW_LIST_NONE)
            page2.remembered_exports = page2.current;
          break;
        case GW_LIST_SETFOCUS: list_focus(w, id, true); break;
        case GW_LIST_KILLFOCUS: list_focus(w, id, false); break;
        default: break;
      }
      return 0;
    }
    case GW_MSG_COMMAND: page2_command(w, p1); return 0;
    case WM_PAGE_DEACTIVATE: page2_handover(); return 0;
    case GW_MSG_DESTROY:
      page2_handover();
      page2.window = 0;
      page2.active = ActiveList::None;
      break;
    default: break;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

// ---------------------------------------------------------------- entry dialogs

// The Cancel of an entry dialog: with changes, only after a Yes.
void entry_cancel(GwWindow w) {
  if (entry_dialog_changed &&
      !ask(w, "Cancel Changes", "Do you really want to cancel without retaining your changes?"))
    return;
  gw_dismiss_dialog(w, GW_ID_CANCEL);
}

// The messages both entry dialogs share; true when handled.
bool entry_common(GwWindow w, uint32_t msg, GwParam p1, GwResult* result) {
  *result = 0;
  switch (msg) {
    case GW_MSG_CONTROL:
      if (gw_hi(p1) == GW_ENTRY_OVERFLOW) overflow_box(w);
      else if (gw_hi(p1) == GW_ENTRY_CHANGED) entry_dialog_changed = true;
      else if (gw_hi(p1) == GW_BUTTON_CLICKED) page2.changed = true;
      return true;
    case GW_MSG_COMMAND:
      if (p1 == GW_ID_CANCEL) entry_cancel(w);
      return p1 != ID_ENTER;
    case GW_MSG_HELP: page_help(w); return false;
    case GW_MSG_HELP_KEYS: *result = 10; return true;
    default: return false;
  }
}

bool has_char(const std::string& s, char c) { return s.find(c) != std::string::npos; }

bool has_blank(const std::string& s) {
  for (char c : s)
    if (std::isspace(static_cast<unsigned char>(c))) return true;
  return false;
}

// Takes the EXPORTS dialog's fields into the edit buffer; false (with a box,
// the focus back on the field at fault) when they cannot be kept. Each field
// holds no more than its limit, which is never below the value it showed.
bool exports_accept(GwWindow w) {
  const std::string directory = trim_field(item_text(w, ID_EXPORTS_DIRECTORY));
  const std::string clients = item_text(w, ID_EXPORTS_CLIENTS);
  const char* fault = nullptr;
  uint16_t field = ID_EXPORTS_DIRECTORY;
  if (directory.empty()) fault = "A directory must be entered.";
  else if (has_blank(directory) || has_char(directory, '#'))
    fault = "A directory cannot include blanks or the character #.";
  // The same directory, compared as written (case counts), is refused unless
  // it is the entry being edited.
  int k = 0;
  for (const ExportsEntry* e = page2.working->exports; !fault && e; e = e->next, ++k)
    if (e->directory == directory && (bExportsInsert || k != page2.current))
      fault = "You are not allowed to enter duplicate directories.";
  if (!fault && has_char(clients, '#')) {
    fault = "The clients cannot include the character #.";
    field = ID_EXPORTS_CLIENTS;
  }
  if (fault) {
    warn(w, "EXPORTS Entry", fault);
    gw_set_focus(gw_item(w, field));
    return false;
  }
  working_exports.directory = directory;
  working_exports.clients = clients;
  working_exports.comment = item_text(w, ID_EXPORTS_COMMENT);
  working_exports.read_only = gw_query_check(gw_item(w, ID_READ_ONLY)) ? 1 : 0;
  return true;
}

bool fstab_accept(GwWindow w) {
  const std::string subcommands = item_text(w, ID_FSTAB_SUBCOMMANDS);
  if (has_char(subcommands, '#')) {
    warn(w, "FSTAB Entry", "The subcommands cannot include the character #.");
    gw_set_focus(gw_item(w, ID_FSTAB_SUBCOMMANDS));
    return false;
  }
  if (gw_query_check(gw_item(w, ID_MOUNT))) working_fstab.command = "mount";
  else if (gw_query_check(gw_item(w, ID_KVHENTER)) || bFstabInsert)
    working_fstab.command = "kvhenter";
  // An edited line whose command is neither keeps its own: a comment line
  // must not turn into a command run at start-up.
  working_fstab.subcommands = subcommands;
  working_fstab.comment = item_text(w, ID_FSTAB_COMMENT);
  return true;
}

// A field of an entry dialog filled with value: its limit is the dialog's,
// or the value's length when that is more, so a longer value read from the
// file shows whole and is kept whole.
void fill_field(GwWindow w, uint16_t id, uint32_t limit, const std::string& value) {
  gw_entry_set_limit(gw_item(w, id),
                     std::max<uint32_t>(limit, static_cast<uint32_t>(value.size())));
  gw_set_item_text(w, id, value.c_str());
}

void accept_entry(GwWindow w) {
  if (entry_dialog_changed) page2.changed = true;
  gw_dismiss_dialog(w, GW_ID_OK);
}

}  // namespace

// ---------------------------------------------------------------- procedures

GwResult cfg_nfs1_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (!page1.focus_once) {
    page1.focus_once = true;
    gw_set_focus(w);
  }
  const GwResult r = page1_message(w, msg, p1, p2);
  if (page1.changed) page1.handover = true;
  return r;
}

GwResult cfg_nfs2_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  if (page2.window == w) enable_item(w, ID_UNDO, page2.changed);
  const GwResult r = page2_message(w, msg, p1, p2);
  // After the message too: Defaults enables Undo at once.
  if (page2.window == w) enable_item(w, ID_UNDO, page2.changed);
  if (page2.changed) page2.handover = true;
  return r;
}

GwResult cfg_exports_edit_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  GwResult r = 0;
  if (msg == GW_MSG_INIT) {
    center_dialog_box(w);
    subclass(w, ID_EXPORTS_DIRECTORY, check_directory_field_proc);
    subclass(w, ID_EXPORTS_CLIENTS, check_no_hash_proc);
    fill_field(w, ID_EXPORTS_DIRECTORY, 259, working_exports.directory);
    fill_field(w, ID_EXPORTS_CLIENTS, 255, working_exports.clients);
    fill_field(w, ID_EXPORTS_COMMENT, 255, working_exports.comment);
    gw_set_check(gw_item(w, working_exports.read_only ? ID_READ_ONLY : ID_READ_WRITE), true);
    entry_dialog_changed = false;
    return 0;
  }
  if (entry_common(w, msg, p1, &r)) return r;
  if (msg == GW_MSG_COMMAND) {  // Enter
    if (exports_accept(w)) accept_entry(w);
    return 0;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

GwResult cfg_fstab_edit_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  GwResult r = 0;
  if (msg == GW_MSG_INIT) {
    center_dialog_box(w);
    gw_entry_set_limit(gw_item(w, ID_FSTAB_SUBCOMMANDS), 255);
    gw_entry_set_limit(gw_item(w, ID_FSTAB_COMMENT), 255);
    subclass(w, ID_FSTAB_SUBCOMMANDS, check_no_hash_proc);
    gw_set_check(gw_item(w, ID_MOUNT), false);
    gw_set_check(gw_item(w, ID_KVHENTER), false);
    if (!working_fstab.command.empty()) {
      if (name_equal(working_fstab.command, "mount")) gw_set_check(gw_item(w, ID_MOUNT), true);
      if (name_equal(working_fstab.command, "kvhenter"))
        gw_set_check(gw_item(w, ID_KVHENTER), true);
      fill_field(w, ID_FSTAB_SUBCOMMANDS, 255, working_fstab.subcommands);
      fill_field(w, ID_FSTAB_COMMENT, 255, working_fstab.comment);
    }
    entry_dialog_changed = false;
    return 0;
  }
  if (entry_common(w, msg, p1, &r)) return r;
  if (msg == GW_MSG_COMMAND) {  // Enter
    if (fstab_accept(w)) accept_entry(w);
    return 0;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

// ---------------------------------------------------------------- entry

namespace {

// The library's own module, for its dialogs and help table.
HMODULE own_module() {
  char name[1024];
  if (mod_query_name_at(reinterpret_cast<const void*>(&KvleafPages), name) != 0) return 0;
  char fail[128];
  HMODULE m = 0;
  return mod_load(fail, name, &m) == 0 ? m : 0;
}

}  // namespace

uint32_t KvleafPages(uint32_t previous, const char** tab, GwProc* proc, char** help_lib) {
  if (first_call) {
    first_call = false;
    get_general_info();
    cfg_init_tcpip_data(0);
  }
  switch (previous) {
    case 0:
      hra_display = gw_large_display();
      *tab = "N~FS";
      *proc = cfg_nfs1_proc;
      if (resHandle == 0) resHandle = own_module();
      if (help_lib && Libraries == nullptr) {
        kv_helplib_append(*help_lib, " KVLEAF.HLP");
        Libraries = help_lib;
      }
      return hra_display ? DLG_NFS_PAGE1_LARGE : DLG_NFS_PAGE1;
    case DLG_NFS_PAGE1:
    case DLG_NFS_PAGE1_LARGE:
      *proc = cfg_nfs2_proc;
      return hra_display ? DLG_NFS_PAGE2_LARGE : DLG_NFS_PAGE2;
    default:
      // After the second page, and for any id that is none of ours: no more
      // pages, so a confused caller cannot loop.
      *proc = nullptr;
      return 0;
  }
}

KV_PAGE_LIBRARY_ENTRY(KvleafPages)
