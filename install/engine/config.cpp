// The boot configuration: CONFIG.SYS backed up to CONFIG.BAK, staged as
// CONFIG.TCP (path settings extended, missing settings appended, the lock
// driver's lines), or CONFIG.LOK when CONFIG.SYS updates are off, and the
// staged copy installed at the end.
//
// Every output is written beside its target under a temporary name and put
// in place only when every write succeeded, so a full disk never leaves a
// truncated CONFIG.SYS, CONFIG.TCP or CONFIG.LOK behind. Lines the engine
// does not change are copied byte for byte, whatever their length.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/lines.h"
#include "engine/unzip_api.h"
#include "meridol/file_stream.h"
#include "steps.h"

ConfigFacts config_facts;

namespace {

SetupSettings& S = setup_settings;
ConfigFacts& F = config_facts;

std::string boot_file(const char* name) {
  char path[32];
  std::snprintf(path, sizeof path, "%c:\\%s", S.boot_drive, name);
  return path;
}

// Where a staged file goes: the boot drive's root, or the temporary
// directory in a dry run, which changes no file outside it.
std::string staged_file(const char* name) {
  return S.no_unpack ? std::string(S.temp_dir) + "\\" + name : boot_file(name);
}

// The lines of a file, without their line ends; empty when it does not open.
std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  if (Stream* in = stream_open(path.c_str(), "rb")) {
    std::string line;
    while (read_line(line, in)) lines.push_back(line);
    stream_close(in);
  }
  return lines;
}

// A dry run shows each line of the staged file that CONFIG.SYS lacks.
void trace_new_lines(const std::string& staged) {
  const std::vector<std::string> old = file_lines(boot_file("CONFIG.SYS"));
  for (const std::string& line : file_lines(staged))
    if (std::find(old.begin(), old.end(), line) == old.end())
      trace_box("CONFIG.SYS: (%s)", line.c_str());
}

bool has(std::string_view text, std::string_view part) {
  return contains_nocase(text, part) != std::string_view::npos;
}

// A rule of the scan and rewrite applies only when this line filled its
// value token: a line that ends before the value is no such line.
bool matches(std::string_view pattern, std::string_view line) {
  return match_line(pattern, line) >= 1;
}

}  // namespace

void write_lock_device_line(LineOut& out) {
  char head[64];
  std::snprintf(head, sizeof head, "DEVICE=%c:\\MRD\\INSTALL\\VELDGATE.SYS ", S.boot_drive);
  out.put(std::string(head) + S.lock_dir + "KVSETUP.LST");
}

void write_lock_run_line(LineOut& out) {
  char line[64];
  std::snprintf(line, sizeof line, "RUN=%c:\\MRD\\INSTALL\\VELDGATE.EXE", S.boot_drive);
  out.put(line);
}

int backup_config_sys() {
  const std::string sys = boot_file("CONFIG.SYS");
  if (S.no_unpack || !file_exists(sys.c_str())) return 0;
  const std::string bak = boot_file("CONFIG.BAK");
  if (const unsigned rc = copy_over(sys.c_str(), bak.c_str()))
    return msg_ask(
        "Copying %c:\\CONFIG.SYS into %c:\\CONFIG.BAK failed with a return code of %u.  Continue with installation?",
        S.boot_drive, S.boot_drive, rc);
  return 0;
}

void scan_config_sys(Stream* in) {
  F.varnet_seen = 0;
  F.set_etc_dir.clear();
  F.etc_state = 0;
  bool protocol_line = false, interface_line = false;
  std::string line;
  while (read_line(line, in)) {
    if (matches("SET_ETC = %s", line)) {
      F.etc_state = 1;
      F.set_etc_dir = tokens[0];
    } else if (matches("IFS = %s", line) && has(tokens[0], "TALLFS.IFS")) {
      F.tallfs_ifs_seen = 1;
    } else if (matches("DEVICE = %s_ %s", line) && has(tokens[0], "VELDGATE.SYS")) {
      // A lock line without a list names no list: nothing can be merged
      // into it, so it is taken as no lock line at all.
      if (token_count >= 2 && !tokens[1].empty()) {
        F.lock_list_path = tokens[1];
        F.lock_line_present = 1;
      }
    } else if (matches("DEVICE = %s", line)) {
      const std::string& value = tokens[0];
      if (has(value, "NETCORE.SYS")) {
        protocol_line = true;
      } else if (has(value, "NETBIND.SYS")) {
        interface_line = true;
      } else if (has(value, "VARNET.SYS") || has(value, "TRELLIS.SYS")) {
        F.varnet_seen = 1;
      } else if (const size_t at = contains_nocase(value, "PROTMAN.MRD");
                 at != std::string_view::npos) {
        std::string dir = value.substr(0, at);
        for (char& c : dir) c = char(std::toupper(static_cast<unsigned char>(c)));
        setting_store(S.kor4_dir, dir, "KOR4_DIR");
      }
    }
  }
  if (!F.varnet_seen && (!protocol_line || !interface_line))
    msg_ask(
        "Either or both of NETCORE.SYS, NETBIND.SYS missing from CONFIG.SYS.  You will need to run NETPREP to install the TCP/IP protocol stack.");
}

