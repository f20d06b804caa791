// The daemon-wide settings: built-in defaults, the environment (the SET
// lines of the boot configuration) and the command line, fixed once
// configure has returned.
#pragma once
#include <cstdint>
#include <cstdio>

struct DaemonSettings {
  char machine_name[256];
  // The environment's own texts, unparsed; null when unset.
  const char* umask_text;
  const char* permission_bits_text;
  const char* permission_dbits_text;
  int daylight_saving;  // of the local time at start-up
  bool inline_read;     // -i on, -p off
  bool inline_write;    // -w on, -p off
  uint16_t biod_count;  // -s, 0..MAX_BIODS
  uint16_t biod_mount_count;
  uint16_t rpc_wait;       // seconds, -t
  uint16_t rpc_retries;    // -r
  int32_t transfer_size;   // bytes, -b, 1..MAX_TRANSFER
  bool case_blind;         // -c turns it off
  bool lower_lookups;      // -k
  bool keep_case;          // -z
  uint32_t max_files;      // NFS.FILES
  uint8_t priority_class;  // what -h / -l asked for (4 = fixed high by default)
};

extern DaemonSettings Settings;

constexpr int32_t MAX_TRANSFER = 8192;
constexpr uint16_t MAX_BIODS = 99;  // the block-I/O tables hold no more
constexpr uint32_t DEFAULT_MAX_FILES = 250;

// Exit codes of the daemon.
enum : int {
  EXIT_BREAK = 0,
  EXIT_BAD_OPTION = 1,
  EXIT_REGISTRATION = 10,
  EXIT_USAGE = 100,
};

// An environment setting of the system, null when unset.
const char* daemon_env(const char* name);

// The start-up step between registration and the request loop: banner,
// settings, report, block-I/O daemons, readiness semaphore. Ends the process
// for -? (100) and a bad option (1); returns 0 otherwise.
int configure(int argc, char** argv);

// The pieces of configure, for those that need one alone.
// Defaults and environment (steps before the options), without the banner.
void settings_defaults();
// Reads the options; -1 to go on, else the exit code the daemon ends with.
int read_options(int argc, char** argv);
// Inline READ and WRITE against the number of block-I/O daemons.
void reconcile_settings();
// The settings report, with the process priority as queried now.
void print_settings_report(uint16_t priority);

void set_rpc_defaults();
void set_transfer_size(int32_t requested);
void set_max_files();
