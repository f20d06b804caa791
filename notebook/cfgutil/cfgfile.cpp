// The configuration file writers: numbered backups, the retry questions for
// locked and read-only files, and the write that waits for disk space.
//
// A rewrite never cuts the old file: the new content goes to a temporary
// file beside it, which replaces the old one only when every byte is
// written. Until then the old file stays whole under its own name, so a
// reader can take the old content from it while the new one is written, and
// a failure at any point leaves it as it was.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "meridol/file.h"
#include "meridol/file_replace.h"
#include "meridol/find.h"
#include "meridol/path.h"
#include "notebook/cfgutil.h"

CfgWindow hwndWriteWindow = 0;

namespace {

constexpr const char* kSaveTitle = "Save Configuration Data";

constexpr const char* kBox1 =
    "The backup file:\n\n\"%s\"\n\nis either marked as read only or is being accessed by another process.  "
    "If another process has opened this file, make sure that the process has completed before you retry.   "
    "Otherwise, use the FILE MANAGER (found in the MAIN Group of the Desktop Manager) to disable the file's "
    "\"Property\" of READ ONLY.\n\nDo you want to retry?";
constexpr const char* kBox2 =
    "The %s will be saved without retaining a backup copy of the original data.";
constexpr const char* kBox3 =
    "The setup file:\n\n\"%s\"\n\nis either marked as read only or is being accessed by another process.  "
    "If another process has opened this file, make sure that the process has completed before you retry.   "
    "Otherwise, use the FILE MANAGER (found in the MAIN Group of the Desktop Manager) to disable the file's "
    "\"Property\" of READ ONLY.\n\nDo you want to retry?";
constexpr const char* kBox4 = "The %s were not saved.";
constexpr const char* kBox5 =
    "The setup file:\n\n\"%s\"\n\ncould not be created.  It is recommended that you return to the "
    "Configuration Menu and make sure that the base directory you entered is the TCP/IP base directory."
    "\n\nIf you want to retry select YES;\n\n If you want to continue without saving the setup data select "
    "NO;\n\nTo return to the Configuration menu select CANCEL.";
constexpr const char* kBox6 =
    "The setup file:\n\n\"%s\"\n\ncouldn't be opened at this time for writing.  The open returned an error "
    "value of %d.\n\nDo you want to retry?";
constexpr const char* kNoSpace =
    "Error while writing file. No space is available.  You must jump to another session and clear some "
    "disk space in order to continue.  When space is available, select OK to continue.";

// The errors a retry can cure: the file is read-only or another process has it.
bool locked(APIRET rc) {
  return rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION ||
         rc == ERROR_WRITE_PROTECT;
}

// The file's path cannot be used: its directory or drive is missing or the
// name is malformed.
bool cannot_create(APIRET rc) {
  return rc == ERROR_PATH_NOT_FOUND || rc == ERROR_INVALID_DRIVE || rc == ERROR_INVALID_NAME ||
         rc == ERROR_FILENAME_EXCED_RANGE || rc == ERROR_FILE_NOT_FOUND;
}

void wait_for_space() {
  cfg_beep();
  cfg_box(hwndWriteWindow, CFG_BOX_OK_ERROR, "Error", "%s", kNoSpace);
}

// One rewrite in progress.
struct PendingWrite {
  bool open = false;
  bool failed = false;
  HFILE h = HFILE_NONE;
  std::string target;
  std::string temp;
  std::string what;
};
std::vector<PendingWrite> g_writes;

PendingWrite* pending(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= g_writes.size() || !g_writes[fd].open) return nullptr;
  return &g_writes[fd];
}

enum class Kept { backup_made, no_backup, declined };

// The backup-removal and rename loops. keep_copy: the file is copied to the
// backup name and stays in place (a rewrite follows); else it is moved.
Kept make_backup(CfgWindow owner, const char* what, const char* file, char* pattern,
                 bool keep_copy) {
  get_backup_file_name(pattern);
  for (;;) {
    const APIRET rc = sys_delete(pattern);
    if (!locked(rc)) break;
    cfg_beep();
    if (cfg_box(owner, CFG_BOX_YESNO_ERROR, kSaveTitle, kBox1, pattern) == CFG_ANSWER_YES) continue;
    cfg_beep();
    cfg_box(owner, CFG_BOX_OK_WARNING, kSaveTitle, kBox2, what);
    return Kept::no_backup;
  }
  for (;;) {
    const APIRET rc = keep_copy ? sys_copy(file, pattern, 0) : sys_move(file, pattern);
    if (rc == NO_ERROR) {
      // The backup is read by whom the file was, no one more.
      if (keep_copy) file_keep_mode(file, pattern);
      return Kept::backup_made;
    }
    if (rc == ERROR_DISK_FULL) {
      wait_for_space();
      continue;
    }
    if (!locked(rc)) return Kept::no_backup;  // for instance, no file yet
    cfg_beep();
    if (cfg_box(owner, CFG_BOX_YESNO_ERROR, kSaveTitle, kBox3, file) == CFG_ANSWER_YES) continue;
    cfg_not_saved(owner, what);
    return Kept::declined;
  }
}

