// The configuration utilities shared by the notebook kvtuner and its NFS
// page library kvleaf: file writers with numbered backups and retry
// questions, the line normaliser, the write that waits for disk space, and
// the machine facts. Each deliverable links its own copy (see
// notebook/README.md); the library's copy is built with KVCFG_LIBRARY.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "meridol/file_stream.h"

// Owner of a box: a window of the graphical layer, 0 for the desktop.
using CfgWindow = uintptr_t;

// ---- message boxes of the configuration programs (cfgbox.cpp) ----
enum CfgBoxKind : unsigned {
  CFG_BOX_YESNO_ERROR,
  CFG_BOX_YESNOCANCEL_ERROR,
  CFG_BOX_OK_WARNING,
  CFG_BOX_OK_ERROR,
  CFG_BOX_OK_PLAIN,
  CFG_BOX_YESNO_QUESTION,  // No is the default button
  CFG_BOX_YESNO_WARNING,
  CFG_BOX_YESNO_ASK,  // question icon, Yes the default button
};
enum CfgAnswer : int {
  CFG_ANSWER_OK = 1,
  CFG_ANSWER_CANCEL = 2,
  CFG_ANSWER_YES = 6,
  CFG_ANSWER_NO = 7
};

// Shows a box (text formatted into a 1024-character buffer) and returns the
// button pressed. Does not beep: callers beep where the system does.
int cfg_box(CfgWindow owner, CfgBoxKind kind, const char* title, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The 1000 Hz, 70 ms tone before every box of the configuration programs.
void cfg_beep();

// How boxes are shown: the graphical layer by default; a test may put its
// own answerer in (null restores the default).
using CfgBoxFn = int (*)(CfgWindow owner, CfgBoxKind kind, const char* title, const char* text);
void cfg_set_box_hook(CfgBoxFn fn);

// ---- configuration files (cfgfile.cpp) ----
// Results of open_write and open_write2 below 0.
inline constexpr int CFG_NOT_SAVED = -1;  // the user chose not to save this file
inline constexpr int CFG_CANCELLED = -2;  // the user chose Cancel: stop the whole save

// Owner of the out-of-space box of mywrite; each save stores its owner here.
extern CfgWindow hwndWriteWindow;

// Opens file for rewriting. With a backup pattern ("C:\CONFIG.BK*", changed
// in place into the backup's name) the old content is first kept under the
// next backup name. The new content goes to a temporary file beside the
// target and replaces it only at close_write, so the old file stays whole,
// and readable by its own name, until the new one is complete. Returns a
// descriptor (0 or more) for mywrite and close_write, CFG_NOT_SAVED or
// CFG_CANCELLED.
int open_write(CfgWindow owner, const char* what, const char* file, char* pattern);
// The same without a backup.
int open_write2(CfgWindow owner, const char* what, const char* file);
// Moves file to its next backup name (pattern changed in place); the file
// is then gone from its own name. Nothing is opened. CFG_NOT_SAVED when the
// user declined to retry a locked file: it stays in place and must not be
// rewritten; else 0.
int backup(CfgWindow owner, const char* what, const char* file, char* pattern);
// Tells the user that what was not saved: notice "The %s were not saved."
// after the beep.
void cfg_not_saved(CfgWindow owner, const char* what);
// Removes file (a missing one is no failure). On a failure notice "The %s
// were not saved." is shown and the result is CFG_NOT_SAVED, else 0.
int remove_file(CfgWindow owner, const char* what, const char* file);
// Turns the pattern into the next backup name; returns its last character.
// Suffixes run from 1 to 9; with all nine present the oldest is dropped and
// the rest move down one.
char* get_backup_file_name(char* pattern);
// A text stream for reading, or null (no box).
Stream* open_read(CfgWindow owner, const char* what, const char* file);
// Writes length bytes of text (each LF reaches the file as CR LF). Waits
// for space while the disk is full, resuming where a partial write stopped.
// Returns length, or -1 on any other error (the file is then not replaced).
int mywrite(int fd, const char* buffer, int length);
// mywrite of a NUL-terminated text.
int mywrite_text(int fd, const char* text);
// Completes a rewrite: the new content replaces the file. Returns 0, or -1
// when a write or the replacement failed (the old file is left as it was and
// notice "The %s were not saved." is shown).
int close_write(int fd);
// Abandons a rewrite: the old file stays as it was.
void discard_write(int fd);
// One line of a text file as it stands: its bytes and its own line end
// ("\r\n", "\n", or "" for a last line without one).
struct CfgLine {
  std::string text;
  std::string end;
};
// A text file read whole, as the system reads its configuration: a Ctrl-Z
// inside the text is a byte of its line; only one that is the file's very
// last byte ends it (kept in ctrl_z, so a rewrite can put it back).
struct CfgText {
  std::vector<CfgLine> lines;
  bool ctrl_z = false;
  // The line end the file uses (its first line's), CR LF for a file without.
  std::string eol() const;
};
// Reads file whole into *text; false (with the system's error in *rc when
// given) when it cannot be read. A missing file gives ERROR_FILE_NOT_FOUND.
bool cfg_read_text(const char* file, CfgText* text, APIRET* rc = nullptr);

// The new content of a rewritten text file, built line by line: kept lines
// go as they stood, new ones with the file's own line end; a last line that
// had no end gets one only when a line follows, and a final Ctrl-Z stays last.
class CfgTextOut {
 public:
  explicit CfgTextOut(const CfgText& old) : eol_(old.eol()), ctrl_z_(old.ctrl_z) {}
  CfgTextOut(std::string eol, bool ctrl_z) : eol_(std::move(eol)), ctrl_z_(ctrl_z) {}
  void keep(const CfgLine& line);
  // A new line (text without its end); end "" takes the file's.
  void add(const std::string& text, const std::string& end = "");
  // Everything, to be written with mywrite_bytes.
  std::string bytes() const { return ctrl_z_ ? bytes_ + '\x1A' : bytes_; }

 private:
  std::string bytes_, eol_;
  bool ctrl_z_;
};

// The file that rewrite fd replaces, as it stands (no lines when it does not
// exist yet). When it exists but cannot be read whole, the rewrite is
// abandoned, notice "The %s were not saved." is shown and the result is
// false: the caller writes nothing more to fd.
bool read_previous_lines(int fd, CfgText* text);
// mywrite of bytes as they are (no line feed becomes CR LF).
int mywrite_bytes(int fd, const std::string& bytes);

// Reads one line of a text stream without its LF (CR LF read as LF), kept
// whole whatever its length and bytes; false at the end. *had_lf tells
// whether the line ended with a line feed.
bool cfg_read_line(Stream* s, std::string* line, bool* had_lf = nullptr);

// ---- lines (cfgline.cpp) ----
// Drops leading white space and turns each run of white space into one
// blank (a trailing run too), in place.
void normalize_line(char* line);
void normalize_line(std::string* line);
// An upper-cased copy (ASCII letters only).
std::string cfg_upper(std::string text);

// myisxdigit: every character is a hexadecimal digit (an empty text passes).
bool myisxdigit(const char* text);
// The decimal value of a string of digits, -1 when any is not a digit.
long myatol(const char* text);

// ---- machine facts (facts.cpp) ----
extern uint8_t AdapterType;
extern uint8_t DisplayType;
extern char chBootDrive;
extern std::string etc_directory;
extern std::string bin_directory;
extern std::string base_directory;
extern bool dosbox_installed;
extern std::string dosbox_directory;
extern bool hra_display;
#ifdef KVCFG_LIBRARY
extern std::string resource_dir;
#else
// Set by the notebook once the applications' page library is loaded.
extern bool apps_installed;
#endif
void get_general_info();

// The directory holding a Meridol file name ("C:\TCPIP\BIN\X.EXE" gives
// "C:\TCPIP\BIN"; a file at a drive's root gives "C:"), by path components.
std::string cfg_parent_dir(const std::string& path);
// The file that name stands for on the PATH of the root's boot
// configuration, as a Meridol path; empty when it is not found.
std::string cfg_search_path(const char* name);
