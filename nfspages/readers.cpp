// The readers that fill the model from CONFIG.SYS, ETC\EXPORTS and
// ETC\FSTAB. A file that cannot be opened reads as empty; files are read
// whole, as the system reads its configuration (a Ctrl-Z inside is a byte
// of its line), lines are taken whole, whatever their length, and
// normalised before any rule looks at them.
#include "nfsdata.h"

namespace {

// Calls take(line as read, normalised text) for each line of file; the
// file's shape in *shape when given.
template <typename Take>
void each_line(const std::string& file, Take take, FileShape* shape = nullptr) {
  CfgText text;
  if (!cfg_read_text(file.c_str(), &text)) return;
  if (shape) *shape = FileShape{text.eol(), text.ctrl_z};
  for (const CfgLine& raw : text.lines) {
    // Normalised as read with its line feed (a last line without one too):
    // the line ends in one blank.
    std::string line = raw.text + "\n";
    normalize_line(&line);
    take(raw, line);
  }
}

}  // namespace

void cfg_init_tcpip_data(CfgWindow owner) {
  free_tcpip_data();
  tcp_data = new NfsData;
  tcp_data->settings = new NfsSettings;
  init_nfs(tcp_data);
  init_nfs_s2(tcp_data);
  read_config_file(owner, tcp_data);
  read_exports_file(owner, etc_directory.c_str(), tcp_data);
  read_fstab_file(owner, etc_directory.c_str(), tcp_data);
}

void read_config_file(CfgWindow, NfsData* data) {
  init_nfs(data);
  const std::string file = std::string(1, chBootDrive) + ":\\CONFIG.SYS";
  each_line(file, [&](const CfgLine&, const std::string& line) {
    config_line_value(data->settings, line);
  });
}

namespace {

// line without the blank its end became.
std::string_view without_end(std::string_view line) {
  if (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

}  // namespace

void read_exports_file(CfgWindow, const char* etc, NfsData* data) {
  std::string header = exports_header();
  normalize_line(&header);
  each_line(
      std::string(etc) + "\\EXPORTS",
      [&](const CfgLine& raw, const std::string& line) {
        ExportsEntry e;
        if (!exports_line_entry(line, &e)) {
          // Comments are kept for the rewrite; the header it writes itself is not.
          if (!line.empty() && without_end(line) != without_end(header))
            data->exports_comments.push_back(raw);
          return;
        }
        if (ExportsEntry* first = exports_find(data->exports, e.directory)) {
          first->repeats.push_back(raw);  // the first line of a directory wins
          return;
        }
        e.source = raw;
        exports_append(&data->exports, new ExportsEntry(std::move(e)));
      },
      &data->exports_shape);
}

void read_fstab_file(CfgWindow, const char* etc, NfsData* data) {
  each_line(
      std::string(etc) + "\\FSTAB",
      [&](const CfgLine& raw, const std::string& line) {
        FstabEntry e;
        if (!fstab_line_entry(line, &e)) return;
        e.source = raw;
        fstab_append(&data->fstab, new FstabEntry(std::move(e)));
      },
      &data->fstab_shape);
}
