/*
 * Exercises the file calls against a TestRoot, a host directory tree whose top folders stand for
 * drives, so that results can be checked both by return code and on the host itself. Much of it is
 * table driven: a row gives the input and the expected code, and a loop runs the calls. Sharing
 * rules are tested twice with one table, first inside this process and then against a child
 * process that holds the file. Paths are often spelled in another case than on disk, so name
 * matching is tested along the way.
 */
#include "meridol/file.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cstring>

#include "testsupport/test_root.h"
#include "meridol/path.h"
#include "meridol/pipe.h"

namespace {

// Lets a test leave out the action and the initial size when they do not matter; the attribute
// argument is fixed at 0.
APIRET open_file(const char* path, HFILE* h, uint32_t flags, uint32_t mode,
                 uint32_t* action = nullptr, uint32_t size = 0) {
  uint32_t a = 0;
  return sys_open(path, h, action ? action : &a, size, 0, flags, mode);
}

// Covers the flag combinations for a present and an absent file. The content column shows whether
// the old data was kept, cut to nothing, or never there.
TEST(FileOpen, ActionsAsATable) {
  TestRoot root;
  struct Case {
    bool exists;
    uint32_t flags;
    APIRET rc;
    uint32_t action;
    const char* content_after;  // nullptr: no file
  };
  const Case cases[] = {
      {true, OPENF_OPEN_EXISTING, NO_ERROR, ACTION_EXISTED, "old"},
      {true, OPENF_OPEN_EXISTING | OPENF_CREATE_NEW, NO_ERROR, ACTION_EXISTED, "old"},
      {true, OPENF_REPLACE_EXISTING, NO_ERROR, ACTION_REPLACED, ""},
      {true, OPENF_REPLACE_EXISTING | OPENF_CREATE_NEW, NO_ERROR, ACTION_REPLACED, ""},
      {true, OPENF_CREATE_NEW, ERROR_OPEN_FAILED, 0, "old"},
      {false, OPENF_CREATE_NEW, NO_ERROR, ACTION_CREATED, ""},
      {false, OPENF_OPEN_EXISTING | OPENF_CREATE_NEW, NO_ERROR, ACTION_CREATED, ""},
      {false, OPENF_OPEN_EXISTING, ERROR_OPEN_FAILED, 0, nullptr},
      {false, OPENF_REPLACE_EXISTING, ERROR_OPEN_FAILED, 0, nullptr},
      {false, 0x03, ERROR_INVALID_PARAMETER, 0, nullptr},
      {false, 0x20, ERROR_INVALID_PARAMETER, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The host may tell f.txt from F.TXT, so both spellings are removed, one here and one at the
    // end of the loop. A file left by one row would turn the next "absent" row into an "existing"
    // one.
    std::filesystem::remove(root.host("C/f.txt"));
    if (c.exists) root.write("C/f.txt", "old");
    HFILE h = HFILE_NONE;
    uint32_t action = 99;
    EXPECT_EQ(open_file("C:\\F.TXT", &h, c.flags, OMODE_READWRITE | OMODE_DENY_NONE, &action), c.rc)
        << "flags " << c.flags << " exists " << c.exists;
    // The action is compared only after success, so the 0 in failing rows is not checked.
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(action, c.action) << "flags " << c.flags;
      EXPECT_EQ(sys_close(h), NO_ERROR);
    } else {
      // A failed open must not hand out a handle.
      EXPECT_EQ(h, HFILE_NONE);
    }
    // An existing file keeps its name as on disk; a new one is made as given.
    const std::string name = c.exists ? "C/f.txt" : "C/F.TXT";
    EXPECT_EQ(root.exists(name), c.content_after != nullptr) << "flags " << c.flags;
    if (c.content_after) {
      EXPECT_EQ(root.read(name), c.content_after) << "flags " << c.flags;
    }
    std::filesystem::remove(root.host("C/F.TXT"));
  }
}

// The flags allow both opening and creating, so a refusal comes from the path or the mode and not
// from a missing file.
TEST(FileOpen, BadInputGivesClearErrors) {
  TestRoot root;
  root.mkdirs("C/Dir");
  struct Case {
    const char* path;
    uint32_t mode;
    APIRET rc;
  };
  const Case cases[] = {
      {"C:\\Dir", OMODE_READ | OMODE_DENY_NONE, ERROR_ACCESS_DENIED},
      {"C:\\", OMODE_READ | OMODE_DENY_NONE, ERROR_ACCESS_DENIED},
      {"C:\\NoDir\\x", OMODE_READ | OMODE_DENY_NONE, ERROR_PATH_NOT_FOUND},
      {"Q:\\x", OMODE_READ | OMODE_DENY_NONE, ERROR_INVALID_DRIVE},
      {"C:\\a*b", OMODE_READ | OMODE_DENY_NONE, ERROR_INVALID_NAME},
      {"C:\\x", 3, ERROR_INVALID_ACCESS},
      {"C:\\x", 0x50, ERROR_INVALID_ACCESS},
      {"\\PIPE\\nobody\\listens", OMODE_READWRITE | OMODE_DENY_NONE, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    HFILE h = HFILE_NONE;
    EXPECT_EQ(open_file(c.path, &h, OPENF_OPEN_EXISTING | OPENF_CREATE_NEW, c.mode), c.rc)
        << c.path;
    EXPECT_EQ(h, HFILE_NONE) << c.path;
  }
  // The two rows with a bad mode name this path, and the mode has to be refused before anything is
  // created.
  EXPECT_FALSE(root.exists("C/x"));
  EXPECT_EQ(sys_open(nullptr, nullptr, nullptr, 0, 0, 1, 0), ERROR_INVALID_PARAMETER);
}

// Follows one file through its life; the steps depend on the position and size left by those
// before them.
TEST(FileOpen, ReadWriteSeekAndSize) {
  TestRoot root;
  HFILE h = HFILE_NONE;
  ASSERT_EQ(open_file("c:/data.bin", &h, OPENF_CREATE_NEW, OMODE_READWRITE | OMODE_DENY_ALL),
            NO_ERROR);
  uint32_t n = 0;
  ASSERT_EQ(sys_write(h, "hello world", 11, &n), NO_ERROR);
  EXPECT_EQ(n, 11u);
  int64_t pos = -1;
  // Twelve back from the end of 11 bytes would be offset -1.
  EXPECT_EQ(sys_seek(h, -12, 2, &pos), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(sys_seek(h, -1, 0, &pos), ERROR_NEGATIVE_SEEK);
  ASSERT_EQ(sys_seek(h, 0, 1, &pos), NO_ERROR);
  EXPECT_EQ(pos, 11);  // a refused seek leaves the position
  // Five back from 11 is 6, where "world" begins.
  ASSERT_EQ(sys_seek(h, -5, 2, &pos), NO_ERROR);
  EXPECT_EQ(pos, 6);
  char buf[16] = {};
  // Asks for 16 bytes with 5 left: a short read is a success and n tells how much came.
  ASSERT_EQ(sys_read(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "world");
  // The position is still at 11 here; cutting the file below it is allowed.
  ASSERT_EQ(sys_set_file_size(h, 5), NO_ERROR);
  FileStatus st{};
  ASSERT_EQ(sys_query_file_info(h, INFO_LEVEL_STANDARD, &st, sizeof st), NO_ERROR);
  EXPECT_EQ(st.size, 5u);
  EXPECT_EQ(st.attr & FATTR_DIRECTORY, 0);
  // Ten bytes cannot hold the structure, and the call says so instead of filling part of it.
  EXPECT_EQ(sys_query_file_info(h, INFO_LEVEL_STANDARD, &st, 10), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(sys_close(h), NO_ERROR);
  // The first close ended the handle, so using its number again is an error.
  EXPECT_EQ(sys_close(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(root.read("C/data.bin"), "hello");

  // Access is enforced per handle.
  ASSERT_EQ(open_file("C:\\DATA.BIN", &h, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_NONE),
            NO_ERROR);
  // The host file itself is writable; the refusal comes from the access this handle was opened
  // with.
  EXPECT_EQ(sys_write(h, "x", 1, &n), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sys_set_file_size(h, 0), ERROR_ACCESS_DENIED);
  sys_close(h);
  ASSERT_EQ(open_file("C:\\DATA.BIN", &h, OPENF_OPEN_EXISTING, OMODE_WRITE | OMODE_DENY_NONE),
            NO_ERROR);
  EXPECT_EQ(sys_read(h, buf, 1, &n), ERROR_ACCESS_DENIED);
  sys_close(h);

  // A created file gets the size asked for.
  uint32_t action = 0;
  ASSERT_EQ(
      open_file("C:\\sized", &h, OPENF_CREATE_NEW, OMODE_WRITE | OMODE_DENY_ALL, &action, 100),
      NO_ERROR);
  sys_close(h);
  EXPECT_EQ(std::filesystem::file_size(root.host("C/sized")), 100u);
}

// The name is given without a drive, and the flags would permit a new file, so the last check
// shows that the device was used instead. The write still reports all 4 bytes as taken.
TEST(FileOpen, NullDevice) {
  TestRoot root;
  HFILE h = HFILE_NONE;
  ASSERT_EQ(
      open_file("nul", &h, OPENF_OPEN_EXISTING | OPENF_CREATE_NEW, OMODE_WRITE | OMODE_DENY_NONE),
      NO_ERROR);
  uint32_t n = 0;
  EXPECT_EQ(sys_write(h, "gone", 4, &n), NO_ERROR);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(sys_close(h), NO_ERROR);
  EXPECT_FALSE(root.exists("C/nul"));
}

// One thread plays both ends, so the order matters: the pipe must exist before the client opens
// it, and the client must have written before the server reads, or the read would have nothing to
// return.
TEST(FileOpen, NamedPipeClient) {
  TestRoot root;
  HFILE server = HFILE_NONE, client = HFILE_NONE;
  ASSERT_EQ(pipe_create("\\PIPE\\file\\test", PipeParams{}, &server), NO_ERROR);
  uint32_t action = 0;
  ASSERT_EQ(sys_open("\\pipe\\FILE\\test", &client, &action, 0, 0, OPENF_OPEN_EXISTING,
                     OMODE_READWRITE | OMODE_DENY_NONE),
            NO_ERROR);
  EXPECT_EQ(action, ACTION_EXISTED);
  ASSERT_EQ(pipe_connect(server), NO_ERROR);
  uint32_t n = 0;
  ASSERT_EQ(sys_write(client, "ping", 4, &n), NO_ERROR);
  char buf[4];
  ASSERT_EQ(sys_read(server, buf, 4, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "ping");
  sys_close(client);
  sys_close(server);
}

// Open modes of a first and a second open of one file.
struct ShareCase {
  uint32_t first, second;
  // Expected from the second open; the first is expected to succeed in each row.
  APIRET rc;
};
// Conflicts are judged in both directions: what the first open denies against the access the
// second wants, and what the second denies against the access the first already has. So a writer
// that denies nothing still blocks a later reader that denies writing, while a writer does not
// disturb a later reader that denies reading.
const ShareCase kShareCases[] = {
    {OMODE_READ | OMODE_DENY_NONE, OMODE_READWRITE | OMODE_DENY_NONE, NO_ERROR},
    {OMODE_READ | OMODE_DENY_ALL, OMODE_READ | OMODE_DENY_NONE, ERROR_SHARING_VIOLATION},
    {OMODE_READ | OMODE_DENY_WRITE, OMODE_READ | OMODE_DENY_NONE, NO_ERROR},
    {OMODE_READ | OMODE_DENY_WRITE, OMODE_WRITE | OMODE_DENY_NONE, ERROR_SHARING_VIOLATION},
    {OMODE_READ | OMODE_DENY_WRITE, OMODE_READ | OMODE_DENY_WRITE, NO_ERROR},
    {OMODE_WRITE | OMODE_DENY_READ, OMODE_READ | OMODE_DENY_NONE, ERROR_SHARING_VIOLATION},
    {OMODE_WRITE | OMODE_DENY_READ, OMODE_WRITE | OMODE_DENY_NONE, NO_ERROR},
    {OMODE_WRITE | OMODE_DENY_NONE, OMODE_READ | OMODE_DENY_WRITE, ERROR_SHARING_VIOLATION},
    {OMODE_READ | OMODE_DENY_NONE, OMODE_READ | OMODE_DENY_READ, ERROR_SHARING_VIOLATION},
    {OMODE_READ | OMODE_DENY_NONE, OMODE_WRITE | OMODE_DENY_READ, ERROR_SHARING_VIOLATION},
    {OMODE_WRITE | OMODE_DENY_NONE, OMODE_READ | OMODE_DENY_READ, NO_ERROR},
};

// Both opens come from the same process and spell the name differently, so the rules must apply to
// the file and not to the process or the text of the path.
TEST(FileShare, TwoOpensInOneProcess) {
  TestRoot root;
  root.write("C/shared.txt", "data");
  for (const ShareCase& c : kShareCases) {
    HFILE a = HFILE_NONE, b = HFILE_NONE;
    ASSERT_EQ(open_file("C:\\shared.txt", &a, OPENF_OPEN_EXISTING, c.first), NO_ERROR);
    EXPECT_EQ(open_file("C:\\SHARED.TXT", &b, OPENF_OPEN_EXISTING, c.second), c.rc)
        << std::hex << c.first << " then " << c.second;
    sys_close(a);
    // In the conflict rows there is no second handle to close.
    if (b != HFILE_NONE) sys_close(b);
  }
  // Replacing counts as writing: a file held deny-write is not cut.
  HFILE a = HFILE_NONE, b = HFILE_NONE;
  ASSERT_EQ(open_file("C:\\shared.txt", &a, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_WRITE),
            NO_ERROR);
  // The second open asks just for reading, which a deny-write holder would allow; it is the
  // replace flag that makes it conflict.
  EXPECT_EQ(open_file("C:\\shared.txt", &b, OPENF_REPLACE_EXISTING, OMODE_READ | OMODE_DENY_NONE),
            ERROR_SHARING_VIOLATION);
  // The refusal has to come before the file is cut, not after.
  EXPECT_EQ(root.read("C/shared.txt"), "data");
  sys_close(a);
}

// A child process that holds a file open until it is killed.
class Holder {
 public:
  // Starts the helper program with the root directory, the path, the mode in hex and the number of
  // a pipe end on which it reports. When the pipe or fork fails, the object stays without a child
  // or report, and result() gives -1.
  Holder(const TestRoot& root, const char* path, uint32_t mode) {
    char mode_text[16];
    std::snprintf(mode_text, sizeof mode_text, "%x", mode);
    const std::string prog = std::string(MERIDOL_BIN_DIR) + "/mtp_file_holder";
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child keeps just the writing end, which stays open across execl so that the helper can
      // use it by number.
      close(fds[0]);
      const std::string fd_text = std::to_string(fds[1]);
      execl(prog.c_str(), prog.c_str(), root.dir.c_str(), path, mode_text, fd_text.c_str(),
            nullptr);
      // Reached when the program could not be started. Leaving with _exit keeps the child from
      // running the test program's exit handlers and flushing its copied output buffers.
      _exit(127);
    }
    // The parent must give up its copy of the writing end. Otherwise a helper that dies without
    // reporting would not end the pipe, and result() would sit out its full wait.
    close(fds[1]);
    report_ = fds[0];
  }
  ~Holder() {
    // The child is stopped and reaped even when a failed assertion leaves the test early.
    kill();
    if (report_ >= 0) close(report_);
  }
  // The holder's open result (-1 when it ended without one), waited for
  // with a bound.
  int result() {
    struct pollfd p {
      report_, POLLIN, 0
    };
    // Waits at most 10 seconds. A closed pipe also wakes poll, and the read below then returns 0,
    // which becomes -1.
    if (report_ < 0 || poll(&p, 1, 10000) != 1) return -1;
    char line[16] = {};
    // One byte of the zeroed buffer is left over so that atoi finds a terminator.
    const ssize_t n = read(report_, line, sizeof line - 1);
    return n > 0 ? std::atoi(line) : -1;
  }
  void kill() {
    // Covers a child already killed and a fork that failed. Passing -1 on to the system call would
    // signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting does more than reap: once it returns the child has ended and its open files are
    // released, so the next open cannot race with its death.
    waitpid(pid_, nullptr, 0);
    // Makes a second call do nothing, as when the destructor runs after an explicit kill.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
};

// Runs the same table with the first open in another process, so the sharing state must be visible
// beyond the process that made it.
TEST(FileShare, BetweenProcessesUntilTheHolderIsKilled) {
  TestRoot root;
  root.write("C/locked.dat", "x");
  for (const ShareCase& c : kShareCases) {
    Holder holder(root, "C:\\LOCKED.DAT", c.first);
    // The report doubles as a signal: until it arrives the helper may not have opened the file,
    // and the check below would prove nothing.
    ASSERT_EQ(holder.result(), 0);
    HFILE h = HFILE_NONE;
    EXPECT_EQ(open_file("c:\\locked.dat", &h, OPENF_OPEN_EXISTING, c.second), c.rc)
        << std::hex << c.first << " then " << c.second;
    if (h != HFILE_NONE) sys_close(h);
    // These rows had no conflict to clear; the destructor ends their holder.
    if (c.rc == NO_ERROR) continue;
    // The conflict dies with the holder, however it ends.
    holder.kill();
    // SIGKILL gives the holder no chance to clean up, so success here shows that no stale claim
    // remains.
    ASSERT_EQ(open_file("c:\\locked.dat", &h, OPENF_OPEN_EXISTING, c.second), NO_ERROR);
    sys_close(h);
  }
}

// The holder denies nothing to others, yet deleting and moving are refused while it has the file
// open. The same move works once it is gone.
TEST(FileShare, OpenFileCannotBeDeletedOrMoved) {
  TestRoot root;
  root.write("C/busy.txt", "x");
  Holder holder(root, "C:\\busy.txt", OMODE_READ | OMODE_DENY_NONE);
  ASSERT_EQ(holder.result(), 0);
  EXPECT_EQ(sys_delete("C:\\busy.txt"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(sys_move("C:\\busy.txt", "C:\\other.txt"), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(root.exists("C/busy.txt"));
  holder.kill();
  EXPECT_EQ(sys_move("C:\\busy.txt", "C:\\other.txt"), NO_ERROR);
  EXPECT_EQ(sys_delete("C:\\other.txt"), NO_ERROR);
  EXPECT_FALSE(root.exists("C/other.txt"));
}

// Failing moves run first and must leave both files as they were, because the later steps still
// need a.txt.
TEST(FileNames, MoveNeverReplaces) {
  TestRoot root;
  root.mkdirs("C/Sub");
  root.mkdirs("D");
  root.write("C/a.txt", "a");
  root.write("C/b.txt", "b");
  struct Case {
    const char* from;
    const char* to;
    APIRET rc;
  };
  const Case cases[] = {
      {"C:\\a.txt", "C:\\B.TXT", ERROR_ACCESS_DENIED},
      {"C:\\a.txt", "D:\\a.txt", ERROR_NOT_SAME_DEVICE},
      {"C:\\missing", "C:\\new", ERROR_FILE_NOT_FOUND},
      {"C:\\a.txt", "C:\\nodir\\a.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\sub", "C:\\sub\\inner", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) EXPECT_EQ(sys_move(c.from, c.to), c.rc) << c.from << " -> " << c.to;
  EXPECT_EQ(root.read("C/b.txt"), "b");
  // Names match without regard to case, so the target seems to exist already; it is the source
  // itself and must not be refused as a replacement.
  EXPECT_EQ(sys_move("C:\\a.txt", "C:\\A.Txt"), NO_ERROR);  // a change of case only
  EXPECT_TRUE(std::filesystem::exists(root.host("C/A.Txt")));
  // The source is now A.Txt on disk and is still found by its old spelling.
  EXPECT_EQ(sys_move("C:\\a.txt", "C:\\SUB\\Moved.txt"), NO_ERROR);
  EXPECT_EQ(root.read("C/Sub/Moved.txt"), "a");
}

// The steps build on each other: a directory is made, filled, emptied, made current and at last
// removed, with the refusal that fits each state checked on the way.
TEST(FileNames, DirectoriesAndDelete) {
  TestRoot root;
  EXPECT_EQ(sys_make_dir("C:\\NewDir"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(root.host("C/NewDir")));
  EXPECT_EQ(sys_make_dir("C:\\newdir"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sys_make_dir("C:\\no\\deeper"), ERROR_PATH_NOT_FOUND);
  root.write("C/NewDir/f", "x");
  EXPECT_EQ(sys_remove_dir("C:\\NEWDIR"), ERROR_DIR_NOT_EMPTY);
  // Deleting is for files; a directory is refused even by its right name.
  EXPECT_EQ(sys_delete("C:\\newdir"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sys_delete("C:\\newdir\\F"), NO_ERROR);
  EXPECT_EQ(sys_delete("C:\\newdir\\F"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(sys_set_current_dir("C:\\NewDir"), NO_ERROR);
  // By now the directory is empty, so being the current one is the reason left for the refusal.
  // Moving back to the root lifts it.
  EXPECT_EQ(sys_remove_dir("C:\\newdir"), ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(sys_set_current_dir("C:\\"), NO_ERROR);
  EXPECT_EQ(sys_remove_dir("C:\\newdir"), NO_ERROR);
  EXPECT_EQ(sys_remove_dir("C:\\newdir"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(sys_remove_dir("C:\\"), ERROR_ACCESS_DENIED);

  root.write("C/ro.txt", "x");
  // The attribute stops deletion and opening for write but not reading, and has to be cleared
  // before the file can go.
  ASSERT_EQ(sys_set_file_attr("C:\\RO.TXT", FATTR_READONLY), NO_ERROR);
  EXPECT_EQ(sys_delete("C:\\ro.txt"), ERROR_ACCESS_DENIED);
  HFILE h = HFILE_NONE;
  EXPECT_EQ(open_file("C:\\ro.txt", &h, OPENF_OPEN_EXISTING, OMODE_WRITE | OMODE_DENY_NONE),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(open_file("C:\\ro.txt", &h, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_NONE),
            NO_ERROR);
  sys_close(h);
  ASSERT_EQ(sys_set_file_attr("C:\\RO.TXT", FATTR_NORMAL), NO_ERROR);
  EXPECT_EQ(sys_delete("C:\\ro.txt"), NO_ERROR);
}

TEST(FileAttributes, QueryAndSet) {
  TestRoot root;
  root.write("C/plain.txt", "x");
  root.mkdirs("C/Dir");
  uint16_t attr = 0;
  ASSERT_EQ(sys_query_file_attr("C:\\plain.txt", &attr), NO_ERROR);
  // A new host file on which no attributes were set reports the archive bit.
  EXPECT_EQ(attr, FATTR_ARCHIVE);
  ASSERT_EQ(sys_query_file_attr("C:\\dir", &attr), NO_ERROR);
  EXPECT_EQ(attr, FATTR_DIRECTORY);
  EXPECT_EQ(sys_query_file_attr("C:\\none", &attr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sys_set_file_attr("C:\\plain.txt", 0x80), ERROR_INVALID_PARAMETER);

  ASSERT_EQ(sys_set_file_attr("C:\\plain.txt", FATTR_READONLY), NO_ERROR);
  ASSERT_EQ(sys_query_file_attr("C:\\plain.txt", &attr), NO_ERROR);
  EXPECT_EQ(attr & FATTR_READONLY, FATTR_READONLY);
  struct stat st {};
  ASSERT_EQ(stat(root.host("C/plain.txt").c_str(), &st), 0);
  // The read-only attribute takes the write permission from owner, group and others on the host.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // Not every host file system accepts user attributes. The probe finds out, and the hidden and
  // system bits are checked exactly only where it worked.
  const bool kept = setxattr(root.host("C/plain.txt").c_str(), "user.probe", "1", 1, 0) == 0;
  // Setting attributes replaces the former set, so read-only goes although it is not mentioned.
  ASSERT_EQ(sys_set_file_attr("C:\\plain.txt", FATTR_HIDDEN | FATTR_SYSTEM), NO_ERROR);
  ASSERT_EQ(sys_query_file_attr("C:\\plain.txt", &attr), NO_ERROR);
  EXPECT_EQ(attr & FATTR_READONLY, 0);
  if (kept) {
    EXPECT_EQ(attr, FATTR_HIDDEN | FATTR_SYSTEM);
  }

  // Dates through the information calls.
  FileStatus fs{};
  ASSERT_EQ(sys_query_path_info("C:\\plain.txt", INFO_LEVEL_STANDARD, &fs, sizeof fs), NO_ERROR);
  EXPECT_EQ(fs.size, 1u);
  FileStatus set{};
  // Packed as years since 1980, month and day: 21 * 512 + 2 * 32 + 3 = 10819 is 3 February 2001.
  set.write_date = static_cast<uint16_t>(((2001 - 1980) << 9) | (2 << 5) | 3);
  // Hours, minutes and two-second units: 4 * 2048 + 5 * 32 + 3 = 8355 is 04:05:06.
  set.write_time = static_cast<uint16_t>((4 << 11) | (5 << 5) | 3);
  ASSERT_EQ(sys_set_path_info("C:\\plain.txt", INFO_LEVEL_STANDARD, &set, 12), NO_ERROR);
  FileStatus back{};
  ASSERT_EQ(sys_query_path_info("C:\\plain.txt", INFO_LEVEL_STANDARD, &back, sizeof back),
            NO_ERROR);
  EXPECT_EQ(back.write_date, set.write_date);
  EXPECT_EQ(back.write_time, set.write_time);
  EXPECT_EQ(back.access_date, fs.access_date);  // a zero pair is left alone
  if (kept) {
    // Setting the dates must not disturb the attributes set earlier.
    EXPECT_EQ(back.attr, FATTR_HIDDEN | FATTR_SYSTEM);
  }

  char name[MERIDOL_MAX_PATH];
  // The full name has ".." resolved and takes the drive letter in upper case and the file name as
  // it is on disk.
  ASSERT_EQ(sys_query_path_info("c:\\DIR\\..\\PLAIN.TXT", INFO_LEVEL_FULLNAME, name, sizeof name),
            NO_ERROR);
  EXPECT_STREQ(name, "C:\\plain.txt");
  // The name needs 12 characters and a terminator, so 4 bytes are too few.
  EXPECT_EQ(sys_query_path_info("C:\\plain.txt", INFO_LEVEL_FULLNAME, name, 4),
            ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(sys_query_path_info("C:\\plain.txt", 7, name, sizeof name), ERROR_INVALID_LEVEL);
}

TEST(FileCopy, CopiesAndFailsCleanly) {
  TestRoot root;
  root.mkdirs("C/Into");
  root.mkdirs("D");
  root.write("C/src.txt", "payload");
  EXPECT_EQ(sys_copy("C:\\SRC.TXT", "D:\\Copy.txt", 0), NO_ERROR);
  EXPECT_EQ(root.read("D/Copy.txt"), "payload");
  // When the target is a directory, the copy goes inside it under the source's name as on disk,
  // not as typed.
  EXPECT_EQ(sys_copy("C:\\SRC.TXT", "C:\\into", 0), NO_ERROR);
  EXPECT_EQ(root.read("C/Into/src.txt"), "payload");
  root.write("D/Copy.txt", "older");
  // Without COPY_REPLACE an existing target is refused, and its different content shows that it
  // was not touched.
  EXPECT_EQ(sys_copy("C:\\src.txt", "D:\\copy.txt", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(root.read("D/Copy.txt"), "older");
  EXPECT_EQ(sys_copy("C:\\src.txt", "D:\\copy.txt", COPY_REPLACE), NO_ERROR);
  EXPECT_EQ(root.read("D/Copy.txt"), "payload");
  // Onto itself: refused before anything is cut.
  EXPECT_EQ(sys_copy("C:\\src.txt", "c:\\SRC.txt", COPY_REPLACE), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(root.read("C/src.txt"), "payload");
  EXPECT_EQ(sys_copy("C:\\missing", "D:\\x", 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sys_copy("C:\\into", "D:\\x", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sys_copy("C:\\src.txt", "E:\\x", 0), ERROR_INVALID_DRIVE);
  // Neither of the failed copies to this name may leave an empty target behind.
  EXPECT_FALSE(root.exists("D/x"));
}

// Adds E: and leaves out D:, so that the drive map has a gap.
TEST(FileDrives, AllocationAndDriveMap) {
  TestRoot root;
  root.mkdirs("E");
  FsAllocate a{};
  ASSERT_EQ(sys_query_fs_alloc(3, &a), NO_ERROR);
  EXPECT_EQ(a.bytes_per_sector, 512);
  EXPECT_GT(a.sectors_per_unit, 0u);
  EXPECT_GT(a.units, 0u);
  EXPECT_LE(a.units_avail, a.units);
  // Drives count from 1 for A:, so 3 is C:, 4 is the absent D: and 27 lies past Z:.
  EXPECT_EQ(sys_query_fs_alloc(4, &a), ERROR_INVALID_DRIVE);
  EXPECT_EQ(sys_query_fs_alloc(27, &a), ERROR_INVALID_DRIVE);
  // The map counts from bit 0 for A:, one less than the drive number: C: is bit 2 and E: is bit 4,
  // together 20.
  EXPECT_EQ(logical_drive_map(), (1u << 2) | (1u << 4));
}

}  // namespace
