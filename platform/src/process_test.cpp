// Starting programs, their results, waiting, killing, program lookup and
// the information segments, between real processes.
#include "meridol/process.h"

#include <dirent.h>
#include <sys/wait.h>

#include "testing/process_kit.h"

using namespace proctest;

namespace {

// Starts a helper child program in the different modes and checks what comes back: result codes
// from proc_start or proc_wait, and files the child writes into the temporary directory, which
// show what it was given or that it ran at all. Where the parent cannot wait for a process, the
// tests poll such a file with wait_until. The argument, priority and beep tests need no child and
// run in the test process itself.
class PlatformProcStart : public TempDir {};

// Puts args behind a fixed program name in the argument block and passes an empty environment. rc
// may be null, as the asynchronous callers do.
APIRET start(const std::string& program, const std::string& args, uint16_t mode, ResultCodes* rc,
             PID* pid = nullptr, std::string* fail = nullptr) {
  const std::string block = arg_block("mtp_proc_child", args);
  char fail_buf[300] = "x";
  const APIRET r = proc_start(program.c_str(), block, {}, mode, rc, pid, fail_buf);
  if (fail) *fail = fail_buf;
  return r;
}

// The count includes the dot entries and the descriptor of the directory being read, so only the
// difference between two calls means anything.
int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(PlatformProcStart, FullExitCodeReachesWaitingParent) {
  // An ordinary Linux exit status keeps 8 bits, so 5636 would arrive as 4 and 300 as 44. These
  // values show that all 16 bits come through, whether the program exits or returns from main.
  struct Case {
    const char* args;
    uint16_t code;
  } cases[] = {{"exit 5636", 5636},   {"return 5636", 5636}, {"exit 0", 0},
               {"exit 65535", 65535}, {"return 300", 300},   {"exit 1", 1}};
  for (const Case& c : cases) {
    ResultCodes rc{9, 9};
    ASSERT_EQ(start(child_program(), c.args, START_SYNC, &rc), NO_ERROR) << c.args;
    EXPECT_EQ(rc.how, END_NORMAL) << c.args;
    EXPECT_EQ(rc.code, c.code) << c.args;
  }
}

TEST_F(PlatformProcStart, AsyncStartThenWait) {
  PID pid = 0;
  ASSERT_EQ(start(child_program(), "exit 5636", START_ASYNC, nullptr, &pid), NO_ERROR);
  ASSERT_GT(pid, 0u);
  ResultCodes rc{};
  PID ended = 0;
  // Id 0 waits for any child, and ended tells which one it was.
  ASSERT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, &ended, 0), NO_ERROR);
  EXPECT_EQ(ended, pid);
  EXPECT_EQ(rc.how, END_NORMAL);
  EXPECT_EQ(rc.code, 5636);
  // A collected child is forgotten, so the second wait has nothing left even though it may block.
  EXPECT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, &ended, 0), ERROR_WAIT_NO_CHILDREN);
}

TEST_F(PlatformProcStart, KillByShortIdRunsExitListAndReportsKilled) {
  PID pid = 0;
  ASSERT_EQ(start(child_program(), "term " + dir_, START_ASYNC, nullptr, &pid), NO_ERROR);
  // Once the ready file is there the child is known to be running, and the wait without blocking
  // below must report it as not completed.
  ASSERT_TRUE(wait_until([&] { return exists(dir_ + "/ready"); }));
  ResultCodes rc{};
  EXPECT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_NOWAIT, &rc, nullptr, pid),
            ERROR_CHILD_NOT_COMPLETE);
  // Records of 16 bits keep the low word of the id.
  ASSERT_EQ(proc_kill(KILL_PROCESS, pid & 0xFFFF), NO_ERROR);
  ASSERT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, nullptr, pid), NO_ERROR);
  EXPECT_EQ(rc.how, END_KILLED);
  EXPECT_EQ(read_file(dir_ + "/log"), "exitlist 3\n");
}

