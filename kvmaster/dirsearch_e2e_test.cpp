// Directory search end to end: a program of the system lists an NFS drive
// attached to nfstestd, through meridold, kvdrv, kvmaster and NFS over UDP.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/programs.h"

namespace {

using testsupport::Child;
using testsupport::Result;

// What the probe printed: one call per line "first/next rc=N count=M",
// followed by its entries.
struct Call {
  unsigned rc = 0, count = 0;
  std::vector<std::string> names;
};

std::vector<Call> parse_probe(const std::string& out) {
  std::vector<Call> calls;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    unsigned rc, count;
    char name[300];
    // The first word is skipped, so "first" and "next" lines parse alike. An entry line such as
    // "entry RO.TXT attr=0x01 size=1" fails at "rc=", converts nothing and falls through to the
    // branch below.
    if (std::sscanf(line.c_str(), "%*s rc=%u count=%u", &rc, &count) == 2) {
      calls.push_back({rc, count, {}});
    } else if (std::sscanf(line.c_str(), "entry %299s", name) == 1 && !calls.empty()) {
      // The 299 limit leaves one byte of the array for the terminator. Reading stops at white
      // space, so the attributes after a name are dropped, and an entry that comes before any call
      // line is ignored.
      calls.back().names.emplace_back(name);
    }
  }
  return calls;
}

std::vector<std::string> all_names(const std::vector<Call>& calls) {
  std::vector<std::string> v;
  for (const Call& c : calls) v.insert(v.end(), c.names.begin(), c.names.end());
  return v;
}

// A set hides order and duplicates, which is why the tests that use it mostly compare the number
// of names as well.
std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// The calls as text, for failure messages.
std::string dump(const std::vector<Call>& calls) {
  std::string s;
  for (const Call& c : calls) {
    s += "rc=" + std::to_string(c.rc) + " count=" + std::to_string(c.count) + ":";
    for (const std::string& n : c.names) s += " " + n;
    s += "\n";
  }
  return s;
}

// The assertion returns from this helper alone: a failed write marks the test as failed, but the
// calling test goes on. The default content is one byte, which the size=1 check in
// AttributeFilters relies on.
void touch(const std::string& path, const std::string& data = "x") {
  ASSERT_TRUE(testsupport::write_file(path, data)) << path;
}

class DirsearchEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves booted_ false, so TearDown has nothing to shut down.
    if (geteuid() != 0) GTEST_SKIP() << "kvmaster binds reserved ports: needs root";
    export_ = work_.sub("export");
    root_ = work_.sub("root");
    ASSERT_EQ(mkdir(export_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    std::string why;
    ASSERT_TRUE(testd_.start({"--export", export_}, &why)) << why;
    Result boot = meridol({"boot"});
    ASSERT_EQ(boot.code, 0) << boot.out << boot.err;
    // Set as soon as the boot succeeds, so that TearDown still shuts the root down when one of the
    // later steps fails.
    booted_ = true;
    ASSERT_TRUE(daemon_.start("kvmaster", {"-s0"}, {"MERIDOL_ROOT=" + root_}));
    // Attaching needs a daemon that is ready to serve, so the start waits for its running message
    // and not just for the process to exist.
    ASSERT_TRUE(daemon_.wait_output("NFS Control Program Running.")) << daemon_.output_so_far();
    Result at = meridol({"attach", "N:", "127.0.0.1:" + export_, "--uid", "0", "--gid", "0"});
    ASSERT_EQ(at.code, 0) << at.out << at.err << daemon_.output_so_far();
  }
  void TearDown() override {
    // Without a boot there is no root to shut down and no daemon to wait for.
    if (!booted_) return;
    meridol({"shutdown"});
    // The daemon ends with its root; a sanitizer build reports here.
    const Result d = daemon_.wait(20000);
    EXPECT_EQ(d.err.find("Sanitizer"), std::string::npos) << d.err;
    EXPECT_EQ(d.err.find("runtime error"), std::string::npos) << d.err;
  }

  Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_, args);
  }

  // The probe is expected to exit with 0 even when the search itself ends in an error such as 111;
  // the search codes are read from the printed lines instead.
  std::vector<Call> probe(const std::string& pattern, unsigned attr, unsigned bufsize,
                          unsigned count) const {
    Result r = testsupport::run(
        "dirsearch_probe",
        {pattern, std::to_string(attr), std::to_string(bufsize), std::to_string(count)},
        {"MERIDOL_ROOT=" + root_});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return parse_probe(r.out);
  }

  std::string host(const std::string& rel) const { return export_ + "/" + rel; }

  // Members are destroyed in reverse order, so the daemon and the server objects go before the
  // directory that holds the export and the root. Keep this one first.
  testsupport::TempDir work_;
  std::string export_, root_;
  testsupport::TestdProcess testd_;
  Child daemon_;
  bool booted_ = false;
};

