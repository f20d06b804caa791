// Kit unpacking through the unzip library, and the kit exits.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/lines.h"
#include "engine/unzip_api.h"
#include "meridol/module.h"
#include "steps.h"

namespace {

SetupSettings& S = setup_settings;

UnzipInitEntry unzip_init_entry = nullptr;
UnzipArgsEntry unzip_args_entry = nullptr;
UnzipEntry unzip_entry = nullptr;

}  // namespace

int load_unzip() {
  char self[1024] = {};
  if (mod_query_name(0, std::span<char>(self, sizeof self)) != NO_ERROR) return -2;
  std::string dir = self;
  const size_t slash = dir.find_last_of("\\/");
  dir.resize(slash == std::string::npos ? 0 : slash + 1);
  if (dir.size() + 1 > 300) return -2;
  std::snprintf(S.source_path, sizeof S.source_path, "%s", dir.c_str());

  const std::string library = dir + "UNZIP.DLL";
  char failed[1024] = {};
  HMODULE h = 0;
  if (mod_load(failed, library.c_str(), &h) != NO_ERROR) return -3;
  void* p = nullptr;
  if (mod_query_proc(h, 0, "UNZIPINIT", &p) != NO_ERROR) return -4;
  unzip_init_entry = reinterpret_cast<UnzipInitEntry>(p);
  if (mod_query_proc(h, 0, "UNZIPARGS", &p) != NO_ERROR) return -5;
  unzip_args_entry = reinterpret_cast<UnzipArgsEntry>(p);
  if (mod_query_proc(h, 0, "UNZIP", &p) != NO_ERROR) return -6;
  unzip_entry = reinterpret_cast<UnzipEntry>(p);
  return 0;
}

int init_unzip() { return unzip_init_entry(msg_ask, ui_unzip_message, ui_unzip_progress); }

int kit_bytes(const KitEntry* kit) {
  const double mb = std::atof(kit->size_text.c_str());
  const double bytes = std::trunc(mb * 1024 * 1024);
  if (!(bytes > 0)) return 0;
  return bytes > 2147483647.0 ? 2147483647 : int(bytes);
}

int unpack_kits() {
  S.unpack_error = 0;
  S.kits_installed = 0;
  std::string target = S.target_path, lock = S.lock_dir;
  char a0[] = "unzip.exe", a1[] = "-o", a2[] = "-i", a4[] = "-l";
  char* argv[] = {a0, a1, a2, target.data(), a4, lock.data(), nullptr};
  if (const int rc = unzip_args_entry(6, argv)) {
    msg_fail("Couldn't initialize the unzipping code.");
    return rc;
  }
  if (!ensure_trailing_backslash(S.source_path)) {
    msg_fail("%s", "The source path is too long.");
    return -1;
  }
  long long total = 0;
  for (const KitEntry* k = S.kits; k; k = k->next)
    if (k->selected || !S.attended) total += kit_bytes(k);
  int done = 0;
  int result = 0;
  for (KitEntry* k = S.kits; k && result == 0; k = k->next) {
    if (!(k->selected || !S.attended)) continue;
    const int rc = unpack_kit(k, done, int(total > 2147483647LL ? 2147483647LL : total));
    if (rc >= 1) {
      done = rc;
    } else if (rc < 0) {
      k->selected = 0;
      k->failed = 1;
      // Unattended, nobody is there to answer: the failure is the answer.
      result =
          S.attended
              ? ui_message_box(
                    BOX_YES_NO, "Installation Failure",
                    "Aborting the installation of this kit.  Do you wish to continue installing?")
              : 1;
      if (result == 0) total -= kit_bytes(k);
    }
  }
  ui_substatus("");
  return result;
}

