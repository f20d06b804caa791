// The built-in controls: their procedures, their state calls, and what a
// user's key or click does to them (shared by the script and the FLTK views).
#include <cstring>

#include "core.h"

namespace gw {
namespace {

// Decides who may hold the focus by kind alone. Whether the window is enabled or visible is tested
// separately in tab_order, so a disabled entry field still answers true here.
bool takes_focus(const Window& w) {
  switch (w.kind) {
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::Entry:
    case Kind::List:
    case Kind::Slider:
    case Kind::Notebook: return true;
    default: return false;
  }
}

// Replaces the whole text, collapses the selection to a cursor clamped to the new length, then
// tells the view and last the owner. The notification is sent, not posted, so the receiver's code
// runs before this returns and already reads the new text.
void entry_set(Window& w, std::string text, uint32_t cursor) {
  w.text = std::move(text);
  w.sel_first = w.sel_end = std::min<uint32_t>(cursor, w.text.size());
  view_changed(w, CH_TEXT);
  notify(w, GW_ENTRY_CHANGED);
}

// One key into an entry field (after every filter in front of it).
GwResult entry_key(Window& w, uint32_t flags, uint16_t ch, uint16_t vk) {
  // The selection may be stored with its ends in either order, so a and b are the sorted ends; a
  // == b means a plain cursor. The result is 1 for a key used, 0 for a character refused and -1
  // for a key the field has no use for.
  const uint32_t a = std::min(w.sel_first, w.sel_end), b = std::max(w.sel_first, w.sel_end);
  std::string t = w.text;
  // Typed characters are tested before virtual keys, so a space that carries both flags is
  // inserted as text. With Ctrl or Alt held the key is not text and goes on to the virtual key
  // test.
  if ((flags & GW_KEY_CHAR) && ch >= 32 && ch < 256 && !(flags & (GW_KEY_CTRL | GW_KEY_ALT))) {
    if (w.readonly) return 0;
    // The selected characters are about to go, so they do not count against the limit. With
    // "abcd", a selection from 1 to 3 and a limit of 4, the new length is 4 - 2 + 1 = 3 and the
    // key is accepted.
    if (t.size() - (b - a) + 1 > w.limit) {
      notify(w, GW_ENTRY_OVERFLOW);
      return 0;
    }
    // Typing x over positions 1 to 3 of "abcd" gives "axd", and the cursor lands at 2, just after
    // the new character.
    t.replace(a, b - a, 1, static_cast<char>(ch));
    entry_set(w, t, a + 1);
    return 1;
  }
  if (!(flags & GW_KEY_VIRTUAL)) return -1;
  switch (vk) {
    case GW_VK_BACKSPACE:
      // A read-only field still reports the key as used, so that it does not travel on to the
      // parent.
      if (w.readonly) return 1;
      // A selection is deleted as a whole; without one the character before the cursor goes. At
      // position 0 nothing changes and no notification is sent.
      if (a != b) entry_set(w, t.erase(a, b - a), a);
      else if (a > 0) entry_set(w, t.erase(a - 1, 1), a - 1);
      return 1;
    case GW_VK_DELETE:
      if (w.readonly) return 1;
      if (a != b) entry_set(w, t.erase(a, b - a), a);
      else if (a < t.size()) entry_set(w, t.erase(a, 1), a);
      return 1;
    case GW_VK_LEFT:
      // Left starts from the lower end of a selection and Right from the upper end, and both
      // collapse it. For a selection from 2 to 5, Left gives 1 and Right gives 6, as far as the
      // text reaches.
      w.sel_first = w.sel_end = a > 0 ? a - 1 : 0;
      view_changed(w, CH_STATE);
      return 1;
    case GW_VK_RIGHT:
      w.sel_first = w.sel_end = std::min<uint32_t>(b + 1, t.size());
      view_changed(w, CH_STATE);
      return 1;
    case GW_VK_HOME:
      w.sel_first = w.sel_end = 0;
      view_changed(w, CH_STATE);
      return 1;
    case GW_VK_END:
      w.sel_first = w.sel_end = t.size();
      view_changed(w, CH_STATE);
      return 1;
    default: return -1;
  }
}

GwResult entry_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  Window* w = find(h);
  if (!w) return 0;
  switch (msg) {
    case GW_MSG_CHAR: {
      GwResult r = entry_key(*w, static_cast<uint32_t>(p1), gw_lo(p2), gw_hi(p2));
      // Zero counts as handled here: a refused character stops at the field. A -1 falls through to
      // gw_default_proc, which hands the key to the parent.
      if (r >= 0) return r;
      break;
    }
    case GW_MSG_PASTE: {
      // Character by character through the window's own procedure, so that
      // a filter put in front of the field sees each one.
      const char* text = reinterpret_cast<const char*>(p1);
      // Neither case counts as a change, so no notification goes out.
      if (!text || w->readonly) return 0;
      for (const char* c = text; *c; ++c) {
        unsigned char ch = static_cast<unsigned char>(*c);
        // Control characters are dropped, so pasted line breaks and tabs do not reach the field.
        if (ch < 32) continue;
        // Each character may run the owner's code, which may destroy the field, so the window is
        // looked up anew from its handle every time round.
        Window* now = find_quiet(h);
        if (!now) return 0;
        size_t before = now->text.size();
        uint32_t a = std::min(now->sel_first, now->sel_end),
                 b = std::max(now->sel_first, now->sel_end);
        // Worked out before the send, because afterwards the length no longer tells whether this
        // character was refused. With a limit of 5 and "abc" in the field, pasting "defg" adds d
        // and e; f causes the overflow report and g is not sent.
        bool full = before - (b - a) + 1 > now->limit;
        // A space goes out as both a character and a virtual key, so that a filter looking for
        // either form recognises it.
        gw_send(h, GW_MSG_CHAR, ch == ' ' ? (GW_KEY_CHAR | GW_KEY_VIRTUAL) : GW_KEY_CHAR,
                gw_param(ch, ch == ' ' ? GW_VK_SPACE : GW_VK_NONE));
        if (full) break;  // one overflow report per paste
      }
      return 1;
    }
    // p2 is 1 when the focus arrives and 0 when it leaves, as set_focus sends it.
    case GW_MSG_FOCUS: notify(*w, p2 ? GW_ENTRY_SETFOCUS : GW_ENTRY_KILLFOCUS); return 0;
  }
  return gw_default_proc(h, msg, p1, p2);
}

GwResult list_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  Window* w = find(h);
  if (!w) return 0;
  switch (msg) {
    case GW_MSG_FOCUS: notify(*w, p2 ? GW_LIST_SETFOCUS : GW_LIST_KILLFOCUS); return 0;
    case GW_MSG_CHAR: {
      // The high half of p2 holds a key code only when the virtual flag is set; otherwise vk stays
      // 0 and matches none of the keys below.
      uint16_t vk = (p1 & GW_KEY_VIRTUAL) ? gw_hi(p2) : 0;
      int cur = gw_list_query_selection(h);
      int n = static_cast<int>(w->items.size());
      if (vk == GW_VK_ENTER) {
        notify(*w, GW_LIST_ENTER);
        return 1;
      }
      if ((vk == GW_VK_DOWN || vk == GW_VK_UP) && n > 0) {
        // The target is clamped to the list: in a list of 3 with item 2 selected, Down gives
        // min(3, 2) = 2. gw_list_select then finds no change and sends no notification.
        int to = vk == GW_VK_DOWN ? std::min(cur + 1, n - 1) : std::max(cur - 1, 0);
        // In a multiple-selection list the arrows are used up without altering the selection.
        if (!(w->style & GW_LIST_MULTIPLE)) gw_list_select(h, to, true);
        return 1;
      }
      if (vk == GW_VK_SPACE && (w->style & GW_LIST_MULTIPLE) && cur >= 0) return 1;
      break;
    }
  }
  return gw_default_proc(h, msg, p1, p2);
}

