// Processes: starting programs of the system, waiting for them and killing
// them, the exit list, break signals, priorities, the information segments,
// sleep and beep.
//
// A program is named by a Meridol path (C:\TCPIP\BIN\KVPUMP.EXE, '\' or '/'),
// by a bare name found on the PATH of the root's CONFIG.SYS (".EXE" may be
// left out, case does not matter), or by a Linux absolute path.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meridol/errors.h"

// A Linux process id. Records that keep 16 bits keep its low word; the calls
// below map such a word back to a child of this process.
using PID = uint32_t;

// How a program ended (ResultCodes::how, and the argument of exit routines).
enum : uint16_t {
  END_NORMAL = 0,  // it exited; code is its full 16-bit exit code
  END_HARD_ERROR = 1,
  END_TRAP = 2,    // it crashed; code is the Linux signal
  END_KILLED = 3,  // it was killed; code is the Linux signal
};

struct ResultCodes {
  uint16_t how;
  uint16_t code;
};

// Start modes of proc_start.
enum : uint16_t {
  START_SYNC = 0,      // wait for the program; result holds how it ended
  START_ASYNC = 1,     // return at once; proc_wait collects the result
  START_DETACHED = 4,  // a background process of its own, never waited for
  // Added to START_ASYNC: proc_wait with pid 0 passes the child by; it is
  // waited for by its id alone (sessions use this).
  START_UNWAITED = 0x8000,
};

constexpr uint32_t PROGRAM_NAME_MAX = 259;

// Starts program. arg_block is "name\0arguments\0\0" (the arguments may be
// empty: "name\0\0"); name becomes argument 0 and the argument string is
// split as the system's runtime splits it (proc_split_args). An empty
// arg_block starts the program with its name alone. env_block is
// "NAME=value\0...\0\0", or empty to inherit this process's environment.
// result (sync) gets how it ended; pid (async, detached) its process id.
// On failure fail_name receives the name that could not be started.
// Errors: 2 not found, 5 not executable, 87 malformed block, 206 name too
// long, 191 not a program.
APIRET proc_start(const char* program, std::span<const char> arg_block,
                  std::span<const char> env_block, uint16_t mode, ResultCodes* result, PID* pid,
                  std::span<char> fail_name);

// The runtime's split of an argument string: blanks and tabs separate
// arguments; double quotes group; 2n backslashes before a quote give n
// backslashes and the quote groups, 2n+1 give n and a literal quote; other
// backslashes are literal.
std::vector<std::string> proc_split_args(std::string_view args);
// One argument as proc_split_args gives it back: as it is when it holds no
// blank, tab or quote and is not empty, else in quotes with the
// backslashes before a quote (or the closing one) doubled.
std::string proc_quote_arg(std::string_view arg);

// Finds the file that name stands for: a Linux absolute path as it is; a
// Meridol path (a drive, or a '\' or '/' in it) on its local drive; a bare
// name in the directories of search_path ("C:\A;C:\B;", as a PATH= or
// LIBPATH= line holds them). When the name has no extension, name + ext is
// tried first, then the name itself. host gets the Linux file, meridol the
// name the system knows it by (the Meridol path with the names as on disk,
// or the Linux path). 2 not found, 206 too long, 123 a bad name.
APIRET locate_file(std::string_view name, std::string_view search_path, std::string_view ext,
                   std::string* host, std::string* meridol);

// The Linux file of a program as proc_start finds it (on the PATH of the
// root's CONFIG.SYS, ".EXE" optional); empty when there is none.
std::string proc_find_program(const char* program);

enum : uint16_t { PROC_WAIT_CHILD = 0, PROC_WAIT_TREE = 1 };
enum : uint16_t { PROC_WAIT_BLOCK = 0, PROC_WAIT_NOWAIT = 1 };

// Waits for a child started with START_ASYNC (pid 0: any of them) and
// collects how it ended. 128 no such children, 129 still running (nowait),
// 303 pid is no waitable child, 95 interrupted by a break.
APIRET proc_wait(uint16_t scope, uint16_t option, ResultCodes* result, PID* ended, PID pid);

enum : uint16_t { KILL_TREE = 0, KILL_PROCESS = 1 };

// Sends the termination signal (signal 3): the process's exit list runs.
// KILL_TREE also ends its descendants. 303 when there is no such process.
APIRET proc_kill(uint16_t action, PID pid);

// Ends the process with a 16-bit code, which reaches a parent waiting for
// it: runs the exit list, then the runtime's exit. Returning code from main
// has the same effect.
[[noreturn]] void proc_exit(uint16_t code);