int unpack_kit(KitEntry* kit, int done, int total) {
  std::string status = "Installing " + kit->description;
  ui_substatus(status.c_str());
  int error = 0;
  int counter = 1;
  for (int volume = kit->first_volume; volume <= kit->last_volume && error == 0;
       ++volume, ++counter) {
    const std::string archive_path =
        std::string(S.source_path) + kit->name + std::to_string(counter) + ".ZIP";
    const char* archive = archive_path.c_str();
    if (S.source_mode == SOURCE_DISKETTE) {
      const std::string label = kit->disk_label + " " + std::to_string(volume);
      if (const int answer = prompt_diskette(label.c_str(), archive)) {
        error = answer;
        break;
      }
    }
    if (volume == kit->first_volume && !kit->exit_name.empty()) {
      const std::string exit_path = std::string(S.source_path) + kit->exit_name + ".exe";
      if (!file_exists(exit_path.c_str())) {
        msg_fail("The exit [%s] is missing.  Your installation source is not setup properly.",
                 exit_path.c_str());
        error = 1;
        break;
      }
      if (const unsigned rc = copy_files(exit_path.c_str(), S.temp_dir)) {
        msg_fail("Installing the exit [%s%s.exe] failed with rc = %u.", S.source_path,
                 kit->exit_name.c_str(), rc);
        error = 1;
        break;
      }
    }
    if (S.no_unpack) {
      trace_box("Unpacking: (%s)", archive);
      continue;
    }
    const int rc = unzip_entry(archive, done, total);
    if (rc >= 1) {
      done = rc;
    } else if (rc < 0) {
      error = -rc;
      if (error != UNZIP_STOPPED) {
        S.unpack_error = 1;
        msg_fail("[%s] did not unzip correctly (rc = %u.)", archive, unsigned(error));
      }
    }
  }
  // Any failure is negative, whatever made it (the library, a missing exit,
  // a diskette prompt stopped): the caller never takes it for a count.
  if (error) return -(error > 0 ? error : 1);
  ++S.kits_installed;
  return done;
}

int run_kit_exits() {
  std::string etc = S.etc_dir;
  if (!config_facts.set_etc_dir.empty() &&
      ::strcasecmp(config_facts.set_etc_dir.c_str(), S.etc_dir) != 0)
    etc = config_facts.set_etc_dir;
  int result = 0;
  for (KitEntry* k = S.kits; k && result == 0; k = k->next) {
    if (!k->selected || k->exit_name.empty()) continue;
    const std::string status = "Running exit for " + k->description;
    ui_substatus(status.c_str());
    result = run_kit_exit(k, etc);
    if (result != 0) {
      k->failed = 1;
      result = msg_ask("The EXIT for %s gave a bad return code (%d).  Continue with installation?",
                       k->description.c_str(), result);
    }
  }
  ui_substatus("");
  return result;
}

int run_kit_exit(KitEntry* kit, const std::string& etc_value) {
  const std::string program = std::string(S.temp_dir) + "\\" + kit->exit_name + ".exe";
  std::string args;
  const char boot[2] = {char(S.boot_drive), 0};
  const int n = match_line(" %s_ %s_ %s_ %s_ %s_ %s_ %s_ %s_ %s_ %s", kit->exit_params);
  const std::array<std::string, TOKEN_COUNT> names = tokens;
  for (int i = 0; i < n; ++i) {
    const std::string& name = names[size_t(i)];
    if (name.empty()) continue;
    struct Var {
      const char* name;
      const char* value;
    };
    const Var vars[] = {
        {"BOOT_DRIVE", boot},
        {"TARGET_PATH", S.target_path},
        {"HOSTNAME", S.host_name},
        {"CONFIGSYS", S.configsys != 0 ? "Y" : "N"},
        {"KOR4_DIR", S.kor4_dir},
        {"IP_ADDR", S.ip_address},
        {"NETMASK", S.netmask},
        {"ROUTE", S.router},
        {"DNSDOMAIN", S.domain},
        {"NAMESERVER", S.name_server},
        {"VARNET_INSTALLED", config_facts.varnet_seen ? "Y" : "N"},
        {"ETC_PATH", etc_value.c_str()},
    };
    args += ' ';
    const Var* found = nullptr;
    for (const Var& v : vars)
      if (::strcasecmp(v.name, name.c_str()) == 0) found = &v;
    if (found) {
      append_arg(args, found->value);
    } else if (const int answer =
                   msg_ask("Unrecognized variable [%s] for exit parameter.", name.c_str())) {
      return answer;
    }
  }
  // A dry run changes no file outside the temporary directory: an exit
  // would change the staged boot configuration, so it is only shown.
  if (S.no_unpack) {
    trace_box("Running: (%s%s)", program.c_str(), args.c_str());
    return 0;
  }
  return run_program(program.c_str(), args.c_str());
}
