// Faults on the whole road (ordinary programs, the FUSE view, the host,
// the driver, kvmaster, nfstestd): lost replies, a server that goes away
// and comes back, a daemon killed under a reader, many writers at once, and
// a hostile server (short reads, wide status words, names no drive can
// hold, a slow endless listing), and pumps killed.
// Whatever happens, a program sees its own bytes or an I/O error, never
// wrong bytes, and nothing waits for ever.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testsupport/programs.h"

namespace {

using testsupport::Child;
using testsupport::Result;
using testsupport::TempDir;

const char* const kRunning = "NFS Control Program Running.";
const char* const kIoError = "Input/output error";
constexpr size_t kBig = 16u << 20;
constexpr size_t kDropped = (512u << 10) + 777;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// The kvmaster process started from this test process (other tests may run
// daemons of their own at the same time).
pid_t our_kvmaster() {
  const std::vector<pid_t> found = testsupport::descendants_named(getpid(), "KVMASTER");
  return found.empty() ? -1 : found.front();
}

class Fault : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "kvmaster binds reserved ports: run as root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse here";
    std::string err;
    ASSERT_TRUE(testd_.start(server_args(), &err)) << err;
    Result r = meridol({"boot"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    booted_ = true;
    point_ = local_.sub("mnt");
    ASSERT_EQ(mkdir(point_.c_str(), 0700), 0);
  }
  std::vector<std::string> server_args() const { return {"--export", export_.path()}; }

  // kvmaster with short retries.
  void start_kvmaster(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--root", root_.path(), "run"};
    for (const std::string& kv : kvmaster_env_) args.insert(args.end(), {"--env", kv});
    args.push_back("kvmaster");
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(kvmaster_.start("meridol", args));
    ASSERT_TRUE(kvmaster_.wait_output(kRunning)) << kvmaster_.output_so_far();
  }
  // ... and drive N: attached to the export.
  void start_daemon(const std::vector<std::string>& options) {
    start_kvmaster(options);
    if (HasFatalFailure()) return;
    Result r = meridol({"attach", "N:", "127.0.0.1:" + export_.path()});
    ASSERT_EQ(r.code, 0) << r.out << r.err << kvmaster_.output_so_far();
  }
  void mount_view() {
    Result r = meridol({"fuse", "N:", point_});
    if (r.code != 0 && r.err.find("not permitted") != std::string::npos)
      GTEST_SKIP() << "mounting is not permitted here: " << r.err;
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    mounted_ = true;
  }
  void serve(const std::vector<std::string>& options) {
    start_daemon(options);
    if (HasFatalFailure()) return;
    mount_view();
  }
  void TearDown() override {
    // Never leave a mount point behind, whatever the test did.
    if (mounted_) testsupport::run("/bin/fusermount3", {"-u", "-z", point_});
    if (booted_) meridol({"shutdown"});
  }
  Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_.path(), args);
  }
  // An ordinary Linux program, started and not waited for.
  bool spawn(Child* c, const std::string& line) const { return c->start("/bin/sh", {"-c", line}); }
  Result sh(const std::string& line, int timeout_ms = 40000) const {
    Child c;
    if (!spawn(&c, line)) return {};
    return c.wait(timeout_ms);
  }
  std::string host(const std::string& name) const { return export_.sub(name); }
  std::string view(const std::string& name) const { return point_ + "/" + name; }
  // Waits, bounded, until the server has answered at least n calls of a kind.
  bool wait_calls(const std::string& proc, size_t n, int timeout_ms = 20000) const {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      const std::string log = testd_.log();
      size_t count = 0;
      for (size_t at = log.find(proc); at != std::string::npos; at = log.find(proc, at + 1))
        ++count;
      if (count >= n) return true;
      poll(nullptr, 0, 10);
    }
    return false;
  }

  // A server that answers READ with fewer bytes than asked, though the file
  // goes on: the whole of big.bin (data) arrives.
  void short_reads_give_the_whole_file(const std::string& data) {
    for (const char* size : {"512", "1000", "2048", "4095"}) {
      SCOPED_TRACE(size);
      ASSERT_EQ(testd_.control(std::string("--short-read ") + size), "ok");
      Result r = sh("cp " + view("big.bin") + " " + local_.sub("cp.bin") + " && cat " +
                    view("big.bin") + " > " + local_.sub("cat.bin"));
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(testsupport::read_file(local_.sub("cp.bin")) == data);
      EXPECT_TRUE(testsupport::read_file(local_.sub("cat.bin")) == data);
      r = meridol({"copy", "N:\\big.bin", local_.sub("copy.bin")});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(testsupport::read_file(local_.sub("copy.bin")) == data);
    }
  }
  testsupport::TestdProcess testd_;
  TempDir export_;
  TempDir local_;
  TempDir root_;
  std::vector<std::string> kvmaster_env_;  // NAME=VALUE for kvmaster's environment
  Child kvmaster_;
  std::string point_;
  bool booted_ = false;
  bool mounted_ = false;
};

