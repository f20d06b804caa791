// Loading modules (shared objects) by name or path. A name (KVLEAF) is
// looked for as NAME.DLL, without regard to case, in the directories of the
// LIBPATH= line of the root's CONFIG.SYS; a Meridol path (C:\X\UNZIP.DLL) or
// a Linux absolute path names the file itself. Ordinal n of a module is its
// exported extern "C" symbol meridol_ordinal_<n>.
#pragma once
#include <cstdint>
#include <span>

#include "meridol/errors.h"

using HMODULE = uint16_t;  // 0 names the program itself

// On failure fail_name receives the module that did not load. 126 not
// found or not loadable, 206 name too long, 87 empty name.
APIRET mod_load(std::span<char> fail_name, const char* name, HMODULE* module);
// By name, or by ordinal when name is null. 127 no such name, 182 no such
// ordinal, 6 bad module handle.
APIRET mod_query_proc(HMODULE module, uint32_t ordinal, const char* name, void** proc);
APIRET mod_free(HMODULE module);
// Declares that the running program itself answers for the module name (a
// layer linked into it that plays that module's part): a later mod_load of
// the name, without regard to case, gives the program's own module before
// any file is looked for. 87 for an empty name.
APIRET mod_provide(const char* name);
// The full name of a module's file: for module 0, the Meridol path the
// program was started by when it was started through proc_start, else its
// Linux path. 111 when out is too small.
APIRET mod_query_name(HMODULE module, std::span<char> out);
// The full Linux name of the module holding address (a library asks for its
// own file this way).
APIRET mod_query_name_at(const void* address, std::span<char> out);
