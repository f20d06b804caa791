// Daemon start-up settings: defaults, environment, options, the settings
// report and the readiness semaphore.
#include "kvmaster/settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kvmaster/daemon.h"
#include "nfsproto/identity.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/trace.h"
#include "meridol/env.h"
#include "meridol/hostcall.h"
#include "meridol/process.h"
#include "meridol/sem.h"

// The one copy of the settings, all zero until settings_defaults runs. Options then write over the
// defaults, and reconcile_settings brings the fields that depend on each other into line.
DaemonSettings Settings{};

namespace {

// Printed line by line for -?. UsageExits100 checks the first two lines, the last one and the
// count of 19, so an added or removed line needs a change there.
constexpr const char* kUsage[] = {
    "Syntax:  kvmaster  [-options]\n",
    "Definitions:\n",
    "         dddd is a decimal number  (e.g., 4096)   \n",
    "Options: \n",
    "         -bdddd  set buffer size to dddd bytes. \n",
    "         -rdddd  set the number of RPC retries to dddd.\n",
    "         -tdddd  set the timeout value to dddd seconds.\n",
    "         -sdddd  set the number of biod's to dddd.\n",
    "         -i      use the inline RPC calls rather than BIOD's.\n",
    "         -w      use the inline RPC WRITE rather than BIOD's.\n",
    "         -c      use case sensitive file name comparisons \n",
    "         -p      use the BIOD RPC WRITE rather than inline.\n",
    "         -z      respect case when creating files.\n",
    "Examples:\n",
    "         kvmaster -b4096 -t3 -r10 -s4 \n",
    "    This example sets the buffer size to 4096 bytes.\n",
    "    This example sets the timeout value to 3 seconds.\n",
    "    This example sets the number of retries to 10.\n",
    "    This example sets the number of biod's to 4.\n",
};

// A decimal number after the option letter: blanks and tabs skipped, an
// optional sign, digits up to the first other character, none giving 0.
// Read wide and held at the ends of the 32-bit range, so that no size
// wraps into a small one.
int32_t option_number(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  while (isdigit(static_cast<unsigned char>(*text))) {
    value = value * 10 + (*text++ - '0');
    // Held at 2147483648, one above INT32_MAX, so that the next multiplication by 10 cannot
    // overflow however many digits follow, while a minus sign still gives exactly INT32_MIN. For
    // -b99999999999 the value ends here, becomes 2147483647 below, and set_transfer_size then
    // brings it down to 8192.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return int32_t(value);
}

const char* on_off(bool on) { return on ? "on" : "off"; }

// The result of the call is dropped, so a refused priority does not stop the start. The settings
// report prints what proc_get_priority reads back, not the class stored here.
void set_priority_class(uint8_t cls) {
  Settings.priority_class = cls;
  (void)proc_set_priority(PRTY_SCOPE_PROCESS, cls, 1, 0);
}

}  // namespace

// Null means that the scan found no value. Callers such as settings_defaults store the pointer
// itself and make no copy of the text.
const char* daemon_env(const char* name) {
  const char* value = nullptr;
  return env_scan(name, &value) == NO_ERROR ? value : nullptr;
}

void set_rpc_defaults() {
  Settings.rpc_wait = 1;
  Settings.rpc_retries = 5;
  // Goes through the setter so that the default passes checkTransfer just as a size from -b does.
  set_transfer_size(MAX_TRANSFER);
}

// The host hands the driver reads and writes in pieces of whole transfers
// of the largest size.
static_assert(HOST_TRANSFER_PIECE % MAX_TRANSFER == 0);

// Applies two limits in turn, MAX_TRANSFER and then whatever checkTransfer allows, and prints a
// line when the outcome differs from the request: 16384 becomes 8192 with a message, 4096 stays as
// it is in silence. There is no lower limit of its own here; read_options refuses sizes below 1
// first.
void set_transfer_size(int32_t requested) {
  int32_t size = requested > MAX_TRANSFER ? MAX_TRANSFER : requested;
  size = checkTransfer(size);
  Settings.transfer_size = size;
  if (size != requested)
    printf("Requested transfer size (%d) exceeds maximum.  Using %d.\n", requested, size);
}

void set_max_files() {
  // Belongs before the options are read: run after them, this would put the count from -s back to
  // 4.
  Settings.biod_count = 4;
  Settings.biod_mount_count = 0;
  unsigned files = 0;
  const char* text = daemon_env("NFS.FILES");
  // sscanf takes the leading number and ignores what follows, so " 12x" gives 12, while "abc"
  // gives no number and falls back to DEFAULT_MAX_FILES.
  if (text == nullptr || sscanf(text, "%u", &files) != 1) files = DEFAULT_MAX_FILES;
  // The platform's handle table has a fixed size; the number is kept for
  // those who ask.
  Settings.max_files = files;
}

// Must run before read_options, because an option changes only its own fields and leaves the rest
// as set here. That goes for the trace state too: a reset after the options would lose the masks
// from -d.
void settings_defaults() {
  memset(Settings.machine_name, 0, sizeof Settings.machine_name);
  (void)get_host_name(Settings.machine_name, sizeof Settings.machine_name);
  Settings.umask_text = daemon_env("NFS.UMASK");
  Settings.permission_bits_text = daemon_env("NFS.PERMISSION.BITS");
  Settings.permission_dbits_text = daemon_env("NFS.PERMISSION.DBITS");
  set_priority_class(4);
  time_t now = time(nullptr);
  tm local{};
  // Taken once at start-up. The directory search hands it to unix_to_dos_time for the dates it
  // packs, without asking again if the clocks change while the daemon runs.
  Settings.daylight_saving = localtime_r(&now, &local) != nullptr ? local.tm_isdst : 0;
  Settings.inline_read = false;
  Settings.inline_write = true;
  Settings.biod_count = 4;
  Settings.case_blind = true;
  Settings.lower_lookups = false;
  Settings.keep_case = false;
  reset_trace();
  set_rpc_defaults();
  set_max_files();
}

// Returns -1 to go on, or the exit code with which configure ends the process. Each option takes
// effect as it is read, so the later of two wins (-s3 -s5 gives 5) and those before a bad one stay
// set.
int read_options(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "kvmaster";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The first argument that is not an option ends the reading: in -t3 -r10 foo -s2 the last one
    // is never seen and the biod count stays 4.
    if (arg == nullptr || (arg[0] != '-' && arg[0] != '/')) break;
    // Letters are case-blind, apart from v, which counts only in lower case.
    char letter = arg[1] == 'V' ? 'V' : char(tolower(static_cast<unsigned char>(arg[1])));
    // A lone dash has no letter; the number then starts at the closing zero and not one past it.
    const char* number = arg[1] != '\0' ? arg + 2 : arg + 1;
    switch (letter) {
      case '?':
        for (const char* line : kUsage) fputs(line, stdout);
        fflush(stdout);
        return EXIT_USAGE;
      case 'b': {
        int32_t size = option_number(number);
        // Missing digits count as 0, so -b alone is refused just like -b0.
        if (size < 1) {
          fprintf(stderr, "%s: the buffer size must be at least 1: `-%s'\n", program, arg);
          return EXIT_BAD_OPTION;
        }
        set_transfer_size(size);
        break;
      }
      case 'c': Settings.case_blind = false; break;
      case 'd':
        // The next argument is taken as the trace masks whatever it looks like, even with a
        // leading dash. A -d at the end of the line does nothing.
        if (i + 1 < argc) set_trace_mask(argv[++i]);
        break;
      case 'h': set_priority_class(3); break;
      case 'i': Settings.inline_read = true; break;
      case 'k': Settings.lower_lookups = true; break;
      case 'l': set_priority_class(2); break;
      // Clears both flags, so it undoes an earlier -i or -w. A -w after it puts writes back
      // inline.
      case 'p':
        Settings.inline_read = false;
        Settings.inline_write = false;
        break;
      // Keeps the low 16 bits: /R-2 is stored as 65534, and the int16_t copy made in configure
      // reads as -2 again.
      case 'r': Settings.rpc_retries = uint16_t(option_number(number)); break;
      case 's': {
        int32_t count = option_number(number);
        // Tested on the full number before it is cut to 16 bits; otherwise 65537 would pass as 1.
        if (count < 0 || count > MAX_BIODS) {
          fprintf(stderr, "%s: the number of biod's must be 0 to %d: `-%s'\n", program, MAX_BIODS,
                  arg);
          return EXIT_BAD_OPTION;
        }
        Settings.biod_count = uint16_t(count);
        break;
      }
      case 't': Settings.rpc_wait = uint16_t(option_number(number)); break;
      case 'w': Settings.inline_write = true; break;
      case 'z': Settings.keep_case = true; break;
      case '@':
      case 'x':
      case 'v': break;
      default:
        fprintf(stderr, "%s: unrecognized option: `-%s'\n", program, arg);
        return EXIT_BAD_OPTION;
    }
  }
  return -1;
}