TEST_F(DirsearchEndToEnd, WildcardsFollowTheMatchRules) {
  // Two of these ten names, a.b.c and LongFileName.text, do not fit 8.3 and are expected to be
  // missing from every listing in this test.
  for (const char* f : {"readme.txt", "abc.txt", "ac.txt", "abbc.txt", "notes", "a", "ab", "a.b.c",
                        "LongFileName.text", "data.bin"})
    touch(host(f));
  ASSERT_EQ(mkdir(host("sub").c_str(), 0755), 0);
  touch(host("sub/inner.txt"));

  // Ten files less the two that are not 8.3, plus sub and the two dot entries, make eleven names,
  // all in upper case although the server holds them in lower case.
  const std::set<std::string> every = {".",      "..",       "README.TXT", "ABC.TXT",
                                       "AC.TXT", "ABBC.TXT", "NOTES",      "A",
                                       "AB",     "DATA.BIN", "SUB"};
  struct Case {
    const char* pattern;
    std::set<std::string> names;  // empty: 18
  };
  const Case cases[] = {
      {"N:\\*", every},
      {"N:\\*.*", every},
      {"N:\\*.txt", {"README.TXT", "ABC.TXT", "AC.TXT", "ABBC.TXT"}},
      {"N:\\*.TXT", {"README.TXT", "ABC.TXT", "AC.TXT", "ABBC.TXT"}},
      {"N:\\*c.txt", {"ABC.TXT", "AC.TXT", "ABBC.TXT"}},
      {"N:\\a?c.txt", {"ABC.TXT", "AC.TXT"}},
      {"N:\\*.", {".", "..", "NOTES", "A", "AB", "SUB"}},
      {"N:\\??", {".", "A"}},
      {"N:\\a*", {"ABC.TXT", "AC.TXT", "ABBC.TXT", "A", "AB"}},
      {"N:\\data.bin", {"DATA.BIN"}},
      {"N:\\sub\\*.txt", {"INNER.TXT"}},
      {"N:\\zz*", {}},
      {"N:\\missing.txt", {}},
      {"N:\\a.b.c", {}},  // not 8.3
  };
  for (const Case& c : cases) {
    // Directories are asked for, and 64 entries per call is more than the folder holds, so these
    // patterns test matching and not continuation.
    auto calls = probe(c.pattern, 0x10, 16384, 64);
    ASSERT_FALSE(calls.empty()) << c.pattern;
    // When nothing matches, the first call itself must answer 18, so there are no names to
    // compare.
    if (c.names.empty()) {
      EXPECT_EQ(calls[0].rc, 18u) << c.pattern;
      continue;
    }
    EXPECT_EQ(calls[0].rc, 0u) << c.pattern;
    EXPECT_EQ(calls.back().rc, 18u) << c.pattern;
    auto names = all_names(calls);
    // The set comparison below would accept an entry listed twice; the count does not.
    EXPECT_EQ(names.size(), c.names.size()) << c.pattern;
    EXPECT_EQ(as_set(names), c.names) << c.pattern;
  }
}