// The open loop. The target itself is only tried for exclusive access (it
// must be neither read-only nor open elsewhere); the new content goes to a
// temporary file of its own beside it. Every box names the target: the
// temporary file is no file of the user's.
int open_loop(CfgWindow owner, const char* what, const char* file) {
  const std::string target = file;
  for (;;) {
    HFILE probe = HFILE_NONE, h = HFILE_NONE;
    uint32_t action = 0;
    std::string temp;
    APIRET rc = sys_open(file, &probe, &action, 0, 0, OPENF_OPEN_EXISTING,
                         OMODE_READWRITE | OMODE_DENY_ALL);
    if (rc == NO_ERROR) sys_close(probe);
    if (rc == ERROR_OPEN_FAILED || rc == ERROR_FILE_NOT_FOUND) rc = NO_ERROR;  // a new file
    if (rc == NO_ERROR) rc = replace_open_temp(file, &h, &temp);
    if (rc == NO_ERROR) {
      size_t fd = 0;
      while (fd < g_writes.size() && g_writes[fd].open) ++fd;
      if (fd == g_writes.size()) g_writes.emplace_back();
      g_writes[fd] = PendingWrite{true, false, h, target, temp, what};
      return static_cast<int>(fd);
    }
    cfg_beep();
    int answer;
    if (cannot_create(rc))
      answer = cfg_box(owner, CFG_BOX_YESNOCANCEL_ERROR, kSaveTitle, kBox5, file);
    else if (locked(rc)) answer = cfg_box(owner, CFG_BOX_YESNO_ERROR, kSaveTitle, kBox3, file);
    else
      answer = cfg_box(owner, CFG_BOX_YESNO_ERROR, kSaveTitle, kBox6, file, static_cast<int>(rc));
    if (answer == CFG_ANSWER_YES) continue;
    if (answer == CFG_ANSWER_CANCEL) return CFG_CANCELLED;
    cfg_not_saved(owner, what);
    return CFG_NOT_SAVED;
  }
}

// Drops a rewrite's temporary file; the target is not touched.
void drop(PendingWrite* w) {
  sys_close(w->h);
  sys_delete(w->temp.c_str());
  w->open = false;
}

}  // namespace

int open_write(CfgWindow owner, const char* what, const char* file, char* pattern) {
  if (pattern && make_backup(owner, what, file, pattern, true) == Kept::declined)
    return CFG_NOT_SAVED;
  return open_loop(owner, what, file);
}

int open_write2(CfgWindow owner, const char* what, const char* file) {
  return open_loop(owner, what, file);
}

int backup(CfgWindow owner, const char* what, const char* file, char* pattern) {
  return make_backup(owner, what, file, pattern, false) == Kept::declined ? CFG_NOT_SAVED : 0;
}

void cfg_not_saved(CfgWindow owner, const char* what) {
  cfg_beep();
  cfg_box(owner, CFG_BOX_OK_WARNING, kSaveTitle, kBox4, what);
}

int remove_file(CfgWindow owner, const char* what, const char* file) {
  const APIRET rc = sys_delete(file);
  if (rc == NO_ERROR || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return 0;
  cfg_not_saved(owner, what);
  return CFG_NOT_SAVED;
}

char* get_backup_file_name(char* pattern) {
  const std::string_view text = pattern;
  if (text.empty()) return pattern;
  char* last = pattern + text.size() - 1;
  const size_t sep = text.find_last_of("\\/:");
  const size_t name_len = text.size() - (sep == std::string_view::npos ? 0 : sep + 1);
  // Only names of the pattern's own length ending in 1 to 9 are backups.
  unsigned char m = '0';
  HDIR dir = HDIR_NEW;
  alignas(FindEntry) char buf[8 * sizeof(FindEntry)];
  uint32_t count = 8;
  APIRET rc = sys_find_first(pattern, &dir, FATTR_NORMAL, buf, sizeof buf, &count, 1);
  const bool searching = rc == NO_ERROR;
  while (rc == NO_ERROR) {
    const char* p = buf;
    for (uint32_t i = 0; i < count; ++i) {
      const auto* e = reinterpret_cast<const FindEntry*>(p);
      const unsigned char c =
          e->name_len ? static_cast<unsigned char>(e->name[e->name_len - 1]) : 0;
      if (e->name_len == name_len && c >= '1' && c <= '9' && c > m) m = c;
      p += FIND_ENTRY_FIXED + e->name_len;
    }
    count = 8;
    rc = sys_find_next(dir, buf, sizeof buf, &count);
  }
  if (searching) sys_find_close(dir);
  if (m == '9') {
    std::string older = pattern, newer = pattern;
    for (char k = '2'; k <= '9'; ++k) {
      older.back() = static_cast<char>(k - 1);
      newer.back() = k;
      sys_delete(older.c_str());
      sys_move(newer.c_str(), older.c_str());
    }
    m = '8';
  }
  *last = static_cast<char>(m + 1);
  return last;
}

Stream* open_read(CfgWindow, const char*, const char* file) { return stream_open(file, "r"); }

namespace {

// Writes the bytes whole, waiting for space while the disk is full.
bool write_all(PendingWrite* w, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    uint32_t put = 0;
    const APIRET rc =
        sys_write(w->h, text.data() + done, static_cast<uint32_t>(text.size() - done), &put);
    done += put;
    if (rc == NO_ERROR && put > 0) continue;
    if (rc == ERROR_DISK_FULL || rc == NO_ERROR) {
      wait_for_space();  // then go on from where the write stopped
      continue;
    }
    w->failed = true;
    return false;
  }
  return true;
}

}  // namespace

