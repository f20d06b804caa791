// The notebook: the program's start and end, its window, the page libraries
// loaded by module name, page turns and the close.
#include "tuner.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

uint32_t ulPageStkId[10], ulPageAppId[20], ulPageX25Id[3], ulPageNfsId[2], ulPageXdispId[10];
GwWindow hwndPageStk[10], hwndPageApp[20], hwndPageX25[3], hwndPageNfs[2], hwndPageXdisp[10];
GwWindow hwndPageSna = 0, hwndPageSip = 0;

// The order the libraries are tried in.
PageLibrary page_libraries[LIB_COUNT] = {
    {"KVBASE", ulPageStkId, hwndPageStk, 10, 0, 0},
    {"KVAPPS", ulPageAppId, hwndPageApp, 20, 0, 0},
    {"KVX25", ulPageX25Id, hwndPageX25, 3, 0, 0},
    {"KVLEAF", ulPageNfsId, hwndPageNfs, 2, 0, 0},
    {"KVXDISP", ulPageXdispId, hwndPageXdisp, 10, 0, 0},
};

bool nfs_loaded = false;
bool Initialized = false;
bool make_changes = false;
bool new_screen = false;
bool closing = false;
char* HelpLib = nullptr;
GwAnchor hab = 0;
GwQueue hmq = 0;
GwWindow hwndFrame = 0;
bool host_page_created = false;
uint32_t host_page_id = 0;
GwWindow host_page_window = 0;