TEST_F(DirsearchEndToEnd, AttributeFilters) {
  ASSERT_EQ(mkdir(host("filt").c_str(), 0755), 0);
  touch(host("filt/plain.txt"));
  touch(host("filt/ro.txt"));
  // Clearing the write bits on the server is what makes the entry read-only for the client, seen
  // as attr=0x01 further down.
  ASSERT_EQ(chmod(host("filt/ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(host("filt/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(host("filt/rodir").c_str(), 0555), 0);
  touch(host("filt/LongFileName.text"));

  struct Case {
    unsigned attr;
    std::set<std::string> names;
  };
  // A bit in the low byte lets entries in, and the same bit in the high byte demands it: 0x0100
  // gives RO.TXT, 0x0110 adds RODIR, and 0x1110 leaves RODIR alone. With 0x40 the names keep the
  // server's case and the long name appears, while the rows without it show 8.3 names in upper
  // case.
  const Case cases[] = {
      // A directory, read-only or not, only when directories are asked for.
      {0x00, {"PLAIN.TXT", "RO.TXT"}},
      {0x10, {".", "..", "PLAIN.TXT", "RO.TXT", "SUB", "RODIR"}},
      {0x1010, {".", "..", "SUB", "RODIR"}},
      {0x0110, {"RO.TXT", "RODIR"}},
      {0x0100, {"RO.TXT"}},
      {0x1110, {"RODIR"}},
      {0x2010, {}},
      {0x50, {".", "..", "plain.txt", "ro.txt", "sub", "rodir", "LongFileName.text"}},
      {0x40, {"plain.txt", "ro.txt", "LongFileName.text"}},
  };
  for (const Case& c : cases) {
    auto calls = probe("N:\\filt\\*", c.attr, 16384, 64);
    ASSERT_FALSE(calls.empty()) << c.attr;
    auto names = all_names(calls);
    EXPECT_EQ(as_set(names), c.names) << std::hex << c.attr;
    EXPECT_EQ(names.size(), c.names.size()) << std::hex << c.attr;
    // The row with no names must also end with 18 and not with some other error.
    EXPECT_EQ(calls.back().rc, 18u) << std::hex << c.attr;
  }
  // The attributes as found.
  Result r = testsupport::run("dirsearch_probe", {"N:\\filt\\ro.txt", "0", "4096", "5"},
                              {"MERIDOL_ROOT=" + root_});
  // The size is the single byte that touch wrote.
  EXPECT_NE(r.out.find("entry RO.TXT attr=0x01 size=1"), std::string::npos) << r.out;
  r = testsupport::run("dirsearch_probe", {"N:\\filt\\rodir", "0x10", "4096", "5"},
                       {"MERIDOL_ROOT=" + root_});
  // 0x11 combines the directory bit 0x10 with the read-only bit 0x01, which comes from mode 0555.
  EXPECT_NE(r.out.find("entry RODIR attr=0x11"), std::string::npos) << r.out;
}

TEST_F(DirsearchEndToEnd, ListingLargerThanOneReaddirReply) {
  ASSERT_EQ(mkdir(host("many").c_str(), 0755), 0);
  std::set<std::string> expected = {".", ".."};
  for (int i = 0; i < 300; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.txt", i);
    touch(host(std::string("many/") + n));
    // The server gets the lower-case name and the listing is expected to show the upper-case one,
    // so the buffer is reused once the file exists.
    std::snprintf(n, sizeof n, "F%03d.TXT", i);
    expected.insert(n);
  }
  auto calls = probe("N:\\many\\*.*", 0x10, 16384, 64);
  auto names = all_names(calls);
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_EQ(as_set(names), expected);
  // With the two dot entries there are 302 names: four calls of 64 give 256 and a fifth gives the
  // remaining 46, before the call that answers 18.
  EXPECT_GE(calls.size(), 5u);  // 64 at a time
  EXPECT_EQ(calls.back().rc, 18u);
  // The directory took several READDIR calls, each going on from the last.
  const std::string log = testd_.log();
  size_t readdirs = 0;
  // Moving one character past each hit keeps the search from finding the same log line again.
  for (size_t at = 0; (at = log.find("call nfs READDIR", at)) != std::string::npos; ++at)
    ++readdirs;
  EXPECT_GE(readdirs, 2u) << log;

  // And through the system's own command.
  Result dir = meridol({"dir", "N:\\many\\*"});
  EXPECT_EQ(dir.code, 0) << dir.err;
  // The last and the first file are looked for, so a listing cut off at either end fails.
  EXPECT_NE(dir.out.find("F299.TXT"), std::string::npos);
  EXPECT_NE(dir.out.find("F000.TXT"), std::string::npos);
}

TEST_F(DirsearchEndToEnd, BufferRoomDecidesTheCount) {
  ASSERT_EQ(mkdir(host("few").c_str(), 0755), 0);
  std::set<std::string> expected;
  for (int i = 0; i < 7; ++i) {
    touch(host("few/n" + std::to_string(i)));
    expected.insert("N" + std::to_string(i));
  }
  // Not even one record fits.
  auto calls = probe("N:\\few\\*", 0, 200, 10);
  ASSERT_EQ(calls.size(), 1u);
  // 200 bytes is less than the 279 that a record asks for, so the first call reports 111 and the
  // probe stops there.
  EXPECT_EQ(calls[0].rc, 111u);
  calls = probe("N:\\few\\n1", 0, 278, 1);
  ASSERT_EQ(calls.size(), 1u);
  // A plain name follows the same rule: 278 is one byte short, although the record for N1 would
  // take just 26.
  EXPECT_EQ(calls[0].rc, 111u);
  // Each record asks for room for the longest name (279 bytes) and takes
  // 26 here: room for two at a time, ten wanted: two each call, none lost.
  calls = probe("N:\\few\\*", 0, 279 + 26 + 25, 10);
  auto names = all_names(calls);
  EXPECT_EQ(as_set(names), expected);
  EXPECT_EQ(names.size(), expected.size());
  ASSERT_EQ(calls.size(), 5u) << dump(calls);
  // The buffer is 330 bytes. One record of 26 leaves 304, enough to try another; the second leaves
  // 278, one short of 279, so the call stops at two.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(calls[i].count, 2u) << i;
  // Seven entries go out as 2, 2, 2 and 1, and the fifth call finds nothing left.
  EXPECT_EQ(calls[3].count, 1u);
  EXPECT_EQ(calls[4].rc, 18u);
}

TEST_F(DirsearchEndToEnd, EntriesGoneSinceTheListingAreSkipped) {
  ASSERT_EQ(mkdir(host("van").c_str(), 0755), 0);
  for (int i = 0; i < 6; ++i) touch(host("van/v" + std::to_string(i)));
  // The handshake files lie beside the export and not inside it, so they cannot turn up in a
  // listing. The probe creates the ".first" file after its first call and goes on once ".go"
  // exists.
  const std::string hs = work_.sub("hs");
  Child p;
  ASSERT_TRUE(
      p.start("dirsearch_probe", {"N:\\van\\*", "0", "16384", "1", hs}, {"MERIDOL_ROOT=" + root_}));
  for (int i = 0; i < 1000 && access((hs + ".first").c_str(), F_OK) != 0; ++i) poll(nullptr, 0, 10);
  // The loop above gives up after 1000 waits of 10 ms, about ten seconds; this tells a timeout
  // from a handshake that took place.
  ASSERT_EQ(access((hs + ".first").c_str(), F_OK), 0) << p.output_so_far();
  auto first = parse_probe(p.output_so_far());
  ASSERT_EQ(first.size(), 1u);
  // One entry per call was asked for, so five of the six files are still to be delivered when the
  // probe pauses.
  ASSERT_EQ(first[0].names.size(), 1u);
  // Two of the others go away on the server.
  std::set<std::string> left;
  int removed = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string n = "v" + std::to_string(i), upper = "V" + std::to_string(i);
    // The server chooses the order, so the name already delivered is read from the output.
    // Removing that one would prove nothing about skipping.
    if (upper == first[0].names[0]) continue;
    if (removed < 2) {
      ASSERT_EQ(unlink(host("van/" + n).c_str()), 0);
      ++removed;
    } else {
      // Of the five undelivered files two are removed, which leaves three that must still be
      // listed.
      left.insert(upper);
    }
  }
  // The removals have to be finished before this file releases the probe, or the next calls could
  // still find the entries.
  touch(hs + ".go");
  Result r = p.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  auto calls = parse_probe(r.out);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back().rc, 18u) << r.out;
  std::vector<std::string> after;
  // Starts at 1 because the entry of the first call was delivered before the removals and is not
  // in the expected set.
  for (size_t i = 1; i < calls.size(); ++i) {
    // A vanished entry must not surface as an error of its own: calls either succeed or report the
    // end.
    EXPECT_TRUE(calls[i].rc == 0 || calls[i].rc == 18) << r.out;
    after.insert(after.end(), calls[i].names.begin(), calls[i].names.end());
  }
  EXPECT_EQ(as_set(after), left) << r.out;
  EXPECT_EQ(after.size(), left.size());
}

