// A stand-in page library for the notebook's tests, built once per module
// name (STUB_NAME). It offers KVSTUB_<NAME>_PAGES pages (default 2), the
// first with a tab, and logs every page message it gets to the file named
// by KVSTUB_LOG, one line each: "<NAME> <page> <message> <p1>".
// KVSTUB_<NAME>_GARBAGE makes the entry name a dialog it does not carry;
// KVSTUB_VETO makes WM_PAGE_QUERYCLOSE stop the close.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meridol/gui.h"
#include "notebook/pages.h"

namespace {

constexpr uint16_t kFirstDialog = 1000;
constexpr int kMaxPages = 30;

const GwControlTemplate page_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Stand-in page of " STUB_NAME, 10, 100, 200, 10},
    {GW_CLASS_ENTRY, 500, "", 10, 80, 100, 10, GW_TABSTOP},
};

struct Dialogs {
  GwDialogTemplate list[kMaxPages];
  Dialogs() {
    for (int i = 0; i < kMaxPages; ++i)
      list[i] = {static_cast<uint16_t>(kFirstDialog + i),
                 GW_FRAME_CHILD,
                 STUB_NAME,
                 0,
                 0,
                 250,
                 150,
                 page_controls};
  }
};
const Dialogs dialogs;
const GwResources resources = {dialogs.list};

std::string env(const char* what) {
  const char* v = std::getenv((std::string("KVSTUB_") + STUB_NAME + "_" + what).c_str());
  return v ? v : "";
}

void log(int page, const char* what, uintptr_t p1) {
  const char* file = std::getenv("KVSTUB_LOG");
  if (!file) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s %d %s %lu\n", STUB_NAME, page, what, static_cast<unsigned long>(p1));
    std::fclose(f);
  }
}

intptr_t page_proc(uint32_t w, uint32_t msg, uintptr_t p1, uintptr_t p2) {
  const int page = static_cast<int>(gw_window_id(w)) - kFirstDialog + 1;
  switch (msg) {
    case WM_PAGE_ACTIVATE: log(page, "ACTIVATE", p1); return 0;
    case WM_PAGE_DEACTIVATE: log(page, "DEACTIVATE", p1); return 0;
    case WM_PAGE_DISCARD: log(page, "DISCARD", p1); return 0;
    case WM_PAGE_SETINDEX: log(page, "SETINDEX", p1); return 0;
    case WM_PAGE_QUERYCLOSE:
      log(page, "QUERYCLOSE", p1 != 0);
      if (std::getenv("KVSTUB_VETO") && p2) *reinterpret_cast<unsigned char*>(p2) = 1;
      return 0;
    case GW_MSG_DESTROY: log(page, "DESTROY", 0); break;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

uint32_t StubPages(uint32_t previous, const char** tab, KvPageProc* proc, char** help_lib) {
  const std::string n = env("PAGES");
  const int pages = n.empty() ? 2 : std::atoi(n.c_str());
  const int next = previous == 0 ? 1 : static_cast<int>(previous) - kFirstDialog + 2;
  if (previous == 0) {
    *tab = "~" STUB_NAME;
    kv_helplib_append(*help_lib, " " STUB_NAME ".HLP");
  }
  if (next > pages) return 0;
  *proc = page_proc;
  if (!env("GARBAGE").empty()) return 4242;
  return kFirstDialog + next - 1;
}

}  // namespace

GW_MODULE_RESOURCES(resources)
KV_PAGE_LIBRARY_ENTRY(StubPages)
