// The host-name page's settings: read from CONFIG.SYS, written to
// SENDMAIL.CF, PTX.INI and CONFIG.SYS (or TMP\CONFIG.ADD) after Save.
#include "tcpdata.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "meridol/file.h"

// Loads the host name and display suffix from CONFIG.SYS into the record tcp_data, and writes them
// back once the record is marked changed. The page's text enters through
// cfg_services_take_host_name, which sets that mark. cfg_write_tcpip_data then drives the save:
// SENDMAIL.CF first, PTX.INI next, and last either CONFIG.SYS or CONFIG.ADD, as the user answers.
// The writers return 1 when the user cancels and 0 otherwise, so 0 does not prove that a file was
// written.
TcpData* tcp_data = nullptr;
bool xdisp_installed = false;

namespace {

constexpr const char* kServicesWhat = "Configure Services Data";
constexpr const char* kToolTitle = "Configuration Tool";

// The arguments are the boot drive letter, then the base directory.
constexpr const char* kAskConfigSys =
    "During the configuration process, you updated some fields that are required in the CONFIG.SYS file.\n\n"
    "Do you want these fields updated in the %c:\\CONFIG.SYS file for you?\n\n"
    "(NOTE:  If you decide not to save the changes, the required changes will be saved for you in the file "
    "%s\\TMP\\CONFIG.ADD)\n";
constexpr const char* kConfigAddNotice =
    "The required changes to the CONFIG.SYS file will be saved for you in the file\n\n%s\\TMP\\CONFIG.ADD\n\n"
    "If you want to manually add these changes at a later time, you can use this file as a reference.";
// Takes four strings: the variable name, the whole line, then the name twice more.
constexpr const char* kSecondLine =
    "ZELT found a second SET %s statement in the CONFIG.SYS file.  This statement is:\n\n%s\n\n"
    "There should only be one %s variable set in this file.  Do you want this extra SET %s statement deleted "
    "for you?";

// The range from tab to carriage return covers character codes 9 to 13.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr shortens itself to what is there, so a line shorter than the prefix just compares
  // unequal.
  return s.substr(0, prefix.size()) == prefix;
}

std::string config_sys_name() { return std::string{chBootDrive} + ":\\CONFIG.SYS"; }

// Every line of a text file, read whole (none when it cannot be read).
std::vector<CfgLine> read_lines(const std::string& file) {
  CfgText text;
  cfg_read_text(file.c_str(), &text);
  return text.lines;
}

void write_line(int fd, std::string_view text) {
  mywrite(fd, text.data(), static_cast<int>(text.size()));
  mywrite(fd, "\n", 1);
}

// Completes a rewrite with the content built.
void finish(int fd, const CfgTextOut& out) {
  if (mywrite_bytes(fd, out.bytes()) < 0) discard_write(fd);
  else close_write(fd);
}

std::string display_line(const ServicesData& s) {
  // Host alpha with suffix ":0.1" gives "SET DISPLAY=alpha:0.1"; with no suffix it gives "SET
  // DISPLAY=alpha:0".
  return "SET DISPLAY=" + s.host_name + (s.display_suffix.empty() ? ":0" : s.display_suffix);
}

// One of the settings that CONFIG.SYS should set once.
struct SetLine {
  const char* name;    // HOSTNAME
  // Must be upper case, since it is compared with upper-cased lines.
  std::string prefix;  // "SET HOSTNAME="
  bool seen = false;
};

// The second (or later) line setting the same variable: the user decides
// whether it stays. True: drop it.
bool drop_repeated(CfgWindow owner, const SetLine& set, const std::string& line) {
  cfg_beep();
  return cfg_box(owner, CFG_BOX_YESNO_WARNING, kToolTitle, kSecondLine, set.name, line.c_str(),
                 set.name, set.name) == CFG_ANSWER_YES;
}

// One of SENDMAIL.CF's macro lines that carry the host name and domain.
struct MacroLine {
  const char* key;     // "Dw"
  // The complete line wanted in the file, compared with the old line to see whether it must
  // change.
  std::string target;  // "Dwbeta"
  bool seen = false;
};

std::string trim_right(std::string s) {
  while (!s.empty() && is_space(s.back())) s.pop_back();
  return s;
}

}  // namespace

// Clearing the pointer makes a second call harmless and lets the null checks elsewhere work.
void free_tcpip_data() {
  delete tcp_data;
  tcp_data = nullptr;
}

void cfg_init_tcpip_data(CfgWindow owner, const char*) {
  free_tcpip_data();
  tcp_data = new TcpData{};
  read_config_file(owner, tcp_data);
}

