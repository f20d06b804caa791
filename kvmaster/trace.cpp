// Trace records by mask, to a UDP receiver or to the trace file.
#include "kvmaster/trace.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "meridol/netsock.h"
#include "kvmaster/settings.h"

uint32_t TraceMask = 0;

namespace {

struct TraceName {
  const char* name;
  uint32_t mask;
};

constexpr std::array<TraceName, 26> kTraceNames = {{
    {"ATTACH", TRACE_ATTACH},
    {"CHDIR", TRACE_CHDIR},
    {"CHGFILEPTR", TRACE_CHGFILEPTR},
    {"CLOSE", TRACE_CLOSE},
    {"DELETE", TRACE_DELETE},
    {"FILEATTRIBUTE", TRACE_FILEATTRIBUTE},
    {"FILEINFO", TRACE_FILEINFO},
    {"FINDCLOSE", TRACE_FINDCLOSE},
    {"FINDFIRST", TRACE_FINDFIRST},
    {"FINDFROMNAME", TRACE_FINDFROMNAME},
    {"FINDNEXT", TRACE_FINDNEXT},
    {"FSCTL", TRACE_FSCTL},
    {"FSINFO", TRACE_FSINFO},
    {"MKDIR", TRACE_MKDIR},
    {"MOVE", TRACE_MOVE},
    {"NEWSIZE", TRACE_NEWSIZE},
    {"OPENCREATE", TRACE_OPENCREATE},
    {"PATHINFO", TRACE_PATHINFO},
    {"READ", TRACE_READ},
    {"RMDIR", TRACE_RMDIR},
    {"WRITE", TRACE_WRITE},
    {"PATH-SEARCH", TRACE_PATH_SEARCH},
    {"BIOD", TRACE_BIOD},
    {"LINK", TRACE_LINK},
    {"LOCK", TRACE_LOCK},
    {"ALL", TRACE_ALL},
}};

// One datagram holds at most this many characters, without a line end.
constexpr size_t kRecordMax = 511;

FILE* trace_file = nullptr;
int trace_sock = -1;
sockaddr_in trace_dest{};
// The destination is chosen once, at the first -d that selects anything; a
// later -d only adds to the mask.
bool destination_chosen = false;

// A dotted IPv4 address "a.b.c.d" and nothing else.
bool dotted_address(const char* text, in_addr* out) { return inet_pton(AF_INET, text, out) == 1; }

void open_destination() {
  destination_chosen = true;
  const char* where = daemon_env("NFS.TRACE");
  in_addr addr{};
  if (where != nullptr && dotted_address(where, &addr)) {
    trace_dest = {};
    trace_dest.sin_family = AF_INET;
    trace_dest.sin_port = netsock::bswap(TRACE_UDP_PORT);
    trace_dest.sin_addr = addr;
    trace_sock = netsock::sock_init() == 0 ? netsock::socket(AF_INET, SOCK_DGRAM, 0) : -1;
    if (trace_sock < 0) printf("Unable to allocate trace socket; trace suspended.\n");
    return;
  }
  if (where != nullptr) printf("NFS.TRACE must be IP address; trace going to file...\n");
  trace_file = fopen(TRACE_FILE_NAME, "we");
  if (trace_file == nullptr) printf("Unable to open trace log.  Tracing suspended.\n");
}

void write_record(bool stamped, const char* format, va_list args) {
  if (trace_sock >= 0) {
    char record[kRecordMax + 1];
    int n = vsnprintf(record, sizeof record, format, args);
    if (n < 0) return;
    size_t len = std::min(size_t(n), kRecordMax);
    (void)netsock::sendto(trace_sock, record, int(len), 0,
                          reinterpret_cast<const sockaddr*>(&trace_dest), sizeof trace_dest);
    return;
  }
  if (trace_file == nullptr) return;
  if (stamped) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    fprintf(trace_file, "[%d:%d.%d] ", local.tm_min, local.tm_sec, int(now.tv_nsec / 10000000));
  }
  vfprintf(trace_file, format, args);
  fputs("\n", trace_file);
  fflush(trace_file);
}

}  // namespace

void reset_trace() {
  close_trace();
  TraceMask = 0;
  trace_dest = {};
  destination_chosen = false;
}

uint32_t trace_mask_of(std::string_view name) {
  for (const TraceName& t : kTraceNames) {
    if (name.size() == strlen(t.name) && strncasecmp(name.data(), t.name, name.size()) == 0)
      return t.mask;
  }
  return 0;
}

void set_trace_mask(const char* names) {
  if (names != nullptr) {
    std::string_view rest(names);
    while (!rest.empty()) {
      size_t bar = rest.find('|');
      TraceMask |= trace_mask_of(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  if (TraceMask != 0 && !destination_chosen) open_destination();
}

void trace_log(uint32_t mask, const char* format, ...) {
  if ((mask & TraceMask) == 0) return;
  va_list args;
  va_start(args, format);
  write_record(false, format, args);
  va_end(args);
}

void trace_log_stamped(uint32_t mask, const char* format, ...) {
  if ((mask & TraceMask) == 0) return;
  va_list args;
  va_start(args, format);
  write_record(true, format, args);
  va_end(args);
}

int trace_to_file() { return trace_file != nullptr ? 1 : 0; }
int trace_to_socket() { return trace_sock >= 0 ? 1 : 0; }

void close_trace() {
  if (trace_file != nullptr) fclose(trace_file);
  trace_file = nullptr;
  if (trace_sock >= 0) netsock::soclose(trace_sock);
  trace_sock = -1;
}
