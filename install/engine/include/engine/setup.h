// The installation engine as its front ends see it: the settings record, the
// kit list, the engine's message routines, and the front-end operations
// (ui_*) that every installer front end defines and the engine calls.
//
// A front end (kvsetupt, kvsetup) links the library setup_engine, defines
// every ui_* function below, and calls setup_main from its main. The engine
// runs on the caller's thread and calls each ui_* operation synchronously:
// an operation returns only when the front end has carried it out.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Exit code of an installation in which any step failed.
constexpr int EXIT_INSTALL_FAILED = 5636;  // 0x1604

// Box types of ui_message_box. The result of a box is 0 for the first
// button (YES or OK) and nonzero otherwise; the engine reads 0 as "go on".
enum : int {
  BOX_YES_NO = 1,
  BOX_OK_CANCEL = 2,
  BOX_OK = 3,
};

// Source modes of SetupSettings::source_mode.
enum : int {
  SOURCE_REMOTE = 1,     // the kits are on an NFS drive (X:)
  SOURCE_DISKETTE = 2,   // the kits are on diskettes in A:
  SOURCE_DIRECTORY = 3,  // the kits are in a directory
};

// Remote transports of SetupSettings::remote_transport.
enum : int { TRANSPORT_NONE = 0, TRANSPORT_NFS = 1, TRANSPORT_NETBIOS = 2 };

// One installable part of the product: a series of numbered zip archives
// (name1.ZIP, name2.ZIP, ...) and optionally an exit program run after the
// boot configuration was staged. One record per INSTALL_NAME line of the
// response file, in file order; never freed.
struct KitEntry {
  std::string name;          // stem of the archive names; compared without regard to case
  std::string disk_label;    // label of the kit's diskettes
  std::string size_text;     // size in megabytes as decimal text ("5.2")
  int selected = 0;          // 1: to be installed (the settings screens change this)
  int needs_long_names = 0;  // 1: needs the long-name file system on the target
  int first_volume = 0;      // volume numbers of its first and last diskette
  int last_volume = 0;
  std::string description;  // shown in messages and status lines
  std::string exit_name;    // stem of its exit program; empty when it has none
  std::string exit_params;  // the exit's variable names, blank-separated
  int failed = 0;           // 1: chosen, but its unpacking or its exit failed
  KitEntry* next = nullptr;
};

// Widths of the text fields of SetupSettings, the terminating zero included.
constexpr size_t SETTING_PATH = 300;
constexpr size_t SETTING_SOURCE = 400;
constexpr size_t SETTING_SHORT = 100;

// Everything one installation needs. One instance, setup_settings, zero at
// program start. Text fields are zero-terminated; a value longer than its
// field is refused (setting_store), never cut or overrun.
struct SetupSettings {
  int attended;          // 1: questions and boxes are shown; 0: unattended
  int configure_tcpip;   // the TCP/IP values are required; -1 undecided
  int configsys;         // CONFIG.TCP becomes CONFIG.SYS; -1 undecided
  int install_netprep;   // run the network preparation program; -1 undecided
  int beep;              // tone at diskette prompts (/B- clears it)
  int no_unpack;         // dry run (/U-): every archive is shown in a TRACE box
  int no_remote_screen;  // /N-: no remote settings screen, no network set-up
  int long_names;        // -1 not tested, 0 no long-name file system, 1 present
  int gui_present;       // the graphical interface is available
  int source_mode;       // SOURCE_*
  int remote_transport;  // TRANSPORT_*
  int boot_drive;        // drive letter ('C') of CONFIG.SYS, the lock and temp dirs

  char target_path[SETTING_PATH];    // installation target; ends with '\' after the checks
  char source_path[SETTING_SOURCE];  // directory of the kit archives
  char response_dir[SETTING_PATH];   // directory of the response file
  char response_name[SETTING_PATH];  // its name; after reading, the full path read
  char netprep_path[SETTING_SHORT];  // directory of NETPREP
  char netprep_response[SETTING_SHORT];
  char netprep_log[SETTING_SHORT];
  char log_path[SETTING_PATH];         // kept; no step uses it
  char network_driver[SETTING_SHORT];  // kept; no step uses it
  char kor4_dir[SETTING_PATH];
  char ip_address[SETTING_SHORT];  // address of interface lan0
  char netmask[SETTING_SHORT];
  char router[SETTING_SHORT];
  char host_name[SETTING_SHORT];
  char name_server[SETTING_SHORT];
  char domain[SETTING_SHORT];
  char mount_string[SETTING_SHORT];  // what the remote mount mounts
  int nfs_uid;                       // ids of the remote mount; -1 unset
  int nfs_gid;