// The name this program was started by when a program of the system
// started it through proc_start (the Meridol path, or the Linux path given);
// empty otherwise.
const char* proc_started_as();

// Exit list. Routines run once, last added first, when the process ends by
// proc_exit, a return from main, a break it does not accept, or signal 3;
// each gets how the process ends (END_NORMAL or END_KILLED) and should call
// exit_list_done when finished.
using ExitRoutine = void (*)(uint32_t how);
APIRET exit_list_add(ExitRoutine routine);
APIRET exit_list_remove(ExitRoutine routine);
APIRET exit_list_done();
// Runs the exit list now, if it has not run yet.
void exit_list_run(uint32_t how);

// Break signals: 1 Ctrl-C (SIGINT), 4 Ctrl-Break (SIGQUIT); 3 is the
// termination signal (SIGTERM).
enum : uint16_t { SIGNAL_CTRL_C = 1, SIGNAL_KILL = 3, SIGNAL_CTRL_BREAK = 4 };
enum : uint16_t {
  SIGACT_DEFAULT = 0,  // the process ends; its exit list runs
  SIGACT_IGNORE = 1,
  SIGACT_ACCEPT = 2,       // the handler runs; later signals wait for it to
                           // accept again or acknowledge
  SIGACT_ERROR = 3,        // refused with 87 for these signals
  SIGACT_ACKNOWLEDGE = 4,  // the handler may run again
};
using SignalHandler = void (*)(uint16_t sig_arg, uint16_t sig_num);

// A handler runs even while the process is blocked in a wait: the blocked
// call returns (a semaphore wait or sleep with 95). It may install itself
// again and may end the process. prev_handler / prev_action may be null.
APIRET sig_set_handler(SignalHandler handler, SignalHandler* prev_handler, uint16_t* prev_action,
                       uint16_t action, uint16_t sig_num);

// Counts the accepted break signals so far. A blocking call that returns
// EINTR compares it with its value from before the call: changed means a
// break handler ran and the call reports 95; unchanged means retry.
uint32_t sig_break_count();
// Service threads of the platform call this so that breaks go to the
// program's own threads.
void sig_block_breaks_in_thread();

// Priority classes and scopes.
enum : uint16_t {
  PRTY_NO_CHANGE = 0,
  PRTY_IDLE = 1,
  PRTY_REGULAR = 2,
  PRTY_TIME_CRITICAL = 3,
  PRTY_FIXED_HIGH = 4,
};
enum : uint16_t { PRTY_SCOPE_PROCESS = 0, PRTY_SCOPE_TREE = 1, PRTY_SCOPE_THREAD = 2 };
constexpr int16_t PRTY_DELTA_MAX = 31;

// Sets class (PRTY_NO_CHANGE keeps it) and moves the level (0..31) by
// delta. id 0 is this process. The new priority is kept for
// proc_get_priority and applied as a nice value where Linux allows it;
// never fails for want of that right.
APIRET proc_set_priority(uint16_t scope, uint16_t cls, int16_t delta, PID id);
// class in the high byte, level in the low byte.
APIRET proc_get_priority(uint16_t scope, uint16_t* priority, PID id);

// Information segments. The global one tells the system version; the local
// one (per process) starts with the process's own 16-bit id.
constexpr uint8_t SYSTEM_MAJOR_VERSION = 20;
constexpr uint8_t SYSTEM_MINOR_VERSION = 40;

struct GlobalInfoSeg {
  uint8_t major_version;
  uint8_t minor_version;
  uint8_t revision;
  uint8_t reserved;
  uint32_t seconds;       // since 1970, when the call was made
  uint32_t milliseconds;  // since the host started
};
static_assert(sizeof(GlobalInfoSeg) == 12);

struct LocalInfoSeg {
  uint16_t pid;  // low word of the Linux process id
  uint16_t parent_pid;
  uint16_t priority;  // as proc_get_priority
  uint16_t thread_id;
  uint32_t linux_pid;
  uint32_t linux_parent_pid;
};
static_assert(sizeof(LocalInfoSeg) == 16);

// Both pointers stay valid for the life of the process (the local one for
// the life of the calling thread) and are brought up to date by each call.
APIRET info_seg_get(const GlobalInfoSeg** global, const LocalInfoSeg** local);

// Sleeps ms milliseconds (0 yields); 95 when a break handler ran meanwhile.
APIRET proc_sleep(uint32_t ms);

// A tone of freq Hz (37..32767) for duration ms. There is no speaker here:
// it is silent, but when MERIDOL_BEEP_LOG names a file, a line "freq
// duration" is appended to it so that tests can see the tone.
APIRET proc_beep(uint32_t freq, uint32_t duration_ms);
