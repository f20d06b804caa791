#include <fcntl.h>
#include <sys/stat.h>

#include "testsupport/cfg_root.h"
#include "meridol/file.h"

namespace {

// Rewrites a file as a configuration writer does: open, write, close.
int rewrite(const char* file, const char* pattern, const std::string& text) {
  char pat[260] = "";
  if (pattern) std::snprintf(pat, sizeof pat, "%s", pattern);
  const int fd = open_write(0, "Test Data", file, pattern ? pat : nullptr);
  if (fd < 0) return fd;
  EXPECT_EQ(mywrite(fd, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
  return close_write(fd);
}

// A handle that holds a file open with no sharing, as another program would.
struct Holder {
  HFILE h = HFILE_NONE;
  explicit Holder(const char* path) {
    uint32_t action = 0;
    EXPECT_EQ(sys_open(path, &h, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_ALL),
              NO_ERROR);
  }
  void release() {
    if (h != HFILE_NONE) sys_close(h);
    h = HFILE_NONE;
  }
  ~Holder() { release(); }
};

}  // namespace

// Backups rotate through the suffixes 1 to 9; the oldest is dropped once
// all nine exist, and names that are not backups are left alone.
TEST(BackupRotation, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // backups before the save (suffix chars, or whole names)
    std::vector<std::string> after;    // the folder after the save
    std::string newest;                // backup that holds the old CONFIG.SYS
  } cases[] = {
      {"none", {}, {"CONFIG.BK1", "CONFIG.SYS"}, "CONFIG.BK1"},
      {"three",
       {"CONFIG.BK1", "CONFIG.BK2", "CONFIG.BK3"},
       {"CONFIG.BK1", "CONFIG.BK2", "CONFIG.BK3", "CONFIG.BK4", "CONFIG.SYS"},
       "CONFIG.BK4"},
      {"eight",
       {"CONFIG.BK1", "CONFIG.BK2", "CONFIG.BK3", "CONFIG.BK4", "CONFIG.BK5", "CONFIG.BK6",
        "CONFIG.BK7", "CONFIG.BK8"},
       {"CONFIG.BK1", "CONFIG.BK2", "CONFIG.BK3", "CONFIG.BK4", "CONFIG.BK5", "CONFIG.BK6",
        "CONFIG.BK7", "CONFIG.BK8", "CONFIG.BK9", "CONFIG.SYS"},
       "CONFIG.BK9"},
      {"nine",
       {"CONFIG.BK1", "CONFIG.BK2", "CONFIG.BK3", "CONFIG.BK4", "CONFIG.BK5", "CONFIG.BK6",
        "CONFIG.BK7", "CONFIG.BK8", "CONFIG.BK9"},
       {"CONFIG.BK1", "CONFIG.BK2", "CONFIG.BK3", "CONFIG.BK4", "CONFIG.BK5", "CONFIG.BK6",
        "CONFIG.BK7", "CONFIG.BK8", "CONFIG.BK9", "CONFIG.SYS"},
       "CONFIG.BK9"},
      // Names past the suffixes never push the suffix beyond 9.
      {"strays",
       {"CONFIG.BK", "CONFIG.BKL", "CONFIG.BK12", "CONFIG.BK2"},
       {"CONFIG.BK", "CONFIG.BK12", "CONFIG.BK2", "CONFIG.BK3", "CONFIG.BKL", "CONFIG.SYS"},
       "CONFIG.BK3"},
      {"gap",
       {"CONFIG.BK1", "CONFIG.BK9"},
       {"CONFIG.BK8", "CONFIG.BK9", "CONFIG.SYS"},
       "CONFIG.BK9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CfgRoot root;
    BoxScript boxes;
    for (const auto& n : c.present) root.write("C/" + n, "old " + n);
    root.write("C/CONFIG.SYS", "REM before\r\n");
    ASSERT_EQ(rewrite("C:\\CONFIG.SYS", "C:\\CONFIG.BK*", "REM after\n"), 0);
    EXPECT_EQ(root.names("C"), c.after);
    EXPECT_EQ(root.read("C/CONFIG.SYS"), "REM after\r\n");
    EXPECT_EQ(root.read("C/" + c.newest), "REM before\r\n");
    if (std::string(c.name) == "nine") {
      // Each backup moved down one: the old BK1 is gone.
      for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(root.read("C/CONFIG.BK" + std::to_string(k)),
                  "old CONFIG.BK" + std::to_string(k + 1));
    }
  }
}

TEST(BackupRotation, SingleBackupNameIsReplacedEachTime) {
  CfgRoot root;
  BoxScript boxes;
  root.mkdirs("C/ETC");
  root.write("C/ETC/FSTAB.BAK", "not a backup");
  root.write("C/ETC/FSTAB", "one\r\n");
  ASSERT_EQ(rewrite("C:\\ETC\\FSTAB", "C:\\ETC\\FSTAB.BAK", "two\n"), 0);
  ASSERT_EQ(rewrite("C:\\ETC\\FSTAB", "C:\\ETC\\FSTAB.BAK", "three\n"), 0);
  EXPECT_EQ(root.names("C/ETC"), (std::vector<std::string>{"FSTAB", "FSTAB.BA1", "FSTAB.BAK"}));
  EXPECT_EQ(root.read("C/ETC/FSTAB.BA1"), "two\r\n");
  EXPECT_EQ(root.read("C/ETC/FSTAB.BAK"), "not a backup");
  EXPECT_EQ(root.read("C/ETC/FSTAB"), "three\r\n");
}

// Without a backup the old content is still readable by its own name while
// the new one is written, and nothing replaces it until the close.
TEST(OpenWrite, OldContentStaysWholeUntilTheClose) {
  CfgRoot root;
  BoxScript boxes;
  root.write("C/CONFIG.SYS", "LINE1\r\nSET HOSTNAME=alpha\r\nLINE3");
  const int fd = open_write(0, "Test Data", "C:\\CONFIG.SYS", nullptr);
  ASSERT_GE(fd, 0);
  Stream* in = open_read(0, "Test Data", "C:\\CONFIG.SYS");
  ASSERT_NE(in, nullptr);
  std::string line;
  bool lf = false;
  while (cfg_read_line(in, &line, &lf)) {
    if (line.rfind("SET HOSTNAME=", 0) == 0) line = "SET HOSTNAME=beta";
    line += "\n";
    ASSERT_EQ(mywrite_text(fd, line.c_str()), static_cast<int>(line.size()));
  }
  stream_close(in);
  EXPECT_EQ(root.read("C/CONFIG.SYS"), "LINE1\r\nSET HOSTNAME=alpha\r\nLINE3");
  ASSERT_EQ(close_write(fd), 0);
  EXPECT_EQ(root.read("C/CONFIG.SYS"), "LINE1\r\nSET HOSTNAME=beta\r\nLINE3\r\n");
  EXPECT_EQ(root.names("C"), std::vector<std::string>{"CONFIG.SYS"});

  // An abandoned rewrite leaves the file as it was and no temporary file.
  const int fd2 = open_write(0, "Test Data", "C:\\CONFIG.SYS", nullptr);
  ASSERT_GE(fd2, 0);
  mywrite_text(fd2, "half");
  discard_write(fd2);
  EXPECT_EQ(root.read("C/CONFIG.SYS"), "LINE1\r\nSET HOSTNAME=beta\r\nLINE3\r\n");
  EXPECT_EQ(root.names("C"), std::vector<std::string>{"CONFIG.SYS"});
}

// A locked file: the retry question; No skips the file and leaves it whole,
// Yes after the other program let go writes it.
TEST(OpenWrite, LockedFileAsksToRetry) {
  for (bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry" : "no");
    CfgRoot root;
    BoxScript boxes;
    root.write("C/CONFIG.SYS", "OLD\r\n");
    Holder other("C:\\CONFIG.SYS");
    if (retry) {
      boxes.expect("The setup file:\n\n\"C:\\CONFIG.SYS\"\n\nis either marked as read only",
                   CFG_ANSWER_YES, [&] { other.release(); });
      EXPECT_EQ(rewrite("C:\\CONFIG.SYS", "C:\\CONFIG.BK*", "NEW\n"), 0);
      EXPECT_EQ(root.read("C/CONFIG.SYS"), "NEW\r\n");
      EXPECT_EQ(root.read("C/CONFIG.BK1"), "OLD\r\n");
    } else {
      boxes.expect("is either marked as read only", CFG_ANSWER_NO);
      boxes.expect("The Test Data were not saved.", CFG_ANSWER_OK);
      EXPECT_EQ(rewrite("C:\\CONFIG.SYS", "C:\\CONFIG.BK*", "NEW\n"), CFG_NOT_SAVED);
      other.release();
      EXPECT_EQ(root.read("C/CONFIG.SYS"), "OLD\r\n");
      EXPECT_EQ(root.names("C"), std::vector<std::string>{"CONFIG.SYS"});
    }
  }
}

TEST(OpenWrite, LockedFileWithoutBackupAsksInTheOpenLoop) {
  CfgRoot root;
  BoxScript boxes;
  root.write("C/CONFIG.ADD", "OLD\r\n");
  Holder other("C:\\CONFIG.ADD");
  boxes.expect("is either marked as read only", CFG_ANSWER_NO);
  boxes.expect("were not saved", CFG_ANSWER_OK);
  EXPECT_EQ(rewrite("C:\\CONFIG.ADD", nullptr, "NEW\n"), CFG_NOT_SAVED);
  other.release();
  EXPECT_EQ(root.read("C/CONFIG.ADD"), "OLD\r\n");
}

// A read-only backup: No writes the file without a new backup, Yes retries
// the removal.
TEST(OpenWrite, ReadOnlyBackup) {
  for (bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry" : "no");
    CfgRoot root;
    BoxScript boxes;
    root.mkdirs("C/ETC");
    root.write("C/ETC/FSTAB", "OLD\r\n");
    root.write("C/ETC/FSTAB.BA1", "OLDER\r\n");
    ASSERT_EQ(sys_set_file_attr("C:\\ETC\\FSTAB.BA1", FATTR_READONLY), NO_ERROR);
    if (retry) {
      boxes.expect("The backup file:\n\n\"C:\\ETC\\FSTAB.BA1\"", CFG_ANSWER_YES,
                   [] { sys_set_file_attr("C:\\ETC\\FSTAB.BA1", FATTR_NORMAL); });
    } else {
      boxes.expect("The backup file:", CFG_ANSWER_NO);
      boxes.expect("The Fstab Data will be saved without retaining a backup copy", CFG_ANSWER_OK);
    }
    char pat[] = "C:\\ETC\\FSTAB.BAK";
    const int fd = open_write(0, "Fstab Data", "C:\\ETC\\FSTAB", pat);
    ASSERT_GE(fd, 0);
    mywrite_text(fd, "NEW\n");
    ASSERT_EQ(close_write(fd), 0);
    EXPECT_EQ(root.read("C/ETC/FSTAB"), "NEW\r\n");
    EXPECT_EQ(root.read("C/ETC/FSTAB.BA1"), retry ? "OLD\r\n" : "OLDER\r\n");
  }
}

// A directory that does not exist: box 5; Cancel stops the save, No skips
// the file; each call asks again.
TEST(OpenWrite, MissingDirectory) {
  CfgRoot root;
  BoxScript boxes;
  boxes.expect("\"C:\\NOSUCH\\CONFIG.ADD\"\n\ncould not be created.", CFG_ANSWER_CANCEL);
  EXPECT_EQ(open_write2(0, "Configure Services Data", "C:\\NOSUCH\\CONFIG.ADD"), CFG_CANCELLED);
  boxes.expect("could not be created", CFG_ANSWER_NO);
  boxes.expect("The Configure Services Data were not saved.", CFG_ANSWER_OK);
  EXPECT_EQ(open_write2(0, "Configure Services Data", "C:\\NOSUCH\\CONFIG.ADD"), CFG_NOT_SAVED);
  boxes.expect("could not be created", CFG_ANSWER_YES, [&] { root.mkdirs("C/NOSUCH"); });
  const int fd = open_write2(0, "Configure Services Data", "C:\\NOSUCH\\CONFIG.ADD");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(close_write(fd), 0);
  EXPECT_TRUE(root.exists("C/NOSUCH/CONFIG.ADD"));
}

// backup alone moves the file; a locked file the user will not retry stays
// in place, and the caller is told not to rewrite it.
TEST(Backup, MovesOrTellsTheCallerToSkip) {
  CfgRoot root;
  BoxScript boxes;
  root.mkdirs("C/ETC");
  root.write("C/ETC/EXPORTS", "E1\r\n");
  char pat[] = "C:\\ETC\\EXPORTS.BK*";
  EXPECT_EQ(backup(0, "Exports Data", "C:\\ETC\\EXPORTS", pat), 0);
  EXPECT_STREQ(pat, "C:\\ETC\\EXPORTS.BK1");
  EXPECT_EQ(root.names("C/ETC"), std::vector<std::string>{"EXPORTS.BK1"});

  root.write("C/ETC/EXPORTS", "E2\r\n");
  Holder other("C:\\ETC\\EXPORTS");
  boxes.expect("\"C:\\ETC\\EXPORTS\"", CFG_ANSWER_NO);
  boxes.expect("The Exports Data were not saved.", CFG_ANSWER_OK);
  char pat2[] = "C:\\ETC\\EXPORTS.BK*";
  EXPECT_EQ(backup(0, "Exports Data", "C:\\ETC\\EXPORTS", pat2), CFG_NOT_SAVED);
  other.release();
  EXPECT_EQ(root.read("C/ETC/EXPORTS"), "E2\r\n");
}

TEST(ReadLine, KeepsEveryLineWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool last_lf;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}, true},
      {"lf", "a\nb\n", {"a", "b"}, true},
      {"no final newline", "a\r\nb", {"a", "b"}, false},
      {"ctrl-z ends the text", "a\r\n\x1a", {"a"}, true},
      {"binary bytes", std::string("x\0\xff\x01y\n", 6), {std::string("x\0\xff\x01y", 5)}, true},
      {"long line", std::string(5000, 'L') + "\n", {std::string(5000, 'L')}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CfgRoot root;
    root.write("C/F.TXT", c.bytes);
    Stream* s = open_read(0, "x", "C:\\F.TXT");
    ASSERT_NE(s, nullptr);
    std::vector<std::string> got;
    std::string line;
    bool lf = false, last = false;
    while (cfg_read_line(s, &line, &lf)) {
      got.push_back(line);
      last = lf;
    }
    stream_close(s);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(last, c.last_lf);
  }
  CfgRoot root;
  EXPECT_EQ(open_read(0, "x", "C:\\MISSING.TXT"), nullptr);
}

