// The notebook's page libraries: the entry every page library exports, the
// private messages the notebook sends to its pages, and the help-library
// list the libraries add their help files to.
//
// A page library is a shared object found by module name (KVLEAF is
// KVLEAF.DLL on the root's LIBPATH). Its entry is ordinal 1, called
// repeatedly by the notebook:
//
//   id = entry(previous, &tab, &proc, &help_lib)
//
// previous is 0 on the first call, then the id the last call returned. The
// result is the dialog id (in the library's own resources) of the next page,
// or 0 when the library has no more pages. The entry may set tab to the
// page's tab text (left null: the page has no tab of its own) and must set
// proc to the page's dialog procedure. help_lib points to the notebook's
// list of help files, a KV_HELPLIB_SIZE buffer: add to it only through
// kv_helplib_append.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// A page's dialog procedure: the graphical layer's window-procedure shape
// (window, message, two parameters; the result).
using KvPageProc = intptr_t (*)(uint32_t window, uint32_t msg, uintptr_t p1, uintptr_t p2);

// The entry of ordinal 1.
using KvPageEntry = uint32_t (*)(uint32_t previous, const char** tab, KvPageProc* proc,
                                 char** help_lib);
inline constexpr uint32_t KV_PAGE_ENTRY_ORDINAL = 1;

// Exports fn (of type KvPageEntry) as the library's ordinal 1:
//   KV_PAGE_LIBRARY_ENTRY(KvleafPages)
#define KV_PAGE_LIBRARY_ENTRY(fn)                                               \
  extern "C" __attribute__((visibility("default"))) uint32_t meridol_ordinal_1( \
      uint32_t previous, const char** tab, KvPageProc* proc, char** help_lib) { \
    return fn(previous, tab, proc, help_lib);                                   \
  }

// Private messages of the notebook (the graphical layer's user range).
enum : uint32_t {
  // To the page turned to. p1: its index within its library for the first
  // four pages of KVAPPS (1 to 4) and the first eight of KVBASE (1 to 8),
  // else 0; p2: 0.
  WM_PAGE_ACTIVATE = 0x100A,
  // To the page being left: keep the values entered. p1, p2: 0.
  WM_PAGE_DEACTIVATE = 0x1014,
  // To the first page of a library when the notebook closes with Discard:
  // save nothing when destroyed.
  WM_PAGE_DISCARD = 0x101E,
  // To KVAPPS pages 1 and 5 before the notebook closes. p1: the notebook
  // window; p2: the address of a byte (0 on the call) that the page sets
  // nonzero to stop the close.
  WM_PAGE_QUERYCLOSE = 0x1028,
  // To KVAPPS pages 1 to 4 just before a close. p1: the index 1 to 4; p2:
  // the page's own window.
  WM_PAGE_SETINDEX = 0x102D,
};

// Size of the help-library list's buffer, its terminating NUL included.
inline constexpr size_t KV_HELPLIB_SIZE = 256;

// Appends text (" KVLEAF.HLP") to the help-library list when all of it
// fits, else leaves the list as it was; whether it was appended.
inline bool kv_helplib_append(char* list, const char* text) {
  if (!list || !text) return false;
  const size_t have = strnlen(list, KV_HELPLIB_SIZE);
  const size_t add = std::strlen(text);
  if (have >= KV_HELPLIB_SIZE || add >= KV_HELPLIB_SIZE - have) return false;
  std::memcpy(list + have, text, add + 1);
  return true;
}
