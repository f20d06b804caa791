// kvbench: one run of the whole road on a 64 MiB file, against the limits
// below it. Run by hand through bench/run (an rpcbind of its own); prints
// MB/s per line, the ratios between them and the goals they are held to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw_nfs.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Child;
using testsupport::Result;

constexpr uint64_t kSize = 64ull << 20;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallSize = 4096;
constexpr int kListed = 10000;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double mbps(double seconds) { return seconds > 0 ? double(kSize) / 1e6 / seconds : 0; }

struct Figures {
  double limit_w = 0, limit_r = 0, raw1_w = 0, raw1_r = 0, raw4_w = 0, raw4_r = 0;
  double sys1_w = 0, sys1_r = 0, sys4_w = 0, sys4_r = 0, cp1_w = 0, cp1_r = 0, cp4_w = 0, cp4_r = 0;
  double small_per_s = 0, list_s = 0;
  std::vector<std::pair<std::string, long>> peaks;  // program, VmHWM KiB
};

bool write_pattern(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<char> piece(1 << 20);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 7 + 3);
  bool ok = true;
  for (uint64_t at = 0; ok && at < kSize; at += piece.size())
    ok = ::write(fd, piece.data(), piece.size()) == ssize_t(piece.size());
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}
bool read_all(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<char> piece(1 << 20);
  uint64_t total = 0;
  for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;) total += uint64_t(n);
  ::close(fd);
  return total == kSize;
}

// Times fn, which answers whether it worked; 0 seconds when it did not.
template <typename F>
double timed(const char* what, F fn) {
  const double start = now();
  if (!fn()) {
    std::fprintf(stderr, "kvbench: %s failed\n", what);
    return 0;
  }
  return now() - start;
}

long vm_hwm_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Peak resident memory of each daemon of the system now running.
std::vector<std::pair<std::string, long>> daemon_peaks() {
  std::vector<std::pair<std::string, long>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm = testsupport::read_file("/proc/" + name + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == "KVMASTER.EXE" || comm == "KVPUMP.EXE")
      out.emplace_back(comm + " " + name, vm_hwm_kib(pid_t(std::stol(name))));
  }
  return out;
}

class Bench {
 public:
  bool start_server() {
    std::string err;
    testd_.without_log();  // the raw loops and the system measured against the same server
    if (!testd_.start({"--export", export_.path()}, &err)) {
      std::fprintf(stderr, "kvbench: nfstestd: %s\n", err.c_str());
      return false;
    }
    return true;
  }
  // A booted root, kvmaster with options, N: attached and shown at mnt.
  bool start_system(const std::vector<std::string>& options) {
    // A fresh root: its boot writes the default configuration with the driver.
    root_ = std::make_unique<testsupport::TempDir>();
    Result r = meridol({"boot"});
    if (r.code != 0) return fail("boot: " + r.out + r.err);
    booted_ = true;
    std::vector<std::string> args = {"--root", root_->path(), "run", "kvmaster"};
    args.insert(args.end(), options.begin(), options.end());
    kvmaster_ = std::make_unique<Child>();
    if (!kvmaster_->start("meridol", args) || !kvmaster_->wait_output("NFS Control Program Running."))
      return fail("kvmaster: " + kvmaster_->output_so_far());
    r = meridol({"attach", "N:", "127.0.0.1:" + export_.path()});
    if (r.code != 0) return fail("attach: " + r.err);
    mnt_ = local_.sub("mnt");
    mkdir(mnt_.c_str(), 0700);
    r = meridol({"fuse", "N:", mnt_});
    if (r.code != 0) return fail("fuse: " + r.err);
    return true;
  }
  void stop_system() {
    testsupport::run("/bin/fusermount3", {"-u", mnt_});
    if (booted_) meridol({"shutdown"});
    booted_ = false;
    kvmaster_.reset();
    root_.reset();
  }
  // Whole system: a program of the system (its copy, 64 KiB requests) and
  // plain cp through the view.
  void system_round(double* sys_w, double* sys_r, double* cp_w, double* cp_r) {
    const std::string src = local_.sub("src.bin");
    *sys_w = mbps(timed("system write", [&] {
      return meridol({"copy", src, "N:\\SYS.BIN"}).code == 0;
    }));
    *sys_r = mbps(timed("system read", [&] {
      return meridol({"copy", "N:\\SYS.BIN", local_.sub("sys.back")}).code == 0;
    }));
    *cp_w = mbps(timed("cp write", [&] { return sh("cp " + src + " " + mnt_ + "/cp.bin"); }));
    *cp_r = mbps(timed("cp read", [&] { return sh("cp " + mnt_ + "/cp.bin " + local_.sub("cp.back")); }));
  }
  Result meridol(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--root", root_->path()};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::run("meridol", all);
  }
  bool sh(const std::string& line) {
    Child c;
    return c.start("/bin/sh", {"-c", line}) && c.wait(600000).code == 0;
  }
  double small_files() {
    std::vector<char> data(kSmallSize, 's');
    const std::string dir = mnt_ + "/small";
    if (mkdir(dir.c_str(), 0755) != 0) return 0;
    const double secs = timed("small files", [&] {
      for (int i = 0; i < kSmallFiles; ++i) {
        const std::string p = dir + "/f" + std::to_string(i);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
        if (::close(fd) != 0 || !ok) return false;
      }
      return true;
    });
    return secs > 0 ? kSmallFiles / secs : 0;
  }
  double listing() {
    const std::string host_dir = export_.sub("many");
    mkdir(host_dir.c_str(), 0755);
    for (int i = 0; i < kListed; ++i) testsupport::write_file(host_dir + "/e" + std::to_string(i), "");
    return timed("listing", [&] {
      DIR* d = opendir((mnt_ + "/many").c_str());
      if (d == nullptr) return false;
      int n = 0;
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
      closedir(d);
      return n == kListed;
    });
  }