TEST_F(DirsearchEndToEnd, HostileListingsEndOrAnswerAnError) {
  ASSERT_EQ(mkdir(host("hl").c_str(), 0755), 0);
  for (const char* f : {"a", "b", "c"}) touch(host(std::string("hl/") + f));
  // Cookies that go round (1, 2, 1, 2...): the listing ends at the first
  // cookie seen before, each entry once.
  ASSERT_EQ(testd_.control("--readdir cycling"), "ok");
  auto calls = probe("N:\\hl\\*", 0x10, 16384, 64);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].rc, 0u) << dump(calls);
  // Compared as a list and not as a set, so a repeated entry or a different order fails as well.
  EXPECT_EQ(all_names(calls), (std::vector<std::string>{"A", "B"})) << dump(calls);
  // A listing that never ends is bounded and answered with an error.
  ASSERT_EQ(testd_.control("--readdir endless"), "ok");
  calls = probe("N:\\hl\\*", 0x10, 16384, 64);
  // The error has to come from the first call; no part of the endless listing is handed out before
  // it.
  ASSERT_EQ(calls.size(), 1u) << dump(calls);
  EXPECT_EQ(calls[0].rc, 8u);
  // Then an honest server lists the folder as it is.
  ASSERT_EQ(testd_.control("--readdir normal"), "ok");
  calls = probe("N:\\hl\\*", 0x10, 16384, 64);
  // The drive and the daemon are the same as before, so this also shows that the two bad listings
  // left nothing behind that spoils a later search.
  EXPECT_EQ(as_set(all_names(calls)), (std::set<std::string>{".", "..", "A", "B", "C"}))
      << dump(calls);
}

