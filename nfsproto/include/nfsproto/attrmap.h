// Between the server's Unix modes and times and the system's attribute bits
// and packed dates and times.
#pragma once
#include <cstdint>

#include "nfsproto/xdr_nfs.h"

// The system's attribute bits. Hidden and system are never produced.
enum : uint16_t {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// The Unix mode bits read and written here.
enum : uint32_t {
  MODE_OWNER_WRITE = 0200,
  MODE_GROUP_WRITE = 020,
  MODE_OTHER_WRITE = 02,
  MODE_ALL_WRITE = 0222,
  MODE_GROUP_EXEC = 010,  // the archive bit, on drives that map it
  MODE_DIRECTORY = 040000,
};

// Where the two mappings report their result, when someone listens (the
// daemon points it at its trace with the file-attribute mask).
using AttrTraceFn = void (*)(const char* line);
extern AttrTraceFn AttrTrace;

// The attributes of a file as the drive's owner (uid, gid) sees them: the
// write bit of its class decides read-only; archive from group-execute when
// archive_mapping.
uint16_t mode_to_attributes(const nfsproto::fattr& attrs, uint32_t uid, uint32_t gid,
                            bool archive_mapping);
// The mode after setting the attribute word: read-only clears every write bit,
// else the owner's is set; archive to group-execute when archive_mapping.
uint32_t attributes_to_mode(uint32_t mode, uint16_t attributes, bool archive_mapping);

// Seconds since 1970 as a packed date (day, month, years since 1980) and time
// (seconds / 2, minutes, hours) in local time (TZ), shown with the offset of
// startup_dst (the daylight-saving state when the program started). Times
// before 1980 give 1 January 1980 00:00:00, after 2107 31 December 2107
// 23:59:58. When the local time cannot be had, date and time stay as they
// were.
void unix_to_dos_time(uint32_t seconds, int startup_dst, uint16_t* date, uint16_t* time);
// A packed date and time as seconds since 1970 (local time with the daylight-
// saving state startup_dst); useconds is always 0. Out-of-range fields carry
// over as the runtime's conversion carries them; the result is clamped to the
// 32 bits of the wire.
void dos_to_unix_time(uint16_t date, uint16_t time, int startup_dst, uint32_t* seconds,
                      uint32_t* useconds);

// The modes of new objects: each setting text that is present and octal
// replaces the mode in turn (so the last one wins); absent (null) or not
// octal texts leave it.
// Files: 0775, then umask_text, then bits_text.
uint32_t new_file_mode(const char* umask_text, const char* bits_text);
// Directories: 040775, then the same two and dbits_text, each with 040000.
uint32_t new_dir_mode(const char* umask_text, const char* bits_text, const char* dbits_text);
