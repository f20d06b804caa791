// UNZIP.DLL: the unzip library the installers load from their own
// directory. It unpacks one zip archive per UNZIP call into the target
// given to UNZIPARGS, reporting each file through the line callback and
// the running byte count through the progress callback.
//
// Archives and files are reached through the system's file calls, so a
// kit may lie on any drive, an NFS drive included. Every entry name is
// checked before anything is written: an absolute name, a drive, a ".."
// that climbs out of the target or a link refuses the whole archive.
//
// A file that is in use and cannot be replaced now is unpacked into the
// lock directory under a name of its own and listed in kvsetup.lst there
// ("staged-file target-file" per line), for the lock driver to put in
// place at the next boot. Linux can always replace a file, so the setting
// UNZIP.INUSE of the environment (names relative to the target, or full
// paths, separated by ';') marks files as in use for the lock road's tests.
#include <strings.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files.h"
#include "engine/unzip_api.h"
#include "meridol/env.h"
#include "meridol/file.h"
#include "meridol/file_stream.h"

namespace {

UnzipAsk g_ask = nullptr;
UnzipLine g_line = nullptr;
UnzipProgress g_progress = nullptr;

bool g_ready = false;
bool g_overwrite = false;
std::string g_target;  // with a trailing '\'
std::string g_lock_dir;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  if (!g_line) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_line(text);
}

// An archive read whole through the system's file calls.
bool read_archive(const char* path, std::vector<char>* data) {
  Stream* s = stream_open(path, "rb");
  if (!s) return false;
  char buf[65536];
  size_t n;
  while ((n = stream_read(buf, 1, sizeof buf, s)) > 0) data->insert(data->end(), buf, buf + n);
  const bool ok = !stream_error(s);
  stream_close(s);
  return ok;
}

// The entry's name below the target ("BIN\X.EXE"), or false when the name
// does not stay inside it.
bool inside_name(std::string_view name, std::string* out) {
  out->clear();
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  if (parts.empty()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) *out += '\\';
    *out += parts[i];
  }
  return true;
}

bool is_link(zip_t* za, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

// Makes every directory on the way to the file path (a Meridol path).
void make_parents(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (!dir_exists(dir.c_str())) sys_make_dir(dir.c_str());
  }
}

bool marked_in_use(const std::string& relative, const std::string& full) {
  const char* list = nullptr;
  if (env_scan("UNZIP.INUSE", &list) != NO_ERROR || !list) return false;
  std::string_view l = list;
  size_t at = 0;
  while (at <= l.size()) {
    size_t end = l.find(';', at);
    if (end == std::string_view::npos) end = l.size();
    const std::string item(l.substr(at, end - at));
    if (!item.empty() && (::strcasecmp(item.c_str(), relative.c_str()) == 0 || ::strcasecmp(item.c_str(), full.c_str()) == 0))
      return true;
    at = end + 1;
  }
  return false;
}

// A free name for a staged file in the lock directory.
std::string staged_name() {
  static int counter = 0;
  std::string name;
  do {
    char n[16];
    std::snprintf(n, sizeof n, "KV%05d.NEW", ++counter % 100000);
    name = g_lock_dir + n;
  } while (file_exists(name.c_str()));
  return name;
}

enum class Wrote { ok, write_failed, read_failed };

// Writes the entry's data into path through a staged file beside it, so a
// failed write never leaves a truncated file or loses the old one.
Wrote write_entry(zip_t* za, zip_uint64_t i, const std::string& path, zip_uint64_t* bytes) {
  zip_file_t* zf = zip_fopen_index(za, i, 0);
  if (!zf) return Wrote::read_failed;
  StagedFile out;
  if (out.open(path.c_str())) {
    zip_fclose(zf);
    return Wrote::write_failed;
  }
  char buf[65536];
  zip_int64_t n;
  *bytes = 0;
  Wrote result = Wrote::ok;
  while ((n = zip_fread(zf, buf, sizeof buf)) > 0) {
    if (stream_write(buf, 1, size_t(n), out.stream()) != size_t(n)) {
      result = Wrote::write_failed;
      break;
    }
    *bytes += zip_uint64_t(n);
  }
  if (n < 0) result = Wrote::read_failed;
  if (zip_fclose(zf) != 0 && result == Wrote::ok) result = Wrote::read_failed;  // a CRC error
  if (result != Wrote::ok) return result;
  return out.commit() == 0 ? Wrote::ok : Wrote::write_failed;
}

// A file whose entry was executable, or a program by its name, can be run.
void keep_program_mode(zip_t* za, zip_uint64_t i, const std::string& path) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  const bool exec = zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX &&
                    ((attr >> 16) & 0111) != 0;
  if (exec)
    make_runnable(path.c_str());
  else
    mark_program_file(path.c_str());
}

