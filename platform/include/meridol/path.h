// Meridol paths: "X:\DIR\FILE" with '\' or '/' between names, absolute with a
// drive, or relative to the process's current drive and directory. Names
// match without regard to case; a new name keeps the case it was given.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "meridol/errors.h"

// Room for a whole path ("X:\" + names + NUL) and for one name.
constexpr size_t MERIDOL_MAX_PATH = 260;
constexpr size_t MERIDOL_MAX_NAME = 255;

// A split and normalised path: '.' and '..' are gone and never climb above
// the drive's root.
struct MeridolPath {
  char drive = 0;                  // 'A'..'Z'
  std::vector<std::string> parts;  // names below the root
  // The canonical name "X:\A\B" ("X:\" for the root).
  std::string text() const;
  // The names joined with '\', without drive and leading '\' ("" at root).
  std::string dir_text() const;
};

enum : unsigned {
  PATH_WILD_LAST = 1,  // the last name may hold '*' and '?' (find patterns)
};

// Splits and normalises path against the given current drive ('A'..'Z') and
// current directory (names joined by '\' or '/', no drive); a relative path
// on another drive starts at that drive's root. No file system is touched.
// Errors: 3 empty path, 123 bad character or a malformed prefix, 206 name
// or whole path too long, 15 drive letter out of range.
APIRET path_split_from(std::string_view path, char cur_drive, std::string_view cur_dir,
                       unsigned flags, MeridolPath* out);
// The same against this process's current drive and directory.
APIRET path_split(std::string_view path, unsigned flags, MeridolPath* out);

// True when drive letter d has a folder in the system root (a local drive).
bool drive_is_local(char d);

// Where a path of a local drive lives on this host.
struct HostPath {
  std::string host;   // the host path (root folder + names as found)
  std::string name;   // the last name as on disk, or as given when new; "" at root
  MeridolPath found;  // the path with every name as on disk (the last as given when new)
  bool exists = false;
};

// Finds each name of p in its local drive without regard to case. Every name
// but the last must be an existing directory (else 3); the last may be
// missing (exists = false, name kept in the case given). 15 when the drive
// has no folder or there is no root.
APIRET path_resolve_local(const MeridolPath& p, HostPath* out);

// Split (against the current drive and directory) and resolve in one step.
APIRET path_resolve(std::string_view path, unsigned flags, MeridolPath* mp, HostPath* out);

// Meridol's name matching: ASCII letters without regard to case.
bool name_equal(std::string_view a, std::string_view b);
// Whether s begins with prefix, matched as names are.
bool name_starts(std::string_view s, std::string_view prefix);

// Current drive and directory of this process. Drive numbers: 1 = A.
// A process starts on the drive and directory named by MERIDOL_CWD
// ("X:\DIR|Y:\DIR..." as set by a parent through these calls), else C:\.
// Setting either updates MERIDOL_CWD so that child processes inherit them.
APIRET sys_query_current_disk(uint32_t* drive_number, uint32_t* logical_map);
APIRET sys_set_default_disk(uint32_t drive_number);
// Writes the current directory of drive_number (0 = current drive) without
// drive and leading '\' ("" at the root), NUL-terminated. *len holds the
// room in and the length with NUL out; 111 when the room is short.
APIRET sys_query_current_dir(uint32_t drive_number, char* buf, uint32_t* len);
// The directory must exist (on a local drive, or through the routing hook).
APIRET sys_set_current_dir(const char* path);
// The current directory of drive d ('A'..'Z') as names joined by '\'.
std::string current_dir_of(char d);
char current_drive();

// The map of logical drives: bit 0 = A. A bit is set for each letter that
// has a folder in the root, and for each drive the routing hook serves.
uint32_t logical_drive_map();
// The drive the system booted from: 3 (C).
constexpr uint32_t BOOT_DRIVE = 3;