// A full disk: the write waits with the out-of-space box, and goes on where
// it stopped once space is free; the old file stays whole meanwhile. The
// drive is a small tmpfs in a mount namespace of the test's own.
TEST(MyWrite, FullDiskWaitsForSpaceAndResumes) {
  on_full_drive([](CfgRoot& root) -> std::string {
    const std::string old_text = "OLD CONTENT\r\n";
    bool old_whole_meanwhile = false;
    int boxes_seen = 0;
    static std::function<int()> on_box;
    on_box = [&] {
      ++boxes_seen;
      old_whole_meanwhile = root.read("C/CONFIG.SYS") == old_text;
      std::filesystem::remove(root.host("C/FILLER"));
      return int{CFG_ANSWER_OK};
    };
    cfg_set_box_hook([](CfgWindow, CfgBoxKind, const char*, const char* text) {
      return std::string(text).find("No space is available") != std::string::npos
                 ? on_box()
                 : int{CFG_ANSWER_NO};
    });
    std::string text;
    for (int i = 0; i < 800; ++i) text += "SET LINE" + std::to_string(i) + "=value\n";
    std::string want;
    for (char ch : text) want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const int fd = open_write2(0, "Test Data", "C:\\CONFIG.SYS");
    if (fd < 0) return "open_write2 failed";
    if (mywrite(fd, text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
      return "short count";
    if (close_write(fd) != 0) return "close failed";
    if (boxes_seen < 1) return "no out-of-space box";
    if (!old_whole_meanwhile) return "old file changed while waiting";
    if (root.read("C/CONFIG.SYS") != want) return "new file not whole";
    return "";
  });
}

// The file as the system reads its configuration: a Ctrl-Z inside is a byte
// of its line, only a last one ends the file; kept lines written back give
// the same bytes, and new lines take the file's own line end.
TEST(ReadText, WholeFileAndItsLinesAsTheyStand) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool ctrl_z;
    std::string with_new_line;  // the lines kept and one line "N" added
  } cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}, false, "a\r\nb\r\nN\r\n"},
      {"lf", "a\nb\n", {"a", "b"}, false, "a\nb\nN\n"},
      {"no final newline", "a\r\nb", {"a", "b"}, false, "a\r\nb\r\nN\r\n"},
      {"mixed", "a\nb\r\nc", {"a", "b", "c"}, false, "a\nb\r\nc\nN\n"},
      {"ctrl-z inside",
       "a\r\n\x1a\r\nSET ETC=C:\\ETC\r\n",
       {"a", "\x1a", "SET ETC=C:\\ETC"},
       false,
       "a\r\n\x1a\r\nSET ETC=C:\\ETC\r\nN\r\n"},
      {"ctrl-z at the end", "a\r\nb\r\n\x1a", {"a", "b"}, true, "a\r\nb\r\nN\r\n\x1a"},
      {"ctrl-z inside and at the end",
       "a\x1a"
       "b\x1a",
       {"a\x1a"
        "b"},
       true,
       "a\x1a"
       "b\r\nN\r\n\x1a"},
      {"binary bytes",
       std::string("x\0\xff\x01y\n", 6),
       {std::string("x\0\xff\x01y", 5)},
       false,
       std::string("x\0\xff\x01y\nN\n", 8)},
      {"empty", "", {}, false, "N\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CfgRoot root;
    root.write("C/F.TXT", c.bytes);
    CfgText text;
    ASSERT_TRUE(cfg_read_text("C:\\F.TXT", &text));
    std::vector<std::string> got;
    for (const CfgLine& l : text.lines) got.push_back(l.text);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(text.ctrl_z, c.ctrl_z);
    CfgTextOut same(text), more(text);
    for (const CfgLine& l : text.lines) {
      same.keep(l);
      more.keep(l);
    }
    more.add("N");
    EXPECT_EQ(same.bytes(), c.bytes);
    EXPECT_EQ(more.bytes(), c.with_new_line);
  }
  CfgRoot root;
  CfgText text;
  APIRET rc = NO_ERROR;
  EXPECT_FALSE(cfg_read_text("C:\\MISSING.TXT", &text, &rc));
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
}

