// The readers that fill the model from CONFIG.SYS, ETC\EXPORTS and
// ETC\FSTAB. A file that cannot be opened reads as empty; lines are taken
// whole, whatever their length, and normalised before any rule looks at them.
#include "nfsdata.h"

namespace {

// Calls take(raw, normalised) for each line of file.
template <typename Take>
void each_line(CfgWindow owner, const std::string& file, Take take) {
  Stream* s = open_read(owner, "", file.c_str());
  if (s == nullptr) return;
  std::string raw;
  while (cfg_read_line(s, &raw)) {
    // Normalised as read with its line feed (a last line without one too):
    // the line ends in one blank.
    std::string line = raw + "\n";
    normalize_line(&line);
    take(raw, line);
  }
  stream_close(s);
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

void read_config_file(CfgWindow owner, NfsData* data) {
  init_nfs(data);
  const std::string file = std::string(1, chBootDrive) + ":\\CONFIG.SYS";
  each_line(owner, file, [&](const std::string&, const std::string& line) {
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

void read_exports_file(CfgWindow owner, const char* etc, NfsData* data) {
  std::string header = exports_header();
  normalize_line(&header);
  each_line(owner, std::string(etc) + "\\EXPORTS", [&](const std::string& raw, const std::string& line) {
    ExportsEntry e;
    if (!exports_line_entry(line, &e)) {
      // Comments are kept for the rewrite; the header it writes itself is not.
      if (!line.empty() && without_end(line) != without_end(header)) data->exports_comments.push_back(raw);
      return;
    }
    if (exports_find(data->exports, e.directory)) {
      data->exports_repeats.push_back(raw);  // the first line of a directory wins
      return;
    }
    exports_append(&data->exports, new ExportsEntry(std::move(e)));
  });
}

void read_fstab_file(CfgWindow owner, const char* etc, NfsData* data) {
  each_line(owner, std::string(etc) + "\\FSTAB", [&](const std::string&, const std::string& line) {
    FstabEntry e;
    if (fstab_line_entry(line, &e)) fstab_append(&data->fstab, new FstabEntry(std::move(e)));
  });
}