  char bin_dir[SETTING_PATH];  // target_path + BIN\, ETC\, HELP\, TMP\ (after the checks)
  char etc_dir[SETTING_PATH];
  char help_dir[SETTING_PATH];
  char tmp_dir[SETTING_PATH];
  char lock_dir[SETTING_PATH];   // "C:\VGATE\"
  char temp_dir[SETTING_SHORT];  // "C:\$rdxtmp$"

  KitEntry* kits;      // the kit list, in response-file order
  int kits_installed;  // kits unpacked without error
  int unpack_error;    // an archive did not unpack correctly
};

extern SetupSettings setup_settings;

// Stores value into a text field of setup_settings (or any field of that
// width) when it fits; otherwise leaves the field as it was, reports
// "The value of <name> is too long ..." through msg_error and returns false.
bool setting_store(char* field, size_t width, std::string_view value, const char* name);
template <size_t N>
bool setting_store(char (&field)[N], std::string_view value, const char* name) {
  return setting_store(field, N, value, name);
}

// The entry of both installers: runs one installation and ends the process
// with 0, or EXIT_INSTALL_FAILED when a step failed (1 for the few fatal
// start-up errors; see README.md).
[[noreturn]] void setup_main(int argc, char** argv);

// Message routines of the engine (printf formats). Attended: msg_error shows
// ui_error_box, msg_ask returns ui_warning_box's answer, msg_fail shows
// ui_message_box(BOX_OK, "ERROR", text). Unattended: nothing is shown and
// msg_ask answers 1 (stop). Texts that hold outside data are passed as the
// argument of "%s", never as the format.
int msg_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int msg_ask(const char* format, ...) __attribute__((format(printf, 1, 2)));
int msg_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Please insert the diskette labeled \"<label>\"": shown (type 2, "Change
// disks") until probe_path opens for reading; nonzero when the user stopped.
int prompt_diskette(const char* label, const char* probe_path);
// The dry run's box (type 2, "TRACE"); CANCEL ends the program with code 1
// after ui_finish.
void trace_box(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Checks of the settings screens.
// 1 when text is one dotted-quad address (netmask != 0: a contiguous mask).
int check_ip_address(const char* text, int netmask);
// 0 when drive has room for the selected kits, else the megabytes they need;
// *free_mb gets the free space measured (bytes / 1000000; 0 when the query
// failed). free_mb may be null.
double check_disk_space(int drive, double* free_mb);
// True when a kit named "base" is selected (or present, when unattended).
int base_kit_selected();
// The clean-up step (the temporary directory goes), for a front end that
// ends a run early on a break.
int remove_temp_dir();

// ---------------------------------------------------------------------------
// Front-end operations: every front end defines all of these.

// First call of setup_main, before anything is loaded or read.
int ui_init();
// Last call before the process ends (also before trace_box's exit code 1).
int ui_finish();
// The status line, before each step of the sequence.
int ui_status(const char* text);
// The second status line (remote set-up, per kit while unpacking and while
// running kit exits; "" clears it).
int ui_substatus(const char* text);
// A box of type BOX_*; 0 for the first button, nonzero for the second.
int ui_message_box(int type, const char* title, const char* text);
// An error with an OK button (msg_error, attended runs only).
int ui_error_box(const char* text);
// A warning with OK and CANCEL (msg_ask, attended runs only): 0 go on.
int ui_warning_box(const char* text);
// One output line of the unzip library (its line callback).
int ui_unzip_message(const char* line);
// Bytes done and bytes in all (the unzip library's progress callback);
// nonzero asks the library to stop the archive being unpacked.
int ui_unzip_progress(int done, int total);
// The settings screen (attended runs): edits target_path, configure_tcpip,
// install_netprep, configsys, host_name, ip_address, netmask, router and
// each kit's selected flag. 0 install, nonzero cancel.
int ui_edit_settings();
// The remote settings screen (attended remote NFS runs without /N-): edits
// ip_address, netmask, router, host_name, boot_drive, source_path and
// mount_string. 0 go on, nonzero stop.
int ui_edit_remote_settings();
