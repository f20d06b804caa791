// Environment and the boot configuration. Names may hold dots (NFS.TRACE,
// UNIX.UID); the plain Linux environment carries them, so getenv and setenv
// work too.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meridol/errors.h"

// The value of name, or ERROR_ENVVAR_NOT_FOUND. The pointer stays valid
// until the variable is changed.
APIRET env_scan(const char* name, const char** value);

// The host file of the root's boot configuration, C:\CONFIG.SYS (found
// without regard to case); empty when the root has none.
std::string config_sys_path(const std::string& root);

// The SET lines of that file in file order: name (upper case), value as
// written (a trailing CR dropped).
using ConfigSet = std::pair<std::string, std::string>;
std::vector<ConfigSet> config_sys_sets(const std::string& root);

// The value of the last "KEY=value" line (LIBPATH=..., no SET), or of the
// last "SET KEY=value" line when set_line is true; empty when absent.
std::string config_sys_value(const std::string& root, std::string_view key, bool set_line = false);

// Puts the SET lines of the root's CONFIG.SYS into this process's
// environment, which programs it starts then inherit. Names that would
// change how Linux finds or loads programs (PATH, LD_*, MERIDOL_*) are
// skipped: the system's PATH is read from CONFIG.SYS where it is needed.
// Returns the number of variables set.
int env_apply_config_sys(const std::string& root);
