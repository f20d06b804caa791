// UNZIP.DLL: the unzip library the installers load from their own
// directory. It unpacks one zip archive per UNZIP call into the target
// given to UNZIPARGS, reporting each file through the line callback and
// the running byte count through the progress callback.
//
// Archives and files are reached through the system's file calls, so a
// kit may lie on any drive, an NFS drive included; an archive is read in
// pieces, never whole. Every entry is checked before anything is written:
// an absolute name, a drive, a ".." that climbs out of the target, a link,
// an encrypted entry, an unknown method, a name twice, or more declared
// bytes than the target's drive has free refuses the whole archive.
//
// A file that is in use and cannot be replaced now is unpacked into the
// lock directory under a name of its own and listed in kvsetup.lst there
// ("staged-file target-file" per line), for the lock driver to put in
// place at the next boot. Linux can always replace a file, so the setting
// UNZIP.INUSE of the environment (names relative to the target, or full
// paths, separated by ';') marks files as in use for the lock road's tests.
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <set>
#include <string_view>
#include <vector>

#include "engine/files.h"
#include "engine/unzip_api.h"
#include "meridol/env.h"
#include "meridol/file.h"
#include "meridol/file_stream.h"
#include "meridol/path.h"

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

// An archive read through the system's file calls as libzip asks for its
// pieces: nothing of it is held in memory whole.
struct ArchiveSource {
  Stream* stream = nullptr;
  zip_uint64_t size = 0;
  zip_error_t error;
};

