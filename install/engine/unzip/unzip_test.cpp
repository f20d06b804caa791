// UNZIP.DLL bound as the installers bind it (by name, from its file), on
// archives made by the test: with the zip tool, with Python's zipfile (for
// names the tool would not write), and with libzip.
#include <gtest/gtest.h>
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>

#include "engine/unzip_api.h"
#include "install_root.h"
#include "meridol/module.h"

namespace {

namespace fs = std::filesystem;
using setuptest::InstallRoot;
using setuptest::ZipEntry;

// The callbacks take no context pointer, so what they record has to live in globals. SetUp resets
// all four before each test.
std::vector<std::string> g_lines;
std::vector<std::pair<int, int>> g_progress;
int g_stop_after = 0;  // progress calls before a stop; 0 never
int g_asked = 0;

// An answer of 0 means replace; any other answer makes the unzip leave the old file and go on to
// the next entry. Under -o it is not called for existing files at all.
int ask(const char*, ...) {
  ++g_asked;
  return 0;
}
int line(const char* text) {
  // The text is copied into a string here, because say() passes a buffer on its own stack that is
  // gone once it returns.
  g_lines.push_back(text);
  return 0;
}
// A nonzero answer makes UNZIP end with -UNZIP_STOPPED. The call is recorded before the test, so
// g_stop_after = 1 stops at the very first call.
int progress(int done, int total) {
  g_progress.emplace_back(done, total);
  return g_stop_after > 0 && int(g_progress.size()) >= g_stop_after ? 1 : 0;
}

// Binds the three entry points and leaves the library ready to unpack into C:\T, with C:\L as lock
// directory. The library keeps its target, flags and callbacks in globals of its own, so SetUp
// sets them anew for each test.
class Unzip : public ::testing::Test {
 protected:
  void SetUp() override {
    char failed[1024] = {};
    HMODULE h = 0;
    ASSERT_EQ(mod_load(failed, setuptest::built("UNZIP.DLL").c_str(), &h), NO_ERROR) << failed;
    void* p = nullptr;
    ASSERT_EQ(mod_query_proc(h, 0, "UNZIPINIT", &p), NO_ERROR);
    init_ = reinterpret_cast<UnzipInitEntry>(p);
    ASSERT_EQ(mod_query_proc(h, 0, "UNZIPARGS", &p), NO_ERROR);
    args_ = reinterpret_cast<UnzipArgsEntry>(p);
    ASSERT_EQ(mod_query_proc(h, 0, "UNZIP", &p), NO_ERROR);
    unzip_ = reinterpret_cast<UnzipEntry>(p);
    init_(ask, line, progress);
    g_lines.clear();
    g_progress.clear();
    g_stop_after = 0;
    g_asked = 0;
    fs::create_directories(root.host("C:\\T"));
    // The unzip makes missing parents for target files but not for staged ones, so the lock
    // directory has to exist beforehand.
    fs::create_directories(root.host("C:\\L"));
    fs::create_directories(root.host("C:\\SRC"));
    ASSERT_EQ(ready(), 0);
  }
  // The environment belongs to the process; a mark left behind would send files of a later test
  // down the lock road.
  void TearDown() override { unsetenv("UNZIP.INUSE"); }
  // Calls UNZIPARGS with writable arrays, as it takes char**. Parsing starts at argv[1], so a0 is
  // only a placeholder, and the count of 6 leaves out the closing nullptr. It can be called again
  // at any time, since UNZIPARGS clears its former state first.
  int ready() {
    char a0[] = "unzip.exe", a1[] = "-o", a2[] = "-i", a3[] = "C:\\T", a4[] = "-l", a5[] = "C:\\L";
    char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    return args_(6, argv);
  }
  // An archive made by the zip tool from a folder of files.
  std::string zip_tool(const std::string& name, const std::map<std::string, std::string>& files) {
    const testsupport::TempDir dir;
    for (const auto& [n, d] : files) {
      fs::create_directories(fs::path(dir.sub(n)).parent_path());
      testsupport::write_file(dir.sub(n), d);
    }
    const std::string out = root.host("C:\\SRC\\" + name);
    // zip runs inside the folder so that the entries get relative names such as BIN/A.EXE. With -r
    // it also stores the folders as entries of their own, which the unzip turns into directories
    // without counting bytes or reporting progress.
    const std::string cmd = "cd '" + dir.path() + "' && zip -qr '" + out + "' .";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return "C:\\SRC\\" + name;
  }
  // Runs a Python script with the host path of C:\SRC as its argument
  // (Python's zipfile writes names the zip tool would not).
  bool python_into_src(const std::string& script) const {
    const testsupport::TempDir tmp;
    testsupport::write_file(tmp.sub("make.py"), script);
    return std::system(
               ("python3 '" + tmp.sub("make.py") + "' '" + root.host("C:\\SRC") + "'").c_str()) ==
           0;
  }
  // Files written anywhere in the root, relative to it.
  std::vector<std::string> files_in_root() const {
    // Directories are not listed, so a test that expects an empty result says nothing about them.
    // Symbolic links are listed even when they point nowhere. The archives under C/SRC and
    // whatever starts with .run are left out.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root.root()))
      if (e.is_regular_file() || e.is_symlink()) {
        const std::string rel = fs::relative(e.path(), root.root()).string();
        if (rel.rfind(".run", 0) != 0 && rel.rfind("C/SRC", 0) != 0) out.push_back(rel);
      }
    // Directory iteration has no fixed order; the callers compare with sorted lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  InstallRoot root;
  UnzipInitEntry init_ = nullptr;
  UnzipArgsEntry args_ = nullptr;
  UnzipEntry unzip_ = nullptr;
};

TEST_F(Unzip, SeveralVolumesCountOnOverAll) {
  const std::string one =
      zip_tool("kit1.ZIP", {{"BIN/A.EXE", std::string(3000, 'a')}, {"ETC/HOSTS", "hosts"}});
  const std::string two = zip_tool("kit2.ZIP", {{"BIN/B.TXT", std::string(5000, 'b')}});
  const int done = unzip_(one.c_str(), 100, 100000);
  // The count goes on from the done argument: 100 + 3000 + 5 = 3105. That result is the start of
  // the second volume, which ends at 8105.
  EXPECT_EQ(done, 100 + 3000 + 5);
  EXPECT_EQ(unzip_(two.c_str(), done, 100000), done + 5000);
  EXPECT_EQ(files_in_root(),
            (std::vector<std::string>{"C/T/BIN/A.EXE", "C/T/BIN/B.TXT", "C/T/ETC/HOSTS"}));
  EXPECT_EQ(testsupport::read_file(root.host("C:\\T\\BIN\\B.TXT")), std::string(5000, 'b'));
  ASSERT_FALSE(g_progress.empty());
  // Strictly greater holds because no file here is empty: progress is reported once after each
  // file, and an empty one would repeat the previous count.
  for (size_t i = 1; i < g_progress.size(); ++i)
    EXPECT_GT(g_progress[i].first, g_progress[i - 1].first);
  EXPECT_EQ(g_progress.back(), std::make_pair(done + 5000, 100000));
  EXPECT_NE(std::find(g_lines.begin(), g_lines.end(), "  inflating: C:\\T\\BIN\\B.TXT"),
            g_lines.end());
  // A program stays runnable.
  struct stat st {};
  ASSERT_EQ(stat(root.host("C:\\T\\BIN\\A.EXE").c_str(), &st), 0);
  // The mode comes from keep_program_mode, which goes by the entry's Unix mode bits or else by the
  // file's name.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // -o replaces without a question.
  EXPECT_GT(unzip_(two.c_str(), 0, 0), 0);
  EXPECT_EQ(g_asked, 0);
}

TEST_F(Unzip, AStopFromTheProgressCallback) {
  const std::string one = zip_tool("kit1.ZIP", {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}});
  g_stop_after = 1;
  EXPECT_EQ(unzip_(one.c_str(), 0, 10), -UNZIP_STOPPED);
  EXPECT_EQ(g_progress.size(), 1u);
  // Progress is called after a file is in place, so the first file stays when the stop comes;
  // nothing is rolled back.
  EXPECT_EQ(files_in_root().size(), 1u);
}

TEST_F(Unzip, EntriesOutsideTheTargetAreRefusedBeforeAnythingIsWritten) {
  // Python's zipfile writes any name it is given, and a link.
  const std::string script =
      "import sys, zipfile\n"
      "def make(path, name, link=False):\n"
      "    z = zipfile.ZipFile(path, 'w')\n"
      "    z.writestr('GOOD.TXT', 'good')\n"
      "    i = zipfile.ZipInfo(name)\n"
      "    if link:\n"
      "        i.create_system = 3\n"
      "        i.external_attr = (0o120777 << 16)\n"
      "    z.writestr(i, '../../etc/passwd' if link else 'evil')\n"
      "    z.close()\n"
      "d = sys.argv[1]\n"
      "make(d + '/up.ZIP', '../EVIL.TXT')\n"
      "make(d + '/deep.ZIP', 'BIN/../../EVIL.TXT')\n"
      "make(d + '/abs.ZIP', '/tmp/EVIL.TXT')\n"
      "make(d + '/back.ZIP', '\\\\EVIL.TXT')\n"
      "make(d + '/drive.ZIP', 'C:/EVIL.TXT')\n"
      "make(d + '/backup.ZIP', 'BIN\\\\..\\\\..\\\\EVIL.TXT')\n"
      "make(d + '/link.ZIP', 'BIN/LINK', True)\n";
  ASSERT_TRUE(python_into_src(script));
  // up, deep and backup fail on a ".." part, abs and back on the leading separator, drive on the
  // colon. link has a harmless name and is caught by its Unix mode bits instead. GOOD.TXT comes
  // first in each archive, so it would appear if entries were written while they are checked.
  for (const char* name : {"up", "deep", "abs", "back", "drive", "backup", "link"}) {
    SCOPED_TRACE(name);
    g_lines.clear();
    const std::string archive = std::string("C:\\SRC\\") + name + ".ZIP";
    EXPECT_EQ(unzip_(archive.c_str(), 0, 100), -UNZIP_BAD_ENTRY);
    // The message is evaluated only when the check fails, so the index never meets an empty list.
    EXPECT_TRUE(files_in_root().empty()) << files_in_root()[0];
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("nothing was unpacked"), std::string::npos) << g_lines[0];
  }
  // files_in_root sees only the install root; this covers an absolute name taken as a host path.
  EXPECT_FALSE(fs::exists("/tmp/EVIL.TXT"));
}

