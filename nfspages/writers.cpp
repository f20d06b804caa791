// The writers: the NFS SET lines of CONFIG.SYS (or the reference file
// TMP\CONFIG.NFS), ETC\EXPORTS and ETC\FSTAB, each kept first under its next
// backup name and replaced only once the new content is complete.
#include <cstdio>
#include <vector>

#include "meridol/file.h"
#include "nfsdata.h"

namespace {

constexpr const char* kTitle = "Configuration Tool";
constexpr const char* kWhatConfig = "Configure Services Data";

constexpr const char* kAskConfig =
    "During the configuration process, you updated some NFS fields that are required in the CONFIG.SYS "
    "file.\n\nDo you want these fields updated in the %c:\\CONFIG.SYS file for you?\n\n(NOTE:  If you "
    "decide not to save the changes, the required changes will be saved for you in the file "
    "%s\\TMP\\CONFIG.NFS)\n";
constexpr const char* kToTemp =
    "The required changes to the CONFIG.SYS file will be saved for you in the file\n\n%s\\TMP\\CONFIG.NFS\n\n"
    "If you want to manually add these changes at a later time, you can use this file as a reference.";
constexpr const char* kAskSecond =
    "ZELT found a second SET %s statement in the CONFIG.SYS file.  This statement is:\n\n%s\n\nThere should "
    "only be one %s variable set in this file.  Do you want this extra SET %s statement deleted for you?";

std::string set_line(int i, const std::string& text) {
  return std::string("SET ") + kNfsSettings[i].variable + "=" + text + "\n";
}

bool any_changed(const NfsSettings& s) {
  for (const NfsSetting& each : s.s)
    if (each.changed) return true;
  return false;
}

bool put(int fd, const std::string& text) { return mywrite(fd, text.data(), static_cast<int>(text.size())) >= 0; }

// Finishes a rewrite: a failed write leaves the old file as it was.
void finish(int fd, bool written) {
  if (written) close_write(fd);
  else discard_write(fd);
}

// The DOS boxes keep their own copy of the ETC files.
void copy_to_dosbox(const std::string& file, const char* name) {
  if (!dosbox_installed) return;
  const std::string target = dosbox_directory + "\\ETC\\" + name;
  (void)sys_copy(file.c_str(), target.c_str(), COPY_REPLACE);  // as before: its outcome is not reported
}

}  // namespace

std::string exports_header() { return pad_column("#DIRECTORY", 30) + pad_column("CLIENTS", 30) + "    COMMENT\n"; }

std::string exports_line(const ExportsEntry& e) {
  std::string line;
  if (!e.directory.empty()) line += pad_column(e.directory, 30);
  // A directory that fills its column needs a blank before -ro, or the
  // option would read back as part of the directory.
  if (e.read_only && e.directory.size() >= 30) line += ' ';
  line += e.read_only ? "-ro " : "    ";
  if (!e.clients.empty()) line += pad_column(e.clients, 30);
  if (!e.comment.empty()) line += "#" + e.comment;
  return line + "\n";
}

std::string fstab_line(const FstabEntry& e) {
  std::string line;
  // A command that fills its column still needs a blank before the rest, or
  // it would read back as a longer word.
  if (!e.command.empty()) line += e.command.size() >= 10 ? e.command + " " : pad_column(e.command, 10);
  if (!e.subcommands.empty()) line += pad_column(e.subcommands, 50);
  if (!e.comment.empty()) line += "#" + e.comment;
  return line + "\n";
}

int cfg_write_tcpip_data(CfgWindow owner, const char* base) {
  hwndWriteWindow = owner;
  NfsData* data = tcp_data;
  if (data == nullptr) return 0;
  if (any_changed(*data->settings)) {
    cfg_beep();
    if (cfg_box(owner, CFG_BOX_YESNO_ASK, kTitle, kAskConfig, chBootDrive, base) == CFG_ANSWER_YES) {
      if (write_config_file(owner, data)) return 1;
    } else {
      cfg_beep();
      cfg_box(owner, CFG_BOX_OK_WARNING, kTitle, kToTemp, base);
      if (write_temp_config_file(owner, base, data)) return 1;
    }
  }
  if (data->exports_changed && write_exports_file(owner, etc_directory.c_str(), data)) return 1;
  if (data->fstab_changed && write_fstab_file(owner, etc_directory.c_str(), data)) return 1;
  return 0;
}