namespace {

constexpr const char* kNoEtc =
    "The ETC environment variable cannot be found. After installing TCP/IP for Meridol,      you should have "
    "rebooted to successfully set all environment variables in order to run KVTUNER.";

// Every page window in the order inserted, the host-name page included.
std::vector<GwWindow> g_page_order;

// A close is under way: its dialog, the saves after it, the end of the run.
// Another close meanwhile (the boxes of a save run loops of their own) is
// not taken, so no second save or Discard runs inside the first.
bool g_close_running = false;

void reset_state() {
  for (PageLibrary& lib : page_libraries) {
    std::memset(lib.page_ids, 0, sizeof(uint32_t) * lib.capacity);
    std::memset(lib.page_windows, 0, sizeof(GwWindow) * lib.capacity);
    lib.count = 0;
    lib.handle = 0;
  }
  hwndPageSna = hwndPageSip = 0;
  apps_installed = nfs_loaded = xdisp_installed = false;
  Initialized = make_changes = new_screen = closing = false;
  host_page_created = false;
  host_page_id = 0;
  host_page_window = 0;
  hwndFrame = 0;
  created_help = false;
  hwndHelpInstance = 0;
  prevWindowProc = nullptr;
  g_page_order.clear();
  g_close_running = false;
  hostpage_reset();
}

GwWindow notebook() { return gw_item(hwndFrame, ID_NOTEBOOK); }

// Asks one library for its pages and inserts them. False when a page could
// not be inserted: the initialisation is then abandoned.
bool load_library_pages(PageLibrary& lib, GwWindow nb) {
  char failed[100] = "";
  HMODULE h = 0;
  if (mod_load(failed, lib.module, &h) != NO_ERROR) return true;
  if (&lib == &page_libraries[LIB_APPS]) apps_installed = true;
  void* proc = nullptr;
  if (mod_query_proc(h, KV_PAGE_ENTRY_ORDINAL, nullptr, &proc) != NO_ERROR || !proc) {
    mod_free(h);
    return true;
  }
  lib.handle = h;
  if (&lib == &page_libraries[LIB_LEAF]) nfs_loaded = true;
  if (&lib == &page_libraries[LIB_XDISP]) xdisp_installed = true;
  const auto entry = reinterpret_cast<KvPageEntry>(proc);

  uint32_t previous = 0;
  // A library offering more pages than its table holds is not asked for
  // more: its further pages are left out.
  while (lib.count < lib.capacity) {
    const char* tab = nullptr;
    KvPageProc page_proc = nullptr;
    const uint32_t id = entry(previous, &tab, &page_proc, &HelpLib);
    previous = id;
    if (id == 0) break;
    const uint32_t page = gw_notebook_insert_page(
        nb, tab ? GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE : GW_PAGE_AUTO_SIZE);
    if (!tab) tab = "TEMP";
    if (page == 0) {
      gw_beep(110, 110);
      return false;
    }
    gw_notebook_set_tab_text(nb, page, tab);
    const GwWindow w = gw_load_dialog(nb, 0, page_proc, h, static_cast<uint16_t>(id));
    if (!w) {
      // The library named a page it does not carry: nothing more is taken
      // from it.
      gw_notebook_delete_page(nb, page);
      break;
    }
    lib.page_ids[lib.count] = page;
    lib.page_windows[lib.count] = w;
    ++lib.count;
    gw_notebook_set_page_window(nb, page, w);
    g_page_order.push_back(w);
  }
  return true;
}

GwResult initialise(GwWindow frame) {
  hwndFrame = frame;
  Initialized = false;
  set_wait_cursor();
  const GwWindow nb = notebook();
  const bool large = gw_large_display();
  if (large) hra_display = true;
  if (!gw_notebook_set_colors(nb, 15, 15) ||
      !gw_notebook_set_tab_size(nb, large ? 120 : 90, large ? 35 : 25) ||
      !gw_notebook_set_button_size(nb, 25, 25)) {
    gw_beep(100, 100);
    return 0;
  }
  for (PageLibrary& lib : page_libraries)
    if (!load_library_pages(lib, nb)) return 0;

  if (!apps_installed && (xdisp_installed || nfs_loaded)) {
    host_page_id = gw_notebook_insert_page(nb, GW_PAGE_MAJOR_TAB | GW_PAGE_AUTO_SIZE);
    cfg_init_tcpip_data(0, base_directory.c_str());
    host_page_created = true;
    if (host_page_id == 0) {
      gw_beep(110, 110);
      return 0;
    }
    gw_notebook_set_tab_text(nb, host_page_id, "~Hostname");
    host_page_window = gw_load_dialog(nb, 0, cfg_services_proc, 0,
                                      hra_display ? DLG_HOSTNAME_LARGE : DLG_HOSTNAME);
    gw_notebook_set_page_window(nb, host_page_id, host_page_window);
    if (host_page_window) g_page_order.push_back(host_page_window);
  }
  make_changes = false;
  Initialized = true;
  set_arrow_cursor();
  return 0;
}

// The index a page is told when it is turned to: its position among the
// first four KVAPPS pages or the first eight KVBASE pages, else 0.
uint32_t page_index(uint32_t page) {
  if (!page) return 0;
  for (int k = 0; k < 4; ++k)
    if (ulPageAppId[k] == page) return k + 1;
  for (int k = 0; k < 8; ++k)
    if (ulPageStkId[k] == page) return k + 1;
  return 0;
}

void retain_host_page() {
  if (host_page_window && tcp_data) cfg_services_retain_proc(host_page_window, &tcp_data->services);
}

void page_turned(const GwPageTurn& turn) {
  if (hwndHelpInstance) gw_help_load_table(hwndHelpInstance, 0, 1);
  const GwWindow nb = notebook();
  const uint32_t index = page_index(turn.page_to);
  if (const GwWindow left = turn.page_left ? gw_notebook_page_window(nb, turn.page_left) : 0)
    gw_send(left, WM_PAGE_DEACTIVATE, 0, 0);
  if (const GwWindow to = gw_notebook_page_window(nb, turn.page_to))
    gw_send(to, WM_PAGE_ACTIVATE, index, 0);
  if (host_page_created && turn.page_left == host_page_id) retain_host_page();
  if (host_page_created && turn.page_to == host_page_id) {
    gw_set_focus(gw_item(host_page_window, ID_HOST_FIELD));
    new_screen = true;
  }
}

void close_notebook() {
  if (g_close_running) return;
  const GwWindow nb = notebook();
  if (host_page_created && gw_notebook_top_page(nb) == host_page_id) retain_host_page();
  if (page_libraries[LIB_APPS].handle) {
    for (int k = 1; k <= 4; ++k)
      if (hwndPageApp[k - 1]) gw_send(hwndPageApp[k - 1], WM_PAGE_SETINDEX, k, hwndPageApp[k - 1]);
    unsigned char stop1 = 0, stop5 = 0;
    if (hwndPageApp[0])
      gw_send(hwndPageApp[0], WM_PAGE_QUERYCLOSE, hwndFrame, reinterpret_cast<GwParam>(&stop1));
    if (hwndPageApp[4])
      gw_send(hwndPageApp[4], WM_PAGE_QUERYCLOSE, hwndFrame, reinterpret_cast<GwParam>(&stop5));
    if (stop1 || stop5) return;
  }
  // From here the notebook takes no input until Cancel; after Save or
  // Discard it takes none at all, while the saves run and the pages go.
  g_close_running = true;
  gw_enable(hwndFrame, false);
  cfg_beep();
  gw_run_dialog(GW_DESKTOP, hwndFrame, cfg_close_proc, 0, DLG_CLOSING);
  if (!closing) {
    gw_enable(hwndFrame, true);
    g_close_running = false;
    return;
  }
  if (host_page_created && tcp_data) cfg_write_tcpip_data(0, base_directory.c_str());
  gw_post_queue(hmq, GW_MSG_QUIT);
}

// The end of the run: the page on top hands its values over, then the pages
// go last inserted first, so every page of a library has handed over before
// its first page (the one that saves) is destroyed.
void destroy_notebook() {
  const GwWindow nb = notebook();
  if (const GwWindow top = gw_notebook_page_window(nb, gw_notebook_top_page(nb)))
    gw_send(top, WM_PAGE_DEACTIVATE, 0, 0);
  for (auto it = g_page_order.rbegin(); it != g_page_order.rend(); ++it) gw_destroy_window(*it);
  g_page_order.clear();
  gw_destroy_window(hwndFrame);
  hwndFrame = 0;
}

}  // namespace