TEST_F(Unzip, BrokenArchives) {
  const std::string good = zip_tool("good.ZIP", {{"A.TXT", std::string(20000, 'x')}});
  const std::string bytes = testsupport::read_file(root.host(good));
  // A zip's directory and end record lie at its end, so the first half has neither and cannot be
  // opened.
  testsupport::write_file(root.host("C:\\SRC\\half.ZIP"), bytes.substr(0, bytes.size() / 2));
  testsupport::write_file(root.host("C:\\SRC\\text.ZIP"), "not an archive at all\n");
  struct Case {
    const char* archive;
    int result;
  };
  const Case cases[] = {{"C:\\SRC\\half.ZIP", -UNZIP_BAD_ARCHIVE},
                        {"C:\\SRC\\text.ZIP", -UNZIP_BAD_ARCHIVE},
                        {"C:\\SRC\\none.ZIP", -UNZIP_NO_ARCHIVE},
                        {"Q:\\none.ZIP", -UNZIP_NO_ARCHIVE}};
  for (const Case& c : cases) {
    EXPECT_EQ(unzip_(c.archive, 0, 0), c.result) << c.archive;
    EXPECT_TRUE(files_in_root().empty()) << c.archive;
  }
  // Data that does not match its check sum: the file is not left behind.
  ASSERT_TRUE(
      setuptest::make_zip(root.host("C:\\SRC\\plain.ZIP"),
                          {{.name = "P.TXT", .data = std::string(4000, 'p'), .stored = true}}));
  std::string plain = testsupport::read_file(root.host("C:\\SRC\\plain.ZIP"));
  // The entry is stored uncompressed, so its data can be found as plain text; the name P.TXT is in
  // upper case and does not match.
  const size_t at = plain.find("ppp");
  ASSERT_NE(at, std::string::npos);
  // Only one data byte changes, so the archive still opens and passes every check made before
  // writing. The wrong check sum shows while the data is read, before the staged file is
  // committed.
  plain[at + 10] = 'q';
  testsupport::write_file(root.host("C:\\SRC\\plain.ZIP"), plain);
  EXPECT_EQ(unzip_("C:\\SRC\\plain.ZIP", 0, 0), -UNZIP_BAD_ARCHIVE);
  EXPECT_TRUE(files_in_root().empty());
}