GwResult button_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  Window* w = find(h);
  if (!w) return 0;
  // Push buttons, check boxes and radio buttons share this procedure and differ in press_button.
  // Enter is not taken here: it goes up to the dialog, where dialog_key presses a focused push
  // button.
  if (msg == GW_MSG_CHAR && (p1 & GW_KEY_VIRTUAL) && gw_hi(p2) == GW_VK_SPACE) {
    press_button(*w);
    return 1;
  }
  return gw_default_proc(h, msg, p1, p2);
}

GwResult plain_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  return gw_default_proc(h, msg, p1, p2);
}

// The controls of a dialog that Tab walks, in the order made.
std::vector<GwWindow> tab_order(GwWindow dialog) {
  std::vector<GwWindow> out;
  // Descendants come parent first and in creation order, so controls on nested pages take their
  // place in the walk. gw_is_visible also looks at the ancestors, which leaves out the controls of
  // a hidden page.
  for (GwWindow c : descendants(dialog)) {
    Window* w = find_quiet(c);
    if (w && takes_focus(*w) && w->enabled && gw_is_visible(c)) out.push_back(c);
  }
  return out;
}

// Gives the first enabled and visible push button with the default style, or 0 when the dialog has
// none.
GwWindow default_button(GwWindow dialog) {
  for (GwWindow c : descendants(dialog)) {
    Window* w = find_quiet(c);
    if (w && w->kind == Kind::Button && (w->style & GW_BUTTON_DEFAULT) && w->enabled &&
        gw_is_visible(c))
      return c;
  }
  return 0;
}

}  // namespace