void write_config_lok(Stream* in, Stream* out_stream) {
  LineOut out(out_stream, line_end_of(in));
  if (!F.tallfs_ifs_seen) write_lock_device_line(out);
  std::string line, ending;
  while (read_line(line, in, &ending)) {
    out.put(line, ending);
    if (F.tallfs_ifs_seen && matches("IFS = %s", line) && has(tokens[0], "TALLFS.IFS"))
      write_lock_device_line(out);
  }
  write_lock_run_line(out);
  out.finish();
}

void copy_config_updated(Stream* in, Stream* out_stream, bool lock_lines) {
  ensure_trailing_backslash(S.target_path);
  const std::string dll_dir = std::string(S.target_path) + "DLL";
  int dll_state = dir_exists(dll_dir.c_str()) ? 0 : 1;
  strip_trailing_backslash(S.bin_dir);
  int bin_state = dir_exists(S.bin_dir) ? 0 : 1;
  const std::string help_dir = std::string(S.target_path) + "HELP";
  int help_state = dir_exists(help_dir.c_str()) ? 0 : 1;
  strip_trailing_backslash(S.tmp_dir);
  F.tmp_state = 0;
  strip_trailing_backslash(S.etc_dir);
  if (!dir_exists(S.etc_dir)) F.etc_state = 1;
  const std::string doc_dir = std::string(S.target_path) + "DOC";
  int bookshelf_state = dir_exists(doc_dir.c_str()) ? 0 : 1;
  int readq_state = bookshelf_state;

  LineOut out(out_stream, line_end_of(in));
  if (lock_lines && !F.tallfs_ifs_seen) write_lock_device_line(out);
  struct Rule {
    const char* pattern;
    const char* name;  // the setting as it is rewritten; null: copy the line
    const std::string* dir;
    int* state;
  };
  const std::string bin_dir = S.bin_dir;
  const Rule rules[] = {
      {" SET_TMP = %s", nullptr, nullptr, &F.tmp_state},
      {" SET_BOOKSHELF = %s", "SET BOOKSHELF", &doc_dir, &bookshelf_state},
      {" SET_READQUORVAN = %s", "SET READQUORVAN", &doc_dir, &readq_state},
      {" SET_HELP = %s", "SET HELP", &help_dir, &help_state},
      {" SET_PATH = %s", "SET PATH", &bin_dir, &bin_state},
      {" LIBPATH = %s", "LIBPATH", &dll_dir, &dll_state},
  };
  std::string line, ending;
  while (read_line(line, in, &ending)) {
    if (lock_lines && F.tallfs_ifs_seen && matches(" IFS = %s", line) &&
        has(tokens[0], "TALLFS.IFS")) {
      out.put(line, ending);
      write_lock_device_line(out);
      continue;
    }
    for (const Rule& r : rules) {
      if (*r.state >= 1 || !matches(r.pattern, line)) continue;
      *r.state = r.name ? add_to_path_setting(r.name, *r.dir, line) : LIST_PRESENT;
      break;
    }
    out.put(line, ending);
  }
  F.etc_state = write_unless_handled(out, F.etc_state, std::string("SET ETC=") + S.etc_dir);
  F.tmp_state = write_unless_handled(out, F.tmp_state, std::string("SET TMP=") + S.tmp_dir);
  write_unless_handled(out, bin_state, "SET PATH=" + bin_dir);
  write_unless_handled(out, bookshelf_state, "SET BOOKSHELF=" + doc_dir);
  write_unless_handled(out, readq_state, "SET READQUORVAN=" + doc_dir);
  write_unless_handled(out, help_state, "SET HELP=" + help_dir);
  write_unless_handled(out, dll_state, "LIBPATH=" + dll_dir);
  if (lock_lines) write_lock_run_line(out);
  out.finish();
}