// Biods are of use only if reads or writes go through them. With both inline the count drops to 0,
// which is what -i does since writes are inline by default; with a count of 0 both are made
// inline, as for -s0. It runs after the last option, as a later -p may still undo an -i.
void reconcile_settings() {
  if (Settings.inline_read && Settings.inline_write) {
    Settings.biod_count = 0;
  } else if (Settings.biod_count == 0) {
    Settings.inline_read = true;
    Settings.inline_write = true;
  }
}

void print_settings_report(uint16_t priority) {
  printf("Buffer size:\t %d\n", Settings.transfer_size);
  printf("RPC timeout:\t %u seconds.\n", unsigned(Settings.rpc_wait));
  printf("No. of retries:\t %u\n", unsigned(Settings.rpc_retries));
  printf("No. of Biods:\t %u\n", unsigned(Settings.biod_count));
  // The class is in the high byte and the level in the low one: 0x0401 prints class:4 level:1.
  printf("Priority:  class:%x level:%x\n", unsigned(priority >> 8), unsigned(priority & 0xFF));
  printf("Parallel Read requests:\t %s\n", on_off(!Settings.inline_read));
  printf("Parallel Write requests:\t %s\n", on_off(!Settings.inline_write));
  printf("Respect case when creating files\\directories:\t %s\n", on_off(Settings.keep_case));
  printf("Case sensitive comparisons:\t %s\n", on_off(!Settings.case_blind));
  if (TraceMask != 0) printf("Trace mask: %lX\n", static_cast<unsigned long>(TraceMask));
}

// The order matters: the settings must be final before CallSettings copies them, before the report
// prints them and before BiodStart runs.
int configure(int argc, char** argv) {
  printf("Quorvan TCP/IP Meridol NFS Client Release (Aug 05 1993)\n");
  settings_defaults();
  int code = read_options(argc, argv);
  // Codes of 0 and up end the process here, before any biod is started; only -1 goes on.
  if (code >= 0) {
    fflush(stdout);
    proc_exit(uint16_t(code));
  }
  reconcile_settings();
  // The call layer keeps its own copy of what the options set for it.
  CallSettings = {int16_t(Settings.rpc_wait), int16_t(Settings.rpc_retries), Settings.case_blind,
                  Settings.lower_lookups};
  tzset();
  uint16_t priority = 0;
  (void)proc_get_priority(PRTY_SCOPE_PROCESS, &priority, 0);
  print_settings_report(priority);
  // Out before the pumps write their own lines to the same output.
  fflush(stdout);
  BiodStart();
  // Never closed: it lives as long as the daemon.
  (void)make_shared_sem("\\SEM\\nfsready");
  printf("%s\n", "NFS Control Program Running.");
  fflush(stdout);
  return 0;
}