// Plain means that the name is not built in: make_window then searches the registered classes, and
// gw_register_class accepts no other names. The comparison is exact, case included.
Kind builtin_kind(const std::string& cls) {
  static const std::pair<const char*, Kind> table[] = {
      {GW_CLASS_STATIC, Kind::Static}, {GW_CLASS_GROUP, Kind::Group},
      {GW_CLASS_BUTTON, Kind::Button}, {GW_CLASS_CHECK, Kind::Check},
      {GW_CLASS_RADIO, Kind::Radio},   {GW_CLASS_ENTRY, Kind::Entry},
      {GW_CLASS_LIST, Kind::List},     {GW_CLASS_NOTEBOOK, Kind::Notebook},
      {GW_CLASS_SLIDER, Kind::Slider}, {"dialog", Kind::Dialog},
  };
  for (auto& [name, k] : table)
    if (cls == name) return k;
  return Kind::Plain;
}

// Kinds without keys of their own, such as Static, Group and Slider, fall to plain_proc, which
// passes everything to gw_default_proc.
GwProc builtin_proc(Kind k) {
  switch (k) {
    case Kind::Entry: return entry_proc;
    case Kind::List: return list_proc;
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio: return button_proc;
    case Kind::Dialog: return gw_default_dialog_proc;
    case Kind::Notebook: return notebook_proc;
    default: return plain_proc;
  }
}

bool focusable(const Window& w) { return takes_focus(w); }

// The handle is kept apart from the reference because the window is looked up again by it once
// gw_set_check has run.
bool press_button(Window& w) {
  GwWindow h = w.handle;
  switch (w.kind) {
    case Kind::Button: {
      if (w.style & GW_BUTTON_HELP) return gw_help_request(h);
      // The owner comes before the parent, the same rule as in notify.
      GwWindow to = w.owner ? w.owner : w.parent;
      // The command is posted, so it is handled by the receiver's message loop after the present
      // procedure has returned. A full queue makes the press return false.
      return gw_post(to, GW_MSG_COMMAND, w.id, gw_param(GW_SRC_PUSHBUTTON, 0));
    }
    case Kind::Check:
      gw_set_check(h, !w.checked);
      if (Window* now = find_quiet(h)) notify(*now, GW_BUTTON_CLICKED);
      return true;
    case Kind::Radio:
      // A radio button can be switched on by a press but not off; pressing a checked one leaves it
      // checked and still reports the click.
      gw_set_check(h, true);
      if (Window* now = find_quiet(h)) notify(*now, GW_BUTTON_CLICKED);
      return true;
    default: return failed(GW_ERR_WRONG_CLASS);
  }
}

// True means that the field exists and was sent the key, not that it accepted the character. The
// key takes the window's current procedure, so filters put in by gw_subclass see it.
bool type_char(GwWindow field, uint32_t flags, uint16_t ch, uint16_t vk) {
  if (!find(field)) return false;
  gw_send(field, GW_MSG_CHAR, flags, gw_param(ch, vk));
  return true;
}

