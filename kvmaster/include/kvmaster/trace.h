// The daemon's trace: one routine, trace_log, writes a record when the
// caller's mask meets the trace mask that option -d set. Records go as UDP
// datagrams to port 3000 of the address in NFS.TRACE, or to the file
// "trace.nfs" in the current directory.
#pragma once
#include <cstdint>
#include <string_view>

// Bits of the trace mask, one per request kind (names as given to -d).
enum : uint32_t {
  TRACE_ATTACH = 0x1,
  TRACE_CHDIR = 0x2,
  TRACE_CHGFILEPTR = 0x4,
  TRACE_CLOSE = 0x8,
  TRACE_DELETE = 0x10,
  TRACE_FILEATTRIBUTE = 0x20,
  TRACE_FILEINFO = 0x40,
  TRACE_FINDCLOSE = 0x80,
  TRACE_FINDFIRST = 0x100,
  TRACE_FINDFROMNAME = 0x200,
  TRACE_FINDNEXT = 0x400,
  TRACE_FSCTL = 0x800,
  TRACE_FSINFO = 0x1000,
  TRACE_MKDIR = 0x2000,
  TRACE_MOVE = 0x4000,
  TRACE_NEWSIZE = 0x8000,
  TRACE_OPENCREATE = 0x10000,
  TRACE_PATHINFO = 0x20000,
  TRACE_READ = 0x40000,
  TRACE_RMDIR = 0x80000,
  TRACE_WRITE = 0x100000,
  TRACE_PATH_SEARCH = 0x200000,
  TRACE_FIXED = 0x400000,  // handlers with a fixed answer: only ALL selects it
  TRACE_BIOD = 0x800000,
  TRACE_LINK = 0x1000000,
  TRACE_LOCK = 0x2000000,
  TRACE_ALL = 0xFFFFFFFF,
};

constexpr uint16_t TRACE_UDP_PORT = 3000;
constexpr const char* TRACE_FILE_NAME = "trace.nfs";

extern uint32_t TraceMask;

// Mask 0, destination closed and forgotten.
void reset_trace();
// ORs the mask of each '|'-separated name into TraceMask (unknown and empty
// names add nothing), then opens the destination when the mask is not 0 and
// none is open yet. names may be null. The text itself is not changed.
void set_trace_mask(const char* names);
// The mask of a name, case-blind; 0 for an unknown name.
uint32_t trace_mask_of(std::string_view name);
// One record when (mask & TraceMask) != 0.
void trace_log(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same; a record in the file starts with "[minutes:seconds.hundredths] ".
void trace_log_stamped(uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// 1 when the records go to the trace file.
int trace_to_file();
// 1 when the records go as datagrams.
int trace_to_socket();
void close_trace();
