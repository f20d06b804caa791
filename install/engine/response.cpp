// The response file and the kit list.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/lines.h"
#include "meridol/file_stream.h"
#include "steps.h"

namespace {

SetupSettings& S = setup_settings;

KitEntry* last_kit = nullptr;

bool yes(const std::string& v) { return !v.empty() && (v[0] == 'Y' || v[0] == 'y'); }

// A volume number: decimal digits alone (the blanks that end the token do
// not count).
bool volume_number(std::string_view text, int* out) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  *out = std::atoi(std::string(text).c_str());
  return true;
}

// A text keyword of the response file and the field it fills.
struct TextKey {
  const char* pattern;
  const char* name;
  char* field;
  size_t width;
};

}  // namespace

void clear_kits() {
  S.kits = nullptr;
  last_kit = nullptr;
}

KitEntry* find_kit(const char* name) {
  for (KitEntry* k = S.kits; k; k = k->next)
    if (::strcasecmp(k->name.c_str(), name) == 0) return k;
  return nullptr;
}

int add_kit() {
  if (token_count < 5) return 0;
  // A kit without a first and a last volume, in that order, would read no
  // archive and still count as installed.
  int first = 0, last = 0;
  if (!volume_number(tokens[2], &first) || !volume_number(tokens[3], &last) || first > last)
    return 1;
  KitEntry* k = new (std::nothrow) KitEntry;
  if (!k) return -1;
  k->name = tokens[0];
  k->size_text = tokens[1];
  k->first_volume = first;
  k->last_volume = last;
  k->disk_label = tokens[4];
  // A kit line that ends after its label has no description of its own:
  // it is shown by its name.
  k->description = token_count > 5 ? tokens[5] : tokens[0];
  if (last_kit) last_kit->next = k;
  else S.kits = k;
  last_kit = k;
  return 0;
}

int attach_exit() {
  if (token_count < 3) return -1;
  if (KitEntry* k = find_kit(tokens[0].c_str())) {
    k->exit_name = tokens[1];
    k->exit_params = tokens[2];
  }
  return 0;
}

void mark_tallfs_kits(const std::string& list) {
  const int n = match_line(" %s_ %s_ %s_ %s_ %s_ %s_ %s_ %s_ %s", list);
  for (int i = 0; i < n; ++i)
    if (KitEntry* k = find_kit(tokens[size_t(i)].c_str())) k->needs_long_names = 1;
}

void select_all_kits() {
  if (S.attended) return;
  for (KitEntry* k = S.kits; k; k = k->next) k->selected = 1;
}

int base_kit_selected() {
  for (const KitEntry* k = S.kits; k; k = k->next)
    if (::strcasecmp(k->name.c_str(), "base") == 0 && (k->selected || !S.attended)) return 1;
  return 0;
}

int drop_tallfs_kits() {
  int result = 0;
  for (KitEntry* k = S.kits; k && result == 0; k = k->next)
    if (k->selected && k->needs_long_names && S.long_names == 0) {
      k->selected = 0;
      result = msg_ask(
          "%s requires TALLFS.  This kit will not be installed.  Continue the installation program?",
          k->description.c_str());
    }
  return result;
}

int find_response_file() {
  std::string dir = S.response_dir[0] ? S.response_dir : "X:\\RSP\\TCPIP\\";
  ensure_trailing_backslash(dir);
  std::string path;
  int result = 0;
  if (S.response_name[0]) {
    path = dir + S.response_name;
    if (!file_exists(path.c_str())) {
      msg_error("Can't find specified response file (%s).", path.c_str());
      result = -1;
    }
  } else {
    path = dir + (S.host_name[0] ? std::string(S.host_name) + ".RSP" : "DEFAULT.RSP");
    if (!file_exists(path.c_str())) {
      path = dir + "DEFAULT.RSP";
      if (!file_exists(path.c_str())) {
        msg_error("Default response file (%s) not found.", path.c_str());
        result = -1;
      }
    }
  }
  if (!setting_store(S.response_name, path, "the response file's path")) return -1;
  return result;
}

