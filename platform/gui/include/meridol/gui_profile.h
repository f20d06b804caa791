// Initialisation profiles: plain text files of named sections, each holding
// named keys with text values:
//
//   [PTX]
//   NODE=beta
//
// Sections and keys match without regard to case. A write changes only the
// bytes of the value it replaces (or adds one line, or one section at the
// end); every other byte of the file stays as it was, comments and blank
// lines included. Files are read and written through the system's paths
// (X:\DIR\NAME.INI), on any drive.
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "meridol/gui.h"

using GwProfile = uint32_t;
// Opens a profile, created (empty) when missing; 0 when the path cannot be
// used or the file cannot be read.
GwProfile gw_profile_open(GwAnchor anchor, const char* path);
// Writes the profile back when it changed; false when that write failed.
bool gw_profile_close(GwProfile profile);
// value null deletes the key; false on a bad handle or empty names.
bool gw_profile_write(GwProfile profile, const char* section, const char* key, const char* value);
// The key's text (or fallback when missing) copied with a NUL; the count of
// characters copied.
size_t gw_profile_read(GwProfile profile, const char* section, const char* key,
                       const char* fallback, std::span<char> out);
// The same as a string; found tells whether the key exists.
std::string gw_profile_read(GwProfile profile, const char* section, const char* key,
                            bool* found = nullptr);