int merge_lock_list() {
  const std::string own = std::string(S.lock_dir) + LOCK_LIST_NAME;
  if (const int rc = append_file(F.lock_list_path.c_str(), own.c_str())) {
    msg_ask(
        "Couldn't add the locked files to the list (%s), rc = %d.  Veld Gate processing will fail.",
        F.lock_list_path.c_str(), rc);
    return rc;
  }
  const std::string pattern = own;
  delete_files(pattern.c_str());
  return 0;
}

int write_config_tcp() {
  F.tallfs_ifs_seen = 0;
  F.lock_line_present = 0;
  F.lock_list_in_use = 0;
  F.lock_list_path.clear();
  ensure_trailing_backslash(S.lock_dir);
  const std::string list = std::string(S.lock_dir) + LOCK_LIST_NAME;
  if (file_exists(list.c_str())) {
    F.lock_list_in_use = 1;
    // Appending in text mode drops an end marker already there: one stays.
    Stream* s = stream_open(list.c_str(), "a");
    bool ok = s && stream_putc(0x1A, s) >= 0;
    if (s && stream_close(s) != 0) ok = false;
    if (!ok)
      msg_ask("Couldn't append EOF marker on locked files list.  Veld Gate processing will fail.");
  }
  const std::string sys = boot_file("CONFIG.SYS");
  Stream* in = stream_open(sys.c_str(), "rb");
  if (!in) {
    msg_ask("Couldn't find CONFIG.SYS on (%c:).", S.boot_drive);
    return -1;
  }
  scan_config_sys(in);
  stream_seek(in, 0, 0);

  int result = 0;
  // Writes one staged file through fill; a failure leaves the old file.
  const auto stage = [&](const char* name, auto fill) {
    const std::string path = staged_file(name);
    StagedFile out;
    if (out.open(path.c_str())) {
      msg_ask("Couldn't create %s on (%c:).", name, S.boot_drive);
      result = -1;
      return;
    }
    fill(out.stream());
    if (const unsigned rc = out.commit()) {
      msg_ask("Couldn't write %s on (%c:), rc = %u.  The file was left as it was.", name,
              S.boot_drive, rc);
      result = -1;
    }
  };
  const bool lock_lines = F.lock_list_in_use && !F.lock_line_present;
  if (S.configsys > 0) {
    stage("CONFIG.TCP", [&](Stream* out) { copy_config_updated(in, out, lock_lines); });
  } else {
    if (lock_lines) {
      stage("CONFIG.LOK", [&](Stream* out) { write_config_lok(in, out); });
      stream_seek(in, 0, 0);
    }
    stage("CONFIG.TCP", [&](Stream* out) { copy_config_updated(in, out, false); });
  }
  stream_close(in);
  if (F.lock_list_in_use && F.lock_line_present) merge_lock_list();
  if (S.no_unpack && result == 0 && S.configsys > 0) trace_new_lines(staged_file("CONFIG.TCP"));
  return result;
}

int install_config_sys() {
  if (S.no_unpack) return 0;
  const std::string sys = boot_file("CONFIG.SYS");
  unsigned rc = 0;
  std::string staged;
  if (S.configsys > 0 && S.kits_installed > 0) {
    staged = boot_file("CONFIG.TCP");
    rc = copy_over(staged.c_str(), sys.c_str());
  } else if (F.lock_list_in_use && !F.lock_line_present) {
    staged = boot_file("CONFIG.LOK");
    rc = copy_over(staged.c_str(), sys.c_str());
    if (rc == 0) delete_files(staged.c_str());
  }
  // The new boot configuration is what the installation was for: without
  // it the run failed, and the staged file stays for the user to put in place.
  if (rc) {
    msg_error(
        "Failed to install the new CONFIG.SYS.  The return code was %u.  %s is unchanged; the new configuration is in %s.",
        rc, sys.c_str(), staged.c_str());
    return int(rc);
  }
  return 0;
}