TEST_F(PlatformProcStart, KillTreeEndsDescendants) {
  // A shell that starts the child in the background and waits for it.
  const std::string script = dir_ + "/tree.sh";
  // $! is the process id of the background child, so the grandchild file appears only after the
  // shell has started it.
  write_file(script, "#!/bin/sh\n" + child_program() + " term " + dir_ + " &\necho $! > " + dir_ +
                         "/grandchild\nwait\n");
  chmod(script.c_str(), 0755);
  PID pid = 0;
  ASSERT_EQ(proc_start(script.c_str(), {}, {}, START_ASYNC, nullptr, &pid, {}), NO_ERROR);
  // Both files are needed: one comes from the child, the other from the shell, and either can be
  // first.
  ASSERT_TRUE(wait_until([&] { return exists(dir_ + "/ready") && exists(dir_ + "/grandchild"); }));
  ASSERT_EQ(proc_kill(KILL_TREE, pid), NO_ERROR);
  ResultCodes rc{};
  ASSERT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, nullptr, pid), NO_ERROR);
  // The grandchild is no child of this process and cannot be waited for, so its end is seen by the
  // log its exit list writes.
  EXPECT_TRUE(wait_until([&] { return read_file(dir_ + "/log") == "exitlist 3\n"; }));
}

TEST_F(PlatformProcStart, BadInputGivesErrorAndLeavesNothing) {
  // Taken before any start, so that a descriptor left open by one of the failures shows up at the
  // end.
  const int fds = open_fds();
  const std::string too_long(300, 'a');
  const std::string block = arg_block("x", "y");
  // Strings that contain zero bytes are built with explicit lengths. The bad argument blocks lack
  // the two closing zero bytes: even "abc\0def\0" ends in just one. The bad environments are an
  // entry without an equals sign and one without its ending.
  struct Case {
    std::string program;
    std::string block;
    std::string env;
    uint16_t mode;
    APIRET expected;
    // Null stands for the program name itself, cut to the 63 characters that fit the buffer. An
    // empty text is expected where the block, the environment or the mode is wrong, since the
    // program is not to blame.
    const char* fail;
  } cases[] = {
      {"/nonexistent/prog", block, "", START_SYNC, ERROR_FILE_NOT_FOUND, "/nonexistent/prog"},
      {"NOSUCHPROG", block, "", START_ASYNC, ERROR_FILE_NOT_FOUND, "NOSUCHPROG"},
      {"C:\\NO\\SUCH.EXE", block, "", START_SYNC, ERROR_FILE_NOT_FOUND, "C:\\NO\\SUCH.EXE"},
      {too_long, block, "", START_SYNC, ERROR_FILENAME_EXCED_RANGE, nullptr},
      {child_program(), std::string("abc", 3), "", START_SYNC, ERROR_INVALID_PARAMETER, ""},
      {child_program(), std::string("abc\0def", 7), "", START_SYNC, ERROR_INVALID_PARAMETER, ""},
      {child_program(), std::string("abc\0def\0", 8), "", START_SYNC, ERROR_INVALID_PARAMETER, ""},
      {child_program(), block, std::string("NOEQUALS\0\0", 10), START_SYNC, ERROR_INVALID_PARAMETER,
       ""},
      {child_program(), block, std::string("A=1", 3), START_SYNC, ERROR_INVALID_PARAMETER, ""},
      {child_program(), block, "", 2, ERROR_INVALID_PARAMETER, ""},
      {dir_ + "/data", block, "", START_SYNC, ERROR_ACCESS_DENIED, nullptr},
      {dir_ + "/junk", block, "", START_SYNC, ERROR_INVALID_EXE_SIGNATURE, nullptr},
  };
  write_file(dir_ + "/data", "not a program\n");
  write_file(dir_ + "/junk", "\x01\x02not a program\n");
  // Neither file is a program, but only this one is made executable, so it is refused for its
  // content and the other for access.
  chmod((dir_ + "/junk").c_str(), 0755);
  for (const Case& c : cases) {
    // Filled beforehand, so a case that expects an empty text fails if proc_start leaves the
    // buffer alone.
    char fail[64] = "junk";
    ResultCodes rc{};
    PID pid = 0;
    EXPECT_EQ(proc_start(c.program.c_str(), c.block, c.env, c.mode, &rc, &pid, fail), c.expected)
        << c.program;
    if (c.fail) EXPECT_STREQ(fail, c.fail);
    else if (c.program.size() > 63) EXPECT_EQ(std::string(fail), c.program.substr(0, 63));
    else EXPECT_EQ(std::string(fail), c.program);
  }
  EXPECT_EQ(proc_start(nullptr, block, {}, START_SYNC, nullptr, nullptr, {}),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(open_fds(), fds);
  int status;
  // With WNOHANG a running child would give 0 and an ended one its id; -1 means there is none at
  // all.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // no child left behind
  EXPECT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_NOWAIT, nullptr, nullptr, 12345),
            ERROR_WAIT_NO_CHILDREN);
  // To the Linux kill call 0 means the caller's whole process group, so it must be refused. The
  // next id is above any that Linux hands out.
  EXPECT_EQ(proc_kill(KILL_PROCESS, 0), ERROR_INVALID_PROCID);
  EXPECT_EQ(proc_kill(KILL_PROCESS, 0x7FFFFFF0), ERROR_INVALID_PROCID);
}

