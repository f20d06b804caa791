// The NFS settings model of the page library: the five SET lines of
// CONFIG.SYS, the export list ETC\EXPORTS and the start-up list ETC\FSTAB,
// their readers and writers. Everything here stays inside the library: the
// notebook has routines of the same names with other meanings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/cfgutil.h"

// The five settings, in the order they are read, shown and written.
enum NfsSettingIndex { NFS_TZ, NFS_UID, NFS_GID, NFS_BITS, NFS_DBITS, NFS_SETTING_COUNT };

struct NfsSettingInfo {
  const char* variable;      // CONFIG.SYS variable, as written
  const char* prefix;        // upper-case "SET NAME=" a line is recognised by
  size_t capacity;           // characters kept of a value
  const char* page_default;  // shown on page 1 when CONFIG.SYS has none
};
extern const std::array<NfsSettingInfo, NFS_SETTING_COUNT> kNfsSettings;

struct NfsSetting {
  uint8_t changed = 0;  // the page's value differs from the one read
  std::string text;
};

struct NfsSettings {
  std::array<NfsSetting, NFS_SETTING_COUNT> s;
};

// One exported directory; a doubly linked heap record.
struct ExportsEntry {
  std::string directory;  // unique within the list, compared exactly
  uint8_t read_only = 0;  // the line held the option -ro
  std::string clients;    // client names, options removed, blanks kept
  std::string comment;    // the text after '#'
  // The line's other option words (all but -ro), in order, each followed by
  // a blank: the page does not show them, and every rewrite keeps them.
  std::string options;
  CfgLine source;                // the line as read; none for a new entry
  std::vector<CfgLine> repeats;  // later lines of the same directory
  ExportsEntry* previous = nullptr;
  ExportsEntry* next = nullptr;
};

// One start-up command; a doubly linked heap record.
struct FstabEntry {
  std::string command;      // first word: "mount" or "kvhenter" when made on page 2
  std::string subcommands;  // the rest of the line up to '#'
  std::string comment;      // the text after '#'
  CfgLine source;           // the line as read; none for a new entry
  FstabEntry* previous = nullptr;
  FstabEntry* next = nullptr;
};

// How a list file ends its lines, and whether a Ctrl-Z ends it.
struct FileShape {
  std::string eol = "\r\n";
  bool ctrl_z = false;
};

// The library's settings record.
struct NfsData {
  NfsSettings* settings = nullptr;
  uint8_t exports_changed = 0;
  ExportsEntry* exports = nullptr;
  uint8_t fstab_changed = 0;
  FstabEntry* fstab = nullptr;
  // The comment lines of EXPORTS, as read, for the rewrite (written after
  // the header). The later lines of a directory listed twice go with its
  // entry (ExportsEntry::repeats).
  std::vector<CfgLine> exports_comments;
  FileShape exports_shape, fstab_shape;
};

extern NfsData* tcp_data;

// --- model (model.cpp) ---
void init_nfs(NfsData* data);
void init_nfs_s2(NfsData* data);
void free_tcpip_data();

// List helpers: entries are heap records owned by whoever holds the head.
void exports_append(ExportsEntry** head, ExportsEntry* e);
void fstab_append(FstabEntry** head, FstabEntry* e);
ExportsEntry* exports_at(ExportsEntry* head, int index);
FstabEntry* fstab_at(FstabEntry* head, int index);
int exports_count(const ExportsEntry* head);
int fstab_count(const FstabEntry* head);
void exports_unlink(ExportsEntry** head, ExportsEntry* e);
void fstab_unlink(FstabEntry** head, FstabEntry* e);
void exports_free(ExportsEntry** head);
void fstab_free(FstabEntry** head);
ExportsEntry* exports_copy(const ExportsEntry* head);
FstabEntry* fstab_copy(const FstabEntry* head);
// The entry whose directory is exactly dir, or null.
ExportsEntry* exports_find(ExportsEntry* head, std::string_view dir);

// --- line rules of the readers (lines.cpp); each takes a normalised line ---
// Takes the value of a SET line of one of the five settings into settings.
void config_line_value(NfsSettings* settings, std::string_view line);
// The setting a line sets (its normalised, upper-cased copy starts with the
// prefix), or -1.
int config_line_setting(std::string_view line);
// Fills e from an EXPORTS line; false for a line that gives no entry (empty,
// or starting with '#').
bool exports_line_entry(std::string_view line, ExportsEntry* e);
// Fills e from an FSTAB line; false for an empty line.
bool fstab_line_entry(std::string_view line, FstabEntry* e);

// --- values a user may store (lines.cpp) ---
// text without leading and trailing white space.
std::string trim_field(std::string_view text);
// A UID or GID is empty or a decimal number 0 to 65535; the permission bits
// are empty or octal, at most 0777; TZ is any text.
bool nfs_value_valid(int setting, std::string_view trimmed);

// text left-aligned in a column of width characters (a longer text whole).
std::string pad_column(const std::string& text, size_t width);

// The header line a rewrite of EXPORTS starts with (with its line feed).
std::string exports_header();

// --- readers (readers.cpp) ---
// Builds the model anew from the three files.
void cfg_init_tcpip_data(CfgWindow owner);
void read_config_file(CfgWindow owner, NfsData* data);
void read_exports_file(CfgWindow owner, const char* etc, NfsData* data);
void read_fstab_file(CfgWindow owner, const char* etc, NfsData* data);

// --- writers (writers.cpp); each gives 1 when the user cancelled, else 0 ---
int cfg_write_tcpip_data(CfgWindow owner, const char* base);
int write_config_file(CfgWindow owner, NfsData* data);
int write_temp_config_file(CfgWindow owner, const char* base, NfsData* data);
int write_exports_file(CfgWindow owner, const char* etc, NfsData* data);
int write_fstab_file(CfgWindow owner, const char* etc, NfsData* data);
// The lines the writers make of one entry (with the line feed).
std::string exports_line(const ExportsEntry& e);
std::string fstab_line(const FstabEntry& e);
// The entry still says what its line as read says: the line is written back
// as it stood.
bool exports_untouched(const ExportsEntry& e);
bool fstab_untouched(const FstabEntry& e);
