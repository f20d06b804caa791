// The help manager: help instances, their help files and tables, and the
// panel shown for the window or control that asks for help.
//
// A help file is plain text: lines before the first panel and lines that
// start with '#' are comments; ".panel N Title" starts panel N; the lines
// up to the next ".panel" are its text.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core.h"
#include "meridol/env.h"
#include "observer.h"

namespace gw {
namespace {

// Keeps help instances, each joining a help table from a module's resources, which maps windows to
// panel numbers, with panels parsed from text files. A request enters at gw_help_request, which
// notes the window in t_help_focus and sends GW_MSG_HELP to the enclosing dialog. help_show_for
// then finds the instance through the window's parents and owners, panel_for picks the number, and
// show_panel hands the panel to the observers and the backend. g_help_mu guards the instances and
// is not recursive, so it must be released before calling a function that locks it again.
struct Panel {
  std::string title, text;
};

// Table and panels are loaded apart and meet only through the panel number: the table may name a
// panel that no loaded file defines, and show_panel then fails with GW_ERR_NO_RESOURCE. A frame or
// active of 0 means none is set.
struct HelpInstance {
  HMODULE module = 0;
  uint16_t table = 0;
  std::string title;
  std::map<uint16_t, Panel> panels;
  GwWindow frame = 0;
  GwWindow active = 0;
};

std::mutex g_help_mu;
std::map<GwHelp, HelpInstance> g_help;
// Handles start at 1, so 0 can stand for no instance.
GwHelp g_next_help = 1;
thread_local GwWindow t_help_focus = 0;  // the window of the request in progress

bool read_file(const std::string& name, std::string* out) { return read_whole_file(name, out); }

// Keeps the trailing separator, so that a file name can be appended directly. A path without one
// gives an empty string.
std::string dir_of(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The file as given, beside the program, or in a directory of HELP=.
bool find_help_file(const std::string& name, std::string* text) {
  if (read_file(name, text)) return true;
  // A name with a separator or a colon already says where the file is, so the other places are
  // tried for plain names only.
  bool bare = name.find_first_of("\\/:") == std::string::npos;
  if (!bare) return false;
  char self[512];
  if (mod_query_name(0, self) == NO_ERROR && read_file(dir_of(self) + name, text)) return true;
  const char* help_path = nullptr;
  if (env_scan("HELP", &help_path) == NO_ERROR && help_path) {
    std::string list = help_path;
    size_t start = 0;
    // A list that ends in ';' gets one last pass with start equal to its size; the empty entry
    // this yields is skipped, as is the middle one of "A;;B".
    while (start <= list.size()) {
      size_t semi = list.find(';', start);
      std::string dir =
          list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      if (!dir.empty()) {
        char last = dir.back();
        if (last != '\\' && last != '/') dir += '\\';
        if (read_file(dir + name, text)) return true;
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return false;
}

// Adds to what the map already holds: when a number occurs twice, in one file or in two of a
// library, the later panel replaces title and text.
void parse_panels(const std::string& text, std::map<uint16_t, Panel>* out) {
  std::istringstream in(text);
  std::string line;
  Panel* cur = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(".panel ", 0) == 0) {
      char* end = nullptr;
      long n = std::strtol(line.c_str() + 7, &end, 10);
      // 0 means "no panel" elsewhere, and a number such as 70000 would be cut to 4464 by the
      // 16-bit key. With cur null, the lines of a refused panel are dropped until the next valid
      // heading.
      if (n <= 0 || n > 0xFFFF) {
        cur = nullptr;
        continue;
      }
      while (*end == ' ') ++end;
      cur = &(*out)[static_cast<uint16_t>(n)];
      cur->title = end;
      cur->text.clear();
      continue;
    }
    if (!cur || (!line.empty() && line[0] == '#')) continue;
    // The break goes in front of a line, so blank lines before the first text vanish while later
    // ones stay: "a", "", "b" becomes a, two line breaks, b.
    if (!cur->text.empty()) cur->text += '\n';
    cur->text += line;
  }
}

// Reads every file of a library list; the count found and read.
int load_library(const std::string& list, std::map<uint16_t, Panel>* panels, int* missing) {
  std::istringstream in(list);
  std::string name;
  int found = 0;
  *missing = 0;
  // Names are split at white space, so a file name in the list cannot contain a blank.
  while (in >> name) {
    std::string text;
    if (find_help_file(name, &text)) {
      parse_panels(text, panels);
      ++found;
    } else {
      ++*missing;
    }
  }
  return found;
}

const GwHelpTable* help_table(HMODULE module, uint16_t id) {
  const GwResources* res = resources_of(module);
  if (!res) return nullptr;
  for (const auto& t : res->help_tables)
    if (t.id == id) return &t;
  return nullptr;
}

const GwHelpSubtable* help_subtable(HMODULE module, uint16_t id) {
  const GwResources* res = resources_of(module);
  if (!res) return nullptr;
  for (const auto& t : res->help_subtables)
    if (t.id == id) return &t;
  return nullptr;
}

// The panel for window w (a control or a dialog) under the instance's
// table: the control's own panel in its dialog's subtable, else the
// dialog's panel. 0 when the table names neither.
uint16_t panel_for(const HelpInstance& hi, GwWindow w) {
  const GwHelpTable* t = help_table(hi.module, hi.table);
  if (!t) return 0;
  // Compares the window's id, but only for dialogs and plain windows, so that a control which
  // happens to have the same id as a dialog does not take its entry.
  auto item_of = [&](GwWindow win) -> const GwHelpItem* {
    Window* x = find_quiet(win);
    if (!x) return nullptr;
    for (const auto& it : t->items)
      if (it.window_id == x->id && (x->kind == Kind::Dialog || x->kind == Kind::Plain)) return &it;
    return nullptr;
  };
  // Say control 101 sits in dialog 20, whose item names subtable 7 and panel 500. An entry for 101
  // in subtable 7 with panel 510 gives 510; without that entry the result is 500. If the table
  // does not name dialog 20, the walk goes on to its parent.
  GwWindow control = 0;
  for (GwWindow cur = w; cur && cur != GW_DESKTOP; cur = gw_parent(cur)) {
    Window* x = find_quiet(cur);
    if (!x) break;
    if (x->kind != Kind::Dialog && x->kind != Kind::Plain) {
      // The innermost control is kept, so a request from a part of a compound control looks for
      // the part's id, not the outer one's.
      if (!control) control = cur;
      continue;
    }
    if (const GwHelpItem* item = item_of(cur)) {
      if (control) {
        if (const GwHelpSubtable* sub = help_subtable(hi.module, item->subtable_id))
          for (const auto& s : sub->items)
            if (s.control_id == gw_window_id(control)) return s.panel;
      }
      return item->panel;
    }
    control = 0;  // a control of an inner dialog is no control of an outer one
  }
  // Nothing on the way out was in the table: the window set as active decides. If that is w
  // itself, the walk has already tried it.
  if (hi.active && hi.active != w) {
    if (const GwHelpItem* item = item_of(hi.active)) return item->panel;
  }
  return 0;
}

}  // namespace

// Clears the handle wherever an instance holds it, so that no instance goes on referring to a
// window that is gone.
void help_window_gone(GwWindow w) {
  std::lock_guard<std::mutex> g(g_help_mu);
  for (auto& [h, hi] : g_help) {
    if (hi.frame == w) hi.frame = 0;
    if (hi.active == w) hi.active = 0;
  }
}

bool show_panel(GwHelp help, uint16_t panel) {
  GwHelpRecord rec;
  std::string text;
  {
    // Title and text are copied under the lock and handed out after it, so an observer or the
    // backend may call the help functions without blocking on g_help_mu.
    std::lock_guard<std::mutex> g(g_help_mu);
    auto it = g_help.find(help);
    if (it == g_help.end()) return failed(GW_ERR_BAD_PARAMETER);
    auto p = it->second.panels.find(panel);
    if (p == it->second.panels.end()) return failed(GW_ERR_NO_RESOURCE);
    rec = GwHelpRecord{it->second.title, panel, p->second.title};
    text = p->second.text;
  }
  for (Observer* o : observers()) o->help(rec);
  if (backend()) backend()->help_shown(rec, text);
  return true;
}

void help_show_for(GwWindow h) {
  GwWindow w = t_help_focus ? t_help_focus : h;
  // Clearing it marks the request as answered; gw_help_request checks this after its message
  // returns.
  t_help_focus = 0;
  GwHelp help = gw_help_for_window(w);
  if (!help) return;
  uint16_t panel;
  {
    // The block ends the lock before show_panel, which takes it again.
    std::lock_guard<std::mutex> g(g_help_mu);
    panel = panel_for(g_help[help], w);
  }
  if (panel) show_panel(help, panel);
}

}  // namespace gw

using namespace gw;

GwHelp gw_help_create(GwAnchor anchor, GwHelpInit* init) {
  if (!anchor || !init) {
    fail(anchor ? GW_ERR_BAD_PARAMETER : GW_ERR_NOT_INITIALIZED);
    return 0;
  }
  init->result = 0;
  if (!help_table(init->module, init->help_table)) {
    fail(GW_ERR_NO_RESOURCE);
    return 0;
  }
  HelpInstance hi;
  hi.module = init->module;
  hi.table = init->help_table;
  hi.title = init->title ? init->title : "";
  int missing = 0;
  int found = load_library(init->library ? init->library : "", &hi.panels, &missing);
  // One readable file is enough to create the instance. If others are missing, the handle is still
  // returned and init->result carries the error.
  if (found == 0) {
    fail(GW_ERR_NO_HELP_FILE);
    return 0;
  }
  if (missing) init->result = GW_ERR_NO_HELP_FILE;
  std::lock_guard<std::mutex> g(g_help_mu);
  GwHelp h = g_next_help++;
  g_help[h] = std::move(hi);
  return h;
}

bool gw_help_destroy(GwHelp help) {
  std::lock_guard<std::mutex> g(g_help_mu);
  if (!g_help.erase(help)) return failed(GW_ERR_BAD_PARAMETER);
  return true;
}

bool gw_help_associate(GwHelp help, GwWindow frame) {
  if (frame && !find(frame)) return false;
  std::lock_guard<std::mutex> g(g_help_mu);
  auto it = g_help.find(help);
  if (it == g_help.end()) return failed(GW_ERR_BAD_PARAMETER);
  it->second.frame = frame;
  return true;
}

bool gw_help_set_library(GwHelp help, const char* library) {
  // Parsed into a map of its own, so the old panels stay in use when no file can be read. With
  // only some files missing the new panels are taken and the call returns true, though an error is
  // set.
  std::map<uint16_t, Panel> panels;
  int missing = 0;
  int found = load_library(library ? library : "", &panels, &missing);
  std::lock_guard<std::mutex> g(g_help_mu);
  auto it = g_help.find(help);
  if (it == g_help.end()) return failed(GW_ERR_BAD_PARAMETER);
  if (found == 0) return failed(GW_ERR_NO_HELP_FILE);
  it->second.panels = std::move(panels);
  if (missing) fail(GW_ERR_NO_HELP_FILE);
  return true;
}

bool gw_help_load_table(GwHelp help, HMODULE module, uint16_t table) {
  if (!help_table(module, table)) return failed(GW_ERR_NO_RESOURCE);
  std::lock_guard<std::mutex> g(g_help_mu);
  auto it = g_help.find(help);
  if (it == g_help.end()) return failed(GW_ERR_BAD_PARAMETER);
  // Only the table changes; the panels already loaded stay.
  it->second.module = module;
  it->second.table = table;
  return true;
}

bool gw_help_set_active_window(GwHelp help, GwWindow w) {
  if (w && !find(w)) return false;
  std::lock_guard<std::mutex> g(g_help_mu);
  auto it = g_help.find(help);
  if (it == g_help.end()) return failed(GW_ERR_BAD_PARAMETER);
  it->second.active = w;
  return true;
}

bool gw_help_show_panel(GwHelp help, uint16_t panel) { return show_panel(help, panel); }

GwHelp gw_help_for_window(GwWindow w) {
  // The window, its parents, and the owners of the top-level windows on the way.
  for (int guard = 0; w && w != GW_DESKTOP && guard < 64; ++guard) {
    {
      std::lock_guard<std::mutex> g(g_help_mu);
      for (auto& [h, hi] : g_help)
        if (hi.frame == w) return h;
    }
    Window* x = find_quiet(w);
    if (!x) break;
    // A top-level window has the desktop as parent, so the search moves on to its owner. The guard
    // of 64 steps ends it even if the links form a ring.
    w = x->parent != GW_DESKTOP ? x->parent : x->owner;
  }
  return 0;
}

bool gw_help_request(GwWindow w) {
  Window* x = find(w);
  if (!x) return false;
  GwWindow dialog = w;
  while (dialog && dialog != GW_DESKTOP) {
    Window* d = find_quiet(dialog);
    if (!d) return false;
    if (d->kind == Kind::Dialog || d->kind == Kind::Plain) break;
    dialog = d->parent;
  }
  // No dialog or plain window encloses w, so w gets the message itself.
  if (!dialog || dialog == GW_DESKTOP) dialog = w;
  t_help_focus = w;
  gw_send(dialog, GW_MSG_HELP, gw_window_id(w), GW_SRC_KEY);
  if (t_help_focus) help_show_for(w);  // the procedure kept it from the default one
  return true;
}
