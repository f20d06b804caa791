// kvpump's frame: options, priority, own name and trace file, the pipe and
// the loop that reads each order's action word.
#include <signal.h>
#include <sys/prctl.h>

#include <cstdarg>
#include <cstring>

#include "meridol/env.h"
#include "meridol/pipe.h"
#include "meridol/process.h"
#include "nfsproto/pump_orders.h"
#include "nfsproto/identity.h"
#include "pump.h"

// Sets up one pump process and then serves orders from a single pipe until that pipe ends.
// biod_main parses the options, settles priority and names, opens the pipe and loops: it reads a
// two-byte action word and calls the matching action, which takes the rest of the order through
// read_field. Nothing else frames the stream, so an action must consume exactly its own order. The
// globals are shared with the actions, and pipe_handle must be set before read_field or
// write_reply is used.
char own_name[20];
char machine_name[256];
FILE* trace_file = nullptr;
HFILE pipe_handle = HFILE_NONE;

namespace {

constexpr int kExitClosed = 0;
constexpr int kExitBadOption = 1;
constexpr int kExitBroken = 1;
constexpr int kExitUsage = 100;

int usage() {
  fputs("KVPUMP - Network File System BIOD\n", stdout);
  fputs("\a    This program should not be executed by the user!\n", stdout);
  fflush(stdout);
  return kExitUsage;
}

void vtrace_line(FILE* f, const char* format, va_list ap) {
  vfprintf(f, format, ap);
  fputs("\n", f);
  fflush(f);
}

}  // namespace

void biod_trace(const char* format, ...) {
  if (trace_file == nullptr) return;
  va_list ap;
  va_start(ap, format);
  vtrace_line(trace_file, format, ap);
  va_end(ap);
}

void biod_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  fprintf(stderr, "%s: ", own_name);
  vtrace_line(stderr, format, ap);
  va_end(ap);
  if (trace_file != nullptr) {
    // The pass to stderr used up ap, and a va_list cannot be reused after vfprintf, so the trace
    // copy starts it afresh.
    va_start(ap, format);
    vtrace_line(trace_file, format, ap);
    va_end(ap);
  }
}

// Only an interrupted call is repeated. A short count, which includes the end of the pipe, returns
// false.
bool read_field(void* buf, uint32_t len) {
  for (;;) {
    uint32_t got = 0;
    const APIRET rc = sys_read(pipe_handle, buf, len, &got);
    if (rc == ERROR_INTERRUPT) continue;
    return rc == NO_ERROR && got == len;
  }
}

bool write_reply(const void* buf, uint32_t len) {
  uint32_t done = 0;
  return sys_write(pipe_handle, buf, len, &done) == NO_ERROR && done == len;
}

// Runs after the option loop, so a numeric NFS.PRIORITY replaces the class set by -h. Unset or
// non-numeric text leaves that class in place.
void apply_nfs_priority() {
  const char* text = nullptr;
  unsigned long cls = 0;
  if (env_scan("NFS.PRIORITY", &text) == NO_ERROR && text != nullptr &&
      sscanf(text, "%lu", &cls) == 1)
    (void)proc_set_priority(PRTY_SCOPE_PROCESS, uint16_t(cls), 1, 0);
}

HFILE open_biod_pipe(const char* name) {
  PipeParams params;
  params.direction = PIPE_DUPLEX;
  params.instances = 5;
  params.out_size = 0xD800;
  params.in_size = 0xD800;
  params.timeout_ms = 80;
  HFILE h = HFILE_NONE;
  const APIRET rc = pipe_create(name, params, &h);
  if (rc != NO_ERROR) {
    biod_error("open_biod_pipe(): unable to create the pipe %s (rc:%d)", name, int(rc));
    return HFILE_NONE;
  }
  // Tries without limit, with a beep and a pause between tries, so a created pipe is returned only
  // once it is connected.
  while (pipe_connect(h) != NO_ERROR) {
    (void)proc_beep(10000, 1);
    (void)proc_sleep(1000);
  }
  return h;
}

int biod_main(int argc, char** argv) {
  trace_file = nullptr;
  if (argc < 2) return usage();
  (void)get_host_name(machine_name, sizeof machine_name);
  bool trace = false;
  int i = 1;
  // Only the character after '-' or '/' counts, so -dh means -d. The first argument of another
  // form is the pipe name.
  for (; i < argc && (argv[i][0] == '-' || argv[i][0] == '/'); ++i) {
    switch (argv[i][1]) {
      case '?': return usage();
      case 'h':
      case 'H': (void)proc_set_priority(PRTY_SCOPE_PROCESS, PRTY_TIME_CRITICAL, 1, 0); break;
      case 'd': trace = true; break;
      default:
        printf("unrecognized option: `-%s'\n", argv[i]);
        printf("use the '-?' option for assistance \n");
        fflush(stdout);
        return kExitBadOption;
    }
  }
  // Options alone leave nothing to serve.
  if (i >= argc) return usage();
  const char* pipe_name = argv[i];
  apply_nfs_priority();
  // The last character of the pipe name tells pumps apart: \pipe\nfs\00000001 gives "NFS-Biod 1"
  // and, with -d, trace.bd1. The name must be set before open_biod_pipe, whose error line is
  // prefixed with it.
  const char last = pipe_name[0] != '\0' ? pipe_name[strlen(pipe_name) - 1] : ' ';
  snprintf(own_name, sizeof own_name, "NFS-Biod %c", last);
  if (trace) {
    char file[16];
    snprintf(file, sizeof file, "trace.bd%c", last);
    trace_file = fopen(file, "w");
  }
  printf("%s running\n", own_name);
  fflush(stdout);
  pipe_handle = open_biod_pipe(pipe_name);
  if (pipe_handle == HFILE_NONE) return kExitBroken;

  for (;;) {
    uint16_t action = 0;
    uint32_t got = 0;
    const APIRET rc = sys_read(pipe_handle, &action, sizeof action, &got);
    if (rc == ERROR_INTERRUPT) continue;
    // No bytes at an order boundary is a normal end. One byte of the two means the stream stopped
    // inside the word, which the next test turns into kExitBroken.
    if (rc == NO_ERROR && got == 0) return kExitClosed;
    if (rc != NO_ERROR || got != sizeof action) return kExitBroken;
    biod_trace("main(): Action (%d)", int(action));
    bool alive = true;
    switch (action) {
      case BIOD_MOUNT:
      case BIOD_MOUNT_TOO: alive = biod_mount(); break;
      case BIOD_READ: alive = biod_read(); break;
      case BIOD_UNMOUNT: alive = biod_umount(); break;
      case BIOD_WRITE: alive = biod_write(); break;
      default: break;  // dropped: the next two bytes are the next action
    }
    if (!alive) return kExitBroken;
  }
}

int main(int argc, char** argv) {
  // A pump outlives its daemon only as a stray: end with it, even before
  // the daemon has opened the pipe.
  (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int code = biod_main(argc, argv);
  fflush(stdout);
  proc_exit(uint16_t(code));
}