TEST(PlatformProcArgs, SplitLikeTheRuntime) {
  // The backslash cases cover both parities: two before a quote give one backslash and open a
  // group, three give one backslash and a literal quote. A pair of quotes with nothing between
  // them is an empty argument, while blanks alone give none.
  struct Case {
    const char* in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {" -h \\pipe\\nfs\\00000001", {"-h", "\\pipe\\nfs\\00000001"}},
      {"-d -h \\pipe\\nfs\\00000002", {"-d", "-h", "\\pipe\\nfs\\00000002"}},
      {"a\tb  c", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"\"", {""}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"c:\\dir\\\\\"quoted x\"", {"c:\\dir\\quoted x"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"trailing\\", {"trailing\\"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"/e:maint /s:X:\\NET\\ /t:C:\\", {"/e:maint", "/s:X:\\NET\\", "/t:C:\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(proc_split_args(c.in), c.out) << c.in;
}

TEST(PlatformProcArgs, QuotedArgumentsComeBackWhole) {
  for (const char* a : {"", "plain", "C:\\TCPIP\\", "C:\\MY KIT\\", "tab\there", "say \"hi\"",
                        "a\\\"b", "end\\\\"}) {
    // The word added at the end shows that the quoted argument stops where it should: a trailing
    // backslash left single would escape the closing quote and draw " next" in.
    EXPECT_EQ(proc_split_args(proc_quote_arg(a) + " next"), (std::vector<std::string>{a, "next"}))
        << a;
  }
  // Without a blank or quote the argument stays bare, and its last backslash needs no doubling
  // because no quote follows.
  EXPECT_EQ(proc_quote_arg("C:\\TCPIP\\"), "C:\\TCPIP\\");
  EXPECT_EQ(proc_quote_arg("C:\\MY KIT\\"), "\"C:\\MY KIT\\\\\"");
}

TEST_F(PlatformProcStart, ChildGetsArgumentsSplit) {
  const std::string out = dir_ + "/argv";
  ResultCodes rc{};
  ASSERT_EQ(start(child_program(), "argv " + out + " \"a b\" c\\\"d", START_SYNC, &rc), NO_ERROR);
  EXPECT_EQ(rc.code, 0);
  // The first line is the name from the block, not the path that was started; the rest are the
  // split arguments, one on each line.
  EXPECT_EQ(read_file(out), "mtp_proc_child\nargv\n" + out + "\na b\nc\"d\n");
}

TEST_F(PlatformProcStart, ProgramsFoundOnTheRootPath) {
  // C:\OTHER comes first, so kvchild is found only if the search goes on after a miss. The empty
  // entry at the end must do no harm.
  make_root("REM the system path\r\nSET PATH=C:\\OTHER;C:\\TCPIP\\BIN;\r\n");
  std::filesystem::create_directories(dir_ + "/C/TCPIP/BIN");
  std::filesystem::create_directories(dir_ + "/C/OTHER");
  std::filesystem::create_symlink(child_program(), dir_ + "/C/TCPIP/BIN/KVCHILD.EXE");
  // Has no extension on disk, so it is found only by the second try, after plain.EXE has failed.
  std::filesystem::create_symlink(child_program(), dir_ + "/C/OTHER/plain");
  const char* found[] = {"kvchild",
                         "KVCHILD",
                         "kvchild.exe",
                         "KvChild.Exe",
                         "C:\\TCPIP\\BIN\\KVCHILD.EXE",
                         "c:/tcpip/bin/kvchild",
                         "C:\\TCPIP\\..\\TCPIP\\BIN\\kvchild",
                         "plain",
                         "PLAIN"};
  for (const char* name : found) {
    ResultCodes rc{};
    EXPECT_EQ(start(name, "exit 3", START_SYNC, &rc), NO_ERROR) << name;
    EXPECT_EQ(rc.code, 3) << name;
  }
  // A name with another extension does not get .EXE added, a file cannot serve as a directory, and
  // a name with a drive is not looked up on PATH, so C:\KVCHILD.EXE stays missing.
  const char* missing[] = {"kvchil", "kvchild.com", "TCPIP\\BIN\\KVCHILD.EXE\\X", "C:\\KVCHILD.EXE",
                           "D:\\KVCHILD"};
  for (const char* name : missing) {
    ResultCodes rc{};
    EXPECT_EQ(start(name, "exit 3", START_SYNC, &rc), ERROR_FILE_NOT_FOUND) << name;
  }
  EXPECT_EQ(proc_find_program("KVCHILD"), dir_ + "/C/TCPIP/BIN/KVCHILD.EXE");
  // The program knows the Meridol path it was started by.
  ResultCodes rc{};
  ASSERT_EQ(start("kvchild", "started-as " + dir_ + "/as", START_SYNC, &rc), NO_ERROR);
  // The path is given as found on disk, with its extension and upper case, not as typed.
  EXPECT_EQ(read_file(dir_ + "/as"), "C:\\TCPIP\\BIN\\KVCHILD.EXE\n");
}

TEST_F(PlatformProcStart, ScriptStandInsPassCodesThrough) {
  // A script that execs keeps the code; one that runs a program of the
  // system and exits itself gives its own code, not the program's.
  const std::string exec_script = dir_ + "/exec.sh", run_script = dir_ + "/run.sh";
  // exec keeps the process id, so the record the program sends carries the id the parent expects.
  write_file(exec_script, "#!/bin/sh\nexec " + child_program() + " exit 5636\n");
  // Here the program runs under an id of its own, so its record is not taken for the script's, and
  // the shell's exit status of 3 counts.
  write_file(run_script, "#!/bin/sh\n" + child_program() + " exit 5636\nexit 3\n");
  chmod(exec_script.c_str(), 0755);
  chmod(run_script.c_str(), 0755);
  ResultCodes rc{};
  ASSERT_EQ(proc_start(exec_script.c_str(), {}, {}, START_SYNC, &rc, nullptr, {}), NO_ERROR);
  EXPECT_EQ(rc.code, 5636);
  ASSERT_EQ(proc_start(run_script.c_str(), {}, {}, START_SYNC, &rc, nullptr, {}), NO_ERROR);
  EXPECT_EQ(rc.code, 3);
}

TEST_F(PlatformProcStart, DetachedProgramRunsOnItsOwn) {
  PID pid = 0;
  const std::string out = dir_ + "/argv";
  ASSERT_EQ(start(child_program(), "argv " + out, START_DETACHED, nullptr, &pid), NO_ERROR);
  EXPECT_GT(pid, 0u);
  // No result is collected for a detached program; the file with its arguments is the proof that
  // it ran.
  EXPECT_TRUE(wait_until([&] { return read_file(out).find("argv\n") != std::string::npos; }));
  // The started program does not count as a child to wait for, even if it is still running.
  EXPECT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_NOWAIT, nullptr, nullptr, 0),
            ERROR_WAIT_NO_CHILDREN);
}

TEST_F(PlatformProcStart, InformationSegments) {
  const std::string out = dir_ + "/info";
  ResultCodes rc{};
  ASSERT_EQ(start(child_program(), "info " + out, START_SYNC, &rc), NO_ERROR);
  unsigned pid16 = 0, ppid16 = 0, major = 0, minor = 0;
  int pid = 0, ppid = 0;
  // Six fields must be read: the two short ids, the version and the two full ids, as the child
  // sees them.
  ASSERT_EQ(std::sscanf(read_file(out).c_str(), "%u %u %u %u %d %d", &pid16, &ppid16, &major,
                        &minor, &pid, &ppid),
            6);
  EXPECT_EQ(pid16, static_cast<unsigned>(pid) & 0xFFFF);
  // Also shows that a synchronous start puts no process between parent and child.
  EXPECT_EQ(ppid, getpid());
  EXPECT_EQ(ppid16, static_cast<unsigned>(getpid()) & 0xFFFF);
  EXPECT_EQ(major, 20u);
  EXPECT_EQ(minor, 40u);
}

// The steps build on one another, because class and level are kept for the whole process; the
// first check expects that nothing has changed them before.
TEST(PlatformProcPriority, KeptForTheQueryAndChecked) {
  uint16_t prio = 0;
  ASSERT_EQ(proc_get_priority(PRTY_SCOPE_PROCESS, &prio, 0), NO_ERROR);
  EXPECT_EQ(prio, 0x0200);
  EXPECT_EQ(proc_set_priority(PRTY_SCOPE_PROCESS, PRTY_FIXED_HIGH, 1, 0), NO_ERROR);
  ASSERT_EQ(proc_get_priority(PRTY_SCOPE_PROCESS, &prio, 0), NO_ERROR);
  EXPECT_EQ(prio, 0x0401);
  EXPECT_EQ(proc_set_priority(PRTY_SCOPE_PROCESS, PRTY_NO_CHANGE, 31, 0), NO_ERROR);
  ASSERT_EQ(proc_get_priority(PRTY_SCOPE_PROCESS, &prio, 0), NO_ERROR);
  EXPECT_EQ(prio, 0x041F);  // the level stops at 31
  // The level was 31, so a delta of -31 brings it to 0 and leaves just the class in the high byte.
  EXPECT_EQ(proc_set_priority(PRTY_SCOPE_PROCESS, PRTY_IDLE, -31, 0), NO_ERROR);
  ASSERT_EQ(proc_get_priority(PRTY_SCOPE_PROCESS, &prio, 0), NO_ERROR);
  EXPECT_EQ(prio, 0x0100);
  // Each of the three refused calls has one argument just past its limit.
  EXPECT_EQ(proc_set_priority(PRTY_SCOPE_PROCESS, 5, 0, 0), ERROR_INVALID_PCLASS);
  EXPECT_EQ(proc_set_priority(PRTY_SCOPE_PROCESS, PRTY_REGULAR, 32, 0), ERROR_INVALID_PDELTA);
  EXPECT_EQ(proc_set_priority(3, PRTY_REGULAR, 0, 0), ERROR_INVALID_SCOPE);
}

TEST_F(PlatformProcStart, BeepIsLoggedWhenAsked) {
  const std::string log = dir_ + "/beeps";
  setenv("MERIDOL_BEEP_LOG", log.c_str(), 1);
  EXPECT_EQ(proc_beep(1000, 70), NO_ERROR);
  EXPECT_EQ(proc_beep(10000, 1), NO_ERROR);
  // 20 lies below the lowest accepted frequency of 37, so the call is refused before anything is
  // logged.
  EXPECT_EQ(proc_beep(20, 1), ERROR_INVALID_FREQUENCY);
  unsetenv("MERIDOL_BEEP_LOG");
  // Each call appends to the file, so both valid beeps are there, in order.
  EXPECT_EQ(read_file(log), "1000 70\n10000 1\n");
  EXPECT_EQ(proc_sleep(0), NO_ERROR);
  EXPECT_EQ(proc_sleep(1), NO_ERROR);
}

}  // namespace