int write_config_file(CfgWindow owner, NfsData* data) {
  const std::string file = std::string(1, chBootDrive) + ":\\CONFIG.SYS";
  std::string pattern = std::string(1, chBootDrive) + ":\\CONFIG.BK*";
  const int fd = open_write(owner, kWhatConfig, file.c_str(), pattern.data());
  if (fd == CFG_CANCELLED) return 1;
  if (fd < 0) return 0;
  // The old content, read before anything is written; a file that cannot
  // be read whole is left as it is.
  std::vector<std::string> old;
  if (!read_previous_lines(fd, &old)) return 0;
  const NfsSettings& s = *data->settings;
  bool met[NFS_SETTING_COUNT] = {};
  bool ok = true;
  for (size_t k = 0; ok && k < old.size(); ++k) {
    const std::string& raw = old[k];
    std::string line = raw;
    normalize_line(&line);
    const int i = config_line_setting(line);
    std::string out = raw + "\n";
    // Only a setting changed on the page is rewritten: the lines of the
    // others stay as they are, values longer than the page holds included.
    if (i >= 0 && s.s[i].changed) {
      if (!met[i]) {
        met[i] = true;
        out = s.s[i].text.empty() ? "" : set_line(i, s.s[i].text);
      } else {
        cfg_beep();
        const char* v = kNfsSettings[i].variable;
        if (cfg_box(owner, CFG_BOX_YESNO_WARNING, kTitle, kAskSecond, v, raw.c_str(), v, v) == CFG_ANSWER_YES)
          out.clear();
      }
    }
    if (!out.empty()) ok = put(fd, out);
  }
  for (int i = 0; ok && i < NFS_SETTING_COUNT; ++i)
    if (!met[i] && s.s[i].changed && !s.s[i].text.empty()) ok = put(fd, set_line(i, s.s[i].text));
  finish(fd, ok);
  return 0;
}

int write_temp_config_file(CfgWindow owner, const char* base, NfsData* data) {
  const std::string file = std::string(base) + "\\TMP\\CONFIG.NFS";
  const int fd = open_write(owner, kWhatConfig, file.c_str(), nullptr);
  if (fd == CFG_CANCELLED) return 1;
  if (fd < 0) return 0;
  bool ok = true;
  for (int i = 0; ok && i < NFS_SETTING_COUNT; ++i) {
    const NfsSetting& each = data->settings->s[i];
    if (each.changed && !each.text.empty()) ok = put(fd, set_line(i, each.text));
  }
  finish(fd, ok);
  return 0;
}

namespace {

// EXPORTS and FSTAB: an empty list leaves only the backup; else the file is
// written anew, its old content kept under the backup name until then.
template <typename Write>
int rewrite_list(CfgWindow owner, const char* what, const std::string& file, std::string pattern, bool empty,
                 const char* name, Write write) {
  if (empty) {
    (void)backup(owner, what, file.c_str(), pattern.data());
    return 0;
  }
  const int fd = open_write(owner, what, file.c_str(), pattern.data());
  if (fd == CFG_CANCELLED) return 1;
  if (fd < 0) return 0;
  const bool ok = write(fd);
  finish(fd, ok);
  if (ok) copy_to_dosbox(file, name);
  return 0;
}

}  // namespace

int write_exports_file(CfgWindow owner, const char* etc, NfsData* data) {
  const std::string dir(etc);
  return rewrite_list(owner, "Exports Data", dir + "\\EXPORTS", dir + "\\EXPORTS.BK*", data->exports == nullptr,
                      "EXPORTS", [&](int fd) {
                        bool ok = put(fd, exports_header());
                        for (const std::string& kept : data->exports_comments)
                          ok = ok && put(fd, kept + "\n");
                        for (const ExportsEntry* e = data->exports; ok && e; e = e->next)
                          ok = put(fd, exports_line(*e));
                        for (const std::string& kept : data->exports_repeats)
                          ok = ok && put(fd, kept + "\n");
                        return ok;
                      });
}

int write_fstab_file(CfgWindow owner, const char* etc, NfsData* data) {
  const std::string dir(etc);
  return rewrite_list(owner, "Fstab Data", dir + "\\FSTAB", dir + "\\FSTAB.BAK", data->fstab == nullptr, "FSTAB",
                      [&](int fd) {
                        bool ok = true;
                        for (const FstabEntry* e = data->fstab; ok && e; e = e->next)
                          ok = put(fd, fstab_line(*e));
                        return ok;
                      });
}
