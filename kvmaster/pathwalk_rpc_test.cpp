// Path resolution against nfstestd: directories, symbolic links mid-path and
// last with their one budget, targets too long, and the case retries of the
// call layer against a server that matches names exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kvmaster/mount.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/pathwalk.h"
#include "kvmaster/settings.h"
#include "testsupport/testd_process.h"

namespace {

using testsupport::TempDir;
using testsupport::TestdProcess;
using testsupport::write_file;
namespace fs = std::filesystem;

// Each test gets its own export folder, server and mount, so links added by one test do not reach
// the next. The tree must exist before the server is started on it, and the mount comes last.
class Pathwalk : public testing::Test {
 protected:
  void SetUp() override {
    exp_ = dir_.sub("exp");
    fs::create_directories(exp_ + "/sub/deeper");
    fs::create_directories(exp_ + "/Reports");
    fs::create_directories(exp_ + "/UPPER");
    write_file(exp_ + "/top.txt", "top");
    write_file(exp_ + "/sub/deeper/file.txt", "deep");
    write_file(exp_ + "/Reports/summary.txt", "s");
    write_file(exp_ + "/UPPER/lower.txt", "l");
    // A relative target is read from the folder that holds the link, here sub, so the .. leads
    // back to the export's root.
    link("../top.txt", "sub/tofile");
    // An absolute target starts at the mounted folder, so this means sub/deeper inside the export,
    // not a path from the root of the local disk.
    link("/sub/deeper", "abs");
    link("sub/deeper", "rel");
    link("..", "sub/up");
    link("top.txt", "filelink");
    // symlink() stores its target text unchecked, so loopa can be made before loopb exists.
    link("loopb", "loopa");
    link("loopa", "loopb");
    link("self", "self");
    link("sub/deeper/", "slashed");
    link(std::string(300, 'x'), "long");
    // chain1 -> chain2 -> ... -> chain10 -> top.txt
    for (int i = 1; i <= 10; ++i)
      link(i < 10 ? "chain" + std::to_string(i + 1) : "top.txt", "chain" + std::to_string(i));

    std::string err;
    ASSERT_TRUE(testd_.start({"--export", exp_}, &err)) << err;
    snprintf(Settings.machine_name, sizeof Settings.machine_name, "walker");
    Settings.rpc_wait = 2;
    Settings.inline_read = Settings.inline_write = true;
    // The third value turns the case retries on, the fourth sends names lower-cased. CallSettings
    // is global and outlives the fixture, so TearDown has to set it again.
    CallSettings = {2, 2, true, false};
    AttachParms p{};
    snprintf(p.host, sizeof p.host, "127.0.0.1");
    // snprintf would cut a longer path without failing, and the mount would then ask for a
    // different folder.
    ASSERT_LT(exp_.size(), sizeof p.path);
    snprintf(p.path, sizeof p.path, "%s", exp_.c_str());
    p.uid = getuid();
    p.gid = getgid();
    ASSERT_EQ(nfs_mount(p, &m_), 0u);
  }
  void TearDown() override {
    nfs_unmount(&m_);
    CallSettings = {1, 5, true, false};
  }
  // The assertion returns from this helper alone: the test is marked failed, but the caller runs
  // on.
  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink(target.c_str(), (exp_ + "/" + at).c_str()), 0) << at;
  }
  // stat() follows links on the local disk, so this is the inode of the object behind rel, cut to
  // 32 bits to compare with fileid. A missing name gives 0, an empty one the export folder itself.
  uint32_t inode(const std::string& rel) const {
    struct stat st {};
    return ::stat((exp_ + "/" + rel).c_str(), &st) == 0 ? uint32_t(st.st_ino) : 0;
  }
  // scLookup of path; *name gets what the buffer starts with afterwards.
  APIRET lookup(const std::string& path, nfsproto::diropres* res, std::string* name = nullptr) {
    // scLookup cuts the path at its separators and overwrites it with link targets, so it works on
    // a copy.
    char buf[PATH_BUFFER_SIZE] = {};
    snprintf(buf, sizeof buf, "%s", path.c_str());
    const APIRET rc = scLookup(res, buf, &m_);
    if (name != nullptr) *name = buf;
    return rc;
  }

  TempDir dir_;
  std::string exp_;
  // Members are destroyed in reverse order, so the server object goes before dir_, which holds the
  // folder it exports.
  TestdProcess testd_;
  MountRecord m_{};
};

