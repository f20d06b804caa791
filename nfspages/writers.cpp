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

bool put(int fd, const std::string& text) {
  return mywrite(fd, text.data(), static_cast<int>(text.size())) >= 0;
}

// Finishes a rewrite: a failed write leaves the old file as it was.
void finish(int fd, bool written) {
  if (written) close_write(fd);
  else discard_write(fd);
}

// A line the writers made, without its line feed.
std::string text_of(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The entry a line as read gives (its directory or command empty when none).
template <typename E, typename Parse>
E parsed(const CfgLine& source, Parse parse) {
  std::string line = source.text + "\n";
  normalize_line(&line);
  E e;
  if (!parse(line, &e)) e = E{};
  return e;
}

// The DOS boxes keep their own copy of the ETC files.
void copy_to_dosbox(const std::string& file, const char* name) {
  if (!dosbox_installed) return;
  const std::string target = dosbox_directory + "\\ETC\\" + name;
  (void)sys_copy(file.c_str(), target.c_str(),
                 COPY_REPLACE);  // as before: its outcome is not reported
}

}  // namespace

std::string exports_header() {
  return pad_column("#DIRECTORY", 30) + pad_column("CLIENTS", 30) + "    COMMENT\n";
}

std::string exports_line(const ExportsEntry& e) {
  std::string line;
  if (!e.directory.empty()) line += pad_column(e.directory, 30);
  // A directory that fills its column needs a blank before -ro, or the
  // option would read back as part of the directory.
  if (e.read_only && e.directory.size() >= 30) line += ' ';
  line += e.read_only ? "-ro " : "    ";
  line += e.options;
  if (!e.clients.empty()) line += pad_column(e.clients, 30);
  if (!e.comment.empty()) line += "#" + e.comment;
  return line + "\n";
}

std::string fstab_line(const FstabEntry& e) {
  std::string line;
  // A command that fills its column still needs a blank before the rest, or
  // it would read back as a longer word.
  if (!e.command.empty())
    line += e.command.size() >= 10 ? e.command + " " : pad_column(e.command, 10);
  if (!e.subcommands.empty()) line += pad_column(e.subcommands, 50);
  if (!e.comment.empty()) line += "#" + e.comment;
  return line + "\n";
}

bool exports_untouched(const ExportsEntry& e) {
  if (e.source.text.empty()) return false;
  const auto p = parsed<ExportsEntry>(e.source, exports_line_entry);
  return p.directory == e.directory && p.read_only == e.read_only && p.clients == e.clients &&
         p.comment == e.comment && p.options == e.options;
}

bool fstab_untouched(const FstabEntry& e) {
  if (e.source.text.empty()) return false;
  const auto p = parsed<FstabEntry>(e.source, fstab_line_entry);
  return p.command == e.command && p.subcommands == e.subcommands && p.comment == e.comment;
}

int cfg_write_tcpip_data(CfgWindow owner, const char* base) {
  hwndWriteWindow = owner;
  NfsData* data = tcp_data;
  if (data == nullptr) return 0;
  if (any_changed(*data->settings)) {
    cfg_beep();
    if (cfg_box(owner, CFG_BOX_YESNO_ASK, kTitle, kAskConfig, chBootDrive, base) ==
        CFG_ANSWER_YES) {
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
  // The old content, read whole before anything is written; a file that
  // cannot be read whole is left as it is.
  CfgText old;
  if (!read_previous_lines(fd, &old)) return 0;
  const NfsSettings& s = *data->settings;
  bool met[NFS_SETTING_COUNT] = {};
  CfgTextOut out(old);
  for (const CfgLine& raw : old.lines) {
    std::string line = raw.text;
    normalize_line(&line);
    const int i = config_line_setting(line);
    // Only a setting changed on the page is rewritten: every other line
    // goes back byte for byte, values longer than the page holds included.
    if (i < 0 || !s.s[i].changed) {
      out.keep(raw);
    } else if (!met[i]) {
      met[i] = true;
      if (!s.s[i].text.empty()) out.add(text_of(set_line(i, s.s[i].text)), raw.end);
    } else {
      cfg_beep();
      const char* v = kNfsSettings[i].variable;
      if (cfg_box(owner, CFG_BOX_YESNO_WARNING, kTitle, kAskSecond, v, raw.text.c_str(), v, v) !=
          CFG_ANSWER_YES)
        out.keep(raw);
    }
  }
  for (int i = 0; i < NFS_SETTING_COUNT; ++i)
    if (!met[i] && s.s[i].changed && !s.s[i].text.empty())
      out.add(text_of(set_line(i, s.s[i].text)));
  finish(fd, mywrite_bytes(fd, out.bytes()) >= 0);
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
int rewrite_list(CfgWindow owner, const char* what, const std::string& file, std::string pattern,
                 bool empty, const char* name, Write write) {
  if (empty) {
    // Declined for a locked file: it stays, and the user was told so.
    if (backup(owner, what, file.c_str(), pattern.data()) == CFG_NOT_SAVED) return 0;
    // No backup could be made: the list goes all the same, as the notice
    // said it would.
    (void)remove_file(owner, what, file.c_str());
    return 0;
  }
  const int fd = open_write(owner, what, file.c_str(), pattern.data());
  if (fd == CFG_CANCELLED) return 1;
  if (fd < 0) return 0;
  CfgTextOut out = write();
  const bool ok = mywrite_bytes(fd, out.bytes()) >= 0;
  finish(fd, ok);
  if (ok) copy_to_dosbox(file, name);
  return 0;
}

}  // namespace

int write_exports_file(CfgWindow owner, const char* etc, NfsData* data) {
  const std::string dir(etc);
  return rewrite_list(owner, "Exports Data", dir + "\\EXPORTS", dir + "\\EXPORTS.BK*",
                      data->exports == nullptr, "EXPORTS", [&] {
                        // Lines the page did not change go back as they stood.
                        CfgTextOut out(data->exports_shape.eol, data->exports_shape.ctrl_z);
                        out.add(text_of(exports_header()));
                        for (const CfgLine& kept : data->exports_comments) out.keep(kept);
                        for (const ExportsEntry* e = data->exports; e; e = e->next) {
                          if (exports_untouched(*e)) out.keep(e->source);
                          else out.add(text_of(exports_line(*e)));
                        }
                        // The later lines of a directory after every first one,
                        // so the first still wins.
                        for (const ExportsEntry* e = data->exports; e; e = e->next)
                          for (const CfgLine& kept : e->repeats) out.keep(kept);
                        return out;
                      });
}

int write_fstab_file(CfgWindow owner, const char* etc, NfsData* data) {
  const std::string dir(etc);
  return rewrite_list(owner, "Fstab Data", dir + "\\FSTAB", dir + "\\FSTAB.BAK",
                      data->fstab == nullptr, "FSTAB", [&] {
                        CfgTextOut out(data->fstab_shape.eol, data->fstab_shape.ctrl_z);
                        for (const FstabEntry* e = data->fstab; e; e = e->next) {
                          if (fstab_untouched(*e)) out.keep(e->source);
                          else out.add(text_of(fstab_line(*e)));
                        }
                        return out;
                      });
}