// False tells gw_default_dialog_proc that the key was not used here, and it then offers the key to
// the notebooks in the dialog.
bool dialog_key(GwWindow dialog, uint16_t vk) {
  switch (vk) {
    case GW_VK_ENTER: {
      GwWindow f = focus();
      Window* fw = find_quiet(f);
      // A focused push button takes Enter before the default button does, provided that it belongs
      // to this same dialog.
      if (fw && fw->kind == Kind::Button && top_level(f) == top_level(dialog))
        return press_button(*fw);
      GwWindow b = default_button(dialog);
      if (Window* bw = find_quiet(b)) return press_button(*bw);
      return false;
    }
    case GW_VK_ESC: return gw_post(dialog, GW_MSG_COMMAND, GW_ID_CANCEL, gw_param(GW_SRC_KEY, 0));
    case GW_VK_F1: {
      GwWindow f = focus();
      // Help is asked for the focused control when it lies in this dialog, otherwise for the
      // dialog itself.
      return gw_help_request(f && top_level(f) == top_level(dialog) ? f : dialog);
    }
    case GW_VK_TAB: {
      auto order = tab_order(dialog);
      if (order.empty()) return false;
      auto it = std::find(order.begin(), order.end(), focus());
      // With stops A, B and C, Tab goes from A to B and from C back to A. A focus outside the list
      // also starts at A.
      GwWindow next = (it == order.end() || ++it == order.end()) ? order.front() : *it;
      set_focus(next);
      return true;
    }
  }
  return false;
}

// Prefers the first control marked GW_TABSTOP, then settles for the first that can take the focus,
// and gives 0 when there is none.
GwWindow first_tab_stop(GwWindow dialog) {
  auto order = tab_order(dialog);
  for (GwWindow c : order)
    if (Window* w = find_quiet(c); w && (w->style & GW_TABSTOP)) return c;
  return order.empty() ? 0 : order.front();
}

}  // namespace gw

using namespace gw;

GwResult gw_default_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  Window* w = find(h);
  if (!w) return 0;
  switch (msg) {
    case GW_MSG_CHAR:
      // Keys a window does not use go to its parent (a dialog takes Enter,
      // Esc, Tab and F1).
      if (w->parent != GW_DESKTOP) return gw_send(w->parent, msg, p1, p2);
      return 0;
    case GW_MSG_CLOSE:
      // A procedure runs on its window's own thread, so this is the queue whose loop is ended:
      // gw_get_message returns false on the quit message.
      if (Queue* q = this_queue()) gw_post_queue(q->handle, GW_MSG_QUIT);
      return 0;
    case GW_MSG_HELP: help_show_for(h); return 0;
    case GW_MSG_QUERY_ICON: return static_cast<GwResult>(w->icon);
    case GW_MSG_HELP_KEYS: return 0;
  }
  return 0;
}

// Only a top-level dialog acts on keys, commands and closing. One nested inside another window,
// such as a page, passes keys to its parent and ignores commands and closing.
GwResult gw_default_dialog_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  Window* w = find(h);
  if (!w) return 0;
  switch (msg) {
    case GW_MSG_INIT: return 0;
    case GW_MSG_CHAR: {
      uint16_t vk = (p1 & GW_KEY_VIRTUAL) ? gw_hi(p2) : 0;
      // Esc, for instance, makes dialog_key post a command with GW_ID_CANCEL, and the
      // GW_MSG_COMMAND case below then dismisses the dialog with that id as its result.
      if (is_top_level(*w) && vk && dialog_key(h, vk)) return 1;
      if (!is_top_level(*w)) return gw_send(w->parent, msg, p1, p2);
      // A page-turn key with the focus outside the notebook.
      for (GwWindow c : descendants(h))
        if (Window* cw = find_quiet(c);
            cw && cw->kind == Kind::Notebook && notebook_key(c, static_cast<uint32_t>(p1), p2))
          return 1;
      return 0;
    }
    case GW_MSG_COMMAND:
      if (is_top_level(*w)) gw_dismiss_dialog(h, static_cast<GwResult>(p1));
      return 0;
    case GW_MSG_CLOSE:
      // Closing a dialog becomes a cancel command. It must not reach gw_default_proc, which would
      // post a quit and end the thread's message loop.
      if (is_top_level(*w)) gw_post(h, GW_MSG_COMMAND, GW_ID_CANCEL, gw_param(GW_SRC_CLOSE, 0));
      return 0;
  }
  return gw_default_proc(h, msg, p1, p2);
}

