// Dialogs from the resource tables of a module, modal loops, message boxes,
// strings and icons.
#include <cstring>

#include "core.h"
#include "observer.h"

namespace gw {
namespace {

// Stands for module handle 0 in every lookup. Only the pointer is kept, so the registered table
// must outlive its use; while it is null, lookups find nothing.
const GwResources* g_program_resources = nullptr;

const GwDialogTemplate* find_dialog(const GwResources* res, uint16_t id) {
  if (!res) return nullptr;
  for (const auto& d : res->dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

// Dialog units (origin bottom left) to pixels (origin top left) within an
// area of height area_cy.
GwRect to_pixels(int x, int y, int cx, int cy, int area_cy) {
  // The height must be known before the top edge, since y counts from the bottom. With an 8 by 16
  // character cell and area_cy 400, y 10 and cy 20 become 20 and 40 pixels, so the top is 400 - 20
  // - 40 = 340.
  GwRect r;
  r.x = unit_x(x);
  r.cx = unit_x(cx);
  r.cy = unit_y(cy);
  r.y = area_cy - unit_y(y) - r.cy;
  return r;
}

void prepare_control(Window& c, const GwControlTemplate& t) {
  if (c.kind == Kind::Slider) {
    // A negative count becomes 0, which assign would otherwise take as a huge size. Both vectors
    // get the same length, one entry per tick.
    int ticks = std::max<int>(t.extra, 0);
    c.tick_length.assign(ticks, 0);
    c.scale_text.assign(ticks, "");
  }
}

}  // namespace

// Other modules are asked for their table through an exported function on each call. A module
// without that export gives null, which callers treat as an absent resource.
const GwResources* resources_of(HMODULE module) {
  if (module == 0) return g_program_resources;
  void* fn = nullptr;
  if (mod_query_proc(module, 0, "meridol_gui_resources", &fn) != NO_ERROR || !fn) return nullptr;
  return reinterpret_cast<const GwResources* (*)()>(fn)();
}

// A horizontal unit is a quarter of a character's width, a vertical one an eighth of its height.
// Multiplying first keeps precision: 3 units of an 8 pixel wide character are 24 / 4 = 6 pixels.
// Without a backend an 8 by 16 cell is assumed.
int unit_x(int dx) {
  int cw = 8, ch = 16;
  if (backend()) backend()->char_size(&cw, &ch);
  return dx * cw / 4;
}

int unit_y(int dy) {
  int cw = 8, ch = 16;
  if (backend()) backend()->char_size(&cw, &ch);
  return dy * ch / 8;
}

// Runs a window modally until it is dismissed; shared by dialogs and boxes.
GwResult run_modal(GwWindow h) {
  Window* w = find(h);
  if (!w) return GW_ID_ERROR;
  if (w->modal_depth) return GW_ID_ERROR;  // already running
  GwWindow owner = w->owner;
  // Remembered so that an owner already disabled, for instance by an outer modal loop, is not
  // enabled when this one ends.
  bool owner_was_enabled = owner && owner != GW_DESKTOP && gw_is_enabled(owner);
  if (owner_was_enabled) gw_enable(owner, false);
  GwWindow prev_active = active();
  GwWindow prev_focus = focus();
  // A nonzero depth marks the window as running: it refuses a second loop above, and makes
  // gw_dismiss_dialog leave the hiding to this function.
  w->modal_depth = next_modal_depth();
  if (!w->shown) gw_show(h, true);
  gw_set_active(h);
  if (Window* now = find_quiet(h)) view_changed(*now, CH_ACTIVE);
  for (;;) {
    // Looked up anew on each turn, because a dispatched message may have destroyed the window and
    // left the earlier pointer dangling.
    Window* now = find_quiet(h);
    if (!now || now->dismissed) break;
    GwMessage m;
    Pump r = pump(&m);
    if (r == Pump::GiveUp) {
      if ((now = find_quiet(h))) {
        // Giving up counts as closing the window: a box answers as if closed, a dialog returns
        // GW_ID_CANCEL, whatever result was stored before.
        now->result = now->is_box ? GwResult{box_closed_answer(*now)} : GwResult{GW_ID_CANCEL};
        now->dismissed = true;
      }
      break;
    }
    // No message was taken, so m holds nothing to dispatch; the loop only checks the dismissed
    // flag again.
    if (r == Pump::Acted) continue;
    if (m.msg == GW_MSG_QUIT) {
      // The quit message ends this loop and every loop around it.
      push_front_quit(this_queue());
      // The result is not touched here, so a dialog ended by a quit returns 0 unless something had
      // set another one.
      if ((now = find_quiet(h))) now->dismissed = true;
      break;
    }
    gw_dispatch(this_anchor(), m);
  }
  // Stays the answer when the window was destroyed while its loop ran.
  GwResult result = GW_ID_ERROR;
  if (Window* now = find_quiet(h)) {
    result = now->result;
    now->modal_depth = 0;
    if (now->shown) gw_show(h, false);
  }
  // The owner is enabled before activity goes back, as the previously active window may be that
  // owner. Each handle is checked first, since any of these windows may have gone during the loop.
  if (owner_was_enabled && find_quiet(owner)) gw_enable(owner, true);
  if (prev_active && find_quiet(prev_active)) gw_set_active(prev_active);
  // Focus goes back where it was, unless it was inside this window.
  if (prev_focus && find_quiet(prev_focus) && top_level(prev_focus) != h) set_focus(prev_focus);
  return result;
}

}  // namespace gw

using namespace gw;

void gw_register_program_resources(const GwResources* res) { g_program_resources = res; }

// Builds the dialog hidden, adds its controls, sends GW_MSG_INIT, and only then shows it and sets
// the focus. On failure it returns 0 with the error set and leaves no half-built dialog behind.
GwWindow gw_load_dialog(GwWindow parent, GwWindow owner, GwProc proc, HMODULE module, uint16_t id,
                        void* create_param) {
  if (!backend()) {
    fail(GW_ERR_NOT_INITIALIZED);
    return 0;
  }
  const GwDialogTemplate* t = find_dialog(resources_of(module), id);
  if (!t) {
    fail(GW_ERR_NO_RESOURCE);
    return 0;
  }
  if (!parent) parent = GW_DESKTOP;
  GwRect parent_rect = parent == GW_DESKTOP ? GwRect{} : gw_query_rect(parent);
  if (parent == GW_DESKTOP) gw_screen_size(&parent_rect.cx, &parent_rect.cy);
  GwRect r = to_pixels(t->x, t->y, t->cx, t->cy, parent_rect.cy);
  GwWindow d =
      make_window(parent, "dialog", t->title ? t->title : "",
                  (t->frame_style & ~GW_HIDDEN) | GW_HIDDEN, r, owner, id, nullptr, Kind::Dialog);
  if (!d) return 0;
  {
    Window* dw = find_quiet(d);
    // The template's own style is kept here because the window was made with GW_HIDDEN forced on;
    // whether to show it is decided after initialisation.
    dw->frame_style = t->frame_style;
    dw->module = module;
    dw->template_id = id;
    // Takes over only after make_window has returned, so the caller's procedure sees nothing sent
    // during creation. With a null proc the one chosen by make_window stays.
    if (proc) dw->proc = proc;
  }
  for (const auto& c : t->controls) {
    if (!c.cls) {
      gw_destroy_window(d);
      fail(GW_ERR_UNKNOWN_CLASS);
      return 0;
    }
    // Controls are placed from the bottom of the dialog, so its pixel height is the area here, not
    // the parent's.
    GwRect cr = to_pixels(c.x, c.y, c.cx, c.cy, r.cy);
    Kind k = builtin_kind(c.cls);
    if (k == Kind::Plain && !registered_proc(c.cls)) {
      gw_destroy_window(d);
      fail(GW_ERR_UNKNOWN_CLASS);
      return 0;
    }
    GwWindow ch = make_window(d, c.cls, c.text ? c.text : "", c.style, cr, d, c.id, nullptr);
    if (!ch) {
      // Saved first, because destroying the dialog may set another error.
      GwError e = gw_last_error();
      gw_destroy_window(d);
      fail(e);
      return 0;
    }
    prepare_control(*find_quiet(ch), c);
  }
  // A nonzero answer means the procedure placed the focus itself, so the first tab stop is not
  // used. The procedure may also dismiss or destroy the dialog, hence the new lookup that follows.
  GwResult set_focus_itself = gw_send(d, GW_MSG_INIT, 0, reinterpret_cast<GwParam>(create_param));
  Window* dw = find_quiet(d);
  if (!dw) {
    fail(GW_ERR_INVALID_WINDOW);
    return 0;
  }
  if (!(t->frame_style & GW_HIDDEN) && !dw->dismissed) {
    gw_show(d, true);
    if (is_top_level(*dw)) gw_set_active(d);
  }
  if (!set_focus_itself && is_top_level(*dw)) {
    GwWindow f = first_tab_stop(d);
    if (f) set_focus(f);
  }
  return d;
}

GwResult gw_process_dialog(GwWindow dialog) {
  Window* w = find_kind(dialog, Kind::Dialog);
  if (!w) return GW_ID_ERROR;
  if (w->dismissed) return w->result;  // dismissed during its initialisation
  return run_modal(dialog);
}

GwResult gw_run_dialog(GwWindow parent, GwWindow owner, GwProc proc, HMODULE module, uint16_t id,
                       void* create_param) {
  GwWindow d = gw_load_dialog(parent, owner, proc, module, id, create_param);
  if (!d) return GW_ID_ERROR;
  // The result is taken before the window is destroyed, since it is stored in the window.
  GwResult r = gw_process_dialog(d);
  gw_destroy_window(d);
  return r;
}

// Only records the result and the flag; the window is not destroyed. A running modal loop sees the
// flag on its next turn and hides the window itself, while a window without a loop is hidden at
// once.
bool gw_dismiss_dialog(GwWindow dialog, GwResult result) {
  Window* w = find(dialog);
  if (!w) return false;
  w->result = result;
  w->dismissed = true;
  if (!w->modal_depth && w->shown) gw_show(dialog, false);
  wake_all();
  return true;
}

// Searches direct children only. If an id is used twice, a shown control wins over a hidden one:
// with a hidden and then a shown control of id 7, the second is returned. If all are hidden, the
// first is.
GwWindow gw_item(GwWindow dialog, uint16_t id) {
  Window* w = find(dialog);
  if (!w) return 0;
  GwWindow hidden = 0;
  for (GwWindow c : w->children) {
    Window* cw = find_quiet(c);
    if (cw && cw->id == id) {
      if (cw->shown) return c;
      if (!hidden) hidden = c;
    }
  }
  if (!hidden) fail(GW_ERR_INVALID_WINDOW);
  return hidden;
}

// A missing control also gives 0, so the caller can tell it from a real 0 only by the error.
GwResult gw_send_item(GwWindow dialog, uint16_t id, uint32_t msg, GwParam p1, GwParam p2) {
  GwWindow c = gw_item(dialog, id);
  return c ? gw_send(c, msg, p1, p2) : 0;
}

bool gw_set_item_text(GwWindow dialog, uint16_t id, const char* text) {
  GwWindow c = gw_item(dialog, id);
  return c && gw_set_text(c, text);
}

size_t gw_get_item_text(GwWindow dialog, uint16_t id, std::span<char> out) {
  if (!out.empty()) out[0] = 0;
  GwWindow c = gw_item(dialog, id);
  return c ? gw_get_text(c, out) : 0;
}

size_t gw_load_string(GwAnchor, HMODULE module, uint16_t id, std::span<char> out) {
  if (out.empty()) return 0;
  out[0] = 0;
  const GwResources* res = resources_of(module);
  if (res)
    for (const auto& s : res->strings)
      if (s.id == id && s.text) {
        // Room is kept for the closing zero, and longer text is cut: "Cancel" in a buffer of 4
        // gives "Can" and returns 3.
        size_t n = std::min(out.size() - 1, std::strlen(s.text));
        std::memcpy(out.data(), s.text, n);
        out[n] = 0;
        return n;
      }
  fail(GW_ERR_NO_RESOURCE);
  return 0;
}

namespace gw {
const GwIconTemplate* icon_template(GwIcon icon) {
  // The handle holds the module above the low 16 bits and the id within them: module 2, id 5 is
  // 0x20005.
  const GwResources* res = resources_of(static_cast<HMODULE>(icon >> 16));
  if (!res) return nullptr;
  for (const auto& i : res->icons)
    if (i.id == (icon & 0xFFFF)) return &i;
  return nullptr;
}
}  // namespace gw

GwIcon gw_load_icon(HMODULE module, uint16_t id) {
  GwIcon icon = (static_cast<GwIcon>(module) << 16) | id;
  // Id 0 is refused, since with module 0 it would make the handle 0, which means failure.
  if (!id || !icon_template(icon)) {
    fail(GW_ERR_NO_RESOURCE);
    return 0;
  }
  return icon;
}

bool gw_set_icon(GwWindow frame, GwIcon icon) {
  Window* w = find(frame);
  if (!w) return false;
  w->icon = icon;
  view_changed(*w, CH_ICON);
  return true;
}

bool gw_paint_icon(GwWindow h, GwIcon icon, int x, int y) {
  Window* w = find(h);
  if (!w) return false;
  if (!icon_template(icon)) return failed(GW_ERR_NO_RESOURCE);
  w->painted_icon = icon;
  w->icon_x = x;
  w->icon_y = y;
  view_changed(*w, CH_ICON);
  return true;
}

// ---------------------------------------------------------------- message boxes
namespace gw {
namespace {

struct BoxButton {
  uint16_t id;
  const char* text;
};

// The order matters: buttons are laid out in it, the default is an index into it, and the last one
// is the answer of a closed box.
std::vector<BoxButton> box_buttons(uint32_t style) {
  switch (style & GW_BOX_BUTTONS) {
    case GW_BOX_OK_CANCEL: return {{GW_ID_OK, "OK"}, {GW_ID_CANCEL, "Cancel"}};
    case GW_BOX_YES_NO: return {{GW_ID_YES, "Yes"}, {GW_ID_NO, "No"}};
    case GW_BOX_YES_NO_CANCEL:
      return {{GW_ID_YES, "Yes"}, {GW_ID_NO, "No"}, {GW_ID_CANCEL, "Cancel"}};
    case GW_BOX_CANCEL: return {{GW_ID_CANCEL, "Cancel"}};
    default: return {{GW_ID_OK, "OK"}};
  }
}

GwResult box_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  Window* w = find(h);
  if (!w) return 0;
  switch (msg) {
    case GW_MSG_COMMAND: {
      uint16_t id = static_cast<uint16_t>(p1);
      for (const auto& b : box_buttons(w->box_style))
        if (b.id == id) {
          gw_dismiss_dialog(h, id);
          return 0;
        }
      // Reached only when the box has no Cancel button. Esc in a Yes and No box therefore answers
      // No.
      if (id == GW_ID_CANCEL) gw_dismiss_dialog(h, box_closed_answer(*w));  // Esc
      return 0;
    }
    case GW_MSG_CLOSE: gw_dismiss_dialog(h, box_closed_answer(*w)); return 0;
    case GW_MSG_HELP:
      // A box keeps its help id as its window id; 0 means it has no help panel.
      if (w->id) {
        if (GwHelp help = gw_help_for_window(w->owner)) gw_help_show_panel(help, w->id);
      }
      return 0;
  }
  return gw_default_dialog_proc(h, msg, p1, p2);
}

// Breaks text into lines at blanks as the windows draw a wrapped text: a
// line takes words while they fit width pixels; a word wider than that
// stands on a line of its own.
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> out;
  size_t start = 0;
  // With <= an empty text still gives one empty line, and a text ending in a line break gives an
  // empty last line.
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    const std::string para =
        text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string line;
    size_t at = 0;
    while (at < para.size()) {
      size_t end = para.find(' ', at);
      if (end == std::string::npos) end = para.size();
      const std::string word = para.substr(at, end - at);
      const std::string longer = line.empty() ? word : line + " " + word;
      // The check for an empty line keeps an overlong first word from leaving a blank line before
      // it. If five characters fit, "ab cd ef" becomes "ab cd" and "ef".
      if (!line.empty() && backend()->text_width(longer) > width) {
        out.push_back(line);
        line = word;
      } else {
        line = longer;
      }
      at = end + 1;
    }
    out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

uint16_t box_closed_answer(const Window& box) {
  auto b = box_buttons(box.box_style);
  return b.back().id;
}

std::string box_text(const Window& box) {
  // The icon's static lacks GW_TEXT_WRAP, so the style picks out the body text.
  for (GwWindow c : box.children) {
    Window* w = find_quiet(c);
    if (w && w->kind == Kind::Static && (w->style & GW_TEXT_WRAP)) return w->text;
  }
  return {};
}

}  // namespace gw

uint16_t gw_message_box(GwWindow parent, GwWindow owner, const char* text, const char* title,
                        uint16_t help_id, uint32_t style) {
  if (!backend()) {
    fail(GW_ERR_NOT_INITIALIZED);
    return GW_ID_ERROR;
  }
  (void)parent;  // every box is a top-level window of the desktop
  // A stale owner is dropped rather than refused, so the message still appears.
  if (owner && owner != GW_DESKTOP && !find(owner)) owner = 0;
  std::string body = text ? text : "";
  int cw = 8, ch = 16;
  backend()->char_size(&cw, &ch);
  // Lines of about 60 characters; the box is as wide as its widest line,
  // so a word longer than that (a huge number) widens it.
  auto lines = wrap(body, 60 * cw);
  int widest = 20 * cw;
  for (auto& l : lines) widest = std::max(widest, backend()->text_width(l));
  // The window wraps the text at the box's width: as many lines as that.
  lines = wrap(body, widest);
  auto buttons = box_buttons(style);
  // With 8 by 16 characters the icon takes 48 pixels, the margin 8 and a button 80 by 24. One
  // short line at the least width, with icon and two buttons, gives a box max(48 + 168, 176) + 16
  // = 232 wide and max(24, 48) + 24 + 24 = 96 high.
  const int icon_w = (style & GW_BOX_ICONS) ? 3 * ch : 0;
  const int margin = ch / 2;
  const int bw = 10 * cw, bh = ch + ch / 2;
  int text_w = widest + cw;
  int text_h = static_cast<int>(lines.size()) * ch + ch / 2;
  int buttons_w =
      static_cast<int>(buttons.size() + ((style & GW_BOX_HELP) ? 1 : 0)) * (bw + margin);
  int cx = std::max(icon_w + text_w, buttons_w) + 2 * margin;
  int cy = std::max(text_h, icon_w) + bh + 3 * margin;
  int sx = 0, sy = 0;
  gw_screen_size(&sx, &sy);
  GwWindow box = make_window(GW_DESKTOP, "dialog", title ? title : "", GW_HIDDEN,
                             GwRect{(sx - cx) / 2, (sy - cy) / 2, cx, cy}, owner, help_id, nullptr,
                             Kind::Dialog);
  if (!box) return GW_ID_ERROR;
  Window* bwin = find_quiet(box);
  bwin->proc = box_proc;
  bwin->is_box = true;
  bwin->box_style = style;
  bwin->frame_style =
      GW_FRAME_TITLEBAR | GW_FRAME_CLOSE | ((style & GW_BOX_MOVABLE) ? 0 : GW_FRAME_NOMOVE);
  if (icon_w) {
    GwWindow ic =
        make_window(box, GW_CLASS_STATIC, "", GW_TEXT_CENTER | GW_TEXT_BOX_ICON,
                    GwRect{margin, margin, icon_w - margin, icon_w - margin}, box, 0, nullptr);
    if (Window* iw = find_quiet(ic)) iw->box_style = style & GW_BOX_ICONS;
  }
  make_window(box, GW_CLASS_STATIC, body, GW_TEXT_WRAP,
              GwRect{margin + icon_w, margin, text_w, text_h}, box, 0, nullptr);
  int def = (style & GW_BOX_DEFAULT_3) ? 2 : (style & GW_BOX_DEFAULT_2) ? 1 : 0;
  // A default beyond the last button falls back to the first: GW_BOX_DEFAULT_3 on a Yes and No box
  // selects Yes.
  if (def >= static_cast<int>(buttons.size())) def = 0;
  int bx = margin, by = cy - margin - bh;
  GwWindow focus_button = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    GwWindow b = make_window(box, GW_CLASS_BUTTON, buttons[i].text,
                             GW_TABSTOP | (static_cast<int>(i) == def ? GW_BUTTON_DEFAULT : 0),
                             GwRect{bx, by, bw, bh}, box, buttons[i].id, nullptr);
    if (static_cast<int>(i) == def) focus_button = b;
    bx += bw + margin;
  }
  if (style & GW_BOX_HELP)
    make_window(box, GW_CLASS_BUTTON, "Help", GW_BUTTON_HELP, GwRect{bx, by, bw, bh}, box, 0,
                nullptr);
  // Observers are told once all controls exist, so they can read the text and buttons, but before
  // the box is shown and its loop starts.
  for (Observer* o : observers()) o->box_shown(*find_quiet(box));
  gw_show(box, true);
  set_focus(focus_button);
  GwResult r = run_modal(box);
  // The box may have been destroyed during its loop; then observers get no box_done and the answer
  // is GW_ID_ERROR. Otherwise they are called before the window goes.
  Window* done = find_quiet(box);
  uint16_t answer = static_cast<uint16_t>(r);
  if (done)
    for (Observer* o : observers()) o->box_done(*done, answer);
  gw_destroy_window(box);
  return answer;
}
