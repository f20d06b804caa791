// File, directory and program helpers.
#include "engine/files.h"

#include "engine/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "meridol/file.h"
#include "meridol/file_stream.h"
#include "meridol/find.h"
#include "meridol/handle.h"
#include "meridol/path.h"
#include "meridol/process.h"

// An empty path becomes a lone backslash; a path that ends in one stays as it is.
void ensure_trailing_backslash(std::string& path) {
  if (path.empty() || path.back() != '\\') path += '\\';
}

// Room is needed for the text, the backslash and the terminator, hence n + 2. On false the path is
// unchanged. A path that already ends in a backslash succeeds even in a full field, because
// nothing is added.
bool ensure_trailing_backslash(char* path, size_t room) {
  const size_t n = std::strlen(path);
  if (n > 0 && path[n - 1] == '\\') return true;
  if (n + 2 > room) return false;
  path[n] = '\\';
  path[n + 1] = 0;
  return true;
}

// One backslash at most is removed, and a root is not spared: "C:\" becomes "C:". copy_files puts
// it back for that reason.
void strip_trailing_backslash(std::string& path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
}

void strip_trailing_backslash(char* path) {
  const size_t n = std::strlen(path);
  if (n > 0 && path[n - 1] == '\\') path[n - 1] = 0;
}