// ---------------------------------------------------------------- text
bool gw_set_text(GwWindow h, const char* text) {
  Window* w = find(h);
  if (!w) return false;
  std::string t = text ? text : "";
  if (w->kind == Kind::Entry) {
    if (t.size() > w->limit) return failed(GW_ERR_TOO_LONG);
    entry_set(*w, t, t.size());
    return true;
  }
  w->text = t;
  view_changed(*w, CH_TEXT);
  return true;
}

std::string gw_get_text(GwWindow h) {
  Window* w = find(h);
  return w ? w->text : std::string();
}

size_t gw_get_text(GwWindow h, std::span<char> out) {
  if (out.empty()) return 0;
  // The buffer is terminated before the lookup, so it holds an empty string even when the window
  // does not exist.
  out[0] = 0;
  Window* w = find(h);
  if (!w) return 0;
  // One place is kept for the terminating zero: a buffer of 4 receives "abc" from "abcdef", and
  // the result is 3.
  size_t n = std::min(out.size() - 1, w->text.size());
  std::memcpy(out.data(), w->text.data(), n);
  out[n] = 0;
  return n;
}

// ---------------------------------------------------------------- buttons
bool gw_set_check(GwWindow h, bool checked) {
  Window* w = find(h);
  if (!w) return false;
  if (w->kind != Kind::Check && w->kind != Kind::Radio) return failed(GW_ERR_WRONG_CLASS);
  // Checking one radio button clears the others of its group; unchecking one touches no other.
  if (w->kind == Kind::Radio && checked) {
    // The group: from the nearest GW_GROUP radio at or before this one to
    // the next group's start.
    Window* parent = find_quiet(w->parent);
    if (parent) {
      const auto& kids = parent->children;
      auto me = std::find(kids.begin(), kids.end(), h);
      auto start = me;
      // The walk back tests the style bit alone, whatever the kind of child, and stops at the
      // first child when no group start is found.
      while (start != kids.begin()) {
        Window* s = find_quiet(*start);
        if (s && (s->style & GW_GROUP)) break;
        --start;
      }
      for (auto it = start; it != kids.end(); ++it) {
        Window* o = find_quiet(*it);
        if (!o) continue;
        // With R1 (group start), R2, R3 (group start) and R4, checking R2 scans from R1 and stops
        // at R3, so R1 can be cleared while R3 and R4 keep their state. The start itself is
        // exempt, or the scan would end at once.
        if (it != start && (o->style & GW_GROUP)) break;
        if (o->kind == Kind::Radio && o->handle != h && o->checked) {
          o->checked = false;
          view_changed(*o, CH_STATE);
        }
      }
    }
  }
  w->checked = checked;
  view_changed(*w, CH_STATE);
  return true;
}

// False can mean unchecked or a failure; gw_last_error names the reason in the second case.
bool gw_query_check(GwWindow h) {
  Window* w = find(h);
  if (!w) return false;
  if (w->kind != Kind::Check && w->kind != Kind::Radio) return failed(GW_ERR_WRONG_CLASS);
  return w->checked;
}

// ---------------------------------------------------------------- entry field
bool gw_entry_set_limit(GwWindow h, uint32_t limit) {
  Window* w = find_kind(h, Kind::Entry);
  if (!w) return false;
  w->limit = limit;
  // Longer text is cut to the new limit at once, with the cursor at its end and a change
  // notification to the owner. Shorter text is left alone and nobody is told.
  if (w->text.size() > limit) {
    w->text.resize(limit);
    entry_set(*w, w->text, limit);
  }
  return true;
}

uint32_t gw_entry_query_limit(GwWindow h) {
  Window* w = find_kind(h, Kind::Entry);
  return w ? w->limit : 0;
}

