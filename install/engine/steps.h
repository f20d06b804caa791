// The engine's steps and the facts they hand each other; for the engine's
// own files only (front ends include engine/setup.h).
#pragma once
#include <string>

#include "engine/setup.h"

// What the boot configuration's scan and rewrite learnt of CONFIG.SYS.
struct ConfigFacts {
  int etc_state;               // 1 SET ETC present (or no ETC dir), 0 to append, 3 appended
  std::string set_etc_dir;     // value of the SET ETC line
  int tallfs_ifs_seen;         // an IFS line names TALLFS.IFS
  int varnet_seen;             // a DEVICE line names VARNET.SYS or TRELLIS.SYS
  int lock_list_in_use;        // the locked-file list exists after unpacking
  int lock_line_present;       // CONFIG.SYS has a DEVICE line of VELDGATE.SYS
  std::string lock_list_path;  // the list that line names
  int tmp_state;               // 1 SET TMP present, 3 appended
};
extern ConfigFacts config_facts;

// Exit code of the fatal start-up errors.
constexpr int EXIT_FATAL = 1;

// Settings (settings.cpp).
int init_settings(int argc, char** argv);
int parse_options(int argc, char** argv);
int validate_settings();
int set_remote_transport(const char* text);
int option_string(char* destination, size_t width, const char* argument, const char* prefix,
                  const char* setting, int* refused);
int option_number(int* destination, const char* argument, const char* prefix);
int query_boot_drive();
int detect_gui();
void default_target_path();
void test_long_names();

// Response file and kit list (response.cpp).
int read_response_file();
int find_response_file();
void clear_kits();
int add_kit();
int attach_exit();
void mark_tallfs_kits(const std::string& list);
KitEntry* find_kit(const char* name);
void select_all_kits();
int drop_tallfs_kits();

// Unpacking and kit exits (unpack.cpp).
int load_unzip();
int init_unzip();
int unpack_kits();
int unpack_kit(KitEntry* kit, int done, int total);
int run_kit_exits();
int run_kit_exit(KitEntry* kit, const std::string& etc_value);
int kit_bytes(const KitEntry* kit);

// Boot configuration (config.cpp).
struct Stream;
class LineOut;
int backup_config_sys();
void scan_config_sys(Stream* in);
void write_config_lok(Stream* in, Stream* out);
void copy_config_updated(Stream* in, Stream* out, bool lock_lines);
void write_lock_device_line(LineOut& out);
void write_lock_run_line(LineOut& out);
int write_config_tcp();
int install_config_sys();
int merge_lock_list();

// Remote set-up, directories, network preparation (remote.cpp).
int setup_remote_nfs();
int prepare_directories();
int run_netprep();
int move_etc_files();
int remove_temp_dir();
int run_in_session(const char* program, const char* args);
