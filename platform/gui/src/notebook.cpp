// The notebook control: pages in the order inserted, a tab for each page
// that asks for one, and the page on top showing its window.
#include <cctype>

#include "core.h"

namespace gw {

// Runs the notebook control: pages live in the window's page list under ids that do not change,
// and top_page names the one showing, 0 when there is none. Insert, delete and turn keep top_page
// pointing at an existing page. Keys come in through notebook_proc and notebook_key and end in
// gw_notebook_turn_to, which shows and hides the page windows through place_page_window and then
// notifies. Changes are reported with view_changed.
GwRect notebook_page_area(const Window& nb) {
  // The gap above the page, below it and below the buttons, hence 3 * m in the height. A 300 by
  // 200 notebook with tabs and buttons 20 high has a page area of 292 by 148 at (4, 24). The
  // maximum with 0 keeps a small notebook from giving negative sizes.
  const int m = 4;
  // Below the tabs, above the row of page buttons.
  return GwRect{m, nb.tab_cy + m, std::max(0, nb.rect.cx - 2 * m),
                std::max(0, nb.rect.cy - nb.tab_cy - nb.button_cy - 3 * m)};
}

namespace {

// The result points into nb.pages, so do not keep it across an insert or a delete.
Page* page_of(Window& nb, uint32_t id) {
  for (auto& p : nb.pages)
    if (p.id == id) return &p;
  return nullptr;
}

void place_page_window(Window& nb, const Page& p) {
  Window* pw = find_quiet(p.window);
  if (!pw) return;
  if (p.flags & GW_PAGE_AUTO_SIZE) {
    pw->rect = notebook_page_area(nb);
    view_changed(*pw, CH_RECT);
  }
  // gw_show is called only on a real change, so placing all pages again does not touch those
  // already in the right state.
  bool show = p.id == nb.top_page;
  if (pw->shown != show) gw_show(p.window, show);
}

// The character a tab's text marks with '~', lower-cased, or 0.
char mnemonic(const std::string& tab) {
  // "Save ~As" gives 'a'. Only the first '~' counts, and one at the very end marks nothing.
  const size_t at = tab.find('~');
  if (at == std::string::npos || at + 1 >= tab.size()) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(tab[at + 1])));
}

}  // namespace

bool notebook_key(GwWindow h, uint32_t flags, GwParam p2) {
  Window* nb = find_quiet(h);
  if (!nb || nb->kind != Kind::Notebook || !nb->enabled || nb->pages.empty()) return false;
  const uint16_t vk = (flags & GW_KEY_VIRTUAL) ? gw_hi(p2) : 0;
  const uint16_t ch = (flags & GW_KEY_CHAR) ? gw_lo(p2) : 0;
  size_t at = 0;
  while (at < nb->pages.size() && nb->pages[at].id != nb->top_page) ++at;
  uint32_t to = 0;
  if ((flags & GW_KEY_CTRL) && (vk == GW_VK_PAGEDOWN || vk == GW_VK_PAGEUP)) {
    // At the last or first page there is nowhere to go: to stays 0 and the key still counts as
    // used.
    if (vk == GW_VK_PAGEDOWN && at + 1 < nb->pages.size()) to = nb->pages[at + 1].id;
    if (vk == GW_VK_PAGEUP && at > 0 && at < nb->pages.size()) to = nb->pages[at - 1].id;
  } else if ((flags & GW_KEY_ALT) && ch && ch < 256) {
    const char want = static_cast<char>(std::tolower(ch));
    bool found = false;
    // The first matching tab wins. An unmarked tab gives 0 and cannot match, since ch is not 0
    // here.
    for (const Page& p : nb->pages)
      if ((p.flags & GW_PAGE_MAJOR_TAB) && mnemonic(p.tab) == want) {
        to = p.id;
        found = true;
        break;
      }
    // An unmatched letter is left to the default procedure.
    if (!found) return false;
  } else {
    return false;
  }
  if (!to || to == nb->top_page) return true;
  // Page window and focus are read before the turn, because turning hides the old page and
  // notifies, after which they may differ. The index is valid because top_page names a page in the
  // list.
  const GwWindow left = nb->pages[at].window;
  const GwWindow f = focus();
  gw_notebook_turn_to(h, to);
  // The keyboard follows the page: the focus leaves the page put away.
  bool in_left = false;
  for (GwWindow x = f; x && x != GW_DESKTOP && !in_left;
       x = find_quiet(x) ? find_quiet(x)->parent : 0)
    in_left = x == left;
  // A focus outside the old page stays where it is. Otherwise it goes to the new page's first tab
  // stop, or to the notebook when there is none.
  if (left && in_left) {
    const GwWindow page = gw_notebook_page_window(h, to);
    const GwWindow first = page ? first_tab_stop(page) : 0;
    set_focus(first ? first : h);
  }
  return true;
}

