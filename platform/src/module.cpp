// Modules: shared objects loaded by name (on the LIBPATH of the root's
// CONFIG.SYS) or by path. Handles are small numbers, never pointers.
#include "meridol/module.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

#include "meridol/env.h"
#include "meridol/process.h"
#include "meridol/root.h"
#include "text_copy.h"

namespace {

// One loaded module. dl carries a single dlopen reference however often the module is loaded, and
// uses counts the mod_load calls not yet matched by mod_free. file is what mod_query_name reports.
struct Module {
  void* dl;
  std::string file;
  int uses;
};

// Guards both tables below. The mutex and the tables are allocated and never deleted, so they
// still exist while static objects are destroyed at exit.
std::mutex& g_lock = *new std::mutex;
std::map<HMODULE, Module>& g_modules = *new std::map<HMODULE, Module>;
// Upper-case names the program answers for itself (mod_provide).
std::set<std::string>& g_provided = *new std::set<std::string>;

std::string upper_name(std::string_view n) {
  std::string u(n);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Takes g_lock itself, and a std::mutex cannot be taken twice by one thread, so this must be
// called without the lock held. mod_load asks before it locks.
bool provided(std::string_view n) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_provided.count(upper_name(n)) != 0;
}

// The buffer needs one byte more than the text for the end mark: a 5-character name needs 6. A
// shorter buffer still gets the part that fits, along with the error.
APIRET give(std::span<char> out, const std::string& s) {
  if (out.size() < s.size() + 1) {
    copy_text(out, s);
    return ERROR_BUFFER_OVERFLOW;
  }
  copy_text(out, s);
  return NO_ERROR;
}

}  // namespace

APIRET mod_load(std::span<char> fail_name, const char* name, HMODULE* module) {
  copy_text(fail_name, "");
  if (!name || !*name || !module) return ERROR_INVALID_PARAMETER;
  // Looks at one character past the limit at most, enough to tell a name that is too long without
  // walking all of it.
  const size_t len = strnlen(name, PROGRAM_NAME_MAX + 1);
  const std::string_view n(name, len);
  if (len > PROGRAM_NAME_MAX) {
    copy_text(fail_name, n);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  std::string host, meridol;
  const bool own = provided(n);
  const std::string libpath = own ? std::string() : config_sys_value(root_dir(), "LIBPATH");
  if (own) {
    meridol = n;
  } else if (locate_file(n, libpath, ".DLL", &host, &meridol) != NO_ERROR) {
    copy_text(fail_name, n);
    return ERROR_MOD_NOT_FOUND;
  }
  // A null path gives the handle of the running program, so a provided name needs no file.
  // RTLD_NOW binds the functions at once, so a missing one makes the load fail here and not at a
  // later call.
  void* dl = own ? dlopen(nullptr, RTLD_NOW) : dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    copy_text(fail_name, n);
    return ERROR_MOD_NOT_FOUND;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  // dlopen returns the same handle for a file that is already loaded, so comparing handles finds
  // the module whichever spelling or path was used this time.
  for (auto& [h, m] : g_modules) {
    if (m.dl == dl) {
      ++m.uses;
      dlclose(dl);  // the table holds one reference per module
      *module = h;
      return NO_ERROR;
    }
  }
  // Takes the lowest free number from 1 up: with 1 and 3 in use the new module gets 2. Zero is
  // left out because mod_query_name takes it as the program itself.
  HMODULE h = 1;
  while (g_modules.count(h)) {
    if (h == UINT16_MAX) {
      dlclose(dl);
      copy_text(fail_name, n);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    ++h;
  }
  g_modules[h] = Module{dl, meridol, 1};
  *module = h;
  return NO_ERROR;
}

APIRET mod_query_proc(HMODULE module, uint32_t ordinal, const char* name, void** proc) {
  if (!proc) return ERROR_INVALID_PARAMETER;
  *proc = nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_modules.find(module);
  if (it == g_modules.end()) return ERROR_INVALID_HANDLE;
  if (!name && ordinal == 0) return ERROR_INVALID_ORDINAL;
  char sym[48];
  // Ordinal 1 becomes the symbol meridol_ordinal_1. A name, when given, wins and the ordinal is
  // ignored.
  if (!name) std::snprintf(sym, sizeof sym, "meridol_ordinal_%u", ordinal);
  void* p = dlsym(it->second.dl, name ? name : sym);
  if (!p) return name ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_ORDINAL;
  *proc = p;
  return NO_ERROR;
}

APIRET mod_free(HMODULE module) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_modules.find(module);
  if (it == g_modules.end()) return ERROR_INVALID_HANDLE;
  // The last use drops the table's one dlopen reference and the entry, after which the handle is
  // invalid and its number can be given out again.
  if (--it->second.uses == 0) {
    dlclose(it->second.dl);
    g_modules.erase(it);
  }
  return NO_ERROR;
}

APIRET mod_provide(const char* name) {
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  g_provided.insert(upper_name(name));
  return NO_ERROR;
}

APIRET mod_query_name(HMODULE module, std::span<char> out) {
  if (module == 0) {
    if (*proc_started_as()) return give(out, proc_started_as());
    char self[PATH_MAX];
    // readlink adds no end mark, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ERROR_INVALID_HANDLE;
    return give(out, std::string(self, static_cast<size_t>(n)));
  }
  std::string file;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_modules.find(module);
    if (it == g_modules.end()) return ERROR_INVALID_HANDLE;
    file = it->second.file;
  }
  return give(out, file);
}

APIRET mod_query_name_at(const void* address, std::span<char> out) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
    return ERROR_INVALID_HANDLE;
  char real[PATH_MAX];
  // Resolves links and relative parts of the loader's name; when that does not work the name is
  // reported as the loader has it.
  if (realpath(info.dli_fname, real)) return give(out, real);
  return give(out, info.dli_fname);
}
