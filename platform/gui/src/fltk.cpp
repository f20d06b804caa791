// The FLTK backend: every window of the model gets a widget, kept in step
// with the model after each change; what the user does to a widget goes
// back through the model's own actions (so filters and notifications are
// the same as headless).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace gw {
namespace {

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kSize = 12;

// The sixteen colour indexes of the notebook and the statics.
Fl_Color palette(uint32_t index) {
  static const Fl_Color table[16] = {FL_WHITE,
                                     FL_BLACK,
                                     fl_rgb_color(0, 0, 170),
                                     fl_rgb_color(170, 0, 0),
                                     fl_rgb_color(170, 0, 170),
                                     fl_rgb_color(0, 170, 0),
                                     fl_rgb_color(0, 170, 170),
                                     fl_rgb_color(170, 170, 0),
                                     fl_rgb_color(128, 128, 128),
                                     fl_rgb_color(0, 0, 255),
                                     fl_rgb_color(255, 0, 0),
                                     fl_rgb_color(255, 0, 255),
                                     fl_rgb_color(0, 255, 0),
                                     fl_rgb_color(0, 255, 255),
                                     fl_rgb_color(255, 255, 0),
                                     fl_rgb_color(204, 204, 204)};
  return table[index & 15];
}

GwWindow handle_of(Fl_Widget* w) {
  return static_cast<GwWindow>(reinterpret_cast<uintptr_t>(w->user_data()));
}

// The system's texts are 8-bit (Latin-1 here); FLTK shows UTF-8.
std::string utf8(const std::string& t) {
  std::string out;
  for (unsigned char c : t) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 (a paste) to the system's 8-bit text; what has no 8-bit form is dropped.
std::string latin1(const char* s, int len) {
  std::string out;
  for (int i = 0; i < len;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < len) {
      unsigned v = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      if (v < 256) out += static_cast<char>(v);
      i += 2;
    } else {
      ++i;
      while (i < len && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// Character index of a byte offset in UTF-8 text, and back.
uint32_t char_index(const char* s, int bytes) {
  uint32_t n = 0;
  for (int i = 0; i < bytes && s[i]; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return n;
}
int byte_offset(const std::string& text, uint32_t chars) {
  return static_cast<int>(utf8(text.substr(0, std::min<size_t>(chars, text.size()))).size());
}

// "~Undo" shows as Undo with the U underlined; a literal '&' stays one.
std::string label_text(const std::string& t) {
  std::string out;
  for (char c : t) {
    if (c == '~') out += '&';
    else if (c == '&') out += "&&";
    else out += c;
  }
  return utf8(out);
}

std::string plain_text(const std::string& t) {
  std::string out;
  for (char c : t)
    if (c != '~') out += c;
  return utf8(out);
}

// Text centred in a box, the character after '~' underlined (current font).
void draw_mnemonic(const std::string& t, int x, int y, int w, int h) {
  std::string plain = plain_text(t);
  size_t mark = t.find('~');
  int tw = static_cast<int>(fl_width(plain.c_str()));
  int tx = x + (w - tw) / 2;
  int base = y + (h + fl_height()) / 2 - fl_descent();
  fl_color(FL_FOREGROUND_COLOR);
  fl_draw(plain.c_str(), tx, base);
  if (mark != std::string::npos && mark + 1 < t.size()) {
    int ux = tx + static_cast<int>(fl_width(plain_text(t.substr(0, mark)).c_str()));
    int uw = static_cast<int>(fl_width(utf8(t.substr(mark + 1, 1)).c_str()));
    fl_line(ux, base + 1, ux + uw - 1, base + 1);
  }
}

// Position of a window within its top-level window.
void abs_pos(const Window& w, int* x, int* y) {
  *x = 0;
  *y = 0;
  const Window* cur = &w;
  while (cur && !is_top_level(*cur)) {
    *x += cur->rect.x;
    *y += cur->rect.y;
    cur = find_quiet(cur->parent);
  }
}

uint16_t utf8_char(const char* s, int len) {
  auto c = [&](int i) { return static_cast<unsigned char>(s[i]); };
  if (len <= 0) return 0;
  if (c(0) < 0x80) return c(0);
  if (len >= 2 && (c(0) & 0xE0) == 0xC0) {
    unsigned v = ((c(0) & 0x1F) << 6) | (c(1) & 0x3F);
    return v < 256 ? static_cast<uint16_t>(v) : 0;
  }
  return 0;
}

// A key of the X keyboard as the model's key message, sent to the focus
// window (or the top-level window when the focus is elsewhere).
bool deliver_key(GwWindow top) {
  int k = Fl::event_key();
  uint32_t flags = 0;
  uint16_t ch = 0, vk = 0;
  if (Fl::event_state() & FL_CTRL) flags |= GW_KEY_CTRL;
  if (Fl::event_state() & FL_ALT) flags |= GW_KEY_ALT;
  if (Fl::event_state() & FL_SHIFT) flags |= GW_KEY_SHIFT;
  switch (k) {
    case FL_Enter:
    case FL_KP_Enter: vk = GW_VK_ENTER; break;
    case FL_Escape: vk = GW_VK_ESC; break;
    case FL_F + 1: vk = GW_VK_F1; break;
    case FL_Tab: vk = GW_VK_TAB; break;
    case FL_BackSpace: vk = GW_VK_BACKSPACE; break;
    case FL_Delete: vk = GW_VK_DELETE; break;
    case FL_Left: vk = GW_VK_LEFT; break;
    case FL_Right: vk = GW_VK_RIGHT; break;
    case FL_Home: vk = GW_VK_HOME; break;
    case FL_End: vk = GW_VK_END; break;
    case FL_Up: vk = GW_VK_UP; break;
    case FL_Down: vk = GW_VK_DOWN; break;
    case FL_Page_Up: vk = GW_VK_PAGEUP; break;
    case FL_Page_Down: vk = GW_VK_PAGEDOWN; break;
    case ' ':
      vk = GW_VK_SPACE;
      ch = ' ';
      break;
    default:
      ch = utf8_char(Fl::event_text(), Fl::event_length());
      if (!ch) return false;
  }
  if (vk) flags |= GW_KEY_VIRTUAL;
  if (ch) flags |= GW_KEY_CHAR;
  GwWindow f = focus();
  GwWindow target = (f && top_level(f) == top) ? f : top;
  // Ctrl+V pastes the clipboard into an entry field.
  Window* fw = find_quiet(target);
  if (fw && fw->kind == Kind::Entry && (flags & GW_KEY_CTRL) && (ch == 'v' || ch == 'V')) {
    if (fw->view) Fl::paste(*static_cast<Fl_Widget*>(fw->view), 1);
    return true;
  }
  gw_send(target, GW_MSG_CHAR, flags, gw_param(ch, vk));
  return true;
}

// A top-level window waits for a modal dialog or box: the top modal window
// of this thread is its own, or owned by a window that waits for one.
bool waits_for_modal(GwWindow me) {
  const GwWindow m = top_modal();
  for (GwWindow x = m; x;) {
    Window* w = find_quiet(x);
    if (!w || !w->owner || w->owner == GW_DESKTOP) return false;
    x = top_level(w->owner);
    if (x == me) return true;
  }
  return false;
}

// ------------------------------------------------------------ widgets
class TopWindow : public Fl_Double_Window {
 public:
  TopWindow(int x, int y, int w, int h, const char* l) : Fl_Double_Window(x, y, w, h, l) {}
  int handle(int e) override {
    GwWindow me = handle_of(this);
    switch (e) {
      case FL_KEYBOARD: return deliver_key(me) ? 1 : 0;
      case FL_SHORTCUT: return 0;
      case FL_PUSH:
        // A window that takes no input, or waits for its dialog or box,
        // takes no click either, and is not raised over them by it.
        if (Window* w = find_quiet(me); w && (!w->enabled || waits_for_modal(me))) return 1;
        break;
      case FL_HIDE:
        // Hidden by the window manager (minimised) rather than by the model.
        if (Window* w = find_quiet(me); w && w->shown && !w->minimized && shown()) {
          w->minimized = true;
          gw_send(me, GW_MSG_MINMAX, 1, 0);
          // The window manager shows the icon the procedure answers with.
          if (GwIcon ic = static_cast<GwIcon>(gw_send(me, GW_MSG_QUERY_ICON, 0, 0)))
            gw_set_icon(me, ic);
        }
        break;
      case FL_SHOW:
        if (Window* w = find_quiet(me); w && w->minimized) {
          w->minimized = false;
          gw_send(me, GW_MSG_MINMAX, 0, 0);
        }
        break;
    }
    return Fl_Double_Window::handle(e);
  }
};

void close_cb(Fl_Widget* w, void*) { gw_post(handle_of(w), GW_MSG_CLOSE, 0, 0); }

class PageGroup : public Fl_Group {
 public:
  PageGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
};

class EntryView : public Fl_Input {
 public:
  EntryView(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
  int handle(int e) override {
    GwWindow me = handle_of(this);
    switch (e) {
      case FL_KEYBOARD: return 0;  // to the top-level window, which gives it to the model
      case FL_PASTE: {
        std::string text = latin1(Fl::event_text(), Fl::event_length());
        gw_send(me, GW_MSG_PASTE, reinterpret_cast<GwParam>(text.c_str()), 0);
        return 1;
      }
      case FL_PUSH:
        if (focus() != me) set_focus(me);
        break;
    }
    int r = Fl_Input::handle(e);
    if (e == FL_PUSH || e == FL_DRAG || e == FL_RELEASE) {
      if (Window* w = find_quiet(me)) {
        w->sel_first = char_index(value(), mark());
        w->sel_end = char_index(value(), position());
      }
    }
    return r;
  }
};

template <class Base>
class FocusOnClick : public Base {
 public:
  FocusOnClick(int x, int y, int w, int h) : Base(x, y, w, h) {}
  int handle(int e) override {
    if (e == FL_KEYBOARD) return 0;
    if (e == FL_PUSH) {
      GwWindow me = handle_of(this);
      if (focus() != me) set_focus(me);
      if (!find_quiet(me)) return 1;
    }
    return Base::handle(e);
  }
};

// A list that, showing its last page, keeps its last line in view: a long
// new line brings the horizontal scroll bar, which the list knows of only
// while it draws; the last page is then found again.
template <class Base>
class ListView : public FocusOnClick<Base> {
 public:
  using FocusOnClick<Base>::FocusOnClick;
  bool at_end = false;
  void draw() override {
    FocusOnClick<Base>::draw();
    if (!at_end || this->size() == 0) return;
    const int before = this->position();
    this->bottomline(this->size());
    if (this->position() != before) FocusOnClick<Base>::draw();
  }
};

void button_cb(Fl_Widget* w, void*) {
  GwWindow h = handle_of(w);
  Window* win = find_quiet(h);
  if (!win || !win->enabled) return;
  if (focus() != h && focusable(*win)) set_focus(h);
  if ((win = find_quiet(h))) press_button(*win);
  if ((win = find_quiet(h))) view_changed(*win, CH_STATE);  // the model decides the state
}

void list_cb(Fl_Widget* wd, void*) {
  GwWindow h = handle_of(wd);
  Window* w = find_quiet(h);
  if (!w) return;
  auto* b = static_cast<Fl_Browser*>(wd);
  if (w->style & GW_LIST_MULTIPLE) {
    for (int i = 0; i < static_cast<int>(w->items.size()) && i < b->size(); ++i) {
      bool on = b->selected(i + 1);
      if ((w = find_quiet(h)) && w->selected[i] != on) gw_list_select(h, i, on);
    }
  } else {
    int v = b->value();
    if (v > 0) gw_list_select(h, v - 1, true);
  }
  if (Fl::event_clicks() && Fl::event() == FL_RELEASE) {
    if ((w = find_quiet(h))) notify(*w, GW_LIST_ENTER);
  }
}

// Statics: text, and the icon of a message box.
class StaticView : public Fl_Box {
 public:
  StaticView(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  void draw() override {
    Window* m = find_quiet(handle_of(this));
    uint32_t icon_kind = m && (m->style & GW_TEXT_BOX_ICON) ? m->box_style : 0;
    if (!icon_kind) {
      Fl_Box::draw();
      return;
    }
    int d = std::min(w(), h()) - 4;
    int cx = x() + (w() - d) / 2, cy = y() + (h() - d) / 2;
    Fl_Color c = FL_BLUE;
    const char* mark = "i";
    switch (icon_kind) {
      case GW_BOX_ICON_WARNING:
        c = fl_rgb_color(230, 180, 0);
        mark = "!";
        break;
      case GW_BOX_ICON_ERROR:
        c = FL_RED;
        mark = "X";
        break;
      case GW_BOX_ICON_QUESTION:
        c = fl_rgb_color(0, 120, 200);
        mark = "?";
        break;
      default:
        c = fl_rgb_color(0, 90, 200);
        mark = "i";
        break;
    }
    fl_color(c);
    fl_pie(cx, cy, d, d, 0, 360);
    fl_color(FL_WHITE);
    fl_font(FL_HELVETICA_BOLD, d * 2 / 3);
    fl_draw(mark, cx, cy, d, d, FL_ALIGN_CENTER);
  }
};

class NotebookView : public Fl_Group {
 public:
  NotebookView(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
  GwWindow model = 0;

  struct Hit {
    int x, y, w, h;
    uint32_t page;
  };
  std::vector<Hit> hits;

  void draw() override {
    Window* nb = find_quiet(model);
    if (!nb) return;
    if (!(damage() & ~FL_DAMAGE_CHILD)) {
      // Only a control of the page changed. The drawing is clipped to its
      // box and the control may redraw just part of itself (an entry field
      // when the focus comes or goes): painting the page area here would
      // wipe the rest of it.
      draw_children();
      return;
    }
    hits.clear();
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    // Tabs of the pages that have one; the tab of the top page (or of the
    // tabbed page before it) is drawn raised.
    uint32_t shown_tab = 0;
    for (const auto& p : nb->pages) {
      if (p.flags & GW_PAGE_MAJOR_TAB) shown_tab = p.id;
      if (p.id == nb->top_page) break;
    }
    // The page area with its border, then the tabs over its top edge.
    int body_y = y() + nb->tab_cy;
    fl_color(palette(nb->page_color));
    fl_rectf(x(), body_y, w(), h() - nb->tab_cy);
    fl_draw_box(FL_THIN_UP_FRAME, x(), body_y, w(), h() - nb->tab_cy, FL_BLACK);
    int tx = x() + 2;
    for (const auto& p : nb->pages) {
      if (!(p.flags & GW_PAGE_MAJOR_TAB)) continue;
      int tw = nb->tab_cx, th = nb->tab_cy;
      bool top = p.id == shown_tab;
      int ty = y() + (top ? 0 : 3);
      int tb = body_y + (top ? 1 : 0);  // the top tab runs into the page
      fl_color(top ? palette(nb->page_color) : fl_darker(palette(nb->tab_color)));
      fl_rectf(tx, ty, tw, tb - ty);
      fl_color(FL_WHITE);
      fl_line(tx, tb - 1, tx, ty, tx + tw - 2, ty);
      fl_color(FL_DARK3);
      fl_line(tx + tw - 1, ty, tx + tw - 1, tb - 1);
      fl_font(top ? FL_HELVETICA_BOLD : kFont, kSize);
      draw_mnemonic(p.tab, tx + 2, ty, tw - 4, th - (top ? 0 : 3));
      hits.push_back(Hit{tx, ty, tw, th, p.id});
      tx += tw + 1;
    }
    // Page buttons (back, forward) at the bottom right.
    int bw = nb->button_cx, bh = nb->button_cy;
    int by = y() + h() - bh - 3, bx = x() + w() - 2 * bw - 4;
    for (int i = 0; i < 2; ++i) {
      fl_draw_box(FL_UP_BOX, bx + i * bw, by, bw, bh, FL_BACKGROUND_COLOR);
      fl_color(FL_FOREGROUND_COLOR);
      int mx = bx + i * bw + bw / 2, my = by + bh / 2;
      if (i == 0) fl_polygon(mx + 4, my - 5, mx + 4, my + 5, mx - 4, my);
      else fl_polygon(mx - 4, my - 5, mx - 4, my + 5, mx + 4, my);
    }
    hits.push_back(Hit{bx, by, bw, bh, 0xFFFFFFFEu});
    hits.push_back(Hit{bx + bw, by, bw, bh, 0xFFFFFFFFu});
    fl_pop_clip();
    draw_children();
  }

  int handle(int e) override {
    if (e == FL_KEYBOARD) return 0;
    if (e == FL_PUSH) {
      int ex = Fl::event_x(), ey = Fl::event_y();
      for (const Hit& hit : hits)
        if (ex >= hit.x && ex < hit.x + hit.w && ey >= hit.y && ey < hit.y + hit.h) {
          turn(hit.page);
          return 1;
        }
    }
    return Fl_Group::handle(e);
  }

  void turn(uint32_t target) {
    Window* nb = find_quiet(model);
    if (!nb || !nb->enabled || nb->pages.empty()) return;
    int at = 0;
    for (size_t i = 0; i < nb->pages.size(); ++i)
      if (nb->pages[i].id == nb->top_page) at = static_cast<int>(i);
    int n = static_cast<int>(nb->pages.size());
    if (target == 0xFFFFFFFEu) target = at > 0 ? nb->pages[at - 1].id : 0;
    else if (target == 0xFFFFFFFFu) target = at + 1 < n ? nb->pages[at + 1].id : 0;
    if (target && target != nb->top_page) gw_notebook_turn_to(model, target);
  }
};

class SliderView : public Fl_Widget {
 public:
  SliderView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  GwWindow model = 0;
  static constexpr int kMargin = 6;  // as the model's shaft margin

  void geometry(const Window& s, int* sx, int* sy, int* len) const {
    *sx = x() + s.shaft_x + kMargin;
    *len = gw_slider_shaft_length(s.handle);
    *sy = y() + h() - s.shaft_y - 8;  // the shaft's top; shaft_y counts from the bottom
  }

  void draw() override {
    Window* s = find_quiet(model);
    if (!s) return;
    fl_color(parent() ? parent()->color() : FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    int sx, sy, len;
    geometry(*s, &sx, &sy, &len);
    fl_draw_box(FL_DOWN_BOX, sx, sy, len, 7, FL_WHITE);
    if (s->style & GW_SLIDER_RIBBON) {
      fl_color(fl_rgb_color(0, 0, 170));
      fl_rectf(sx + 2, sy + 2, std::max(0, s->arm - 2), 3);
    }
    int n = static_cast<int>(s->tick_length.size());
    fl_font(kFont, kSize - 2);
    for (int i = 0; i < n; ++i) {
      int tx = sx + (n > 1 ? i * len / (n - 1) : 0);
      int tl = s->tick_length[i];
      fl_color(FL_FOREGROUND_COLOR);
      if (tl > 0) fl_line(tx, sy - 1, tx, sy - 1 - tl);
      if (!s->scale_text[i].empty()) {
        int tw = static_cast<int>(fl_width(s->scale_text[i].c_str()));
        fl_draw(s->scale_text[i].c_str(), tx - tw / 2, sy - 2 - std::max(tl, 1) - fl_descent());
      }
    }
    int ax = sx + s->arm;
    fl_draw_box(FL_UP_BOX, ax - 3, sy - 3, 7, 13, FL_BACKGROUND_COLOR);
  }

  int handle(int e) override {
    if (e == FL_KEYBOARD) return 0;
    Window* s = find_quiet(model);
    if (!s) return 0;
    if ((e == FL_PUSH || e == FL_DRAG) && s->enabled && !(s->style & GW_SLIDER_READONLY)) {
      int sx, sy, len;
      geometry(*s, &sx, &sy, &len);
      int pos = std::clamp(Fl::event_x() - sx, 0, len);
      if (focus() != model) set_focus(model);
      if (gw_slider_set_arm(model, pos))
        if ((s = find_quiet(model))) notify(*s, GW_SLIDER_CHANGED, static_cast<GwParam>(pos));
      return 1;
    }
    return e == FL_PUSH ? 1 : 0;
  }
};

// ------------------------------------------------------------ the backend
class Fltk : public Backend {
 public:
  const char* name() const override { return "fltk"; }
  bool seen() const override { return true; }

  bool start() override {
    const char* d = std::getenv("DISPLAY");
    ::Display* probe = d && *d ? XOpenDisplay(nullptr) : nullptr;
    if (!probe) {
      std::fprintf(stderr,
                   "No display is open (DISPLAY=%s): the program needs one, or "
                   "MERIDOL_GUI=headless.\n",
                   d ? d : "");
      return false;
    }
    XCloseDisplay(probe);
    Fl::lock();  // lets other threads wake the loop with Fl::awake
    fl_open_display();
    Fl::visual(FL_DOUBLE | FL_INDEX);
    Fl::scheme("gtk+");
    fl_font(kFont, kSize);
    cw_ = std::max(
        1, static_cast<int>(fl_width("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52 +
                            0.5));
    ch_ = std::max(1, fl_height());
    return true;
  }

  void char_size(int* cw, int* ch) override {
    *cw = cw_;
    *ch = ch_;
  }

  int text_width(const std::string& text) override {
    fl_font(kFont, kSize);
    return static_cast<int>(fl_width(utf8(text).c_str()) + 0.999);
  }

  void screen_size(int* cx, int* cy) override {
    *cx = Fl::w();
    *cy = Fl::h();
  }

  void created(Window& w) override {
    Fl_Group::current(nullptr);
    Fl_Widget* wd = nullptr;
    int x, y;
    abs_pos(w, &x, &y);
    const GwRect& r = w.rect;
    if (is_top_level(w)) {
      auto* tw = new TopWindow(r.x, r.y, std::max(1, r.cx), std::max(1, r.cy), nullptr);
      tw->copy_label(utf8(w.text).c_str());
      tw->callback(close_cb);
      tw->resizable(nullptr);
      tw->end();
      wd = tw;
    } else {
      Window* parent = find_quiet(w.parent);
      auto* pg = parent && parent->view
                     ? dynamic_cast<Fl_Group*>(static_cast<Fl_Widget*>(parent->view))
                     : nullptr;
      switch (w.kind) {
        case Kind::Dialog:
        case Kind::Plain: {
          auto* g = new PageGroup(x, y, r.cx, r.cy);
          g->box(FL_FLAT_BOX);
          g->resizable(nullptr);
          g->end();
          wd = g;
          break;
        }
        case Kind::Static: {
          auto* b = new StaticView(x, y, r.cx, r.cy);
          b->box(FL_NO_BOX);
          wd = b;
          break;
        }
        case Kind::Group: {
          auto* b = new Fl_Box(x, y, r.cx, r.cy);
          b->box(FL_ENGRAVED_FRAME);
          b->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
          wd = b;
          break;
        }
        case Kind::Button: {
          Fl_Button* b =
              (w.style & GW_BUTTON_DEFAULT)
                  ? static_cast<Fl_Button*>(new FocusOnClick<Fl_Return_Button>(x, y, r.cx, r.cy))
                  : static_cast<Fl_Button*>(new FocusOnClick<Fl_Button>(x, y, r.cx, r.cy));
          b->callback(button_cb);
          wd = b;
          break;
        }
        case Kind::Check:
        case Kind::Radio: {
          Fl_Button* b =
              w.kind == Kind::Check
                  ? static_cast<Fl_Button*>(new FocusOnClick<Fl_Check_Button>(x, y, r.cx, r.cy))
                  : static_cast<Fl_Button*>(new FocusOnClick<Fl_Round_Button>(x, y, r.cx, r.cy));
          b->type(FL_TOGGLE_BUTTON);  // the model keeps the radio group
          b->callback(button_cb);
          wd = b;
          break;
        }
        case Kind::Entry: {
          auto* e = new EntryView(x, y, r.cx, r.cy);
          if (w.style & GW_ENTRY_UNREADABLE) e->input_type(FL_SECRET_INPUT);
          e->when(FL_WHEN_NEVER);
          wd = e;
          break;
        }
        case Kind::List: {
          Fl_Browser* b =
              (w.style & GW_LIST_MULTIPLE)
                  ? static_cast<Fl_Browser*>(new ListView<Fl_Multi_Browser>(x, y, r.cx, r.cy))
                  : static_cast<Fl_Browser*>(new ListView<Fl_Hold_Browser>(x, y, r.cx, r.cy));
          b->callback(list_cb);
          b->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE_ALWAYS);
          b->format_char(0);  // item texts are shown as they stand
          wd = b;
          break;
        }
        case Kind::Notebook: {
          auto* nb = new NotebookView(x, y, r.cx, r.cy);
          nb->model = w.handle;
          nb->resizable(nullptr);
          nb->end();
          wd = nb;
          break;
        }
        case Kind::Slider: {
          auto* s = new SliderView(x, y, r.cx, r.cy);
          s->model = w.handle;
          wd = s;
          break;
        }
      }
      if (pg) pg->add(wd);
    }
    wd->user_data(reinterpret_cast<void*>(static_cast<uintptr_t>(w.handle)));
    wd->labelfont(kFont);
    wd->labelsize(kSize);
    w.view = wd;
    sync(w, ~0u & ~CH_SHOW);
    if (!is_top_level(w) && !w.shown) wd->hide();
  }

  void destroyed(Window& w) override {
    auto* wd = static_cast<Fl_Widget*>(w.view);
    if (!wd) return;
    w.view = nullptr;
    if (auto* tw = dynamic_cast<Fl_Window*>(wd); tw && task_labels_.count(w.handle))
      tw->iconlabel(nullptr);
    task_labels_.erase(w.handle);
    if (Fl_Group* p = wd->parent()) p->remove(wd);
    wd->hide();
    Fl::delete_widget(wd);
  }

  void changed(Window& w, unsigned what) override {
    if (w.view) sync(w, what);
  }

  bool idle(Queue* q) override {
    if (queue_has_work(q)) return false;
    return Fl::wait(0.05) > 0;
  }

  void wake() override { Fl::awake(); }

  void stop() override {
    if (help_) help_->hide();
    Fl::flush();
    fl_close_display();
  }

  void pointer(GwPointer p) override {
    Fl_Cursor c = p == GW_POINTER_WAIT ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->cursor(c);
    Fl::flush();
  }

  void help_shown(const GwHelpRecord& r, const std::string& text) override {
    if (!help_) {
      Fl_Group::current(nullptr);
      help_ = new Fl_Double_Window(480, 320);
      help_heading_ = new Fl_Box(8, 8, 464, 24);
      help_heading_->labelfont(FL_HELVETICA_BOLD);
      help_heading_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
      // The text stands inside its frame with a margin all round.
      auto* frame = new Fl_Box(FL_DOWN_BOX, 8, 36, 464, 276, nullptr);
      frame->color(FL_BACKGROUND2_COLOR);
      help_text_ = new Fl_Multiline_Output(18, 44, 444, 260);
      help_text_->box(FL_FLAT_BOX);
      help_text_->wrap(1);
      help_->end();
    }
    help_->copy_label(utf8(r.title).c_str());
    help_heading_->copy_label(utf8(r.panel_title).c_str());
    help_text_->value(utf8(text).c_str());
    help_->show();
  }

 private:
  void sync(Window& w, unsigned what) {
    auto* wd = static_cast<Fl_Widget*>(w.view);
    if (what & CH_RECT) {
      int x, y;
      abs_pos(w, &x, &y);
      if (is_top_level(w))
        wd->resize(w.rect.x, w.rect.y, std::max(1, w.rect.cx), std::max(1, w.rect.cy));
      else wd->resize(x, y, w.rect.cx, w.rect.cy);
    }
    if (what & CH_TEXT) text(w, wd);
    if (what & CH_ENABLE) {
      if (w.enabled) wd->activate();
      else wd->deactivate();
    }
    if (what & CH_FONT) {
      const bool mono = w.font == GW_FONT_MONOSPACE;
      if (auto* b = dynamic_cast<Fl_Browser*>(wd)) {
        b->textfont(mono ? FL_COURIER : kFont);
      } else if (w.kind == Kind::Static) {
        // In the lists' face and size, so a heading lines up with their columns.
        wd->labelfont(mono ? FL_COURIER : kFont);
        wd->labelsize(mono ? FL_NORMAL_SIZE : kSize);
      }
    }
    if (what & CH_STATE) state(w, wd);
    if ((what & CH_SHOW) && is_top_level(w) && w.shown) stacking(w, static_cast<Fl_Window*>(wd));
    if (what & CH_SHOW) {
      bool show = w.shown && !w.minimized;
      if (show && !wd->visible()) wd->show();
      else if (!show && wd->visible()) wd->hide();
      if (!is_top_level(w) && wd->parent()) wd->parent()->redraw();
    }
    if ((what & CH_ACTIVE) && is_top_level(w) && w.shown) {
      static_cast<Fl_Window*>(wd)->show();  // raises it
    }
    if ((what & (CH_SHOW | CH_ACTIVE)) && is_top_level(w) && w.shown) transient_for_owner(w, wd);
    if ((what & CH_FOCUS) && focus() == w.handle && !is_top_level(w)) wd->take_focus();
    if (what & CH_ICON) icon(w, wd);
    wd->redraw();
  }

  // The top-level window an owned window belongs with, or null.
  static Fl_Window* owner_view(const Window& w) {
    if (!w.owner || w.owner == GW_DESKTOP) return nullptr;
    Window* top = find_quiet(top_level(w.owner));
    return top && top->view && top != &w
               ? static_cast<Fl_Window*>(static_cast<Fl_Widget*>(top->view))
               : nullptr;
  }

  // A box, and a window with an owner, stay above (FLTK's non-modal
  // windows, which FLTK takes the kind of when they are first shown).
  // Clicks on the windows that wait for them are not taken (TopWindow).
  static void stacking(const Window& w, Fl_Window* tw) {
    if (tw->shown() || tw->non_modal()) return;
    if (w.is_box || owner_view(w)) tw->set_non_modal();
  }

  // The owner as the window's transient-for, so a window manager keeps it
  // above its owner.
  static void transient_for_owner(const Window& w, Fl_Widget* wd) {
    auto* tw = static_cast<Fl_Window*>(wd);
    Fl_Window* owner = owner_view(w);
    if (!owner || !tw->shown() || !owner->shown()) return;
    XSetTransientForHint(fl_display, fl_xid(tw), fl_xid(owner));
  }

  void text(Window& w, Fl_Widget* wd) {
    switch (w.kind) {
      case Kind::Entry: {
        auto* e = static_cast<Fl_Input*>(wd);
        e->value(utf8(w.text).c_str());
        e->position(byte_offset(w.text, w.sel_end), byte_offset(w.text, w.sel_first));
        break;
      }
      case Kind::Static: {
        auto* b = static_cast<Fl_Box*>(wd);
        b->copy_label(plain_text(w.text).c_str());
        Fl_Align a = FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
        if (w.style & GW_TEXT_CENTER) a |= FL_ALIGN_CENTER;
        else if (w.style & GW_TEXT_RIGHT) a |= FL_ALIGN_RIGHT;
        else a |= FL_ALIGN_LEFT;
        if (w.style & GW_TEXT_WRAP) a |= FL_ALIGN_WRAP | FL_ALIGN_TOP;
        b->align(a);
        break;
      }
      case Kind::Button:
      case Kind::Check:
      case Kind::Radio: wd->copy_label(label_text(w.text).c_str()); break;
      case Kind::Group: wd->copy_label(plain_text(w.text).c_str()); break;
      default:
        if (is_top_level(w)) {
          auto* tw = static_cast<Fl_Window*>(wd);
          tw->copy_label(utf8(w.text).c_str());
          if (!w.task_title.empty()) {
            std::string& label = task_labels_[w.handle];
            label = utf8(w.task_title);
            tw->iconlabel(label.c_str());
          }
        }
    }
  }

  void state(Window& w, Fl_Widget* wd) {
    switch (w.kind) {
      case Kind::Check:
      case Kind::Radio: static_cast<Fl_Button*>(wd)->value(w.checked ? 1 : 0); break;
      case Kind::Entry: {
        auto* e = static_cast<Fl_Input*>(wd);
        e->readonly(w.readonly ? 1 : 0);
        e->position(byte_offset(w.text, w.sel_end), byte_offset(w.text, w.sel_first));
        break;
      }
      case Kind::List: {
        auto* b = static_cast<Fl_Browser*>(wd);
        // Lines added at the end are added; anything else rebuilds the list
        // (a rebuilt list learns late that it needs its horizontal scroll
        // bar, which then covers its last line).
        bool prefix = b->size() <= static_cast<int>(w.items.size());
        for (int i = 0; prefix && i < b->size(); ++i)
          prefix = utf8(w.items[i]) == (b->text(i + 1) ? b->text(i + 1) : "");
        if (!prefix) b->clear();
        for (size_t i = static_cast<size_t>(b->size()); i < w.items.size(); ++i)
          b->add(utf8(w.items[i]).c_str());
        for (int i = 0; i < static_cast<int>(w.items.size()); ++i)
          if (b->selected(i + 1) != (w.selected[i] ? 1 : 0))
            b->select(i + 1, w.selected[i] ? 1 : 0);
        // The last line at the top shows the last page, ending with it.
        const bool at_end = w.top_index > 0 && w.top_index + 1 == b->size();
        if (auto* v = dynamic_cast<ListView<Fl_Hold_Browser>*>(b)) v->at_end = at_end;
        if (auto* v = dynamic_cast<ListView<Fl_Multi_Browser>*>(b)) v->at_end = at_end;
        if (at_end) b->bottomline(b->size());
        else if (w.top_index + 1 != b->topline() && w.top_index < b->size())
          b->topline(w.top_index + 1);
        break;
      }
      case Kind::Notebook: {
        // Page windows follow the page area.
        for (const auto& p : w.pages)
          if (Window* pw = find_quiet(p.window); pw && pw->view) sync(*pw, CH_RECT);
        break;
      }
      default: break;
    }
  }

  void icon(Window& w, Fl_Widget* wd) {
    if (!is_top_level(w) || !w.icon) return;
    const GwIconTemplate* t = icon_template(w.icon);
    if (!t || !t->xpm) return;
    Fl_Pixmap pm(t->xpm);
    const Fl_RGB_Image rgb(&pm, FL_BACKGROUND_COLOR);
    static_cast<Fl_Window*>(wd)->icon(&rgb);  // the window keeps a copy
  }

  int cw_ = 7, ch_ = 14;
  std::map<GwWindow, std::string> task_labels_;  // iconlabel keeps the pointer
  Fl_Double_Window* help_ = nullptr;
  Fl_Box* help_heading_ = nullptr;
  Fl_Multiline_Output* help_text_ = nullptr;
};

}  // namespace

Backend* make_fltk() { return new Fltk; }

}  // namespace gw