TEST_F(DirsearchEndToEnd, AListingEndsWhenItsCallerIsGone) {
  ASSERT_EQ(mkdir(host("gone").c_str(), 0755), 0);
  touch(host("gone/kept"));
  ASSERT_EQ(testd_.control("--readdir endless"), "ok");
  ASSERT_EQ(testd_.control("--delay nfs.READDIR:0:20"), "ok");
  // Reads the server's log afresh on each call, so the count tells whether the daemon is still
  // sending requests.
  auto readdirs = [&] {
    const std::string log = testd_.log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find(" READDIR ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  Child p;
  ASSERT_TRUE(
      p.start("dirsearch_probe", {"N:\\gone\\*", "0", "16384", "64"}, {"MERIDOL_ROOT=" + root_}));
  // Ten requests show that the listing is well under way before the probe is killed; killing it
  // earlier could miss the case.
  for (int i = 0; i < 500 && readdirs() < 10; ++i) poll(nullptr, 0, 10);
  ASSERT_GE(readdirs(), 10u);
  p.wait(0);  // killed outright
  // The daemon notices within a moment, makes no more calls, and serves
  // the next program.
  size_t before = readdirs();
  // Requests already on their way may still reach the log, so the count is sampled every 100 ms
  // until two samples agree, for at most 300 rounds or about thirty seconds.
  for (int i = 0; i < 300; ++i) {
    poll(nullptr, 0, 100);
    const size_t now = readdirs();
    if (now == before) break;
    before = now;
  }
  poll(nullptr, 0, 500);
  // One quiet interval could be chance, so the count must hold for another half second.
  EXPECT_EQ(readdirs(), before);
  // The endless listing and the delay stay in force until they are reset, and the next probe could
  // not get its normal answer with them.
  ASSERT_EQ(testd_.control("--reset"), "ok");
  const auto calls = probe("N:\\gone\\*", 0, 16384, 64);
  // Attribute 0 leaves out the dot entries, so the one file is the whole answer.
  EXPECT_EQ(all_names(calls), (std::vector<std::string>{"KEPT"})) << dump(calls);
}

}  // namespace
