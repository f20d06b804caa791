// The installation engine's test roots: see install_root.h.
#include "install_root.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <zip.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "meridol/process.h"
#include "meridol/root.h"

namespace fs = std::filesystem;

namespace setuptest {

// Writes a new archive over whatever is at host_path. An entry that cannot be added makes the
// result false, but the remaining ones are still written.
bool make_zip(const std::string& host_path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(host_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    // libzip reads the data only in zip_close and then frees it, as the last argument of
    // zip_source_buffer asks, so it needs a malloc copy of its own. The extra byte avoids a
    // request for zero bytes when an entry is empty.
    char* copy = static_cast<char*>(std::malloc(e.data.size() + 1));
    std::memcpy(copy, e.data.data(), e.data.size());
    zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), 1);
    const bool dir = !e.name.empty() && e.name.back() == '/';
    const zip_int64_t i =
        dir ? zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW)
            : zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    // Adding a directory does not take the source over, and neither does a failed add, so in both
    // cases it is released here, once.
    if (dir) zip_source_free(src);
    if (i < 0) {
      if (!dir) zip_source_free(src);
      ok = false;
      continue;
    }
    if (e.stored) zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_STORE, 0);
    // The Unix mode goes into the upper 16 bits of the attributes: a plain file with mode 0644 is
    // 0x81A4, stored as 0x81A40000.
    const unsigned type = e.link ? S_IFLNK : dir ? S_IFDIR : S_IFREG;
    zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t((type | e.mode) << 16));
  }
  if (zip_close(za) != 0) {
    // A failed zip_close leaves the archive open, so it has to be discarded to free it.
    zip_discard(za);
    return false;
  }
  return ok;
}

std::string built(const std::string& name) { return std::string(MERIDOL_BIN_DIR) + "/" + name; }

// Splits at line feeds and drops a carriage return before them. Empty lines are kept, but a final
// line feed adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

// True if want appears in have in this order, with other lines allowed between: a, b is found in
// a, x, b, but b, a is not, and missing becomes a.
bool in_order(const std::vector<std::string>& have, const std::vector<std::string>& want,
              std::string* missing) {
  size_t h = 0;
  for (const std::string& w : want) {
    while (h < have.size() && have[h] != w) ++h;
    if (h == have.size()) {
      if (missing) *missing = w;
      return false;
    }
    // Steps past the match, so a line wanted twice must also be there twice.
    ++h;
  }
  return true;
}

// Runs body in a forked child with its own mount table and returns its text through a pipe.
// Nothing else that body changes in memory reaches the caller.
std::string in_private_mounts(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(fds[0]);
    std::string outcome = "skip: no mount namespace";
    // Making the mounts private is needed as well: in a shared tree, new mounts would still spread
    // to the host.
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      outcome = body();
    const ssize_t n = write(fds[1], outcome.data(), outcome.size());
    // Leaves without the exit handlers and stream flushing that belong to the parent's copy of the
    // process.
    _exit(n == ssize_t(outcome.size()) ? 0 : 1);
  }
  // While the parent held this end open, the read loop would never see the end of the data.
  close(fds[1]);
  std::string outcome;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) outcome.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  // Only after reading: a child blocked on a full pipe would never end.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += " (the child did not end well)";
  return outcome;
}

