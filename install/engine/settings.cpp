// Installation settings: defaults, environment, slash options, the checks
// that derive the product directories, and the machine queries of the
// settings screens.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/lines.h"
#include "meridol/env.h"
#include "meridol/file.h"
#include "meridol/module.h"
#include "meridol/path.h"
#include "meridol/process.h"
#include "meridol/root.h"
#include "steps.h"

SetupSettings setup_settings;

namespace {

SetupSettings& S = setup_settings;

const char* env_value(const char* name) {
  const char* v = nullptr;
  return env_scan(name, &v) == NO_ERROR ? v : nullptr;
}

// An environment value into a field; false when it was refused.
bool env_into(char* field, size_t width, const char* name) {
  const char* v = env_value(name);
  return !v || setting_store(field, width, v, name);
}

// The decimal value of text, or false when it is none.
bool decimal(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -2147483647L || v > 2147483647L) return false;
  *out = int(v);
  return true;
}

}  // namespace

int option_string(char* destination, size_t width, const char* argument, const char* prefix,
                  const char* setting, int* refused) {
  if (!name_starts(argument, prefix)) return 0;
  if (!setting_store(destination, width, argument + std::strlen(prefix), setting)) *refused = 1;
  return 1;
}

int option_number(int* destination, const char* argument, const char* prefix) {
  if (!name_starts(argument, prefix)) return 0;
  int v;
  if (!decimal(argument + std::strlen(prefix), &v)) return -1;
  *destination = v;
  return 1;
}

int query_boot_drive() { return int('A' + BOOT_DRIVE - 1); }

int detect_gui() {
  static const char* const kModules[] = {"GUIDESK", "GUIWIDGT", "GUIMOVE",  "GUIPAINT", "GUIRASTR",
                                         "GUIKIT",  "GUIPRINT", "GUICONSL", "GUICORE",  "GUIOBJS"};
  for (const char* m : kModules) {
    char failed[260] = {};
    HMODULE h = 0;
    if (mod_load(failed, m, &h) != NO_ERROR) return 0;
    mod_free(h);
  }
  return 1;
}

void default_target_path() {
  std::string host, found;
  const std::string path = config_sys_value(root_dir(), "PATH", true);
  if (locate_file("IFCONFIG.EXE", path, "", &host, &found) != NO_ERROR) {
    std::snprintf(S.target_path, sizeof S.target_path, "%c:\\TCPIP", S.boot_drive);
    return;
  }
  // Drive and first directory: D:\TCPIP\BIN\IFCONFIG.EXE gives D:\TCPIP.
  const size_t first = found.find('\\');
  const size_t second = first == std::string::npos ? first : found.find('\\', first + 1);
  if (second != std::string::npos) found.resize(second);
  const char d = found.empty() ? 0 : found[0];
  if (d == 'A' || d == 'a' || d == 'B' || d == 'b' || found.size() + 1 > sizeof S.target_path)
    found = "C:\\TCPIP";
  std::snprintf(S.target_path, sizeof S.target_path, "%s", found.c_str());
}

void test_long_names() {
  S.long_names = 0;
  std::string name = S.target_path;
  ensure_trailing_backslash(name);
  name += "thisisaverylongfilename";
  HFILE h;
  uint32_t action;
  if (sys_open(name.c_str(), &h, &action, 0, 0, OPENF_CREATE_NEW | OPENF_REPLACE_EXISTING,
               OMODE_READWRITE | OMODE_DENY_NONE) == NO_ERROR) {
    S.long_names = 1;
    sys_close(h);
    sys_delete(name.c_str());
  }
}

int set_remote_transport(const char* text) {
  if (!text || !*text) return 0;
  if (::strcasecmp(text, "NFS") == 0) {
    S.remote_transport = TRANSPORT_NFS;
  } else if (::strcasecmp(text, "NETBIOS") == 0) {
    S.remote_transport = TRANSPORT_NETBIOS;
  } else {
    msg_error("Can't set RDX_TRANSPORT to (%s).\n", text);
    return -1;
  }
  return 0;
}