GwResult ClientWndProc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  switch (msg) {
    case GW_MSG_INIT: return initialise(w);
    case GW_MSG_CONTROL:
      if (gw_lo(p1) == ID_NOTEBOOK && gw_hi(p1) == GW_NOTEBOOK_PAGE_SELECTED && p2)
        page_turned(*reinterpret_cast<const GwPageTurn*>(p2));
      break;
    case GW_MSG_CLOSE: close_notebook(); return 0;
    case GW_MSG_COMMAND:
      // Enter and Esc do not end the notebook; only its close does.
      return 0;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

bool DriveExists(char letter) {
  if (letter < 'A' || letter > 'Z') return false;
  FsAllocate info{};
  return sys_query_fs_alloc(static_cast<uint32_t>(letter - 'A' + 1), &info) == NO_ERROR;
}

int kvtuner_main() {
  kvtuner_resources_linked();
  reset_state();
  hab = gw_initialize();
  if (!hab) return 1;
  hmq = gw_create_queue(hab, 30);
  // An empty ETC names no directory (it would be the root of the drive).
  const char* etc = std::getenv("ETC");
  if (!etc || etc[std::strspn(etc, " \t")] == '\0') {
    gw_message_box(GW_DESKTOP, GW_DESKTOP, kNoEtc, "KVTUNER", 0, GW_BOX_OK | GW_BOX_MOVABLE);
    gw_destroy_queue(hmq);
    gw_terminate(hab);
    return 1;
  }
  get_general_info();
  if (gw_register_class(hab, "KVTUNER", ClientWndProc)) {
    HelpLib = new char[KV_HELPLIB_SIZE]();
    if (gw_load_dialog(GW_DESKTOP, GW_DESKTOP, ClientWndProc, 0, DLG_NOTEBOOK)) {
      if (!created_help) CreateHelp(hab);
      if (hwndHelpInstance) {
        gw_help_associate(hwndHelpInstance, hwndFrame);
        // The notebook's own help file stays first in the list, which is
        // read no further than its buffer whatever a library left in it.
        const std::string list =
            std::string("KVTUNER.HLP") + std::string(HelpLib, strnlen(HelpLib, KV_HELPLIB_SIZE));
        gw_help_set_library(hwndHelpInstance, list.c_str());
      }
      gw_add_task_entry(hwndFrame, "TCP/IP Configuration");
      GwMessage m;
      while (gw_get_message(hab, &m)) gw_dispatch(hab, m);
      destroy_notebook();
    }
  }
  DestroyHelpInstance();
  free_tcpip_data();
  // The libraries go once no window of theirs is left.
  for (PageLibrary& lib : page_libraries)
    if (lib.handle) mod_free(lib.handle);
  delete[] HelpLib;
  HelpLib = nullptr;
  gw_destroy_queue(hmq);
  gw_terminate(hab);
  return 0;
}
