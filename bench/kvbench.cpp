// kvbench: the whole road on a 64 MiB file, against the limits below it,
// in two blocks: a server on loopback, and one whose replies take 200 us (a
// switched LAN). Run by hand through bench/run (an rpcbind of its own);
// prints per block MB/s per line (the median of three passes, since the
// figures swing with the machine's load, printed before and after), the CPU
// time each road spends per MiB, the ratios between them beside the ceilings
// the road allows and the goals they are held to, the daemons' CPU use when
// idle and their peak memory; and, from a pass of each with the road's
// stamps on, where a 64 KiB request's time goes step by step.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_nfs.h"
#include "road_rounds.h"
#include "steps.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Child;
using testsupport::Result;

constexpr uint64_t kSize = 64ull << 20;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallSize = 4096;
constexpr int kListed = 10000;

// The stamped passes: enough requests for medians, a small log.
constexpr uint64_t kStepsSize = 16ull << 20;

constexpr int kRepeats = 3;
constexpr int kIdleSeconds = 5;

// The blocks: the server's latency, and the goals of the ratios there.
struct Block {
  int latency_us;
  const char* title;
  double inline_goal, pumps_goal, cp_goal;
};
constexpr Block kBlocks[] = {
    {0, "loopback: every call answered at once", 0.8, 0.40, 0.9},
    {200, "200 us latency (a switched LAN): every call answered 200 us after it arrived", 0.75,
     0.45, 0.9},
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double mbps(double seconds) { return seconds > 0 ? double(kSize) / 1e6 / seconds : 0; }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU seconds (user and system) of a process of the road, from /proc.
double proc_cpu_s(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string comm_of(const std::string& pid) {
  std::string comm = testsupport::read_file("/proc/" + pid + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The daemons of the system now running: program name and pid.
std::vector<std::pair<std::string, pid_t>> daemons(bool with_host) {
  std::vector<std::pair<std::string, pid_t>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string comm = comm_of(name);
    if (comm == "KVMASTER.EXE" || comm == "KVPUMP.EXE" || (with_host && comm == "meridold"))
      out.emplace_back(comm, pid_t(std::stol(name)));
  }
  return out;
}

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// All the CPU the road spends: this program's threads, the programs it
// waited for (the copies), the test server and the system's daemons.
double road_cpu_s(pid_t server) {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  double total = seconds_of(self.ru_utime) + seconds_of(self.ru_stime) +
                 seconds_of(children.ru_utime) + seconds_of(children.ru_stime) + proc_cpu_s(server);
  for (const auto& d : daemons(true)) total += proc_cpu_s(d.second);
  return total;
}

std::string load_average() {
  std::string l = testsupport::read_file("/proc/loadavg");
  const size_t third = l.find(' ', l.find(' ', l.find(' ') + 1) + 1);
  return third == std::string::npos ? l : l.substr(0, third);
}

// One road's figures: MB/s and CPU milliseconds per MiB of each pass.
struct Road {
  std::vector<double> w, r, cpu_w, cpu_r;
};

// A road's stamped passes: the program's copy, split into steps, and how
// its passes and cp's through the view divide between their requests and
// what lies between them.
struct Stamped {
  bench::StepSplit split;
  bench::PassShare copy_w, copy_r, cp_w, cp_r;
};

struct Figures {
  const Block* block = nullptr;
  double limit_w = 0, limit_r = 0;
  // The system's own calls and the pump round, in microseconds, per pass.
  std::vector<double> attr_us, call_w_us, call_r_us, pump_w_us, pump_r_us;
  Road raw1, raw4, raw16, sys1, sys4, cp1, cp4;
  std::vector<double> small_per_s, list_s;
  std::vector<std::pair<std::string, long>> peaks;   // program, VmHWM KiB
  std::vector<std::pair<std::string, double>> idle;  // program, percent of one CPU
  // Stamped passes, inline and with four pumps.
  Stamped steps1, steps4;
  std::string load_before, load_after;
};

bool write_pattern(const std::string& path, uint64_t size = kSize) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<char> piece(1 << 20);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 7 + 3);
  bool ok = true;
  for (uint64_t at = 0; ok && at < size; at += piece.size())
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

class Bench {
 public:
  // The raw loops and the system are measured against the same server.
  bool start_server(int latency_us) {
    std::string err;
    testd_.without_log();
    std::vector<std::string> args = {"--export", export_.path()};
    if (latency_us > 0) args.insert(args.end(), {"--latency", std::to_string(latency_us)});
    if (!testd_.start(args, &err)) {
      std::fprintf(stderr, "kvbench: nfstestd: %s\n", err.c_str());
      return false;
    }
    return true;
  }
  // A booted root, kvmaster with options, N: attached and shown at mnt.
  // With steps, every process of the system stamps into a log in the run
  // folder (gone with it at shutdown).
  bool start_system(const std::vector<std::string>& options, bool steps = false) {
    // A fresh root: its boot writes the default configuration with the driver.
    root_ = std::make_unique<testsupport::TempDir>();
    steps_log_ = root_->path() + "/.run/steps.log";
    if (steps) setenv("MERIDOL_STEPS", steps_log_.c_str(), 1);
    else unsetenv("MERIDOL_STEPS");
    Result r = meridol({"boot"});
    if (r.code != 0) return fail("boot: " + r.out + r.err);
    booted_ = true;
    std::vector<std::string> args = {"--root", root_->path(), "run", "kvmaster"};
    args.insert(args.end(), options.begin(), options.end());
    kvmaster_ = std::make_unique<Child>();
    if (!kvmaster_->start("meridol", args) ||
        !kvmaster_->wait_output("NFS Control Program Running."))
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
    unsetenv("MERIDOL_STEPS");
  }
  // A write and a read of the program's copy with the stamps on, then
  // (in a system of their own, so the log holds theirs alone) of cp's
  // through the view.
  Stamped steps_pass(const std::vector<std::string>& options) {
    Stamped out;
    const std::string src = local_.sub("steps.bin");
    std::vector<StepRecord> records;
    if (stamped(options, "stamped pass", &records, [&] {
          return meridol({"copy", src, "N:\\STEPS.BIN"}).code == 0 &&
                 meridol({"copy", "N:\\STEPS.BIN", local_.sub("steps.back")}).code == 0;
        })) {
      out.copy_w = bench::share_of_requests(records, STEP_OP_WRITE);
      out.copy_r = bench::share_of_requests(records, STEP_OP_READ);
      out.split = bench::split_steps(std::move(records));
    }
    if (stamped(options, "stamped pass of cp", &records, [&] {
          return sh("cp " + src + " " + mnt_ + "/stepscp.bin") &&
                 sh("cp " + mnt_ + "/stepscp.bin " + local_.sub("stepscp.back"));
        })) {
      out.cp_w = bench::share_of_requests(records, STEP_OP_WRITE);
      out.cp_r = bench::share_of_requests(records, STEP_OP_READ);
    }
    return out;
  }
  // copies in a system started with options and the stamps on, its log
  // read into records; false (and said) when either fails.
  template <typename F>
  bool stamped(const std::vector<std::string>& options, const char* what,
               std::vector<StepRecord>* records, F copies) {
    std::string why = "the copies failed";
    const bool ok =
        start_system(options, true) && copies() && bench::read_step_log(steps_log_, records, &why);
    if (!ok) fail(std::string(what) + ": " + why);
    stop_system();
    return ok;
  }
  // One pass of fn over the 64 MiB file into (mbps, cpu) of a road.
  template <typename F>
  void pass(const char* what, std::vector<double>* mb, std::vector<double>* cpu, F fn) {
    const double before = road_cpu_s(testd_.pid());
    const double secs = timed(what, fn);
    const double spent = road_cpu_s(testd_.pid()) - before;
    mb->push_back(mbps(secs));
    cpu->push_back(secs > 0 ? spent * 1000 / double(kSize >> 20) : 0);
  }
  // Whole system: a program of the system (its copy, 64 KiB requests) and
  // plain cp through the view.
  void system_round(Road* sys, Road* cp) {
    const std::string src = local_.sub("src.bin");
    pass("system write", &sys->w, &sys->cpu_w, [&] {
      return meridol({"copy", src, "N:\\SYS.BIN"}).code == 0;
    });
    pass("system read", &sys->r, &sys->cpu_r, [&] {
      return meridol({"copy", "N:\\SYS.BIN", local_.sub("sys.back")}).code == 0;
    });
    pass("cp write", &cp->w, &cp->cpu_w, [&] { return sh("cp " + src + " " + mnt_ + "/cp.bin"); });
    pass("cp read", &cp->r, &cp->cpu_r,
         [&] { return sh("cp " + mnt_ + "/cp.bin " + local_.sub("cp.back")); });
  }
  Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_->path(), args);
  }
  bool sh(const std::string& line) {
    Child c;
    return c.start("/bin/sh", {"-c", line}) && c.wait(600000).code == 0;
  }
  double small_files(int round) {
    std::vector<char> data(kSmallSize, 's');
    const std::string dir = mnt_ + "/small" + std::to_string(round);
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
    if (mkdir(host_dir.c_str(), 0755) == 0)
      for (int i = 0; i < kListed; ++i)
        testsupport::write_file(host_dir + "/e" + std::to_string(i), "");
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
  // The daemons' CPU over idle seconds, as a percent of one CPU each.
  std::vector<std::pair<std::string, double>> idle_use() {
    std::vector<std::pair<std::string, double>> out;
    const auto ds = daemons(false);
    std::vector<double> before;
    for (const auto& d : ds) before.push_back(proc_cpu_s(d.second));
    const double start = now();
    sleep(kIdleSeconds);
    const double secs = now() - start;
    for (size_t i = 0; i < ds.size(); ++i)
      out.emplace_back(ds[i].first + " " + std::to_string(ds[i].second),
                       (proc_cpu_s(ds[i].second) - before[i]) * 100 / secs);
    return out;
  }

  void run(Figures* f) {
    const std::string host_file = export_.sub("limit.bin");
    f->limit_w = mbps(timed("host write", [&] { return write_pattern(host_file); }));
    f->limit_r = mbps(timed("host read", [&] { return read_all(host_file); }));
    write_pattern(local_.sub("src.bin"));
    const std::string ep = export_.path();
    for (int i = 0; i < kRepeats; ++i)
      for (auto [callers, road] : {std::pair{1, &f->raw1}, {4, &f->raw4}, {16, &f->raw16}}) {
        const int n = callers;
        pass("raw write", &road->w, &road->cpu_w,
             [&] { return bench::raw_nfs_loop(ep, "limit.bin", kSize, true, n); });
        pass("raw read", &road->r, &road->cpu_r,
             [&] { return bench::raw_nfs_loop(ep, "limit.bin", kSize, false, n); });
      }
    time_rounds(f);
    if (start_system({"-i"})) {
      for (int i = 0; i < kRepeats; ++i) {
        system_round(&f->sys1, &f->cp1);
        f->small_per_s.push_back(small_files(i));
        f->list_s.push_back(listing());
      }
    }
    stop_system();
    if (start_system({"-s4", "-p"})) {
      for (int i = 0; i < kRepeats; ++i) system_round(&f->sys4, &f->cp4);
      f->peaks.clear();
      for (const auto& d : daemons(false))
        f->peaks.emplace_back(d.first + " " + std::to_string(d.second), vm_hwm_kib(d.second));
      f->idle = idle_use();
    }
    stop_system();
    write_pattern(local_.sub("steps.bin"), kStepsSize);
    f->steps1 = steps_pass({"-i"});
    f->steps4 = steps_pass({"-s4", "-p"});
  }
  ~Bench() { stop_system(); }

 private:
  // The system's own calls and the pump round, in a root of their own with
  // pumps of their own, before the system starts its pumps.
  void time_rounds(Figures* f) {
    testsupport::SystemRoot root;
    std::string why;
    if (!root.boot(&why)) {
      fail("boot for the pump rounds: " + why);
      return;
    }
    for (int i = 0; i < kRepeats; ++i) {
      bench::RoundTimes t;
      if (!bench::measure_rounds(root.path(), export_.path(), "limit.bin", &t, &why)) {
        fail("pump rounds: " + why);
        return;
      }
      f->attr_us.push_back(t.attr_us);
      f->call_w_us.push_back(t.write_us);
      f->call_r_us.push_back(t.read_us);
      f->pump_w_us.push_back(t.pump_write_us);
      f->pump_r_us.push_back(t.pump_read_us);
    }
  }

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
  std::string steps_log_;
};

void line(const char* what, double w, double r) { std::printf("%-40s %9.1f %9.1f\n", what, w, r); }
void line(const char* what, const Road& road) { line(what, median(road.w), median(road.r)); }
double ratio(double a, double b) { return b > 0 ? a / b : 0; }
// A ratio reached, beside the ceiling the road allows and the goal.
void goal(const char* what, double w, double r, double ceil_w, double ceil_r, double want) {
  std::printf("%-40s %9.2f %9.2f", what, w, r);
  if (ceil_w > 0 || ceil_r > 0) std::printf("   ceiling %.2f %.2f", ceil_w, ceil_r);
  else std::printf("   %17s", "");
  std::printf("   goal %.2f: %s\n", want, w >= want && r >= want ? "met" : "NOT met");
}
void goal(const char* what, const Road& a, const Road& b, double ceil_w, double ceil_r,
          double want) {
  goal(what, ratio(median(a.w), median(b.w)), ratio(median(a.r), median(b.r)), ceil_w, ceil_r,
       want);
}

// Microseconds that bytes take at mb MB/s.
double us_for(double bytes, double mb) { return mb > 0 ? bytes / mb : 0; }

// The ceilings of the two roads, per 32 KiB (one direction): inline, an
// attribute call and four calls one after another against the raw loop's
// four; four pumps, an attribute call and one pump round against the raw
// loop's round of four calls in flight. Hand-overs cost nothing here.
struct Ceiling {
  double call1 = 0, round4 = 0, inline_ = 0, pumps = 0;
};
Ceiling ceiling(double attr, double pump_round, double raw1_mb, double raw4_mb) {
  Ceiling c;
  c.call1 = us_for(8192, raw1_mb);
  c.round4 = us_for(32768, raw4_mb);
  if (attr + c.call1 > 0) c.inline_ = 4 * c.call1 / (attr + 4 * c.call1);
  if (attr + pump_round > 0) c.pumps = c.round4 / (attr + pump_round);
  return c;
}

// The median of one step over the requests of a split.
template <typename F>
double step_median(const std::vector<bench::RequestSteps>& v, F step) {
  std::vector<double> x;
  for (const auto& s : v) x.push_back(step(s));
  return median(x);
}

void report_steps(const Figures& f) {
  using S = bench::RequestSteps;
  const std::vector<S>* sets[] = {&f.steps1.split.writes, &f.steps1.split.reads,
                                  &f.steps4.split.writes, &f.steps4.split.reads};
  std::printf("\nwhere a 64 KiB request's time goes (us, medians of a stamped pass of %llu MiB)\n",
              (unsigned long long)(kStepsSize >> 20));
  std::printf("%-40s %9s %9s %9s %9s\n", "", "inline w", "inline r", "pumps w", "pumps r");
  const std::pair<const char*, double (*)(const S&)> steps[] = {
      {"program to host", [](const S& s) { return s.to_host; }},
      {"host to driver", [](const S& s) { return s.to_driver; }},
      {"driver to daemon", [](const S& s) { return s.to_daemon; }},
      {"the daemon's own work", [](const S& s) { return s.daemon_work; }},
      {"daemon to driver", [](const S& s) { return s.back_driver; }},
      {"driver to host", [](const S& s) { return s.back_host; }},
      {"host to program", [](const S& s) { return s.back_program; }},
      {"all outside the calls and rounds", [](const S& s) { return s.whole - s.calls; }},
      {"beside them: NFS calls and pump rounds", [](const S& s) { return s.calls; }},
      {"the whole request", [](const S& s) { return s.whole; }},
  };
  for (const auto& [what, step] : steps) {
    std::printf("%-40s", what);
    for (const auto* set : sets) std::printf(" %9.1f", step_median(*set, step));
    std::printf("\n");
  }
  std::printf("%-40s", "requests (dropped)");
  for (const auto* set : sets) std::printf(" %9zu", set->size());
  std::printf("   (%zu %zu)\n", f.steps1.split.dropped, f.steps4.split.dropped);
  std::printf("\nof a stamped pass's time, the part between its requests (percent)\n");
  using Share = bench::PassShare Stamped::*;
  const std::pair<const char*, std::pair<Share, Share>> rows[] = {
      {"the system's copy (its own file I/O)", {&Stamped::copy_w, &Stamped::copy_r}},
      {"cp through the view (cp and the kernel)", {&Stamped::cp_w, &Stamped::cp_r}},
  };
  for (const auto& [what, share] : rows) {
    std::printf("%-40s", what);
    for (const Stamped* st : {&f.steps1, &f.steps4})
      std::printf(" %9.1f %9.1f", (st->*share.first).between_percent(),
                  (st->*share.second).between_percent());
    std::printf("\n");
  }
  std::printf("%-40s", "requests of the view in the cp pass");
  for (const Stamped* st : {&f.steps1, &f.steps4})
    std::printf(" %9zu %9zu", st->cp_w.requests, st->cp_r.requests);
  std::printf("\n");
}

void report(const Figures& f) {
  const Block& b = *f.block;
  std::printf("\n== %s\n", b.title);
  std::printf("load average before %s, after %s\n", f.load_before.c_str(), f.load_after.c_str());
  std::printf("%-40s %9s %9s\n", "", "write", "read");
  line("limit: the exported file on the host", f.limit_w, f.limit_r);
  line("raw NFS, 8 KiB calls, one at a time", f.raw1);
  line("raw NFS, 8 KiB calls, four at a time", f.raw4);
  line("raw NFS, 8 KiB calls, sixteen at a time", f.raw16);
  line("system inline, 64 KiB requests", f.sys1);
  line("system, four pumps", f.sys4);
  line("cp through the view, inline", f.cp1);
  line("cp through the view, four pumps", f.cp4);
  const double small = median(f.small_per_s), list = median(f.list_s);
  std::printf("%-40s %9.0f files/s\n", "1,000 files of 4 KiB (through the view)", small);
  std::printf("%-40s %9.3f s (%.0f entries/s)\n", "listing 10,000 entries (the view)", list,
              list > 0 ? kListed / list : 0);

  std::printf("\nCPU time per MiB (ms, every process of the road)\n");
  const std::pair<const char*, const Road*> roads[] = {{"raw one at a time", &f.raw1},
                                                       {"raw four at a time", &f.raw4},
                                                       {"raw sixteen at a time", &f.raw16},
                                                       {"system inline", &f.sys1},
                                                       {"system, four pumps", &f.sys4},
                                                       {"cp through the view, inline", &f.cp1},
                                                       {"cp through the view, four pumps", &f.cp4}};
  for (const auto& [what, road] : roads) line(what, median(road->cpu_w), median(road->cpu_r));

  const double attr = median(f.attr_us);
  const Ceiling cw = ceiling(attr, median(f.pump_w_us), median(f.raw1.w), median(f.raw4.w));
  const Ceiling cr = ceiling(attr, median(f.pump_r_us), median(f.raw1.r), median(f.raw4.r));
  std::printf("\nwhat the ceilings are made of (us, this block's medians)\n");
  line("attribute call (GETATTR)", attr, attr);
  line("round of four pump orders of 8 KiB", median(f.pump_w_us), median(f.pump_r_us));
  line("raw loop, one call of 8 KiB", cw.call1, cr.call1);
  line("raw loop, four calls in flight", cw.round4, cr.round4);
  line("beside them: the system's call of 8 KiB", median(f.call_w_us), median(f.call_r_us));
  std::printf(
      "ceiling per 32 KiB: inline, four raw calls / (attribute call + four raw calls);\n"
      "four pumps, four raw calls in flight / (attribute call + pump round)\n");

  std::printf("\nratios\n");
  std::printf("%-40s %9.2f %9.2f\n", "raw one at a time / limit",
              ratio(median(f.raw1.w), f.limit_w), ratio(median(f.raw1.r), f.limit_r));
  std::printf("%-40s %9.2f %9.2f\n", "raw four at a time / one at a time",
              ratio(median(f.raw4.w), median(f.raw1.w)), ratio(median(f.raw4.r), median(f.raw1.r)));
  goal("system inline / raw one at a time", f.sys1, f.raw1, cw.inline_, cr.inline_, b.inline_goal);
  goal("system four pumps / raw four at a time", f.sys4, f.raw4, cw.pumps, cr.pumps, b.pumps_goal);
  std::printf("%-40s %9.2f %9.2f\n", "system four pumps / system inline",
              ratio(median(f.sys4.w), median(f.sys1.w)), ratio(median(f.sys4.r), median(f.sys1.r)));
  goal("cp inline / system inline", f.cp1, f.sys1, 0, 0, b.cp_goal);
  goal("cp four pumps / system four pumps", f.cp4, f.sys4, 0, 0, b.cp_goal);

  report_steps(f);

  std::printf("\nidle for %d s after the transfers (percent of one CPU), goal under 1%%\n",
              kIdleSeconds);
  if (f.idle.empty()) std::printf("  (no daemon found)\n");
  for (const auto& [who, pct] : f.idle)
    std::printf("  %-24s %8.2f %%     %s\n", who.c_str(), pct, pct < 1 ? "met" : "NOT met");
  std::printf("\npeak resident memory (VmHWM), goal under 16 MiB each\n");
  if (f.peaks.empty()) std::printf("  (no daemon found)\n");
  for (const auto& [who, kib] : f.peaks)
    std::printf("  %-24s %8ld KiB   %s\n", who.c_str(), kib,
                kib >= 0 && kib < 16 * 1024 ? "met" : "NOT met");
}

}  // namespace

int main() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    std::fprintf(stderr, "kvbench: no usable /dev/fuse here\n");
    return 2;
  }
  std::vector<Figures> blocks;
  for (const Block& b : kBlocks) {
    Figures f;
    f.block = &b;
    f.load_before = load_average();
    {
      Bench road;
      if (!road.start_server(b.latency_us)) return 1;
      road.run(&f);
    }
    f.load_after = load_average();
    blocks.push_back(std::move(f));
  }
  std::printf("kvbench: %llu MiB file, MB/s (1 MB = 10^6 bytes), median of %d passes, %u CPUs\n",
              (unsigned long long)(kSize >> 20), kRepeats, std::thread::hardware_concurrency());
  for (const Figures& f : blocks) report(f);
  return 0;
}