int init_settings(int argc, char** argv) {
  int refused = 0;
  S.boot_drive = query_boot_drive();
  S.gui_present = detect_gui();
  default_target_path();

  S.no_unpack = 0;
  S.no_remote_screen = 0;
  S.configure_tcpip = 1;
  S.configsys = 1;
  S.install_netprep = 1;
  S.long_names = -1;
  S.beep = 1;
  S.kits_installed = 0;
  for (char* f : {S.response_dir, S.response_name, S.log_path, S.kor4_dir, S.bin_dir, S.etc_dir,
                  S.help_dir, S.tmp_dir, S.lock_dir})
    f[0] = 0;
  for (char* f :
       {S.netprep_path, S.netprep_response, S.netprep_log, S.network_driver, S.ip_address,
        S.netmask, S.router, S.host_name, S.name_server, S.domain, S.mount_string, S.temp_dir})
    f[0] = 0;

  if (!env_into(S.mount_string, sizeof S.mount_string, "MOUNT_STRING")) refused = 1;
  S.nfs_uid = -1;
  if (const char* v = env_value("NFSUSER"); v && !decimal(v, &S.nfs_uid)) {
    msg_error("The value of %s is not a number.", "NFSUSER");
    refused = 1;
  }
  S.nfs_gid = -1;
  if (const char* v = env_value("NFSGROUP"); v && !decimal(v, &S.nfs_gid)) {
    msg_error("The value of %s is not a number.", "NFSGROUP");
    refused = 1;
  }
  S.remote_transport = TRANSPORT_NONE;
  int result = set_remote_transport(env_value("RDX_TRANSPORT"));

  switch (S.remote_transport) {
    case TRANSPORT_NONE:
      S.source_mode = SOURCE_DISKETTE;
      std::strcpy(S.response_dir, "A:\\");
      std::strcpy(S.netprep_path, "A:\\");
      break;
    case TRANSPORT_NFS:
      S.source_mode = SOURCE_REMOTE;
      std::strcpy(S.response_dir, "X:\\RSP\\TCPIP\\");
      std::strcpy(S.source_path, "X:\\IMG\\TCPIP\\");
      std::strcpy(S.netprep_path, "X:\\IMG\\NETPREP\\");
      std::strcpy(S.netprep_response, "X:\\RSP\\NETPREP\\PREPRESP.RSP");
      S.boot_drive = 'C';
      break;
    default: break;
  }

  if (!env_into(S.source_path, sizeof S.source_path, "SOURCE_PATH")) refused = 1;
  if (const char* v = env_value("BOOT_DRIVE")) S.boot_drive = (unsigned char)v[0];
  if (!env_into(S.target_path, sizeof S.target_path, "TARGET_PATH")) refused = 1;
  if (!env_into(S.response_dir, sizeof S.response_dir, "RSP_PATH")) refused = 1;
  if (!env_into(S.ip_address, sizeof S.ip_address, "IPADDR")) refused = 1;
  if (!env_into(S.netmask, sizeof S.netmask, "NETMASK")) refused = 1;
  if (!env_into(S.router, sizeof S.router, "ROUTE")) refused = 1;
  if (!env_into(S.host_name, sizeof S.host_name, "HOSTNAME")) refused = 1;
  if (!env_into(S.netprep_path, sizeof S.netprep_path, "NETPREP_EXE_PATH")) refused = 1;
  if (!env_into(S.netprep_log, sizeof S.netprep_log, "NETPREP_LOG_PATH")) refused = 1;
  if (!env_into(S.netprep_response, sizeof S.netprep_response, "NETPREP_RSP_FILE")) refused = 1;
  S.attended = 1;
  if (const char* v = env_value("ATTENDED")) S.attended = (v[0] == 'Y' || v[0] == 'y') ? 1 : 0;

  // First pass over the options: what the remote set-up and the response
  // file's search need before they run.
  bool response_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (::strcasecmp(a, "/N-") == 0) {
      S.no_remote_screen = 1;
    } else if (name_starts(a, "/R:")) {
      const std::string_view path = a + 3;
      const std::string_view name = file_name_part(path);
      if (!setting_store(S.response_name, name, "/R:") ||
          !setting_store(S.response_dir, path.substr(0, path.size() - name.size()), "/R:")) {
        refused = 1;
        continue;
      }
      response_given = true;
    } else if (name_starts(a, "/G:")) {
      if (!response_given && !setting_store(S.response_dir, a + 3, "/G:")) refused = 1;
    }
  }
  if (refused && result == 0) result = -1;
  return result;
}

