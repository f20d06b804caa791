// The configuration notebook kvtuner: its window, page tables, page turns,
// the closing dialog and the host-name page.
#pragma once
#include <cstdint>

#include "meridol/gui.h"
#include "notebook/cfgdialog.h"
#include "notebook/pages.h"
#include "tcpdata.h"

// Resource ids of the program.
enum : uint16_t {
  DLG_NOTEBOOK = 100,
  DLG_HOSTNAME = 144,
  DLG_HOSTNAME_LARGE = 20488,
  DLG_CLOSING = 12544,
  ID_NOTEBOOK = 800,
  ID_HOST_FIELD = 154,
  ID_UNDO = 26,
  ID_DEFAULTS = 25,
  ID_HELP = 14,
  ID_SAVE = 28,
  ID_DISCARD = 1,
  ID_CLOSE_CANCEL = 29,
};

// One page library's tables: page ids and page windows by position within
// the library.
struct PageLibrary {
  const char* module;  // "KVLEAF"
  uint32_t* page_ids;
  GwWindow* page_windows;
  int capacity;
  int count;       // pages inserted
  HMODULE handle;  // 0: not loaded
};

enum LibraryIndex { LIB_BASE, LIB_APPS, LIB_X25, LIB_LEAF, LIB_XDISP, LIB_COUNT };
extern PageLibrary page_libraries[LIB_COUNT];

extern uint32_t ulPageStkId[10], ulPageAppId[20], ulPageX25Id[3], ulPageNfsId[2], ulPageXdispId[10];
extern GwWindow hwndPageStk[10], hwndPageApp[20], hwndPageX25[3], hwndPageNfs[2], hwndPageXdisp[10];
extern GwWindow hwndPageSna, hwndPageSip;

extern bool nfs_loaded;
extern bool Initialized;
extern bool make_changes;
extern bool new_screen;
extern bool closing;
extern char* HelpLib;
extern GwAnchor hab;
extern GwQueue hmq;
extern GwWindow hwndFrame;
extern bool host_page_created;
extern uint32_t host_page_id;
extern GwWindow host_page_window;

// The program: its exit code (1 without ETC).
int kvtuner_main();

GwResult ClientWndProc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
GwResult cfg_close_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
GwResult cfg_services_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
void cfg_services_retain_proc(GwWindow page, ServicesData* record);
bool DriveExists(char letter);

void kvtuner_resources_linked();
// Forgets the host-name page of an earlier run.
void hostpage_reset();