bool add_to_lock_list(const std::string& staged, const std::string& target) {
  const std::string list = g_lock_dir + LOCK_LIST_NAME;
  Stream* s = stream_open(list.c_str(), "a");
  if (!s) return false;
  bool ok = stream_printf(s, "%s %s\n", staged.c_str(), target.c_str()) >= 0;
  if (stream_close(s) != 0) ok = false;
  return ok;
}

int unzip_archive(const char* archive, int done, int total) {
  if (!g_ready) return -UNZIP_NOT_READY;
  std::vector<char> data;
  if (!read_archive(archive, &data)) {
    say("unzip: cannot open %s", archive);
    return -UNZIP_NO_ARCHIVE;
  }
  // Even an archive without entries has its directory's end record.
  if (data.empty()) {
    say("unzip: %s is empty, not a zip archive", archive);
    return -UNZIP_BAD_ARCHIVE;
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  if (!za) {
    say("unzip: %s is not a zip archive or is damaged (%s)", archive, zip_error_strerror(&err));
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    return -UNZIP_BAD_ARCHIVE;
  }
  zip_error_fini(&err);

  struct Item {
    zip_uint64_t index;
    std::string name;  // below the target
    bool dir;
  };
  std::vector<Item> items;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  int result = 0;
  for (zip_int64_t i = 0; i < count && result == 0; ++i) {
    const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    Item it{zip_uint64_t(i), {}, false};
    if (!raw) {
      result = -UNZIP_BAD_ARCHIVE;
      break;
    }
    const std::string_view name = raw;
    if (!inside_name(name, &it.name)) {
      say("unzip: %s: the entry \"%s\" points outside the target; nothing was unpacked", archive, raw);
      result = -UNZIP_BAD_ENTRY;
    } else if (is_link(za, zip_uint64_t(i))) {
      say("unzip: %s: the entry \"%s\" is a link; nothing was unpacked", archive, raw);
      result = -UNZIP_BAD_ENTRY;
    }
    it.dir = !name.empty() && (name.back() == '/' || name.back() == '\\');
    items.push_back(std::move(it));
  }

  long long at = done;
  for (size_t k = 0; k < items.size() && result == 0; ++k) {
    const Item& it = items[k];
    const std::string path = g_target + it.name;
    if (it.dir) {
      make_parents(path + "\\");
      continue;
    }
    make_parents(path);
    const bool exists = file_exists(path.c_str());
    if (exists && !g_overwrite && g_ask && g_ask("%s exists.  Replace it?", path.c_str()) != 0) continue;
    zip_uint64_t bytes = 0;
    Wrote w;
    if (exists && marked_in_use(it.name, path)) {
      const std::string staged = staged_name();
      say("  staging: %s (in use)", path.c_str());
      w = write_entry(za, it.index, staged, &bytes);
      if (w == Wrote::ok && !add_to_lock_list(staged, path)) {
        say("unzip: cannot write the locked-file list in %s", g_lock_dir.c_str());
        result = -UNZIP_LOCK_LIST;
        break;
      }
    } else {
      say("  inflating: %s", path.c_str());
      w = write_entry(za, it.index, path, &bytes);
      if (w == Wrote::ok) keep_program_mode(za, it.index, path);
    }
    if (w == Wrote::write_failed) {
      say("unzip: cannot write %s", path.c_str());
      result = -UNZIP_WRITE_FAILED;
    } else if (w == Wrote::read_failed) {
      say("unzip: %s: the entry \"%s\" is damaged", archive, it.name.c_str());
      result = -UNZIP_BAD_ARCHIVE;
    } else {
      at += (long long)bytes;
      if (at > 2147483647LL) at = 2147483647LL;
      if (g_progress && g_progress(int(at), total) != 0) result = -UNZIP_STOPPED;
    }
  }
  zip_discard(za);
  if (result) return result;
  return int(at);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int UNZIPINIT(UnzipAsk ask, UnzipLine line, UnzipProgress progress) {
  g_ask = ask;
  g_line = line;
  g_progress = progress;
  return 0;
}

// "unzip.exe" "-o" "-i" <target> "-l" <lock dir>: -o replaces existing
// files without asking, -i names the target, -l the lock directory.
__attribute__((visibility("default"))) int UNZIPARGS(int argc, char** argv) {
  g_ready = false;
  g_overwrite = false;
  g_target.clear();
  g_lock_dir.clear();
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view a = argv[i];
    if (a == "-o") {
      g_overwrite = true;
    } else if ((a == "-i" || a == "-l") && i + 1 < argc && argv[i + 1]) {
      std::string dir = argv[++i];
      ensure_trailing_backslash(dir);
      (a == "-i" ? g_target : g_lock_dir) = dir;
    } else {
      return ERROR_INVALID_PARAMETER;
    }
  }
  if (g_target.size() < 2 || g_lock_dir.size() < 2) return ERROR_INVALID_PARAMETER;
  g_ready = true;
  return 0;
}

__attribute__((visibility("default"))) int UNZIP(const char* archive, int done, int total) {
  return unzip_archive(archive, done, total);
}

}  // extern "C"