int parse_options(int argc, char** argv) {
  int refused = 0;
  const char* transport = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    int taken = 0;
    if (::strcasecmp(a, "/U-") == 0) {
      S.no_unpack = 1;
      taken = 1;
    } else if (::strcasecmp(a, "/B-") == 0) {
      S.beep = 0;
      taken = 1;
    } else if (::strcasecmp(a, "/N-") == 0) {
      taken = 1;
    } else if (std::strncmp(a, "/TU:", 4) == 0 || std::strncmp(a, "/tu:", 4) == 0) {
      S.boot_drive = (unsigned char)a[4];
      taken = 1;
    } else if (name_starts(a, "/R:") || name_starts(a, "/G:")) {
      taken = 1;
    } else if (name_starts(a, "/CT:")) {
      transport = a + 4;
      taken = 1;
    } else if (name_starts(a, "/NU:") || name_starts(a, "/NG:")) {
      int* field = name_starts(a, "/NU:") ? &S.nfs_uid : &S.nfs_gid;
      if (option_number(field, a, name_starts(a, "/NU:") ? "/NU:" : "/NG:") < 0) {
        msg_error("The value of %.4s is not a number.", a);
        refused = 1;
      }
      taken = 1;
    } else {
      struct Text {
        const char* prefix;
        char* field;
        size_t width;
      };
      const Text texts[] = {
          {"/MS:", S.mount_string, sizeof S.mount_string},
          {"/IP:", S.ip_address, sizeof S.ip_address},
          {"/NM:", S.netmask, sizeof S.netmask},
          {"/RT:", S.router, sizeof S.router},
          {"/H:", S.host_name, sizeof S.host_name},
          {"/S:", S.source_path, sizeof S.source_path},
          {"/T:", S.target_path, sizeof S.target_path},
          {"/LP:", S.netprep_path, sizeof S.netprep_path},
          {"/L:", S.log_path, sizeof S.log_path},
          {"/LR:", S.netprep_response, sizeof S.netprep_response},
      };
      for (const Text& t : texts)
        if (option_string(t.field, t.width, a, t.prefix, t.prefix, &refused)) {
          taken = 1;
          break;
        }
    }
    if (!taken) msg_ask("Unknown option (%s) ignored.", a);
  }
  int result = 0;
  if (transport && *transport) result = set_remote_transport(transport);
  if (refused && result == 0) result = -1;
  return result;
}