void read_config_file(CfgWindow, TcpData* settings) {
  ServicesData& s = settings->services;
  for (const CfgLine& read : read_lines(config_sys_name())) {
    std::string line = read.text;
    normalize_line(&line);
    // Upper case serves only to recognise the keyword; values are cut from line, so they keep
    // their own case.
    const std::string upper = cfg_upper(line);
    if (starts_with(upper, "SET HOSTNAME=")) {
      // A later line replaces an earlier one, as for the system's own SET.
      size_t at = 13, end = at;
      while (end < line.size() && !is_space(line[end])) ++end;
      // The value starts at 13, the length of "SET HOSTNAME=", and ends at the first space: "SET
      // HOSTNAME=alpha" gives 13 to 18. Longer names are cut to HOST_NAME_MAX_CHARS.
      s.host_name = line.substr(at, std::min(end - at, HOST_NAME_MAX_CHARS));
    } else if (starts_with(upper, "SET DISPLAY=")) {
      size_t at = 12;
      while (at < line.size() && line[at] != ':' && !is_space(line[at])) ++at;
      size_t end = at;
      while (end < line.size() && !is_space(line[end])) ++end;
      // Only the part from the colon is kept, since the host part is rebuilt from host_name. "SET
      // DISPLAY=alpha:0.1" stops at 17 and ends at 21, giving ":0.1"; without a colon the suffix
      // is empty.
      s.display_suffix = line.substr(at, end - at);
    }
  }
}

void cfg_services_take_host_name(ServicesData* record, const std::string& field_text) {
  size_t at = 0;
  while (at < field_text.size() && is_space(field_text[at])) ++at;
  // Leading spaces are skipped before the limit is applied, so they don't use up the name's
  // length. A field of spaces gives an empty name.
  const std::string text = field_text.substr(at, HOST_NAME_MAX_CHARS);
  // An equal name leaves changed alone; it is not cleared here, so an earlier change still counts.
  if (text != record->host_name) {
    record->changed = true;
    record->host_name = text;
  }
}

// Rewrites CONFIG.SYS line by line, replacing the first matching SET line in place and asking
// about each repeat. Returns 1 only when open_write reports a cancel.
int write_config_file(CfgWindow owner, TcpData* settings) {
  const ServicesData& s = settings->services;
  const std::string file = config_sys_name();
  // The pattern, such as "C:\CONFIG.BK*", takes 13 characters and a terminator, so it fits in 16.
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "%c:\\CONFIG.BK*", chBootDrive);
  const int fd = open_write(owner, kServicesWhat, file.c_str(), pattern);
  if (fd == CFG_CANCELLED) return 1;
  CfgText old;
  if (fd < 0 || !read_previous_lines(fd, &old)) return 0;

  // Every line not rewritten goes back as it stood.
  CfgTextOut out(old);
  SetLine host{"HOSTNAME", "SET HOSTNAME="}, display{"DISPLAY", "SET DISPLAY="};
  for (const CfgLine& line : old.lines) {
    std::string key = line.text;
    normalize_line(&key);
    key = cfg_upper(key);
    if (starts_with(key, host.prefix)) {
      if (!host.seen) {
        host.seen = true;
        // An empty host name removes the line instead of writing an empty setting. line.end
        // carries the old line's own ending over.
        if (!s.host_name.empty()) out.add("SET HOSTNAME=" + s.host_name, line.end);
      } else if (!drop_repeated(owner, host, line.text)) {
        out.keep(line);
      }
    } else if (xdisp_installed && starts_with(key, display.prefix)) {
      if (!display.seen) {
        display.seen = true;
        out.add(display_line(s), line.end);
      } else if (!drop_repeated(owner, display, line.text)) {
        out.keep(line);
      }
    } else {
      out.keep(line);
    }
  }
  // Reached with host.seen false only if no line set the variable, so the setting is added once,
  // after the old lines.
  if (!host.seen && !s.host_name.empty()) out.add("SET HOSTNAME=" + s.host_name);
  // A missing DISPLAY line is added only for a changed record, whereas an existing one is
  // rewritten regardless.
  if (!display.seen && xdisp_installed && s.changed) out.add(display_line(s));
  finish(fd, out);
  return 0;
}