GwResult notebook_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2) {
  if (msg == GW_MSG_CHAR && notebook_key(h, static_cast<uint32_t>(p1), p2)) return 1;
  return gw_default_proc(h, msg, p1, p2);
}

}  // namespace gw

using namespace gw;

uint32_t gw_notebook_insert_page(GwWindow h, uint32_t flags) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return 0;
  Page p;
  p.id = w->next_page_id++;
  p.flags = flags;
  w->pages.push_back(p);
  if (!w->top_page) w->top_page = p.id;
  view_changed(*w, CH_STATE);
  return p.id;
}

bool gw_notebook_delete_page(GwWindow h, uint32_t page) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  auto it =
      std::find_if(w->pages.begin(), w->pages.end(), [&](const Page& p) { return p.id == page; });
  if (it == w->pages.end()) return failed(GW_ERR_BAD_PARAMETER);
  w->pages.erase(it);
  if (w->top_page == page) {
    // With pages 1, 2 and 3 and page 2 on top, deleting 2 brings up 1, not the neighbour 3. No
    // GW_NOTEBOOK_PAGE_SELECTED is sent from here.
    w->top_page = w->pages.empty() ? 0 : w->pages.front().id;
    for (auto& p : w->pages) place_page_window(*w, p);
  }
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_notebook_set_tab_text(GwWindow h, uint32_t page, const char* text) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  Page* p = page_of(*w, page);
  if (!p) return failed(GW_ERR_BAD_PARAMETER);
  p->tab = text ? text : "";
  view_changed(*w, CH_STATE);
  return true;
}

std::string gw_notebook_tab_text(GwWindow h, uint32_t page) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return {};
  Page* p = page_of(*w, page);
  return p ? p->tab : std::string();
}

bool gw_notebook_set_page_window(GwWindow h, uint32_t page, GwWindow pw) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  Page* p = page_of(*w, page);
  if (!p) return failed(GW_ERR_BAD_PARAMETER);
  if (pw && !find(pw)) return false;
  p->window = pw;
  place_page_window(*w, *p);
  view_changed(*w, CH_STATE);
  return true;
}

GwWindow gw_notebook_page_window(GwWindow h, uint32_t page) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return 0;
  Page* p = page_of(*w, page);
  return p ? p->window : 0;
}

bool gw_notebook_set_colors(GwWindow h, uint32_t page_background, uint32_t tab_background) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  // Both are checked before either is stored, so a refused call changes no colour.
  if (page_background > 15 || tab_background > 15) return failed(GW_ERR_BAD_PARAMETER);
  w->page_color = page_background;
  w->tab_color = tab_background;
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_notebook_set_tab_size(GwWindow h, int cx, int cy) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  if (cx <= 0 || cy <= 0) return failed(GW_ERR_BAD_PARAMETER);
  w->tab_cx = cx;
  w->tab_cy = cy;
  // The tab height moves the page area, so auto-sized page windows must be fitted again.
  for (auto& p : w->pages) place_page_window(*w, p);
  view_changed(*w, CH_STATE);
  return true;
}

bool gw_notebook_set_button_size(GwWindow h, int cx, int cy) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  if (cx <= 0 || cy <= 0) return failed(GW_ERR_BAD_PARAMETER);
  w->button_cx = cx;
  w->button_cy = cy;
  view_changed(*w, CH_STATE);
  return true;
}

uint32_t gw_notebook_top_page(GwWindow h) {
  Window* w = find_kind(h, Kind::Notebook);
  return w ? w->top_page : 0;
}

bool gw_notebook_turn_to(GwWindow h, uint32_t page) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w) return false;
  if (!page_of(*w, page)) return failed(GW_ERR_BAD_PARAMETER);
  // Records the old top page before it is overwritten. It lives on the stack, so a receiver must
  // not keep the pointer. Turning to the page already on top notifies too, with both ids equal.
  GwPageTurn turn{h, w->top_page, page};
  w->top_page = page;
  for (auto& p : w->pages) place_page_window(*w, p);
  view_changed(*w, CH_STATE);
  // Looked up again by handle, as showing and hiding windows may have removed the notebook.
  if (Window* now = find_quiet(h))
    notify(*now, GW_NOTEBOOK_PAGE_SELECTED, reinterpret_cast<GwParam>(&turn));
  return true;
}

int gw_notebook_page_count(GwWindow h) {
  Window* w = find_kind(h, Kind::Notebook);
  return w ? static_cast<int>(w->pages.size()) : 0;
}

// The index counts from 0 and shifts when an earlier page is deleted; the id stays the same.
uint32_t gw_notebook_page_at(GwWindow h, int index) {
  Window* w = find_kind(h, Kind::Notebook);
  if (!w || index < 0 || index >= static_cast<int>(w->pages.size())) return 0;
  return w->pages[index].id;
}