// scPath enters sub and deeper, then moves file.txt to the front of the buffer without looking it
// up, so the caller can create or remove that name in dir.
TEST_F(Pathwalk, scPathLeavesTheLastComponentAndItsDirectory) {
  char buf[PATH_BUFFER_SIZE] = "sub\\deeper/file.txt";
  nfsproto::fhandle dir = m_.root;
  ASSERT_EQ(scPath(&m_, buf, &dir), 0u);
  EXPECT_STREQ(buf, "file.txt");
  nfsproto::diropres deeper{};
  ASSERT_EQ(lookup("sub\\deeper", &deeper), 0u);
  EXPECT_EQ(memcmp(dir.data, deeper.ok.file.data, sizeof dir.data), 0);

  // Without a separator no directory is entered, and both the text and the handle stay as they
  // were.
  char plain[PATH_BUFFER_SIZE] = "top.txt";
  dir = m_.root;
  ASSERT_EQ(scPath(&m_, plain, &dir), 0u);
  EXPECT_STREQ(plain, "top.txt");
  EXPECT_EQ(memcmp(dir.data, m_.root.data, sizeof dir.data), 0);
}

TEST_F(Pathwalk, ResolvesThroughLinksWithOneBudget) {
  struct Row {
    const char* path;
    APIRET rc;
    const char* names;  // the real object found, relative to the export
  };
  // These rows fix the link budget at nine: chain2 to chain10 use it up, and chain1 needs a tenth.
  // The target of slashed ends in a separator, which leaves an empty last component; scLookup
  // replaces it with "." and gets the folder itself. Mid-path, a missing name passes on the
  // lookup's file-not-found code, while a plain file gives path-not-found.
  const Row rows[] = {
      {"sub\\deeper\\file.txt", 0, "sub/deeper/file.txt"},
      {"sub//deeper\\\\file.txt", 0, "sub/deeper/file.txt"},
      {"sub\\tofile", 0, "top.txt"},                // last, relative to the link's folder
      {"abs\\file.txt", 0, "sub/deeper/file.txt"},  // mid-path, absolute: from the drive's root
      {"rel\\file.txt", 0, "sub/deeper/file.txt"},  // mid-path, with a separator
      {"sub\\up\\top.txt", 0, "top.txt"},
      {"slashed\\file.txt", 0, "sub/deeper/file.txt"},
      {"slashed", 0, "sub/deeper"},
      {"chain2", 0, "top.txt"},                  // nine links
      {"chain1", PATH_TOO_MANY_LINKS, nullptr},  // ten
      {"self", PATH_TOO_MANY_LINKS, nullptr},
      {"loopa\\x", PATH_TOO_MANY_LINKS, nullptr},  // a loop in the middle ends too
      {"long", PATH_TARGET_TOO_LONG, nullptr},
      {"long\\x", PATH_TARGET_TOO_LONG, nullptr},
      {"top.txt\\more", ERROR_PATH_NOT_FOUND, nullptr},
      {"filelink\\more", ERROR_PATH_NOT_FOUND, nullptr},
      {"nosuch\\x", ERROR_FILE_NOT_FOUND, nullptr},
      {"sub\\nosuch", ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const Row& r : rows) {
    nfsproto::diropres res{};
    const APIRET rc = lookup(r.path, &res);
    EXPECT_EQ(rc, r.rc) << r.path;
    if (rc == 0 && r.names != nullptr) {
      // The file id tells which object was reached; the type check below rules out a link returned
      // unresolved.
      EXPECT_EQ(res.ok.attributes.fileid, inode(r.names)) << r.path;
      EXPECT_NE(res.ok.attributes.type, nfsproto::NFLNK) << r.path;
    }
  }
}

// lookup_in_drive answers a .. at the drive's root with the root's own attributes and sends no
// LOOKUP, so surplus steps stay there.
TEST_F(Pathwalk, NoWalkClimbsAboveTheDrivesRoot) {
  link("../../top.txt", "sub/above");      // sub/.. is the root; one more stays there
  link("../../../sub/deeper", "outside");  // from the root itself
  // Marks where the log stands after the mount, so the counts below cover these rows alone.
  const std::string before = testd_.log();
  // Three rows pass through sub and send one .. each to leave it: the first, the fourth and the
  // last. Any further .. already stands at the root.
  const struct {
    const char* path;
    const char* found;  // relative to the export ("": its root)
  } rows[] = {
      {"sub\\above", "top.txt"},
      {"outside\\file.txt", "sub/deeper/file.txt"},
      {"..\\top.txt", "top.txt"},
      {"..\\..\\sub\\..\\..\\top.txt", "top.txt"},
      {".", ""},
      {"..", ""},
      {"sub\\..\\..", ""},
  };
  for (const auto& r : rows) {
    nfsproto::diropres res{};
    ASSERT_EQ(lookup(r.path, &res), 0u) << r.path;
    EXPECT_EQ(res.ok.attributes.fileid, inode(r.found)) << r.path;
  }
  // Only the three ".." of "sub" went to the server.
  const std::string log = testd_.log().substr(before.size());
  // The needles end in a space, so a longer name that merely begins with dots is not counted.
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = 0; (at = log.find(needle, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(" name=.. "), 3u) << log;
  EXPECT_EQ(count(" name=. "), 0u) << log;
}

TEST_F(Pathwalk, MidPathLinksShareTheBudgetWithTheLastOnes) {
  // Each "hopN" is a link to ".", so the walk costs one link per hop.
  for (int i = 1; i <= 5; ++i) link(".", "hop" + std::to_string(i));
  nfsproto::diropres res{};
  // Five hops leave four of the nine links: chain7 to chain10 use exactly those, while chain6
  // needs five. A budget counted afresh for each component would let chain6 through.
  const std::string hops = "hop1\\hop2\\hop3\\hop4\\hop5\\";
  EXPECT_EQ(lookup(hops + "top.txt", &res), 0u);
  EXPECT_EQ(lookup(hops + "chain7", &res), 0u);  // 5 + 4 links
  EXPECT_EQ(res.ok.attributes.fileid, inode("top.txt"));
  EXPECT_EQ(lookup(hops + "chain6", &res), PATH_TOO_MANY_LINKS);  // 5 + 5
}

TEST_F(Pathwalk, LinkTargetsUpToTheBufferFit) {
  std::string steps;
  // 27 steps of two characters plus a name of 201 make 255, the longest target that still leaves
  // room for the terminator. Padding with ./ adds length without making one component too long for
  // a file name.
  for (int i = 0; i < 27; ++i) steps += "./";
  const std::string name(201, 'n');
  write_file(exp_ + "/" + name, "x");
  link(steps + name, "fits");           // 255 characters
  // The target need not exist, as its length is refused before anything is looked up.
  link(steps + name + "n", "toolong");  // 256
  nfsproto::diropres res{};
  EXPECT_EQ(lookup("fits", &res), 0u);
  EXPECT_EQ(res.ok.attributes.fileid, inode(name));
  EXPECT_EQ(lookup("toolong", &res), PATH_TARGET_TOO_LONG);
  EXPECT_EQ(lookup("toolong\\x", &res), PATH_TARGET_TOO_LONG);
}

struct CaseRow {
  const char* option;  // the daemon option the call settings stand for
  NfsCallSettings call;
  const char* path;
  APIRET rc;
  // The spelling the server accepted, since the retries change the name in place; compared only
  // when rc is 0.
  const char* name_after;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// CaseRow.
void PrintTo(const CaseRow& r, std::ostream* os) { *os << r.option << " " << r.path; }

class PathwalkCase : public Pathwalk, public testing::WithParamInterface<CaseRow> {};

// The first-letter form changes that letter alone: reports becomes Reports and is found, but
// REPORTS yields only REPORTS and reports, and neither matches the folder.
TEST_P(PathwalkCase, LookupsAgainstAnExactServer) {
  const CaseRow& row = GetParam();
  // Set after SetUp has mounted, so the mount itself does not depend on the row.
  CallSettings = row.call;
  nfsproto::diropres res{};
  std::string name;
  EXPECT_EQ(lookup(row.path, &res, &name), row.rc) << row.option << " " << row.path;
  if (row.rc == 0) {
    EXPECT_EQ(name, row.name_after);
  }
}

// The forms tried after the name as given: first letter capital, all
// lower, all upper. -c stops the retries; -k sends every name lower-cased
// and retries nothing.
INSTANTIATE_TEST_SUITE_P(
    names, PathwalkCase,
    testing::Values(
        CaseRow{"default", {2, 2, true, false}, "reports\\summary.txt", 0, "summary.txt"},
        CaseRow{"default", {2, 2, true, false}, "upper\\LOWER.TXT", 0, "lower.txt"},
        CaseRow{"default", {2, 2, true, false}, "Upper\\Lower.txt", 0, "lower.txt"},
        CaseRow{"default", {2, 2, true, false}, "REPORTS\\summary.txt", ERROR_FILE_NOT_FOUND, ""},
        CaseRow{"-c", {2, 2, false, false}, "reports\\summary.txt", ERROR_FILE_NOT_FOUND, ""},
        CaseRow{"-c", {2, 2, false, false}, "UPPER\\LOWER.TXT", ERROR_FILE_NOT_FOUND, ""},
        CaseRow{"-c", {2, 2, false, false}, "Reports\\summary.txt", 0, "summary.txt"},
        CaseRow{"-k", {2, 2, true, true}, "SUB\\DEEPER\\FILE.TXT", 0, "file.txt"},
        CaseRow{"-k", {2, 2, true, true}, "Reports\\summary.txt", ERROR_FILE_NOT_FOUND, ""},
        CaseRow{"-k", {2, 2, true, true}, "UPPER\\lower.txt", ERROR_FILE_NOT_FOUND, ""}),
    [](const testing::TestParamInfo<CaseRow>& i) { return "row" + std::to_string(i.index); });

}  // namespace
