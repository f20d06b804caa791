// Directory searches: find first / next / close, several entries per call,
// packed as level-1 records back to back in the caller's buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "meridol/errors.h"
#include "meridol/fsrecords.h"

using HDIR = uint32_t;
constexpr HDIR HDIR_NEW = 0xFFFFFFFF;  // find first hands out a new handle
constexpr HDIR HDIR_SYSTEM = 1;        // the process's one reusable handle

// The attribute mask: ordinary files always match; hidden (0x02), system
// (0x04) and directory (0x10) entries match only when their bit is in the
// mask. The high byte names bits an entry must have (0x100 read-only,
// 0x200 hidden, 0x400 system, 0x1000 directory, 0x2000 archive).
constexpr uint32_t FIND_MUST_SHIFT = 8;

// Starts a search for pattern ("X:\DIR\*.TXT", or a plain name) with level 1
// records. *hdir: HDIR_NEW for a new handle, HDIR_SYSTEM or an open handle
// to restart it. *count: entries wanted in, entries returned out. 18 when
// nothing matches (the handle is then closed), 111 when not even one record
// fits buf, 124 for another level.
APIRET sys_find_first(const char* pattern, HDIR* hdir, uint32_t attr, void* buf, uint32_t len,
                      uint32_t* count, uint32_t level);
// The next entries; 18 at the end.
APIRET sys_find_next(HDIR hdir, void* buf, uint32_t len, uint32_t* count);
APIRET sys_find_close(HDIR hdir);

// Meridol's name match, without regard to case. A name without a dot is
// matched as if it ended in one, so "*.*" matches every name and "*."
// matches names without a dot. A run of k '?' takes 0 to k characters.
bool find_match(std::string_view name, std::string_view pattern);