zip_int64_t archive_source(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  ArchiveSource* a = static_cast<ArchiveSource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      return stream_seek(a->stream, 0, 0) == 0 ? 0 : (zip_error_set(&a->error, ZIP_ER_SEEK, 0), -1);
    case ZIP_SOURCE_READ: {
      const size_t n = stream_read(data, 1, size_t(length), a->stream);
      if (n == 0 && stream_error(a->stream)) {
        zip_error_set(&a->error, ZIP_ER_READ, 0);
        return -1;
      }
      return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = a->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&a->error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(stream_tell(a->stream)),
                                                            a->size, data, length, &a->error);
      if (at < 0) return -1;
      return stream_seek(a->stream, at, 0) == 0 ? 0
                                                : (zip_error_set(&a->error, ZIP_ER_SEEK, 0), -1);
    }
    case ZIP_SOURCE_TELL: return stream_tell(a->stream);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&a->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The free bytes where the target lies (a folder of a local drive may be a
// file system of its own), else of the target's drive; false when neither
// says.
bool free_bytes(const std::string& target, unsigned long long* bytes) {
  MeridolPath mp;
  HostPath hp;
  struct statvfs vfs {};
  if (path_resolve(target, 0, &mp, &hp) == NO_ERROR && hp.exists &&
      statvfs(hp.host.c_str(), &vfs) == 0) {
    *bytes = (unsigned long long)vfs.f_bavail * (vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    return true;
  }
  const char d = char(std::toupper(static_cast<unsigned char>(target[0])));
  FsAllocate a{};
  if (d < 'A' || d > 'Z' || target[1] != ':' ||
      sys_query_fs_alloc(uint32_t(d - 'A' + 1), &a) != NO_ERROR)
    return false;
  *bytes = (unsigned long long)a.sectors_per_unit * a.units_avail * a.bytes_per_sector;
  return true;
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
  // "./" is the target itself: inside it, with no name of its own.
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
    if (!item.empty() && (::strcasecmp(item.c_str(), relative.c_str()) == 0 ||
                          ::strcasecmp(item.c_str(), full.c_str()) == 0))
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
Wrote write_entry(zip_t* za, zip_uint64_t i, const std::string& path, zip_uint64_t declared,
                  zip_uint64_t* bytes) {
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
    // An entry never writes more than it declared (the free space was
    // measured by the declared sizes).
    if (*bytes + zip_uint64_t(n) > declared) {
      result = Wrote::read_failed;
      break;
    }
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
  const bool exec = zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0 &&
                    opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & 0111) != 0;
  if (exec) make_runnable(path.c_str());
  else mark_program_file(path.c_str());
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
  ArchiveSource source;
  zip_error_init(&source.error);
  source.stream = stream_open(archive, "rb");
  if (!source.stream) {
    say("unzip: cannot open %s", archive);
    return -UNZIP_NO_ARCHIVE;
  }
  const auto close_stream = [&] {
    stream_close(source.stream);
    zip_error_fini(&source.error);
  };
  const int64_t size = stream_seek(source.stream, 0, 2) == 0 ? stream_tell(source.stream) : -1;
  if (size < 0) {
    say("unzip: cannot read %s", archive);
    close_stream();
    return -UNZIP_NO_ARCHIVE;
  }
  // Even an archive without entries has its directory's end record.
  if (size == 0) {
    say("unzip: %s is empty, not a zip archive", archive);
    close_stream();
    return -UNZIP_BAD_ARCHIVE;
  }
  source.size = zip_uint64_t(size);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(archive_source, &source, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  if (!za) {
    say("unzip: %s is not a zip archive or is damaged (%s)", archive, zip_error_strerror(&err));
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    close_stream();
    return -UNZIP_BAD_ARCHIVE;
  }
  zip_error_fini(&err);

  struct Item {
    zip_uint64_t index;
    std::string name;  // below the target
    bool dir;
    zip_uint64_t size;  // as declared
  };
  std::vector<Item> items;
  std::set<std::string> names;  // upper case: the system's names ignore it
  const zip_int64_t count = zip_get_num_entries(za, 0);
  int result = 0;
  // Every entry is checked before anything is written.
  const auto refuse = [&](const char* why, const char* raw) {
    say("unzip: %s: the entry \"%s\" %s; nothing was unpacked", archive, raw, why);
    result = -UNZIP_BAD_ENTRY;
  };
  for (zip_int64_t i = 0; i < count && result == 0; ++i) {
    const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    zip_stat_t st;
    if (!raw || zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) {
      say("unzip: %s: entry %lld cannot be read", archive, (long long)i);
      result = -UNZIP_BAD_ARCHIVE;
      break;
    }
    const std::string_view name = raw;
    Item it{zip_uint64_t(i), {}, !name.empty() && (name.back() == '/' || name.back() == '\\'), 0};
    if (!inside_name(name, &it.name)) {
      refuse("points outside the target", raw);
    } else if (it.name.empty()) {
      if (!it.dir) refuse("names no file", raw);
      continue;  // the target itself
    } else if (is_link(za, zip_uint64_t(i))) {
      refuse("is a link", raw);
    } else if (!it.dir && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
               st.encryption_method != ZIP_EM_NONE) {
      refuse("is encrypted", raw);
    } else if (!it.dir && (st.valid & ZIP_STAT_COMP_METHOD) &&
               !zip_compression_method_supported(st.comp_method, 0)) {
      char why[80];
      std::snprintf(why, sizeof why, "is compressed with a method this unzip does not know (%u)",
                    unsigned(st.comp_method));
      refuse(why, raw);
    } else if (!it.dir) {
      std::string key = it.name;
      for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (!names.insert(key).second) {
        say("unzip: %s: duplicate entry %s; nothing was unpacked", archive, raw);
        result = -UNZIP_BAD_ENTRY;
      }
    }
    it.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    items.push_back(std::move(it));
  }

  // The room the entries declare, against the target's free space: a kit
  // that cannot fit fails before it writes. A file replaced frees its own
  // room, but the largest of them is written beside the old one first.
  if (result == 0) {
    unsigned long long need = 0, beside = 0, room = 0;
    for (const Item& it : items) {
      if (it.dir) continue;
      const std::string path = g_target + it.name;
      FileStatus fst{};
      if (sys_query_path_info(path.c_str(), INFO_LEVEL_STANDARD, &fst, sizeof fst) == NO_ERROR &&
          !(fst.attr & FATTR_DIRECTORY)) {
        need += it.size > fst.size ? it.size - fst.size : 0;
        beside = std::max<unsigned long long>(beside, it.size);
      } else {
        need += it.size;
      }
    }
    need += beside;
    if (free_bytes(g_target, &room) && need > room) {
      say("unzip: %s needs %llu bytes in %s, which has %llu free; nothing was unpacked", archive,
          need, g_target.c_str(), room);
      result = -UNZIP_NO_ROOM;
    }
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
    if (exists && !g_overwrite && g_ask && g_ask("%s exists.  Replace it?", path.c_str()) != 0)
      continue;
    zip_uint64_t bytes = 0;
    Wrote w;
    if (exists && marked_in_use(it.name, path)) {
      const std::string staged = staged_name();
      say("  staging: %s (in use)", path.c_str());
      w = write_entry(za, it.index, staged, it.size, &bytes);
      if (w == Wrote::ok && !add_to_lock_list(staged, path)) {
        say("unzip: cannot write the locked-file list in %s", g_lock_dir.c_str());
        result = -UNZIP_LOCK_LIST;
        break;
      }
    } else {
      say("  inflating: %s", path.c_str());
      w = write_entry(za, it.index, path, it.size, &bytes);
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
  close_stream();
  if (result) return result;
  return int(at);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int UNZIPINIT(UnzipAsk ask, UnzipLine line,
                                                     UnzipProgress progress) {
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
