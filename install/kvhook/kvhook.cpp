// kvhook BOOTDRIVE TARGETDIR: the NFS kit's exit. Makes the staged boot
// configuration CONFIG.TCP load the NFS driver from TARGETDIR\BIN: lines of
// the earlier driver are rewritten, a line of the current driver that
// points elsewhere is corrected, and a line is appended when there is none.
//
// CONFIG.TCP is written anew under a temporary name and replaces the old
// one only when every write succeeded; lines it does not change are copied
// byte for byte, whatever their length.
//
// Exit codes: 0 done; -1 not exactly two arguments; -2 the temporary file
// could not be created; -3 CONFIG.TCP does not open (wins over -2); -4 a
// write or the replacement failed. On every failure CONFIG.TCP stays as it
// was and no temporary file is left.
#include <cstdio>
#include <string>

#include "engine/files.h"
#include "engine/lines.h"
#include "meridol/file.h"
#include "meridol/file_stream.h"
#include "meridol/process.h"

namespace {

constexpr const char* kDriver = "KVDRV.IFS";
constexpr const char* kOldDriver = "KVOLD.IFS";

enum : int { HOOK_ARGS = -1, HOOK_NO_TEMP = -2, HOOK_NO_CONFIG = -3, HOOK_WRITE_FAILED = -4 };

std::string driver_dir;   // <target>\BIN
std::string config_path;  // X:\CONFIG.TCP
std::string temp_path;    // X:\NNNN

std::string driver_line() { return "IFS=" + driver_dir + "\\" + kDriver; }

// Only the first line of the current driver is examined; it is kept when
// it points into the driver directory, else it is pointed there.
int check_driver_line(const std::string& value, std::string& line, int state) {
  if (state > 0) return state;
  const size_t at = contains_nocase(value, kDriver);
  if (at == std::string_view::npos) return 0;
  const std::string_view dir = std::string_view(value).substr(0, at > 0 ? at - 1 : 0);
  if (dir.size() == driver_dir.size() && contains_nocase(dir, driver_dir) == 0) return 1;
  line = driver_line();
  return 2;
}

int rewrite_ifs_lines() {
  strip_trailing_backslash(driver_dir);
  Stream* out = stream_open(temp_path.c_str(), "wb");
  Stream* in = stream_open(config_path.c_str(), "rb");
  int result = 0;
  if (!out) result = HOOK_NO_TEMP;
  if (!in) result = HOOK_NO_CONFIG;
  if (result == 0) {
    LineOut lines(out, line_end_of(in));
    int state = 0;
    std::string line, ending;
    while (read_line(line, in, &ending)) {
      if (match_line(" IFS = %s", line) >= 1) {
        const std::string value = tokens[0];
        if (contains_nocase(value, kOldDriver) != std::string_view::npos) {
          line = driver_line();
          state = 1;
        } else {
          state = check_driver_line(value, line, state);
        }
      }
      lines.put(line, ending);
    }
    write_unless_handled(lines, state, driver_line());
    lines.finish();
    if (stream_error(in)) result = HOOK_NO_CONFIG;
    if (stream_error(out)) result = HOOK_WRITE_FAILED;
  }
  if (in) stream_close(in);
  if (out && stream_close(out) != 0 && result == 0) result = HOOK_WRITE_FAILED;
  if (out && result != 0) sys_delete(temp_path.c_str());
  return result;
}

int exit_main(int argc, char** argv) {
  if (argc != 3) return HOOK_ARGS;
  alloc_tokens();
  const char drive = argv[1][0];
  std::string target;
  copy_unless_placeholder(target, argv[2]);
  strip_trailing_backslash(target);
  driver_dir = target + "\\BIN";
  config_path = std::string(1, drive) + ":\\CONFIG.TCP";
  temp_path = make_temp_name(drive);
  int result = rewrite_ifs_lines();
  if (result == 0 && replace_file(temp_path.c_str(), config_path.c_str()) != 0)
    result = HOOK_WRITE_FAILED;
  return result;
}

}  // namespace

int main(int argc, char** argv) { proc_exit(uint16_t(exit_main(argc, argv))); }