// Holds just the changed setting for the user to copy by hand; an empty host name leaves no line
// in it.
int write_temp_config_file(CfgWindow owner, const char* base, TcpData* settings) {
  const std::string file = std::string(base) + "\\TMP\\CONFIG.ADD";
  const int fd = open_write(owner, kServicesWhat, file.c_str(), nullptr);
  if (fd == CFG_CANCELLED) return 1;
  if (fd < 0) return 0;
  const ServicesData& s = settings->services;
  if (s.changed && !s.host_name.empty()) write_line(fd, "SET HOSTNAME=" + s.host_name);
  close_write(fd);
  return 0;
}

// Sets the host and domain macros in SENDMAIL.CF, keeping replaced lines as comments. Returns 1
// only on a cancel.
int write_sendmail_cf_file(CfgWindow owner, const char* etc, ServicesData* record) {
  const std::string file = std::string(etc) + "\\SENDMAIL.CF";
  const std::string pattern_text = std::string(etc) + "\\SENDMAIL.BK*";
  std::vector<char> pattern(pattern_text.begin(), pattern_text.end());
  pattern.push_back('\0');
  const int fd =
      open_write(owner, "Save Sendmail Domain Information", file.c_str(), pattern.data());
  if (fd == CFG_CANCELLED) return 1;
  CfgText old;
  if (fd < 0 || !read_previous_lines(fd, &old)) return 0;

  // The placeholder goes into this file only; the record's name stays empty.
  const std::string host = record->host_name.empty() ? "YOUR-HOST-NAME" : record->host_name;
  MacroLine dw{"Dw", "Dw" + host}, cw{"Cw", "Cw" + host}, dd{"DD", "DD" + record->domain};
  const bool domain_known = !record->domain.empty();
  // Collected apart from out, because which macros are missing is known only after the whole scan,
  // and those go ahead of the old text.
  std::vector<CfgLine> body;
  for (const CfgLine& line : old.lines) {
    const std::string& t = line.text;
    // Matched on the raw text and by case: "dwalpha" is not a Dw line.
    MacroLine* m = starts_with(t, "Dw")   ? &dw
                   : starts_with(t, "Cw") ? &cw
                   : starts_with(t, "DD") ? &dd
                                          : nullptr;
    if (!m || (m == &dd && !domain_known)) {
      // Without a known domain the DD lines are nobody's to change.
      body.push_back(line);
    } else if (m->seen) {
      // Only the first line of each macro may stay active, so a repeat is commented out.
      body.push_back({"# " + t, line.end});
    } else {
      m->seen = true;
      const std::string trimmed = trim_right(t);
      // With host beta, "Dwalpha" becomes "# Dwalpha" followed by "Dwbeta". A line that already
      // reads "Dwbeta" gets no comment, so saving again does not pile up copies.
      if (trimmed != m->target) body.push_back({"# " + trimmed, line.end});
      body.push_back({m->target, line.end});
    }
  }
  CfgTextOut out(old);
  if (!dw.seen) out.add(dw.target);
  if (!cw.seen) out.add(cw.target);
  if (!dd.seen && domain_known) out.add(dd.target);
  for (const CfgLine& line : body) out.keep(line);
  if (mywrite_bytes(fd, out.bytes()) < 0) {
    discard_write(fd);
    return 0;
  }
  // The DOS copy is made from the finished file, so it waits for a successful close.
  if (close_write(fd) == 0 && dosbox_installed) {
    const std::string copy = dosbox_directory + "\\ETC\\SENDMAIL.CF";
    sys_copy(file.c_str(), copy.c_str(), COPY_REPLACE);
  }
  return 0;
}

int cfg_write_tcpip_data(CfgWindow owner, const char* base) {
  // Set before any writing, because cfg_update_ptxini uses it as the owner of its failure message.
  hwndWriteWindow = owner;
  if (!tcp_data || !tcp_data->services.changed) return 0;
  ServicesData& s = tcp_data->services;
  // A cancel here ends the save before PTX.INI or CONFIG.SYS is touched.
  if (write_sendmail_cf_file(owner, etc_directory.c_str(), &s) == 1) return 1;
  // The result is ignored: a mail profile that can't be opened does not stop the save.
  cfg_update_ptxini(etc_directory.c_str(), s.host_name.c_str());
  cfg_beep();
  if (cfg_box(owner, CFG_BOX_YESNO_ASK, kToolTitle, kAskConfigSys, chBootDrive, base) ==
      CFG_ANSWER_YES)
    return write_config_file(owner, tcp_data);
  cfg_beep();
  cfg_box(owner, CFG_BOX_OK_WARNING, kToolTitle, kConfigAddNotice, base);
  return write_temp_config_file(owner, base, tcp_data);
}