bool gw_entry_set_selection(GwWindow h, uint32_t first, uint32_t end) {
  Window* w = find_kind(h, Kind::Entry);
  if (!w) return false;
  // Both ends are clamped to the text, but first may lie after end; entry_key sorts them when it
  // needs the range.
  w->sel_first = std::min<uint32_t>(first, w->text.size());
  w->sel_end = std::min<uint32_t>(end, w->text.size());
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_entry_query_selection(GwWindow h, uint32_t* first, uint32_t* end) {
  Window* w = find_kind(h, Kind::Entry);
  if (!w) return false;
  if (first) *first = w->sel_first;
  if (end) *end = w->sel_end;
  return true;
}

bool gw_entry_set_readonly(GwWindow h, bool readonly) {
  Window* w = find_kind(h, Kind::Entry);
  if (!w) return false;
  w->readonly = readonly;
  view_changed(*w, CH_STATE);
  return true;
}

// ---------------------------------------------------------------- list box
int gw_list_insert(GwWindow h, int index, const char* text) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return GW_LIST_NONE;
  int n = static_cast<int>(w->items.size());
  // An index past the end appends, and the position actually used is returned. GW_LIST_END is
  // tested before the check for negative values, so it is not rejected.
  if (index == GW_LIST_END || index > n) index = n;
  if (index < 0) {
    fail(GW_ERR_BAD_PARAMETER);
    return GW_LIST_NONE;
  }
  w->items.insert(w->items.begin() + index, text ? text : "");
  // items and selected run in parallel, one flag for each item, so every insertion and deletion
  // must touch both at the same index.
  w->selected.insert(w->selected.begin() + index, false);
  view_changed(*w, CH_STATE);
  return index;
}

bool gw_list_delete(GwWindow h, int index) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return false;
  if (index < 0 || index >= static_cast<int>(w->items.size())) return failed(GW_ERR_BAD_PARAMETER);
  w->items.erase(w->items.begin() + index);
  w->selected.erase(w->selected.begin() + index);
  // Keeps the top line inside the list: with 5 items and top 4, a deletion leaves 4 items and top
  // becomes 3. Once the list is empty it becomes 0. Deleting a selected item sends no
  // GW_LIST_SELECT.
  if (w->top_index >= static_cast<int>(w->items.size()))
    w->top_index = std::max(0, static_cast<int>(w->items.size()) - 1);
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_list_delete_all(GwWindow h) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return false;
  w->items.clear();
  w->selected.clear();
  w->top_index = 0;
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_list_select(GwWindow h, int index, bool select) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return false;
  int n = static_cast<int>(w->items.size());
  // GW_LIST_NONE clears the whole selection, whatever the select argument says, and notifies the
  // owner only if something was selected.
  if (index == GW_LIST_NONE) {
    bool any = std::find(w->selected.begin(), w->selected.end(), true) != w->selected.end();
    std::fill(w->selected.begin(), w->selected.end(), false);
    view_changed(*w, CH_STATE);
    if (any) notify(*w, GW_LIST_SELECT);
    return true;
  }
  if (index < 0 || index >= n) return failed(GW_ERR_BAD_PARAMETER);
  bool changed = w->selected[index] != select;
  // In a single-selection list the new choice replaces the old one. Clearing another item counts
  // as a change even when the item asked for was already selected.
  if (!(w->style & GW_LIST_MULTIPLE) && select) {
    for (int i = 0; i < n; ++i)
      if (i != index && w->selected[i]) {
        w->selected[i] = false;
        changed = true;
      }
  }
  w->selected[index] = select;
  view_changed(*w, CH_STATE);
  // Sent last, when the flags are complete, because the receiver may query the selection at once.
  if (changed) notify(*w, GW_LIST_SELECT);
  return true;
}

int gw_list_query_selection(GwWindow h, int after) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return GW_LIST_NONE;
  // A negative after starts at the first item; otherwise the search starts just past it. With
  // items 1 and 3 selected, -1 gives 1, 1 gives 3, and 3 gives GW_LIST_NONE.
  for (int i = after < 0 ? 0 : after + 1; i < static_cast<int>(w->items.size()); ++i)
    if (w->selected[i]) return i;
  return GW_LIST_NONE;
}

int gw_list_count(GwWindow h) {
  Window* w = find_kind(h, Kind::List);
  return w ? static_cast<int>(w->items.size()) : 0;
}

std::string gw_list_item_text(GwWindow h, int index) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return {};
  if (index < 0 || index >= static_cast<int>(w->items.size())) {
    // An item's text may itself be empty, so the recorded error is what tells a bad index apart.
    fail(GW_ERR_BAD_PARAMETER);
    return {};
  }
  return w->items[index];
}