// Covers dir with a tmpfs of size bytes that holds the same files. Call it within
// in_private_mounts, or the mount stays on the host. An empty result means success.
std::string mount_small_disk(const std::string& dir, long size) {
  const std::string saved = dir + ".saved";
  std::error_code ec;
  fs::remove_all(saved, ec);
  // The mount hides what is in dir, so the files are set aside first and copied back onto the new
  // disk.
  fs::copy(dir, saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return "cannot keep the files of " + dir;
  const std::string options = "size=" + std::to_string(size);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return "skip: no tmpfs";
  fs::copy(saved, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  // Called without ec, so that the outcome of the copy above is still there for the return.
  fs::remove_all(saved);
  return ec ? "the files of " + dir + " do not fit" : "";
}

InstallRoot::InstallRoot() {
  fs::create_directories(dir_.sub("C"));
  set_root_dir(dir_.path());
}

InstallRoot::~InstallRoot() = default;

// Maps a DOS path to the host: "C:\\TCPIP\\BIN\\" becomes C/TCPIP/BIN under the root. Case is kept
// as given.
std::string InstallRoot::host(const std::string& path) const {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':') p.erase(1, 1);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return dir_.path() + "/" + p;
}

void InstallRoot::write(const std::string& path, const std::string& data) const {
  const std::string h = host(path);
  fs::create_directories(fs::path(h).parent_path());
  std::ofstream(h, std::ios::binary) << data;
}

std::string InstallRoot::read(const std::string& path) const {
  return testsupport::read_file(host(path));
}
bool InstallRoot::exists(const std::string& path) const { return fs::exists(host(path)); }

void InstallRoot::copy_in(const std::string& host_file, const std::string& path) const {
  const std::string h = host(path);
  fs::create_directories(fs::path(h).parent_path());
  fs::copy_file(host_file, h, fs::copy_options::overwrite_existing);
}

// The built program is looked up by the name given, and only its copy in C:\\INSTALL gets the
// upper-case name.
void InstallRoot::put_installer(const std::string& program, bool with_unzip) const {
  std::string upper = program;
  for (char& c : upper) c = char(std::toupper((unsigned char)c));
  copy_in(built(program), "C:\\INSTALL\\" + upper + ".EXE");
  if (with_unzip) copy_in(built("UNZIP.DLL"), "C:\\INSTALL\\UNZIP.DLL");
}

// One program is copied under all these names.
void InstallRoot::put_standins() const {
  for (const char* name : {"IFCONFIG", "ROUTE", "MOUNT", "KVMASTER", "ICONMAKR"})
    copy_in(built("setup_standin"), std::string("C:\\TCPIP\\BIN\\") + name + ".EXE");
  copy_in(built("setup_standin"), "C:\\NETPREP\\NETPREP.EXE");
  write("C:\\NETPREP\\VGATE\\VELDGATE.SYS", "lock driver\r\n");
  write("C:\\NETPREP\\VGATE\\VELDGATE.EXE", "lock program\r\n");
}

std::vector<std::string> InstallRoot::programs_log() const {
  return lines_of(testsupport::read_file(dir_.sub("programs.log")));
}

void InstallRoot::put_gui() const {
  for (const char* name : {"GUIDESK", "GUIWIDGT", "GUIMOVE", "GUIPAINT", "GUIRASTR", "GUIKIT",
                           "GUIPRINT", "GUICONSL", "GUICORE", "GUIOBJS"})
    copy_in(built("GUISTUB.DLL"), std::string("C:\\GUI\\") + name + ".DLL");
}

void InstallRoot::put_lock_driver() const {
  write("C:\\MRD\\INSTALL\\VELDGATE.SYS", "lock driver\r\n");
  write("C:\\MRD\\INSTALL\\VELDGATE.EXE", "lock program\r\n");
}

RunResult InstallRoot::run(const std::vector<std::string>& args,
                           const std::vector<std::string>& script,
                           const std::map<std::string, std::string>& env,
                           const std::string& program, long file_size_limit) const {
  const std::string script_path = dir_.sub("script.txt"), log_path = dir_.sub("calls.log"),
                    programs_path = dir_.sub("programs.log");
  {
    // The block closes the stream, so the script is completely on disk before the program starts.
    std::ofstream out(script_path);
    for (const std::string& l : script) out << l << "\n";
  }
  // Logs of an earlier run would otherwise be read as this run's when the program writes none.
  fs::remove(log_path);
  fs::remove(programs_path);
  std::map<std::string, std::string> all = env;
  all["SETUPFE_SCRIPT"] = script_path;
  all["SETUPFE_LOG"] = log_path;
  all["STANDIN_LOG"] = programs_path;
  std::string env_block;
  // The test's own environment, then the run's settings (they win).
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('='));
    if (!all.count(name)) env_block += kv + '\0';
  }
  for (const auto& [k, v] : all) env_block += k + "=" + v + '\0';
  env_block += '\0';
  // The program name and the joined arguments each end in a NUL, and one more closes the block.
  // Arguments are joined by blanks without quoting, so one that contains a blank is not kept
  // together.
  std::string block = program + '\0';
  std::string joined;
  for (const std::string& a : args) joined += (joined.empty() ? "" : " ") + a;
  if (!joined.empty()) block += joined + '\0';
  block += '\0';

  RunResult r;
  PID pid = 0;
  char failed[PROGRAM_NAME_MAX + 1] = {};
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  if (file_size_limit > 0) {
    // The run inherits the limit, and the signal ignored: writes past it fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved;
    // Only the soft limit is lowered, so the old value can be put back as soon as the program has
    // started.
    lim.rlim_cur = rlim_t(file_size_limit);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  const APIRET started =
      proc_start(program.c_str(), block, env_block, START_ASYNC, nullptr, &pid, failed);
  if (file_size_limit > 0) setrlimit(RLIMIT_FSIZE, &saved);
  if (started != NO_ERROR) return r;
  ResultCodes rc{};
  for (int waited = 0;; waited += 10) {
    PID ended = 0;
    const APIRET w = proc_wait(PROC_WAIT_CHILD, PROC_WAIT_NOWAIT, &rc, &ended, pid);
    if (w == NO_ERROR) {
      // An abnormal end is moved up by 0x10000, so that it differs from a normal exit with the
      // same code.
      r.code = rc.how == END_NORMAL ? rc.code : 0x10000 + rc.code;
      break;
    }
    // 129 is the one result that keeps the loop waiting, for about 60 s at most. Otherwise the
    // whole process tree is killed and waited for, and r.code keeps its initial value.
    if (w != 129 || waited > 60000) {
      proc_kill(KILL_TREE, pid);
      proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, &ended, pid);
      break;
    }
    proc_sleep(10);
  }
  r.calls = lines_of(testsupport::read_file(log_path));
  r.programs = lines_of(testsupport::read_file(programs_path));
  return r;
}

}  // namespace setuptest