int mywrite(int fd, const char* buffer, int length) {
  PendingWrite* w = pending(fd);
  if (!w || w->failed || length < 0) return -1;
  std::string text;
  text.reserve(static_cast<size_t>(length) + 16);
  for (int i = 0; i < length; ++i) {
    if (buffer[i] == '\n') text.push_back('\r');
    text.push_back(buffer[i]);
  }
  return write_all(w, text) ? length : -1;
}

int mywrite_bytes(int fd, const std::string& bytes) {
  PendingWrite* w = pending(fd);
  if (!w || w->failed) return -1;
  return write_all(w, bytes) ? static_cast<int>(bytes.size()) : -1;
}

int mywrite_text(int fd, const char* text) {
  return mywrite(fd, text, static_cast<int>(std::strlen(text)));
}

int close_write(int fd) {
  PendingWrite* w = pending(fd);
  if (!w) return -1;
  APIRET rc = w->failed ? ERROR_ACCESS_DENIED : NO_ERROR;
  while (rc == NO_ERROR) {
    rc = sys_commit(w->h);
    if (rc != ERROR_DISK_FULL) break;
    wait_for_space();
    rc = NO_ERROR;
  }
  if (rc == NO_ERROR) {
    sys_close(w->h);
    w->h = HFILE_NONE;
    rc = replace_commit(w->temp, w->target);
  }
  if (rc == NO_ERROR) {
    w->open = false;
    return 0;
  }
  if (w->h != HFILE_NONE) sys_close(w->h);
  sys_delete(w->temp.c_str());
  w->open = false;
  cfg_not_saved(hwndWriteWindow, w->what.c_str());
  return -1;
}

void discard_write(int fd) {
  if (PendingWrite* w = pending(fd)) drop(w);
}

std::string CfgText::eol() const {
  return lines.empty() || lines[0].end.empty() ? "\r\n" : lines[0].end;
}

bool cfg_read_text(const char* file, CfgText* text, APIRET* rc) {
  *text = CfgText{};
  APIRET ignored = NO_ERROR;
  if (!rc) rc = &ignored;
  *rc = NO_ERROR;
  Stream* s = stream_open(file, "rb", rc);
  if (!s) return false;
  std::string bytes;
  char buf[4096];
  for (size_t n; (n = stream_read(buf, 1, sizeof buf, s)) > 0;) bytes.append(buf, n);
  const bool whole = !stream_error(s);
  if (!whole) *rc = stream_last_error(s) ? stream_last_error(s) : APIRET{ERROR_ACCESS_DENIED};
  stream_close(s);
  if (!whole) return false;
  if (!bytes.empty() && bytes.back() == '\x1A') {
    text->ctrl_z = true;
    bytes.pop_back();
  }
  for (size_t at = 0; at < bytes.size();) {
    const size_t lf = bytes.find('\n', at);
    CfgLine line;
    if (lf == std::string::npos) {
      line.text = bytes.substr(at);
      at = bytes.size();
    } else {
      const bool cr = lf > at && bytes[lf - 1] == '\r';
      line.text = bytes.substr(at, lf - at - (cr ? 1 : 0));
      line.end = cr ? "\r\n" : "\n";
      at = lf + 1;
    }
    text->lines.push_back(std::move(line));
  }
  return true;
}

void CfgTextOut::keep(const CfgLine& line) {
  if (!bytes_.empty() && bytes_.back() != '\n') bytes_ += eol_;
  bytes_ += line.text + line.end;
}

void CfgTextOut::add(const std::string& text, const std::string& end) {
  keep(CfgLine{text, end.empty() ? eol_ : end});
}

bool read_previous_lines(int fd, CfgText* text) {
  *text = CfgText{};
  PendingWrite* w = pending(fd);
  if (!w) return false;
  APIRET rc = NO_ERROR;
  const bool read = cfg_read_text(w->target.c_str(), text, &rc);
  if (!read && (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)) return true;
  if (read) return true;
  *text = CfgText{};
  const std::string what = w->what;
  drop(w);
  cfg_not_saved(hwndWriteWindow, what.c_str());
  return false;
}

bool cfg_read_line(Stream* s, std::string* line, bool* had_lf) {
  line->clear();
  if (had_lf) *had_lf = false;
  int c;
  while ((c = stream_getc(s)) != -1) {
    if (c == '\n') {
      if (had_lf) *had_lf = true;
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}
