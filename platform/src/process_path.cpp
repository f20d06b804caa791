// Finding programs and modules: Meridol paths, Linux paths and names on a
// search path.
#include <sys/stat.h>

#include "meridol/env.h"
#include "meridol/path.h"
#include "meridol/process.h"
#include "meridol/root.h"

namespace {

// Turns a program or module name into a host path to open and the Meridol path it is known by.
// locate_file chooses by the form of the name: a leading / means a Linux path, any other separator
// or a colon means a Meridol path, and a bare name is tried in each search directory. The last two
// go through try_variants, which adds the extension, to try_meridol, which accepts only an
// existing regular file. proc_find_program does the same with the PATH of CONFIG.SYS.
bool is_regular_file(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_extension(std::string_view name) {
  const size_t slash = name.find_last_of("\\/:");
  // Only the last part counts: C:\A.B\PROG has no extension.
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

// One candidate: a Meridol path, split against the current drive and
// directory unless a base directory is given.
APIRET try_meridol(const std::string& path, const MeridolPath* base, std::string* host,
                   std::string* meridol) {
  MeridolPath mp;
  if (base) {
    mp = *base;
    mp.parts.push_back(path);
  } else if (APIRET rc = path_split(path, 0, &mp)) {
    return rc;
  }
  HostPath hp;
  if (path_resolve_local(mp, &hp) != NO_ERROR || !hp.exists || !is_regular_file(hp.host))
    return ERROR_FILE_NOT_FOUND;
  *host = hp.host;
  *meridol = hp.found.text();
  return NO_ERROR;
}

APIRET try_variants(std::string_view name, std::string_view ext, const MeridolPath* base,
                    std::string* host, std::string* meridol) {
  APIRET last = ERROR_FILE_NOT_FOUND;
  // A name with a dot is tried only as written; kvchild is tried as kvchild.EXE first and then as
  // it stands.
  if (!ext.empty() && !has_extension(name)) {
    std::string with(name);
    with += ext;
    last = try_meridol(with, base, host, meridol);
    if (last == NO_ERROR) return NO_ERROR;
  }
  APIRET rc = try_meridol(std::string(name), base, host, meridol);
  if (rc == NO_ERROR) return NO_ERROR;
  // A plain "not found" gives way to the error of the extended name, which may say more.
  return rc == ERROR_FILE_NOT_FOUND ? last : rc;
}

}  // namespace

APIRET locate_file(std::string_view name, std::string_view search_path, std::string_view ext,
                   std::string* host, std::string* meridol) {
  // Cleared first, so that both outputs are empty after any failure.
  host->clear();
  meridol->clear();
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  if (name.size() > PROGRAM_NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
  if (name.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  if (name.front() == '/') {
    std::string path(name);
    if (!is_regular_file(path)) return ERROR_FILE_NOT_FOUND;
    *host = path;
    *meridol = path;
    return NO_ERROR;
  }
  if (name.find_first_of("\\/:") != std::string_view::npos)
    return try_variants(name, ext, nullptr, host, meridol);
  if (name.find_first_of("*?\"<>|") != std::string_view::npos) return ERROR_INVALID_NAME;
  // A bare name: each directory of the search path in turn.
  size_t pos = 0;
  // The last round has end at the size, and pos then passes it and stops the loop. Empty entries,
  // as after a final semicolon, are skipped.
  while (pos <= search_path.size()) {
    size_t end = search_path.find(';', pos);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view dir = search_path.substr(pos, end - pos);
    while (!dir.empty() && (dir.front() == ' ' || dir.front() == '\t')) dir.remove_prefix(1);
    while (!dir.empty() && (dir.back() == ' ' || dir.back() == '\t')) dir.remove_suffix(1);
    pos = end + 1;
    if (dir.empty()) continue;
    MeridolPath base;
    // Directories without a drive belong to the boot drive.
    if (path_split_from(dir, 'C', "", 0, &base) != NO_ERROR) continue;
    // An error in one directory does not end the search; the next one is tried.
    if (try_variants(name, ext, &base, host, meridol) == NO_ERROR) return NO_ERROR;
  }
  return ERROR_FILE_NOT_FOUND;
}

std::string proc_find_program(const char* program) {
  std::string host, meridol;
  if (!program) return {};
  const std::string path = config_sys_value(root_dir(), "PATH", true);
  if (locate_file(program, path, ".EXE", &host, &meridol) != NO_ERROR) return {};
  return host;
}