TEST_F(Unzip, WhatIsWrongWithAnEntryIsSaid) {
  // Entries the tools would not write: made with Python's zipfile, then
  // patched where a flag or the method must say what zipfile cannot.
  const std::string script =
      "import struct, sys, warnings, zipfile\n"
      "warnings.simplefilter('ignore')\n"
      "d = sys.argv[1]\n"
      "def make(name, entries):\n"
      "    z = zipfile.ZipFile(d + '/' + name, 'w')\n"
      "    for n, data in entries: z.writestr(n, data)\n"
      "    z.close()\n"
      "    return bytearray(open(d + '/' + name, 'rb').read())\n"
      "def patch(name, b, flag=0, method=None):\n"
      "    cd = b.find(b'PK\\x01\\x02')\n"
      "    b[6] |= flag; b[cd + 8] |= flag\n"
      "    if method is not None:\n"
      "        b[8:10] = struct.pack('<H', method); b[cd + 10:cd + 12] = struct.pack('<H', method)\n"
      "    open(d + '/' + name, 'wb').write(b)\n"
      "make('dot.ZIP', [('./', ''), ('./NAME.TXT', 'dot'), ('./BIN/./X.TXT', 'x')])\n"
      "make('dup.ZIP', [('A.TXT', 'one'), ('B.TXT', 'b'), ('a.txt', 'two')])\n"
      "patch('enc.ZIP', make('enc.ZIP', [('E.TXT', 'secret')]), flag=1)\n"
      "patch('meth.ZIP', make('meth.ZIP', [('M.TXT', 'method')]), method=77)\n";
  // patch() changes the local header (flags at byte 6, method at 8) and the central one (at 8 and
  // 10 from its signature) alike, so that the two agree when the archive is opened with
  // ZIP_CHECKCONS.
  ASSERT_TRUE(python_into_src(script));
  struct Case {
    const char* archive;
    int result;
    std::string line;
  };
  // In dup, A.TXT and a.txt clash because names are compared in upper case; the message shows the
  // name as the archive spells it.
  const Case cases[] = {
      {"dup", -UNZIP_BAD_ENTRY,
       "unzip: C:\\SRC\\dup.ZIP: duplicate entry a.txt; nothing was unpacked"},
      {"enc", -UNZIP_BAD_ENTRY,
       "unzip: C:\\SRC\\enc.ZIP: the entry \"E.TXT\" is encrypted; nothing was unpacked"},
      {"meth", -UNZIP_BAD_ENTRY,
       "unzip: C:\\SRC\\meth.ZIP: the entry \"M.TXT\" is compressed with a method this unzip does not know (77); "
       "nothing was unpacked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    g_lines.clear();
    EXPECT_EQ(unzip_((std::string("C:\\SRC\\") + c.archive + ".ZIP").c_str(), 0, 100), c.result);
    EXPECT_EQ(g_lines, std::vector<std::string>{c.line});
    EXPECT_TRUE(files_in_root().empty()) << files_in_root()[0];
  }
  // "./" is this directory: inside the target.
  g_lines.clear();
  // The entry "./" has no name of its own and is skipped; the 4 bytes are "dot" and "x".
  EXPECT_EQ(unzip_("C:\\SRC\\dot.ZIP", 0, 100), 4);
  EXPECT_EQ(files_in_root(), (std::vector<std::string>{"C/T/BIN/X.TXT", "C/T/NAME.TXT"}));
}

TEST_F(Unzip, AnArchiveThatCannotFitFailsBeforeItWrites) {
  // A small archive whose entries declare, and expand to, more than the
  // target holds (a tmpfs of 2 MiB in a mount namespace of the test's own),
  // as the whole drive and as a folder of its own.
  ASSERT_TRUE(
      setuptest::make_zip(root.host("C:\\SRC\\bomb.ZIP"),
                          {{"A.TXT", "first"}, {"BIN/ZEROS.DAT", std::string(16 << 20, '\0')}}));
  // The archive itself is small, so only the declared sizes can reveal that it does not fit.
  ASSERT_LT(fs::file_size(root.host("C:\\SRC\\bomb.ZIP")), 100000u);
  ASSERT_TRUE(
      setuptest::make_zip(root.host("C:\\SRC\\fits.ZIP"), {{"B.TXT", std::string(100000, 'b')}}));
  for (const char* small : {"C", "C:\\T"}) {
    SCOPED_TRACE(small);
    // The lambda reports by its returned text: empty for success, a "skip:" prefix where the test
    // cannot run, anything else a failure.
    const std::string outcome = setuptest::in_private_mounts([&]() -> std::string {
      if (std::string failed = setuptest::mount_small_disk(root.host(small), 2L << 20);
          !failed.empty())
        return failed;
      g_lines.clear();
      const int rc = unzip_("C:\\SRC\\bomb.ZIP", 0, 100);
      if (rc != -UNZIP_NO_ROOM) return "bomb: " + std::to_string(rc);
      // Neither file exists yet, so the need is the plain sum of the sizes: 5 + 16 * 1048576 =
      // 16777221.
      if (g_lines.size() != 1 ||
          g_lines[0].find("unzip: C:\\SRC\\bomb.ZIP needs 16777221 bytes in C:\\T\\, which has ") !=
              0 ||
          g_lines[0].find(" free; nothing was unpacked") == std::string::npos)
        return "bomb's line: " + (g_lines.empty() ? std::string() : g_lines.back());
      if (!fs::is_empty(root.host("C:\\T"))) return "the bomb wrote a file";
      if (unzip_("C:\\SRC\\fits.ZIP", 0, 100) != 100000) return "an archive that fits failed";
      return "";
    });
    if (outcome.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, "");
  }
}

TEST_F(Unzip, FilesInUseAreStagedAndListed) {
  testsupport::write_file(root.host("C:\\T\\A.DLL"), "old a");
  testsupport::write_file(root.host("C:\\T\\B.DLL"), "old b");
  // One mark is a relative name in another case, one a full path, and one names a file that does
  // not exist.
  setenv("UNZIP.INUSE", "a.dll;C:\\T\\B.DLL;C.DLL", 1);
  ASSERT_TRUE(setuptest::make_zip(root.host("C:\\SRC\\k1.ZIP"),
                                  {{"A.DLL", "new a"}, {"B.DLL", "new b"}, {"C.DLL", "new c"}}));
  EXPECT_GT(unzip_("C:\\SRC\\k1.ZIP", 0, 0), 0);
  // C.DLL was not there, so nothing had it open: it is written at once.
  EXPECT_EQ(testsupport::read_file(root.host("C:\\T\\A.DLL")), "old a");
  EXPECT_EQ(testsupport::read_file(root.host("C:\\T\\C.DLL")), "new c");
  // The numbers come from a static counter in the library, so KV00001 is right only while no
  // earlier test in the same process stages a file.
  EXPECT_EQ(testsupport::read_file(root.host("C:\\L\\KV00001.NEW")), "new a");
  EXPECT_EQ(testsupport::read_file(root.host("C:\\L\\KV00002.NEW")), "new b");
  // Lines follow the order of the entries. The list is written with "\n" through a text-mode
  // stream and read back here with "\r\n".
  EXPECT_EQ(testsupport::read_file(root.host("C:\\L\\kvsetup.lst")),
            "C:\\L\\KV00001.NEW C:\\T\\A.DLL\r\nC:\\L\\KV00002.NEW C:\\T\\B.DLL\r\n");
}

TEST_F(Unzip, ArgumentsAreChecked) {
  char a0[] = "unzip.exe", a1[] = "-o", a2[] = "-i", a3[] = "C:\\T", a4[] = "-x";
  char* no_lock[] = {a0, a1, a2, a3, nullptr};
  EXPECT_NE(args_(4, no_lock), 0);
  // The failed call has already cleared the ready state SetUp made. That is checked before the
  // archive is opened, so a missing any.ZIP does not matter.
  EXPECT_EQ(unzip_("C:\\SRC\\any.ZIP", 0, 0), -UNZIP_NOT_READY);
  char* unknown[] = {a0, a4, nullptr};
  EXPECT_NE(args_(2, unknown), 0);
  EXPECT_EQ(ready(), 0);
}

}  // namespace