int validate_settings() {
  if (!base_kit_selected()) {
    S.configure_tcpip = 0;
    S.install_netprep = 0;
  }
  const auto fail = [](const char* text) {
    msg_error("%s", text);
    return -1;
  };
  if (!S.target_path[0]) return fail("The target path is undefined!");
  if (!S.source_path[0]) return fail("The source path is undefined!");
  if (S.install_netprep < 0) return fail("Install NETPREP?");
  if (S.install_netprep > 0 && !S.netprep_path[0]) return fail("The path to NETPREP is undefined!");
  if (S.configure_tcpip < 0) return fail("Configure TCP/IP?");
  if (S.configsys < 0) return fail("Write modifications to CONFIG.SYS?");
  // A drive letter in either case; A: and B: are diskette drives.
  if (S.boot_drive >= 'a' && S.boot_drive <= 'z') S.boot_drive -= 'a' - 'A';
  if (S.boot_drive < 'C' || S.boot_drive > 'Z') return fail("Boot drive is undefined.");
  int result = 0;
  const char c0 = S.source_path[0];
  if (c0 == 'A' || c0 == 'a' || ((c0 == 'B' || c0 == 'b') && S.source_path[1] == ':')) {
    S.source_mode = SOURCE_DISKETTE;
    if (!S.attended) {
      msg_error("Can't install from [%s] when unattended.", S.source_path);
      result = -1;
    }
  } else if (S.remote_transport != TRANSPORT_NFS) {
    S.source_mode = SOURCE_DIRECTORY;
  }
  if (!ensure_trailing_backslash(S.target_path)) return fail("The target path is too long.");
  struct Dir {
    char* field;
    size_t width;
    const char* name;
  };
  const Dir dirs[] = {{S.bin_dir, sizeof S.bin_dir, "BIN"},
                      {S.etc_dir, sizeof S.etc_dir, "ETC"},
                      {S.help_dir, sizeof S.help_dir, "HELP"},
                      {S.tmp_dir, sizeof S.tmp_dir, "TMP"}};
  for (const Dir& d : dirs)
    if (std::snprintf(d.field, d.width, "%s%s\\", S.target_path, d.name) >= int(d.width))
      return fail("The target path is too long.");
  if (S.configure_tcpip != 0 && (!S.ip_address[0] || !S.host_name[0]))
    return fail("Can't configure TCP/IP without defining the IP address and hostname.");
  if (result == 0 && S.remote_transport == TRANSPORT_NFS) {
    if (S.nfs_uid == -1) {
      msg_ask("Defaulting NFS UID to 0.");
      S.nfs_uid = 0;
    }
    if (S.nfs_gid == -1) {
      msg_ask("Defaulting NFS GID to 0.");
      S.nfs_gid = 0;
    }
  }
  return result;
}

int check_ip_address(const char* text, int netmask) {
  std::string_view t = text ? text : "";
  // Exactly one blank-separated token: blanks may follow it, nothing else.
  const size_t end = t.find_first_of(" \t");
  if (end != std::string_view::npos) {
    if (t.find_first_not_of(" \t", end) != std::string_view::npos) return 0;
    t = t.substr(0, end);
  }
  int parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= t.size() || t[at] < '0' || t[at] > '9') return 0;
    long v = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      v = v * 10 + (t[at] - '0');
      if (v > 255) return 0;
      ++at;
    }
    parts[i] = int(v);
    if (i < 3) {
      if (at >= t.size() || t[at] != '.') return 0;
      ++at;
    }
  }
  if (at != t.size()) return 0;
  if (netmask) {
    bool open = true;
    for (int p : parts) {
      if (!open && p != 0) return 0;
      if (p != 255 && p != 254 && p != 252 && p != 248 && p != 240 && p != 224 && p != 192 &&
          p != 128 && p != 0)
        return 0;
      if (p != 255) open = false;
    }
  }
  return 1;
}

double check_disk_space(int drive, double* free_mb) {
  double need = 0;
  for (const KitEntry* k = S.kits; k; k = k->next)
    if (k->selected) need += std::atof(k->size_text.c_str());
  FsAllocate a{};
  const char d = char(drive >= 'a' && drive <= 'z' ? drive - 32 : drive);
  double free_space = 0;
  const bool ok = d >= 'A' && d <= 'Z' && sys_query_fs_alloc(uint32_t(d - 'A' + 1), &a) == NO_ERROR;
  if (ok)
    free_space =
        double(a.sectors_per_unit) * double(a.units_avail) * double(a.bytes_per_sector) / 1000000.0;
  if (free_mb) *free_mb = free_space;
  return ok && free_space > need ? 0 : need;
}