TEST_F(Fault, TenPercentOfRepliesDroppedStillCopiesEqualBytesInAndOut) {
  // Each lost reply costs the daemon's shortest wait, a second, so the file
  // is kept to a size whose losses (some fifteen) fit the test's time; enough
  // retries that a call lost several times over still gets through.
  serve({"-i", "-t1", "-r8"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = random_bytes(kDropped, 21);
  ASSERT_TRUE(testsupport::write_file(local_.sub("in.bin"), data));
  ASSERT_EQ(testd_.control("--drop-rate 10"), "ok");
  Result r = sh("cp " + local_.sub("in.bin") + " " + view("big.bin") + " && cp " + view("big.bin") +
                    " " + local_.sub("back.bin"),
                200000);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_EQ(testd_.control("--reset"), "ok");
  EXPECT_TRUE(testsupport::read_file(host("big.bin")) == data);
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) == data);
  EXPECT_NE(testd_.log().find("dropped"), std::string::npos) << "no reply was dropped";
}

TEST_F(Fault, ChangesWhoseFirstReplyIsLostReportWhatHappened) {
  // The server carries each change out and its reply is lost; without the
  // server's reply cache the daemon's retry answers what the change already
  // made true (no such entry, already exists). The programs report success,
  // as the folder shows the change made.
  serve({"-t1", "-r2"});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(testd_.control("--reply-cache off"), "ok");
  ASSERT_EQ(testd_.control("--create exclusive"), "ok");
  ASSERT_TRUE(testsupport::write_file(host("gone.txt"), "x"));
  ASSERT_TRUE(testsupport::write_file(host("from.txt"), "moved"));
  ASSERT_EQ(mkdir(host("empty").c_str(), 0755), 0);
  struct stat st;
  const auto is_dir = [&](const std::string& n) {
    return stat(host(n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  const auto absent = [&](const std::string& n) {
    return lstat(host(n).c_str(), &st) != 0 && errno == ENOENT;
  };
  const struct {
    const char* proc;
    std::string line;
    std::function<bool()> done;
  } cases[] = {
      {"REMOVE", "rm " + view("gone.txt"), [&] { return absent("gone.txt"); }},
      {"RMDIR", "rmdir " + view("empty"), [&] { return absent("empty"); }},
      {"MKDIR", "mkdir " + view("made"), [&] { return is_dir("made"); }},
      {"CREATE", "echo new > " + view("new.txt"),
       [&] { return testsupport::read_file(host("new.txt")) == "new\n"; }},
      {"RENAME", "mv " + view("from.txt") + " " + view("to.txt"),
       [&] { return absent("from.txt") && testsupport::read_file(host("to.txt")) == "moved"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(testd_.control(std::string("--drop nfs.") + c.proc + ":1"), "ok");
    const Result r = sh(c.line);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(c.done());
    // The first try was carried out and its reply lost; the retry answered
    // an error that the daemon found untrue.
    const std::string log = testd_.log();
    const std::string call = std::string("call nfs ") + c.proc + " ";
    std::vector<std::string> lines;
    for (size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1))
      lines.push_back(log.substr(at, log.find('\n', at) - at));
    ASSERT_GE(lines.size(), 2u) << log;
    EXPECT_NE(lines[lines.size() - 2].find("status=0 dropped"), std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back().find("status=0"), std::string::npos) << lines.back();
  }
}

TEST_F(Fault, ServerRestartedDuringACopyGivesEqualBytesOrAnIoError) {
  serve({"-i", "-t1", "-r4"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = random_bytes(kBig, 22);
  ASSERT_TRUE(testsupport::write_file(local_.sub("in.bin"), data));
  // Slow writes, so the copy is surely in the middle when the server goes.
  ASSERT_EQ(testd_.control("--delay nfs.WRITE:0:5"), "ok");
  Child copy;
  ASSERT_TRUE(spawn(&copy, "cp " + local_.sub("in.bin") + " " + view("big.bin")));
  ASSERT_TRUE(wait_calls("WRITE", 20)) << testd_.log();
  // Back on the same port, as a real server comes back.
  const int port = testd_.port();
  ASSERT_TRUE(testd_.stop());
  std::vector<std::string> again = server_args();
  again.insert(again.end(), {"--port", std::to_string(port)});
  std::string err;
  ASSERT_TRUE(testd_.start(again, &err)) << err;
  Result r = copy.wait(50000);
  ASSERT_NE(r.code, -1) << "the copy did not end";
  if (r.code == 0) {
    EXPECT_TRUE(testsupport::read_file(host("big.bin")) == data);
  } else {
    EXPECT_NE(r.err.find(kIoError), std::string::npos) << r.err;
  }
  // Whatever the copy did, the view reads exactly what the server holds.
  r = sh("cat " + view("big.bin") + " > " + local_.sub("back.bin"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) ==
              testsupport::read_file(host("big.bin")));
}

TEST_F(Fault, KvmasterKilledDuringAReadGivesAnIoErrorAndTheDriveWorksAgain) {
  serve({"-i", "-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = random_bytes(kBig, 23);
  ASSERT_TRUE(testsupport::write_file(host("big.bin"), data));
  ASSERT_EQ(testd_.control("--delay nfs.READ:0:5"), "ok");
  Child reader;
  ASSERT_TRUE(spawn(&reader, "cat " + view("big.bin") + " > /dev/null"));
  ASSERT_TRUE(wait_calls("READ", 20)) << testd_.log();
  const pid_t daemon = our_kvmaster();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  Result r = reader.wait(15000);
  EXPECT_NE(r.code, -1) << "the read did not end";
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find(kIoError), std::string::npos) << r.err;
  kvmaster_.wait(10000);
  ASSERT_EQ(testd_.control("--reset"), "ok");

  // A new daemon and the drive attached again: the same view works.
  // The old attachment went with the old daemon's records: detach it with
  // the new one. Just after the kill the driver may still be letting the old
  // daemon go and turn the new one away (it ends at once): then try again,
  // for a while bounded in time (a loaded machine lets it go later).
  std::string tried;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int attempt = 0; std::chrono::steady_clock::now() < give_up; ++attempt) {
    if (attempt > 0) poll(nullptr, 0, 100);
    ASSERT_TRUE(kvmaster_.start("meridol",
                                {"--root", root_.path(), "run", "kvmaster", "-i", "-t1", "-r1"}));
    // Running, or turned away (it then ends at once without the line).
    bool up = false;
    for (int waited = 0; waited < 20000 && !up; waited += 10) {
      up = kvmaster_.output_so_far().find(kRunning) != std::string::npos;
      if (!up && !kvmaster_.running()) break;
      if (!up) poll(nullptr, 0, 10);
    }
    if (!up) up = kvmaster_.output_so_far().find(kRunning) != std::string::npos;
    if (up) {
      r = meridol({"detach", "N:"});
      if (r.code == 0) break;
    }
    const Result k = kvmaster_.wait(5000);
    tried += r.err + " kvmaster " + std::to_string(k.code) + ": " + k.out + "\n";
  }
  ASSERT_EQ(r.code, 0) << tried;
  r = meridol({"attach", "N:", "127.0.0.1:" + export_.path()});
  ASSERT_EQ(r.code, 0) << r.out << r.err << kvmaster_.output_so_far();
  r = sh("cat " + view("big.bin") + " > " + local_.sub("back.bin") + " && echo again > " +
         view("new.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) == data);
  EXPECT_EQ(testsupport::read_file(host("new.txt")), "again\n");
}

TEST_F(Fault, EightWritersAtOnceEachKeepTheirBytes) {
  serve({"-s4", "-p", "-t1", "-r4"});
  if (IsSkipped() || HasFatalFailure()) return;
  constexpr int kWriters = 8;
  std::vector<std::string> data;
  for (int i = 0; i < kWriters; ++i) {
    // Sizes differ and are not round, so a piece landing in the wrong file
    // or at the wrong place shows.
    data.push_back(random_bytes((1u << 20) + size_t(i) * 4099, 100 + unsigned(i)));
    ASSERT_TRUE(testsupport::write_file(local_.sub("in" + std::to_string(i)), data.back()));
  }
  std::vector<Child> writers(kWriters);
  for (int i = 0; i < kWriters; ++i)
    ASSERT_TRUE(spawn(&writers[size_t(i)], "cp " + local_.sub("in" + std::to_string(i)) + " " +
                                               view("w" + std::to_string(i) + ".bin")));
  for (int i = 0; i < kWriters; ++i) {
    Result r = writers[size_t(i)].wait(40000);
    EXPECT_EQ(r.code, 0) << i << ": " << r.err;
  }
  for (int i = 0; i < kWriters; ++i)
    EXPECT_TRUE(testsupport::read_file(host("w" + std::to_string(i) + ".bin")) == data[size_t(i)])
        << i;
}

TEST_F(Fault, ShortReadRepliesThroughThePumpsGiveTheWholeFile) {
  serve({"-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = random_bytes((1u << 20) + 321, 31);
  ASSERT_TRUE(testsupport::write_file(host("big.bin"), data));
  short_reads_give_the_whole_file(data);
}

TEST_F(Fault, ShortReadRepliesInlineGiveTheWholeFile) {
  serve({"-i", "-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = random_bytes((1u << 20) + 321, 32);
  ASSERT_TRUE(testsupport::write_file(host("big.bin"), data));
  short_reads_give_the_whole_file(data);
}

// A status word whose low 16 bits are 0 is no success: each call so answered
// fails, and what it would have changed stands as it was.
TEST_F(Fault, StatusWordsWiderThanSixteenBitsAreNeverSuccess) {
  serve({"-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  struct stat st;
  const auto absent = [&](const std::string& n) {
    return lstat(host(n).c_str(), &st) != 0 && errno == ENOENT;
  };
  const struct {
    const char* proc;
    std::string line;
    std::function<bool()> unchanged;
  } cases[] = {
      {"READ", "cat " + view("f.txt"), [] { return true; }},
      {"GETATTR", "cat " + view("f.txt"), [] { return true; }},
      {"LOOKUP", "stat " + view("missing.txt"), [] { return true; }},
      {"LOOKUP", "cat " + view("f.txt"), [] { return true; }},
      {"WRITE", "echo more >> " + view("f.txt"),
       [&] { return testsupport::read_file(host("f.txt")) == "kept\n"; }},
      {"CREATE", "echo new > " + view("new.txt"), [&] { return absent("new.txt"); }},
      {"REMOVE", "rm " + view("f.txt"), [&] { return !absent("f.txt"); }},
  };
  for (const char* word : {"65536", "4294901760"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.proc) + " " + word + ": " + c.line);
      ASSERT_TRUE(testsupport::write_file(host("f.txt"), "kept\n"));
      ASSERT_EQ(testd_.control(std::string("--status nfs.") + c.proc + ":" + word), "ok");
      const Result r = sh(c.line);
      ASSERT_EQ(testd_.control("--reset"), "ok");
      EXPECT_NE(r.code, 0) << r.out;
      EXPECT_EQ(r.out, "");  // no data, no attributes of a file that is not there
      EXPECT_TRUE(c.unchanged());
    }
  }
}

// Names a server lists that no drive can hold are left out; the folder stays
// readable, and the system's own listing shows control bytes as '?'.
TEST_F(Fault, ListedNamesNoDriveCanHoldAreLeftOut) {
  serve({"-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  for (const char* name : {"good.txt", "b\\s", "e\x1b[1m", "bel\a", "bs\b"})
    ASSERT_TRUE(testsupport::write_file(host(name), "x"));
  // A separator, a zero byte, and a name over the protocol's limit, which
  // no file on the server can have.
  const auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
    return out;
  };
  for (const std::string& odd :
       {std::string("a/b"), std::string("nul\0in", 6), std::string(300, 'L')})
    ASSERT_EQ(testd_.control("--odd-name " + hex(odd)), "ok");
  Result r = sh("ls -1 " + point_ + " && cat " + view("good.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "bel\a\nbs\b\ne\x1b[1m\ngood.txt\nx");
  r = meridol({"dir", "N:\\*"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* shown : {"GOOD.TXT", "BEL?", "BS?", "E?[1M"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
  for (const char* left_out : {"B\\S", "A/B", "NUL", "LLL"})
    EXPECT_EQ(r.out.find(left_out), std::string::npos) << r.out;
  for (char ch : r.out)
    EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
}

// A listing that never ends and answers slowly is cut off by its time
// bound (shortened here): a request on another drive is served then.
TEST_F(Fault, ASlowEndlessListingEndsAtItsBoundAndAnotherDriveIsServed) {
  kvmaster_env_ = {"MERIDOL_LISTING_SECONDS=3"};
  serve({"-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  Result r = meridol({"attach", "M:", "127.0.0.1:" + export_.path()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(testsupport::write_file(host("f.txt"), "other drive\n"));
  ASSERT_EQ(testd_.control("--readdir endless"), "ok");
  ASSERT_EQ(testd_.control("--delay nfs.READDIR:0:400"), "ok");
  Child listing;
  ASSERT_TRUE(listing.start("meridol", {"--root", root_.path(), "dir", "N:\\*"}));
  ASSERT_TRUE(wait_calls("READDIR", 2)) << testd_.log();
  // Waits for the listing's bound, then is served (a listing held for the
  // READDIR bound alone would hold it for half an hour).
  Child other;
  ASSERT_TRUE(other.start("meridol", {"--root", root_.path(), "type", "M:\\f.txt"}));
  r = other.wait(25000);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "other drive\n");
  r = listing.wait(10000);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("error 8"), std::string::npos) << r.err;
}

// A lister that is killed while a slow listing runs (an ls through the view,
// a program of the system whose host connection then closes) ends at once,
// and the listing ends at its next reply: the drive serves the next request.
TEST_F(Fault, AKilledListerEndsTheListing) {
  serve({"-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(testsupport::write_file(host("f.txt"), "after\n"));
  const struct {
    const char* who;
    std::string line;
  } cases[] = {
      {"ls through the view", "exec ls " + point_},
      {"meridol dir",
       "exec " + std::string(MERIDOL_BIN_DIR) + "/meridol --root " + root_.path() + " dir 'N:\\*'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    ASSERT_EQ(testd_.control("--readdir endless"), "ok");
    ASSERT_EQ(testd_.control("--delay nfs.READDIR:0:400"), "ok");
    const size_t before = testd_.log().size();
    Child lister;
    ASSERT_TRUE(spawn(&lister, c.line));
    // Two calls of this listing.
    bool listing = false;
    for (int waited = 0; waited < 20000 && !listing; waited += 10) {
      const std::string log = testd_.log();
      const size_t first = log.find("READDIR", before);
      listing = first != std::string::npos && log.find("READDIR", first + 1) != std::string::npos;
      if (!listing) poll(nullptr, 0, 10);
    }
    ASSERT_TRUE(listing) << testd_.log();
    ASSERT_TRUE(lister.signal(SIGKILL));
    // The bound is 30 seconds: ending well before it is the requester's going.
    bool ended = false;
    for (int waited = 0; waited < 10000 && !ended; waited += 20) {
      ended = !lister.running();
      if (!ended) poll(nullptr, 0, 20);
    }
    EXPECT_TRUE(ended) << "the killed lister is still held";
    ASSERT_EQ(testd_.control("--reset"), "ok");
    const Result r = sh("cat " + view("f.txt"), 10000);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "after\n");
  }
}

// With every pump killed, reads and writes go inline and the drives keep
// working, one attached after as well.
TEST_F(Fault, EveryPumpKilledReadsAndWritesGoInline) {
  serve({"-p", "-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = random_bytes((1u << 20) + 77, 41);
  ASSERT_TRUE(testsupport::write_file(host("big.bin"), data));
  const pid_t daemon = our_kvmaster();
  ASSERT_GT(daemon, 0);
  const std::vector<pid_t> pumps = testsupport::descendants_named(daemon, "KVPUMP");
  ASSERT_EQ(pumps.size(), 4u);
  for (pid_t p : pumps) ASSERT_EQ(kill(p, SIGKILL), 0);
  Result r = sh("cat " + view("big.bin") + " > " + local_.sub("back.bin") + " && cp " +
                local_.sub("back.bin") + " " + view("copy.bin"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) == data);
  EXPECT_TRUE(testsupport::read_file(host("copy.bin")) == data);
  r = meridol({"attach", "M:", "127.0.0.1:" + export_.path()});
  ASSERT_EQ(r.code, 0) << r.out << r.err << kvmaster_.output_so_far();
  r = meridol({"copy", "M:\\copy.bin", local_.sub("again.bin")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("again.bin")) == data);
}

}  // namespace