bool gw_list_set_item_text(GwWindow h, int index, const char* text) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return false;
  if (index < 0 || index >= static_cast<int>(w->items.size())) return failed(GW_ERR_BAD_PARAMETER);
  w->items[index] = text ? text : "";
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_list_set_top(GwWindow h, int index) {
  Window* w = find_kind(h, Kind::List);
  if (!w) return false;
  // The upper bound is at least 1, so index 0 is accepted for an empty list as well.
  if (index < 0 || index >= std::max<int>(1, w->items.size())) return failed(GW_ERR_BAD_PARAMETER);
  w->top_index = index;
  view_changed(*w, CH_STATE);
  return true;
}

int gw_list_query_top(GwWindow h) {
  Window* w = find_kind(h, Kind::List);
  return w ? w->top_index : GW_LIST_NONE;
}

// ---------------------------------------------------------------- slider
namespace {
constexpr int kSliderMargin = 6;  // the arm's half width at each end of the shaft
}

int gw_slider_shaft_length(GwWindow h) {
  Window* w = find_kind(h, Kind::Slider);
  if (!w) return 0;
  // Worked out on each call, so it follows the window's width. A width of 200 and a shaft starting
  // at 20 give 200 - 12 - 20 = 168; a window too narrow gives 0.
  return std::max(0, w->rect.cx - 2 * kSliderMargin - w->shaft_x);
}

bool gw_slider_set_shaft_position(GwWindow h, int x, int y) {
  Window* w = find_kind(h, Kind::Slider);
  if (!w) return false;
  if (x < 0 || y < 0 || x > w->rect.cx || y > w->rect.cy) return failed(GW_ERR_BAD_PARAMETER);
  w->shaft_x = x;
  w->shaft_y = y;
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_slider_set_arm(GwWindow h, int pixels) {
  Window* w = find_kind(h, Kind::Slider);
  if (!w) return false;
  int len = gw_slider_shaft_length(h);
  // Both ends are allowed: on a shaft 168 pixels long, 0 and 168 are accepted and 169 is refused.
  if (pixels < 0 || pixels > len) return failed(GW_ERR_BAD_PARAMETER);
  w->arm = pixels;
  view_changed(*w, CH_STATE);
  return true;
}

int gw_slider_query_arm(GwWindow h) {
  Window* w = find_kind(h, Kind::Slider);
  return w ? w->arm : 0;
}

bool gw_slider_set_tick_size(GwWindow h, int tick, int length) {
  Window* w = find_kind(h, Kind::Slider);
  if (!w) return false;
  int n = static_cast<int>(w->tick_length.size());
  // Tick -1 stands for all ticks at once, and is valid even for a slider without any.
  if (length < 0 || tick < -1 || tick >= n) return failed(GW_ERR_BAD_PARAMETER);
  if (tick == -1) std::fill(w->tick_length.begin(), w->tick_length.end(), length);
  else w->tick_length[tick] = length;
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_slider_set_scale_text(GwWindow h, int tick, const char* text) {
  Window* w = find_kind(h, Kind::Slider);
  if (!w) return false;
  if (tick < 0 || tick >= static_cast<int>(w->scale_text.size()))
    return failed(GW_ERR_BAD_PARAMETER);
  w->scale_text[tick] = text ? text : "";
  view_changed(*w, CH_STATE);
  return true;
}

std::string gw_slider_scale_text(GwWindow h, int tick) {
  Window* w = find_kind(h, Kind::Slider);
  // A tick out of range gives an empty string without recording an error, unlike
  // gw_slider_set_scale_text.
  if (!w || tick < 0 || tick >= static_cast<int>(w->scale_text.size())) return {};
  return w->scale_text[tick];
}

int gw_slider_tick_count(GwWindow h) {
  Window* w = find_kind(h, Kind::Slider);
  return w ? static_cast<int>(w->tick_length.size()) : 0;
}

bool gw_slider_set_readonly(GwWindow h, bool readonly) {
  Window* w = find_kind(h, Kind::Slider);
  if (!w) return false;
  // A slider keeps this flag in its style bits, where an entry field has a separate readonly
  // member.
  if (readonly) w->style |= GW_SLIDER_READONLY;
  else w->style &= ~GW_SLIDER_READONLY;
  view_changed(*w, CH_STATE);
  return true;
}