  void run(Figures* f) {
    const std::string host_file = export_.sub("limit.bin");
    f->limit_w = mbps(timed("host write", [&] { return write_pattern(host_file); }));
    f->limit_r = mbps(timed("host read", [&] { return read_all(host_file); }));
    write_pattern(local_.sub("src.bin"));
    const std::string ep = export_.path();
    for (int callers : {1, 4}) {
      double& w = callers == 1 ? f->raw1_w : f->raw4_w;
      double& r = callers == 1 ? f->raw1_r : f->raw4_r;
      w = mbps(timed("raw write", [&] { return bench::raw_nfs_loop(ep, "limit.bin", kSize, true, callers); }));
      r = mbps(timed("raw read", [&] { return bench::raw_nfs_loop(ep, "limit.bin", kSize, false, callers); }));
    }
    if (start_system({"-i"})) {
      system_round(&f->sys1_w, &f->sys1_r, &f->cp1_w, &f->cp1_r);
      f->small_per_s = small_files();
      f->list_s = listing();
    }
    stop_system();
    if (start_system({"-s4", "-p"})) {
      system_round(&f->sys4_w, &f->sys4_r, &f->cp4_w, &f->cp4_r);
      f->peaks = daemon_peaks();
    }
    stop_system();
  }
  ~Bench() { stop_system(); }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "kvbench: %s\n", why.c_str());
    return false;
  }
  testsupport::TestdProcess testd_;
  testsupport::TempDir export_, local_;
  std::unique_ptr<testsupport::TempDir> root_;
  bool booted_ = false;
  std::unique_ptr<Child> kvmaster_;
  std::string mnt_;
};

void line(const char* what, double w, double r) { std::printf("%-40s %9.1f %9.1f\n", what, w, r); }
double ratio(double a, double b) { return b > 0 ? a / b : 0; }
void goal(const char* what, double w, double r, double want) {
  std::printf("%-40s %9.2f %9.2f   goal %.1f: %s\n", what, w, r, want,
              w >= want && r >= want ? "met" : "NOT met");
}

void report(const Figures& f) {
  std::printf("kvbench: %llu MiB file, MB/s (1 MB = 10^6 bytes)\n", (unsigned long long)(kSize >> 20));
  std::printf("%-40s %9s %9s\n", "", "write", "read");
  line("limit: the exported file on the host", f.limit_w, f.limit_r);
  line("raw NFS, 8 KiB calls, one at a time", f.raw1_w, f.raw1_r);
  line("raw NFS, 8 KiB calls, four at a time", f.raw4_w, f.raw4_r);
  line("system inline, 64 KiB requests", f.sys1_w, f.sys1_r);
  line("system, four pumps", f.sys4_w, f.sys4_r);
  line("cp through the view, inline", f.cp1_w, f.cp1_r);
  line("cp through the view, four pumps", f.cp4_w, f.cp4_r);
  std::printf("%-40s %9.0f files/s\n", "1,000 files of 4 KiB (through the view)", f.small_per_s);
  std::printf("%-40s %9.3f s (%.0f entries/s)\n", "listing 10,000 entries (the view)", f.list_s,
              f.list_s > 0 ? kListed / f.list_s : 0);
  std::printf("\nratios\n");
  std::printf("%-40s %9.2f %9.2f\n", "raw one at a time / limit", ratio(f.raw1_w, f.limit_w),
              ratio(f.raw1_r, f.limit_r));
  std::printf("%-40s %9.2f %9.2f\n", "raw four at a time / one at a time", ratio(f.raw4_w, f.raw1_w),
              ratio(f.raw4_r, f.raw1_r));
  goal("system inline / raw one at a time", ratio(f.sys1_w, f.raw1_w), ratio(f.sys1_r, f.raw1_r), 0.7);
  goal("system four pumps / raw four at a time", ratio(f.sys4_w, f.raw4_w), ratio(f.sys4_r, f.raw4_r), 0.6);
  goal("cp inline / system inline", ratio(f.cp1_w, f.sys1_w), ratio(f.cp1_r, f.sys1_r), 0.8);
  goal("cp four pumps / system four pumps", ratio(f.cp4_w, f.sys4_w), ratio(f.cp4_r, f.sys4_r), 0.8);
  std::printf("\npeak resident memory (VmHWM), goal under 16 MiB each\n");
  if (f.peaks.empty()) std::printf("  (no daemon found)\n");
  for (const auto& [who, kib] : f.peaks)
    std::printf("  %-24s %8ld KiB   %s\n", who.c_str(), kib, kib >= 0 && kib < 16 * 1024 ? "met" : "NOT met");
}

}  // namespace

int main() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    std::fprintf(stderr, "kvbench: no usable /dev/fuse here\n");
    return 2;
  }
  Figures f;
  {
    Bench b;
    if (!b.start_server()) return 1;
    b.run(&f);
  }
  report(f);
  return 0;
}