std::string_view file_name_part(std::string_view path) {
  std::string_view body = path;
  // The search skips a trailing backslash but the result keeps it, so "C:\A\" gives "A\". With no
  // other backslash the whole path comes back, which list_files uses to notice a missing
  // directory.
  if (!body.empty() && body.back() == '\\') body.remove_suffix(1);
  const size_t slash = body.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string make_temp_name(char drive) {
  static int counter = 0;
  char name[16];
  // The counter lives as long as the process and wraps after 9999, so the number keeps four
  // digits. Names already in use are passed over. The file itself is not created.
  do {
    ++counter;
    std::snprintf(name, sizeof name, "%c:\\%04d", drive, counter % 10000);
  } while (file_exists(name));
  return name;
}

int file_exists(const char* path) {
  HFILE h;
  uint32_t action;
  // Existence is judged by opening for reading, so any error counts as not there. Deny-none keeps
  // the probe from shutting out other users of the file.
  if (sys_open(path, &h, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_NONE))
    return 0;
  sys_close(h);
  return 1;
}

int dir_exists(const char* path) {
  std::string p = path;
  // "C:\B\" is queried as "C:\B", but "C:\" keeps its backslash, since "C:" alone means the
  // current directory of that drive.
  if (p.size() > 1 && p.back() == '\\' && p[p.size() - 2] != ':') p.pop_back();
  if (p.empty()) return 0;
  FileStatus st{};
  if (sys_query_path_info(p.c_str(), INFO_LEVEL_STANDARD, &st, sizeof st)) return 0;
  return (st.attr & FATTR_DIRECTORY) ? 1 : 0;
}

unsigned set_current_dir(const char* path) { return sys_set_current_dir(path); }

unsigned make_dir(const char* path) {
  std::string p = path;
  // Directory settings such as "C:\TCPIP\BIN\" end in a backslash; the system call gets the path
  // without it.
  strip_trailing_backslash(p);
  return sys_make_dir(p.c_str());
}

unsigned remove_dir(const char* path) {
  std::string p = path;
  strip_trailing_backslash(p);
  return sys_remove_dir(p.c_str());
}

unsigned move_file(const char* from, const char* to) { return sys_move(from, to); }

int append_file(const char* destination, const char* source) {
  // A text stream opened for appending drops the Ctrl-Z that ended the
  // file, so a reader that stops at the first one sees the new lines.
  Stream* out = stream_open(destination, "a");
  if (!out) return -1;
  Stream* in = stream_open(source, "r");
  if (!in) {
    stream_close(out);
    return -2;
  }
  // A line longer than the buffer is copied in several pieces.
  char buf[1024];
  bool ok = true;
  while (ok && stream_gets(buf, sizeof buf, in)) ok = stream_puts(buf, out) >= 0;
  stream_close(in);
  // Reading as text stopped at the source's own Ctrl-Z, so the joined file gets exactly one
  // marker.
  if (ok) ok = stream_putc(0x1A, out) >= 0;
  // Buffered data may be written only at the close, so a failure here counts as a failed append.
  if (stream_close(out) != 0) ok = false;
  return ok ? 0 : -3;
}

int list_files(const char* pattern, std::vector<std::string>* paths) {
  paths->clear();
  const std::string_view pat = pattern;
  const std::string_view name = file_name_part(pat);
  // A name as long as the pattern means that there is no directory to put before the names found:
  // "X.TXT" is refused, "C:\A\*.TXT" gives "C:\A\".
  if (name.size() == pat.size()) return -1;
  std::string dir(pat.substr(0, pat.size() - name.size()));
  ensure_trailing_backslash(dir);
  HDIR hdir = HDIR_NEW;
  alignas(4) char buf[4096];
  uint32_t count = 16;
  APIRET rc = sys_find_first(pattern, &hdir, FATTR_SYSTEM, buf, sizeof buf, &count, 1);
  // Any error ends the loop, also the one for no match. The result is then 0 with an empty list,
  // and delete_files and copy_files succeed without doing anything.
  while (rc == NO_ERROR) {
    const char* at = buf;
    for (uint32_t i = 0; i < count; ++i) {
      // Entries follow each other with lengths that depend on their names, so one may start at any
      // address; copying it out avoids reading through an unaligned pointer.
      FindEntry e;
      std::memcpy(&e, at, FIND_ENTRY_FIXED);
      std::memcpy(e.name, at + offsetof(FindEntry, name), size_t(e.name_len) + 1);
      if (!(e.attr & (FATTR_DIRECTORY | FATTR_HIDDEN))) paths->push_back(dir + e.name);
      at += FIND_ENTRY_FIXED + e.name_len;
    }
    // The count goes in as the most entries wanted and comes out as the number returned, so it is
    // set again before each call.
    count = 16;
    rc = sys_find_next(hdir, buf, sizeof buf, &count);
  }
  sys_find_close(hdir);
  return 0;
}

unsigned delete_files(const char* pattern) {
  // The names are collected before the first deletion, so the search does not run over a directory
  // that is changing.
  std::vector<std::string> files;
  if (list_files(pattern, &files)) return unsigned(-1);
  for (const std::string& f : files) {
    // A read-only, system or archived file goes as well.
    sys_set_file_attr(f.c_str(), FATTR_NORMAL);
    // The first failure stops the loop; files deleted before it stay deleted.
    if (const APIRET rc = sys_delete(f.c_str())) return rc;
  }
  return 0;
}

unsigned copy_files(const char* pattern, const char* destination) {
  std::vector<std::string> files;
  if (list_files(pattern, &files)) return unsigned(-1);
  std::string dest = destination;
  strip_trailing_backslash(dest);
  // The root lost its backslash just above: "C:\" became "C:" and is restored here.
  if (dest.size() == 2 && dest[1] == ':') dest += '\\';
  for (const std::string& f : files) {
    if (const APIRET rc = sys_copy(f.c_str(), dest.c_str(), COPY_REPLACE)) return rc;
    // For a directory the copied file's full name is put together first: "C:\B" and "C:\A\ONE.EXE"
    // give "C:\B\ONE.EXE". A root already ends in a backslash and gets no second one.
    mark_program_file(
        dir_exists(dest.c_str())
            ? (dest + (dest.back() == '\\' ? "" : "\\") + std::string(file_name_part(f))).c_str()
            : dest.c_str());
  }
  return 0;
}

void mark_program_file(const char* path) {
  const std::string_view p = path;
  // contains_nocase returns an offset, so 0 means that the last four characters are ".EXE" in any
  // case. The length test comes first because the subtraction would wrap on a shorter path.
  if (p.size() < 4 || contains_nocase(p.substr(p.size() - 4), ".EXE") != 0) return;
  make_runnable(path);
}

void make_runnable(const char* path) {
  const std::string_view p = path;
  MeridolPath mp;
  HostPath hp;
  if (path_resolve(p, 0, &mp, &hp) != NO_ERROR || !hp.exists) return;
  struct stat st {};
  if (stat(hp.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Execute wherever it may be read.
  const mode_t mode = st.st_mode | ((st.st_mode & 0444) >> 2);
  // Each read bit shifted by two is the execute bit of the same class, so 0644 becomes 0755 and
  // 0600 becomes 0700. The mask takes off the file type bits, which chmod does not set.
  if (mode != st.st_mode) chmod(hp.host.c_str(), mode & 07777);
}

// The block is the program name, a zero, the arguments with their own zero, and a closing zero.
// Null and empty arguments both leave out the middle part. The zeros are added as single
// characters because appending a C string would stop at them.
std::string argument_block(const char* program, const char* args) {
  std::string block = program;
  block += '\0';
  if (args && *args) {
    block += args;
    block += '\0';
  }
  block += '\0';
  return block;
}

namespace {

// Standard output and error of this process, sent elsewhere for the life
// of the object and put back afterwards; programs started meanwhile
// inherit the null device.
class QuietOutput {
 public:
  bool open() {
    HFILE h;
    uint32_t action;
    if (sys_open("nul", &h, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_WRITE | OMODE_DENY_NONE))
      return false;
    // The system's null device is the host's one underneath.
    const auto obj = handle_get(h);
    const int own = obj ? obj->native_fd() : -1;
    const int nul = own >= 0 ? own : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Text still buffered has to go out to the old output before the descriptors are switched; the
    // destructor flushes for the opposite reason.
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    // Descriptors made by dup2 are not closed on exec, so started programs inherit 1 and 2 even
    // though /dev/null was opened with that flag.
    const bool ok =
        nul >= 0 && saved_out_ >= 0 && saved_err_ >= 0 && dup2(nul, 1) >= 0 && dup2(nul, 2) >= 0;
    // A descriptor that belongs to the handle goes away with sys_close; just the one opened here
    // is closed separately.
    if (own < 0 && nul >= 0) ::close(nul);
    sys_close(h);
    return ok;
  }
  ~QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    // -1 means that nothing was saved. This also undoes an open() that failed halfway.
    if (saved_out_ >= 0) {
      dup2(saved_out_, 1);
      close(saved_out_);
    }
    if (saved_err_ >= 0) {
      dup2(saved_err_, 2);
      close(saved_err_);
    }
  }

 private:
  int saved_out_ = -1, saved_err_ = -1;
};

}  // namespace

int run_program(const char* program, const char* args) {
  const std::string block = argument_block(program, args);
  ResultCodes res{};
  char failed[PROGRAM_NAME_MAX + 1] = {};
  APIRET rc;
  {
    // The inner block ends the redirection as soon as the program has finished, before its result
    // is looked at.
    QuietOutput quiet;
    if (!quiet.open()) return -9999;
    rc = proc_start(program, std::span<const char>(block.data(), block.size()), {}, START_SYNC,
                    &res, nullptr, failed);
  }
  // A start error is returned in the same int as an exit code, so 0 is left to mean a normal end
  // with code 0. An abnormal end with code 5 gives 0x105, and with code 0 it gives 0xFFFF.
  if (rc) return int(rc);
  // A program that crashed or was killed reports no code of its own: it
  // failed, and must not read as success.
  if (res.how != END_NORMAL) return res.code ? 0x100 + res.code : 0xFFFF;
  return res.code;
}

int start_program(const char* program, const char* args) {
  const std::string block = argument_block(program, args);
  PID pid = 0;
  char failed[PROGRAM_NAME_MAX + 1] = {};
  // A program in the background would write over the installer's screen
  // for as long as it runs: it gets the null device from its start on.
  QuietOutput quiet;
  if (!quiet.open()) return -9999;
  // The result tells whether the start worked, not how the program ended. The program keeps the
  // null device it inherited after this function has restored its own output.
  return int(proc_start(program, std::span<const char>(block.data(), block.size()), {},
                        START_DETACHED, nullptr, &pid, failed));
}

// The caller puts the blanks between arguments. "-" holds the place of an empty or null value, and
// copy_unless_placeholder turns it back into an empty string.
void append_arg(std::string& command_line, const char* value) {
  // The runtime splits a command line at blanks: a value with one goes in
  // quotes, so that the program gets it whole.
  command_line += (value && *value) ? proc_quote_arg(value) : "-";
}

void copy_unless_placeholder(std::string& destination, const char* source) {
  destination = std::strcmp(source, "-") == 0 ? "" : source;
}

namespace {

// A free name in the directory of path ("C:\X\Y" gives "C:\X\NNNN").
std::string temp_beside(const char* path) {
  const std::string_view p = path;
  const size_t slash = p.rfind('\\');
  // A path without a backslash gives an empty directory, so the name is then relative to the
  // current one.
  const std::string dir(p.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
  static int counter = 0;
  std::string name;
  do {
    char num[16];
    std::snprintf(num, sizeof num, "%04d.$$$", ++counter % 10000);
    name = dir + num;
  } while (file_exists(name.c_str()));
  return name;
}

}  // namespace

namespace {

// The name a file already has on disk (its letter case), else name itself.
std::string name_on_disk(const char* name) {
  MeridolPath mp;
  HostPath hp;
  // Replacing "readme.txt" where the disk has "README.TXT" thus keeps the existing spelling.
  if (path_resolve(name, 0, &mp, &hp) == NO_ERROR && hp.exists) return hp.found.text();
  return name;
}

}  // namespace

// The old file is moved aside, the new one takes its name, and only then is the old one deleted.
// The temporary file is used up in every case: moved on success, deleted on failure.
unsigned replace_file(const char* temp, const char* target_name) {
  const std::string target_text = name_on_disk(target_name);
  const char* target = target_text.c_str();
  std::string aside;
  if (file_exists(target)) {
    aside = temp_beside(target);
    if (const APIRET rc = sys_move(target, aside.c_str())) {
      sys_delete(temp);
      return rc;
    }
  }
  if (const APIRET rc = sys_move(temp, target)) {
    // The new file did not get into place, so the old one gets its name back.
    if (!aside.empty()) sys_move(aside.c_str(), target);
    sys_delete(temp);
    return rc;
  }
  if (!aside.empty()) {
    // Attributes such as read-only would block the deletion. Its result is not returned, since the
    // new file is already in place.
    sys_set_file_attr(aside.c_str(), FATTR_NORMAL);
    sys_delete(aside.c_str());
  }
  return 0;
}

unsigned copy_over(const char* source, const char* target) {
  // The copy is made beside the target first, so a copy that fails partway leaves the target
  // untouched.
  const std::string temp = temp_beside(target);
  if (const APIRET rc = sys_copy(source, temp.c_str(), 0)) {
    sys_delete(temp.c_str());
    return rc;
  }
  return replace_file(temp.c_str(), target);
}

std::string temp_file_beside(const char* path) { return temp_beside(path); }

unsigned StagedFile::open(const char* target) {
  // An earlier file that was not committed is dropped, so one object can serve several targets in
  // turn.
  abandon();
  target_ = target;
  temp_ = temp_beside(target);
  APIRET rc = 0;
  stream_ = stream_open(temp_.c_str(), "wb", &rc);
  if (!stream_) {
    // With the name cleared, abandon() has nothing to delete.
    temp_.clear();
    return rc ? rc : ERROR_OPEN_FAILED;
  }
  return 0;
}

unsigned StagedFile::commit() {
  if (!stream_) return ERROR_OPEN_FAILED;
  // The error state is read before the close, after which the stream can no longer be asked.
  const bool failed = stream_error(stream_);
  APIRET rc = stream_last_error(stream_);
  const int closed = stream_close(stream_);
  stream_ = nullptr;
  // A failed write or close throws the temporary file away before the target has been touched.
  if (failed || closed != 0) {
    sys_delete(temp_.c_str());
    temp_.clear();
    return rc ? rc : ERROR_DISK_FULL;
  }
  rc = replace_file(temp_.c_str(), target_.c_str());
  // replace_file has moved or deleted the temporary file by now, so abandon() must not try again.
  temp_.clear();
  return rc;
}

// The stream is closed before its file is deleted. Both members end up empty, so a second call, or
// one after commit(), does nothing.
void StagedFile::abandon() {
  if (stream_) stream_close(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) sys_delete(temp_.c_str());
  temp_.clear();
}