int read_response_file() {
  std::string tallfs_list;
  if (find_response_file()) return -1;
  Stream* in = stream_open(S.response_name, "r");
  if (!in) {
    msg_error("Can't open response file (%s).", S.response_name);
    return -1;
  }
  const TextKey texts[] = {
      {"KOR4\\_DIR = %s", "KOR4_DIR", S.kor4_dir, sizeof S.kor4_dir},
      {"SOURCE\\_PATH = %s", "SOURCE_PATH", S.source_path, sizeof S.source_path},
      {"LOG\\_PATH = %s", "LOG_PATH", S.log_path, sizeof S.log_path},
      {"NETMASK = %s", "NETMASK", S.netmask, sizeof S.netmask},
  };
  struct FlagKey {
    const char* pattern;
    int* field;
  };
  const FlagKey flags[] = {
      {"CONFIGURE = %s", &S.configure_tcpip},
      {"CONFIGSYS = %s", &S.configsys},
      {"ATTENDED = %s", &S.attended},
      {"INSTALL\\_NETPREP = %s", &S.install_netprep},
  };
  const TextKey texts2[] = {
      {"NAME\\_SERVER = %s", "NAME_SERVER", S.name_server, sizeof S.name_server},
      {"HOSTNAME = %s", "HOSTNAME", S.host_name, sizeof S.host_name},
      {"IPADDR = %s", "IPADDR", S.ip_address, sizeof S.ip_address},
      {"ROUTE = %s", "ROUTE", S.router, sizeof S.router},
  };
  const TextKey texts3[] = {
      {"NETPREP\\_RSP\\_FILE = %s", "NETPREP_RSP_FILE", S.netprep_response,
       sizeof S.netprep_response},
      {"NETPREP\\_EXE\\_PATH = %s", "NETPREP_EXE_PATH", S.netprep_path, sizeof S.netprep_path},
      {"NETPREP\\_LOG\\_PATH = %s", "NETPREP_LOG_PATH", S.netprep_log, sizeof S.netprep_log},
      {"TARGET\\_PATH = %s", "TARGET_PATH", S.target_path, sizeof S.target_path},
      {"DOMAIN = %s", "DOMAIN", S.domain, sizeof S.domain},
      {"NETWORK\\_DRIVER = %s", "NETWORK_DRIVER", S.network_driver, sizeof S.network_driver},
      {"MOUNT\\_STR = %s", "MOUNT_STR", S.mount_string, sizeof S.mount_string},
  };
  // A keyword line that ends before its value sets an empty value: the
  // tokens of an earlier line never reach this one.
  const auto take_text = [](const TextKey& k) {
    return setting_store(k.field, k.width, tokens[0], k.name) ? 0 : -1;
  };
  const auto try_texts = [&](const auto& table, const std::string& line, int* result) {
    for (const TextKey& k : table)
      if (match_line(k.pattern, line) >= 0) {
        *result = take_text(k);
        return true;
      }
    return false;
  };

  int result = 0;
  int line_number = 0;
  std::string line;
  while (result == 0 && read_line(line, in)) {
    ++line_number;
    if (match_line("_", line) >= 0 || match_line(" //", line) >= 0) continue;
    if (try_texts(texts, line, &result)) continue;
    bool done = false;
    for (const FlagKey& f : flags)
      if (match_line(f.pattern, line) >= 0) {
        *f.field = yes(tokens[0]) ? 1 : 0;
        done = true;
        break;
      }
    if (done) continue;
    if (match_line("TALLFS\\_NEEDED = %s", line) >= 0) {
      tallfs_list = tokens[0];
      continue;
    }
    if (try_texts(texts2, line, &result)) continue;
    if (match_line("BOOT\\_DRIVE = %s", line) >= 0) {
      if (token_count > 0 && !tokens[0].empty()) S.boot_drive = (unsigned char)tokens[0][0];
      continue;
    }
    if (try_texts(texts3, line, &result)) continue;
    if (match_line("INSTALL\\_NAME = %s_ %s_ %s_ %s \"%s\"_ %s", line) >= 0) {
      result = add_kit();
      if (result > 0) {
        msg_error(
            "(%s): Line %d: the kit %s has no valid volumes (first and last volume, the first not above the last).",
            S.response_name, line_number, tokens[0].c_str());
        result = -1;
      }
      continue;
    }
    if (match_line("EXEC = %s_ call_ %s_ %s", line) >= 0) {
      result = attach_exit();
      if (result)
        msg_error("(%s): Line %d is not a complete EXEC line (EXEC = kit call exit parameters).",
                  S.response_name, line_number);
      continue;
    }
    result = msg_ask("(%s): Didn't recognize line %d.  Continue?", S.response_name, line_number);
  }
  stream_close(in);
  if (result == 0) mark_tallfs_kits(tallfs_list);
  return result;
}