// The new content goes to a temporary file of its own: files of the user's
// beside the target (NAME.$$$, read-only or not) are neither overwritten nor
// consumed, and no temporary file is left behind.
TEST(OpenWrite, TemporaryFileIsNoFileOfTheUsers) {
  CfgRoot root;
  BoxScript boxes;
  root.write("C/CONFIG.SYS", "OLD\r\n");
  root.write("C/CONFIG.$$$", "mine\r\n");
  root.write("C/SENDMAIL.CF", "OLD\r\n");
  root.write("C/SENDMAIL.$$$", "mine too\r\n");
  ASSERT_EQ(sys_set_file_attr("C:\\SENDMAIL.$$$", FATTR_READONLY), NO_ERROR);
  EXPECT_EQ(rewrite("C:\\CONFIG.SYS", "C:\\CONFIG.BK*", "NEW\n"), 0);
  EXPECT_EQ(rewrite("C:\\SENDMAIL.CF", nullptr, "NEW\n"), 0);
  EXPECT_EQ(root.read("C/CONFIG.SYS"), "NEW\r\n");
  EXPECT_EQ(root.read("C/SENDMAIL.CF"), "NEW\r\n");
  EXPECT_EQ(root.read("C/CONFIG.$$$"), "mine\r\n");
  EXPECT_EQ(root.read("C/SENDMAIL.$$$"), "mine too\r\n");
  EXPECT_EQ(root.names("C"), (std::vector<std::string>{"CONFIG.$$$", "CONFIG.BK1", "CONFIG.SYS",
                                                       "SENDMAIL.$$$", "SENDMAIL.CF"}));
}

// A rewritten file and its backup keep the mode of the file they replace.
TEST(OpenWrite, RewriteAndBackupKeepTheFileMode) {
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
    SCOPED_TRACE(mode);
    CfgRoot root;
    BoxScript boxes;
    root.write("C/CONFIG.SYS", "OLD\r\n");
    ASSERT_EQ(::chmod(root.host("C/CONFIG.SYS").c_str(), mode), 0);
    EXPECT_EQ(rewrite("C:\\CONFIG.SYS", "C:\\CONFIG.BK*", "NEW\n"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(root.host("C/CONFIG.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    ASSERT_EQ(::stat(root.host("C/CONFIG.BK1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(root.read("C/CONFIG.BK1"), "OLD\r\n");
  }
}
