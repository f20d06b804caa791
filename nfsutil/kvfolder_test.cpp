// kvfolder on a local drive of a booted system root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/programs.h"
#include "toolsupport.h"

namespace {

using testsupport::Result;
using testsupport::SystemRoot;

std::string column(const std::string& name) { return (name + std::string(19, ' ')).substr(0, 19); }

class Kvfolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(root_.boot(&why)) << why;
  }
  // A folder C:\<dir> holding the given files.
  void make_dir(const std::string& dir, const std::vector<std::string>& files) {
    std::filesystem::create_directories(root_.host("C/" + dir));
    for (const std::string& f : files)
      ASSERT_TRUE(testsupport::write_file(root_.host("C/" + dir + "/" + f), "x"));
  }
  Result folder(const std::vector<std::string>& args) { return root_.tool("kvfolder", args); }
  SystemRoot root_;
};

TEST_F(Kvfolder, FourNamesALineAndNoNewlineAfterAShortLine) {
  // A subdirectory lists "." and ".." first; the names follow in order.
  struct Case {
    std::vector<std::string> files;
    std::string expected;
  };
  const Case cases[] = {
      {{}, column(".") + column("..")},
      {{"a", "b"}, column(".") + column("..") + column("a") + column("b") + "\n"},
      {{"alpha.txt", "beta.c", "gamma.c"},
       column(".") + column("..") + column("alpha.txt") + column("beta.c") + "\n" +
           column("gamma.c")},
      {{"a", "b", "c", "d", "e", "f"},
       column(".") + column("..") + column("a") + column("b") + "\n" + column("c") + column("d") +
           column("e") + column("f") + "\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "D" + std::to_string(n++);
    make_dir(dir, c.files);
    SCOPED_TRACE(dir);
    const Result r = folder({"C:\\" + dir});
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 18);
  }
}

TEST_F(Kvfolder, LongNamesAreCutTo19Columns) {
  make_dir("LONG", {"averyveryverylongfilename.txt", "exactly19characters"});
  const Result r = folder({"C:\\LONG\\*.*"});
  EXPECT_EQ(r.out,
            column(".") + column("..") + "averyveryverylongfi" + "exactly19characters" + "\n");
  EXPECT_EQ(r.code, 18);
}

TEST_F(Kvfolder, ACountFetchesTheMatchesInGroupsOfThatSize) {
  make_dir("SRC", {"one.c", "two.c", "three.c", "four.h", "five.c", "six.c"});
  std::string expected;
  for (const char* n : {"five.c", "one.c", "six.c", "three.c", "two.c"}) expected += column(n);
  expected.insert(4 * 19, "\n");
  for (const char* count : {"2", "1", "100", "  3xyz"}) {
    SCOPED_TRACE(count);
    const Result r = folder({"C:\\SRC\\*.C", count, "ignored"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.code, 18);
  }
}

TEST_F(Kvfolder, WithoutArgumentsListsTheCurrentDirectory) {
  // C:\ is the current directory of a new program; the root folder has no
  // "." or "..".
  const Result r = folder({});
  EXPECT_NE(r.out.find(column("CONFIG.SYS")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(column(".")), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 18);
}

TEST_F(Kvfolder, FailuresOfTheFirstSearchExit1WithoutOutput) {
  make_dir("SOME", {"file.txt"});
  const std::vector<std::vector<std::string>> cases = {
      {"C:\\SOME\\*.XYZ"},      // nothing matches
      {"C:\\MISSING"},          // no such directory
      {"C:\\MISSING\\SUB\\*"},  // no such path
      {"C:\\SOME", "0"},        // a count of 0
      {"C:\\SOME", "none"},     // text without digits reads as 0
      {"Q:\\*"},                // no such drive
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const Result r = folder(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 1);
  }
}

TEST_F(Kvfolder, APatternTooLongForItsBufferExits1WithAMessage) {
  // 270 bytes hold the pattern, the "\*" appended to a name without
  // wildcards, and the terminator.
  struct Case {
    std::string pattern;
    bool too_long;
  };
  const std::string dir = "C:\\" + std::string(300, 'D');
  const Case cases[] = {
      {dir.substr(0, 267), false},       {dir.substr(0, 268), true},
      {dir.substr(0, 268) + "*", false}, {dir.substr(0, 269) + "*", true},
      {std::string(4000, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.size());
    const Result r = folder({c.pattern});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 1);
    if (c.too_long) EXPECT_NE(r.err.find("kvfolder: pattern too long"), std::string::npos) << r.err;
    else EXPECT_EQ(r.err, "");
  }
}

// The same listing on a drive that a driver serves through the kernel host
// (the tests' in-memory driver), where every search call travels to it.
class KvfolderDriverDrive : public ::testing::Test {
 protected:
  KvfolderDriverDrive() : root_({"IFS=C:\\TESTDRV.IFS"}) {}
  void SetUp() override {
    ASSERT_TRUE(root_.link_built("TESTDRV.IFS", "C/TESTDRV.IFS"));
    std::string why;
    ASSERT_TRUE(root_.boot(&why)) << why;
    ASSERT_EQ(root_.meridol({"attach", "X:", "server:/export", "--fs", "TESTFS"}).code, 0);
    ASSERT_EQ(root_.meridol({"mkdir", "X:\\SRC"}).code, 0);
    const std::string file = scratch_.sub("f");
    ASSERT_TRUE(testsupport::write_file(file, "x"));
    for (const char* n : {"one.c", "two.c", "three.c", "four.h", "five.c", "six.c"}) {
      const Result r = root_.meridol({"copy", file, std::string("X:\\SRC\\") + n});
      ASSERT_EQ(r.code, 0) << r.err;
    }
  }
  testsupport::TempDir scratch_;
  SystemRoot root_;
};

TEST_F(KvfolderDriverDrive, NamesInGroupsOfTheCount) {
  std::string all;
  for (const char* n : {"five.c", "four.h", "one.c", "six.c", "three.c", "two.c"}) all += column(n);
  all.insert(4 * 19, "\n");
  std::string c_only;
  for (const char* n : {"five.c", "one.c", "six.c", "three.c", "two.c"}) c_only += column(n);
  c_only.insert(4 * 19, "\n");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"X:\\SRC"}, all},
      {{"X:\\SRC\\*", "1"}, all},
      {{"X:\\SRC\\*.C", "2"}, c_only},
      {{"X:\\SRC\\*.C", "5"}, c_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Result r = root_.tool("kvfolder", c.args);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.code, 18);
  }
}

TEST_F(KvfolderDriverDrive, APatternThatMatchesNothing) {
  for (const char* pattern : {"X:\\SRC\\*.XYZ", "X:\\NONE"}) {
    const Result r = root_.tool("kvfolder", {pattern});
    EXPECT_EQ(r.out, "") << pattern;
    EXPECT_EQ(r.code, 1) << pattern;
  }
}

TEST(KvfolderNames, ControlCharactersAreShownAsQuestionMarks) {
  // Local drives hold no such names; other drives may. Byte for byte, so
  // the columns stay.
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"}, {"bell\a.txt", "bell?.txt"},
      {"esc\x1b[2J", "esc?[2J"},  {std::string("nul\0in", 6), "nul?in"},
      {"del\x7f", "del?"},        {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out);
}

}  // namespace
