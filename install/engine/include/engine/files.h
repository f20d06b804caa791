// File, directory and program helpers of the installers and the NFS kit's
// exit (kvhook). They wrap the platform's calls and return the system's
// codes unchanged; none of them shows a message.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends '\' unless the path ends with one ("" becomes "\").
void ensure_trailing_backslash(std::string& path);
// The same on a fixed field; false (and the field unchanged) when it has no room.
bool ensure_trailing_backslash(char* path, size_t room);
template <size_t N>
bool ensure_trailing_backslash(char (&path)[N]) {
  return ensure_trailing_backslash(path, N);
}
// Removes one trailing '\'.
void strip_trailing_backslash(std::string& path);
void strip_trailing_backslash(char* path);

// The last component: the text after the last '\' (a trailing '\' not
// counting); the whole path when it holds no other '\'.
std::string_view file_name_part(std::string_view path);

// The first free name "<drive>:\NNNN" counting on from the run's last one.
std::string make_temp_name(char drive);

int file_exists(const char* path);
// 1 when path (one trailing '\' removed) is an existing directory.
int dir_exists(const char* path);
unsigned set_current_dir(const char* path);
unsigned make_dir(const char* path);
unsigned remove_dir(const char* path);
unsigned move_file(const char* from, const char* to);

// Appends the text of source to destination and ends it with one 0x1A
// (a 0x1A that ended destination is dropped first). -1 destination does
// not open, -2 source does not open, -3 a write or close failed, else 0.
int append_file(const char* destination, const char* source);

// The files (archived, system, read-only; not hidden, not directories) that
// pattern ("X:\DIR\*.*") matches, as full paths. -1 when the pattern has no
// directory part, else 0 (also when nothing matches).
int list_files(const char* pattern, std::vector<std::string>* paths);
// Deletes every matching file, stopping at the first failure.
unsigned delete_files(const char* pattern);
// Copies every matching file to destination (a trailing '\' removed), an
// existing file replaced; into a directory a file keeps its name.
unsigned copy_files(const char* pattern, const char* destination);

// A program file (a name ending in .EXE) on a local drive becomes
// runnable by this host: the system runs any .EXE, Linux only a file with
// its execute bits. Other files and drives are left as they are.
void mark_program_file(const char* path);
// The same for any file of a local drive, whatever its name.
void make_runnable(const char* path);

// Runs program (a path, or a name found on the system's PATH) with the
// argument string args (may be null or empty) and waits; its standard
// output and error go to the null device. The program's 16-bit exit code,
// the system's code when it does not start, or -9999 without "nul".
int run_program(const char* program, const char* args);
// Starts program detached in the background, its standard output and error
// on the null device: 0, the system's code, or -9999 without "nul".
int start_program(const char* program, const char* args);
// "name\0args\0\0" (or "name\0\0" for no arguments).
std::string argument_block(const char* program, const char* args);

// Appends value as one argument of a command line (in quotes when it holds
// a blank or a quote), or "-" when it is null or empty.
void append_arg(std::string& command_line, const char* value);
// destination := source, or "" when source is exactly "-".
void copy_unless_placeholder(std::string& destination, const char* source);

// Puts the finished file temp in place of target without a moment where
// target is lost: the old target moves aside, temp takes its name, the old
// one goes. On failure target is as it was and temp is removed. 0 or the
// system's code.
unsigned replace_file(const char* temp, const char* target);
// Copies source over target through a temporary file beside target, so
// that a failed copy (a full disk) leaves target as it was.
unsigned copy_over(const char* source, const char* target);
// A free file name in the directory of path, for a file that will replace it.
std::string temp_file_beside(const char* path);

struct Stream;

// A file written anew under a temporary name beside its target, put in
// place only when every write and the close succeeded; otherwise the target
// stays as it was and the temporary file goes.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { abandon(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Creates the temporary file (binary); 0 or the system's code.
  unsigned open(const char* target);
  Stream* stream() const { return stream_; }
  // Closes and replaces the target; 0, or the system's code (112 for a
  // failed write), the target unchanged.
  unsigned commit();
  // Closes and removes the temporary file.
  void abandon();

 private:
  std::string target_, temp_;
  Stream* stream_ = nullptr;
};
