// Names of system semaphores, shared segments and pipes: what is refused, and
// that a refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "meridol/pipe.h"
#include "meridol/segment.h"
#include "meridol/sem.h"
#include "named_store.h"
#include "testing/named_kit.h"

namespace {

using ipctest::TempRoot;

// Runs named_key alone, without a root or any files. Accepted names show the key they turn into,
// and refused ones have an empty key.
TEST(PlatformNamed, KeysIgnoreCaseAndSeparatorKind) {
  struct Case {
    const char* name;
    APIRET rc;
    const char* key;
  };
  const Case cases[] = {
      {"\\SEM\\nfsready", NO_ERROR, "NFSREADY"},
      {"\\sem\\NfsReady", NO_ERROR, "NFSREADY"},
      {"/SEM/nfs/00000000", NO_ERROR, "NFS|00000000"},
      {"\\SEM\\a b.c-d_e~!", NO_ERROR, "A B.C-D_E~!"},
      {"\\SEM\\..", NO_ERROR, ".."},  // a plain name here, never a path
      {"", ERROR_INVALID_NAME, ""},
      {"\\SEM\\", ERROR_INVALID_NAME, ""},
      {"\\SEM", ERROR_INVALID_NAME, ""},
      {"SEM\\x", ERROR_INVALID_NAME, ""},
      {"\\SEMA\\x", ERROR_INVALID_NAME, ""},
      {"\\SHAREMEM\\x", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a\\\\b", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a\\", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a*b", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a?b", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a:b", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a|b", ERROR_INVALID_NAME, ""},
      {"\\SEM\\<a>", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a\"b", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a\tb", ERROR_INVALID_NAME, ""},
      {"\\SEM\\a\xE9", ERROR_INVALID_NAME, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that a refusal must be seen to clear the key and not merely leave it
    // alone.
    std::string key = "junk";
    EXPECT_EQ(ipc::named_key(c.name, "\\SEM\\", ipc::NAMED_MAX_NAME, &key), c.rc);
    EXPECT_EQ(key, c.key);
  }
  std::string key;
  // The length of 8 is given explicitly: five characters of prefix, then a, a zero byte and b.
  // Without it the view would end at the zero byte and the name would pass as \SEM\a.
  EXPECT_EQ(ipc::named_key(std::string_view("\\SEM\\a\0b", 8), "\\SEM\\", 255, &key),
            ERROR_INVALID_NAME);
  // The prefix counts towards the limit: 5 + 250 characters make exactly 255 and pass, and one
  // more x makes 256 and is refused.
  const std::string at_limit = "\\SEM\\" + std::string(250, 'x');
  EXPECT_EQ(ipc::named_key(at_limit, "\\SEM\\", 255, &key), NO_ERROR);
  EXPECT_EQ(ipc::named_key(at_limit + "x", "\\SEM\\", 255, &key), ERROR_FILENAME_EXCED_RANGE);
}

// Puts bad names through the public create and open calls of the three kinds of object and then
// checks that the run folder is empty.
TEST(PlatformNamed, BadNamesAreRefusedAndLeaveNothing) {
  TempRoot root;
  // Each of these names is one character over its limit: 5 + 251 and 10 + 246 both make 256, and 6
  // + PIPE_MAX_NAME - 5 makes PIPE_MAX_NAME + 1.
  const std::string long_sem = "\\SEM\\" + std::string(251, 'a');
  const std::string long_shm = "\\SHAREMEM\\" + std::string(246, 'a');
  const std::string long_pipe = "\\PIPE\\" + std::string(PIPE_MAX_NAME - 5, 'a');
  struct Case {
    // Chooses the branch of the loop below, and with it the calls that are made with the name.
    const char* kind;
    const char* name;
    APIRET rc;
  };
  const Case cases[] = {
      {"sem", "\\SEM\\", ERROR_INVALID_NAME},
      {"sem", "\\PIPE\\x", ERROR_INVALID_NAME},
      {"sem", "\\SEM\\x*", ERROR_INVALID_NAME},
      {"sem", long_sem.c_str(), ERROR_FILENAME_EXCED_RANGE},
      {"sem", nullptr, ERROR_INVALID_NAME},
      {"shm", "\\SHAREMEM\\", ERROR_INVALID_NAME},
      {"shm", "\\SEM\\x", ERROR_INVALID_NAME},
      {"shm", "\\SHAREMEM\\a\\\\b", ERROR_INVALID_NAME},
      {"shm", long_shm.c_str(), ERROR_FILENAME_EXCED_RANGE},
      {"shm", nullptr, ERROR_INVALID_NAME},
      {"pipe", "\\PIPE\\", ERROR_INVALID_NAME},
      {"pipe", "\\SEM\\x", ERROR_INVALID_NAME},
      {"pipe", "\\PIPE\\nfs\\", ERROR_INVALID_NAME},
      {"pipe", "\\PIPE\\a>b", ERROR_INVALID_NAME},
      {"pipe", long_pipe.c_str(), ERROR_FILENAME_EXCED_RANGE},
      {"pipe", nullptr, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    // A null name is shown as (null), since building a string from a null pointer is undefined.
    SCOPED_TRACE(std::string(c.kind) + " " + (c.name ? c.name : "(null)"));
    const std::string kind = c.kind;
    if (kind == "sem") {
      HSYSSEM h = 0;
      EXPECT_EQ(sys_sem_create(c.name, &h), c.rc);
      // The handle keeps its starting value after a refusal, so a caller cannot mistake it for a
      // usable one. The other two branches check the same.
      EXPECT_EQ(h, 0u);
      // For semaphores only the failure of the open is checked and not its code, unlike segments
      // and pipes, where create and open must agree.
      EXPECT_NE(sys_sem_open(c.name, &h), NO_ERROR);
    } else if (kind == "shm") {
      SEL sel = 0;
      EXPECT_EQ(shared_seg_create(c.name, 16, &sel), c.rc);
      EXPECT_EQ(shared_seg_open(c.name, &sel), c.rc);
      EXPECT_EQ(sel, 0);
    } else {
      HFILE h = HFILE_NONE;
      EXPECT_EQ(pipe_create(c.name, PipeParams{}, &h), c.rc);
      EXPECT_EQ(pipe_open_client(c.name, &h), c.rc);
      EXPECT_EQ(h, HFILE_NONE);
    }
  }
  // Checked once after all the cases, so a file left by any one of them fails the test.
  EXPECT_TRUE(ipctest::run_files().empty());
  // Names at the limits work.
  HSYSSEM h = 0;
  // Cutting the 256-character name to 255 brings it exactly to the limit, where it must work. The
  // pipe name below is cut in the same way.
  ASSERT_EQ(sys_sem_create(long_sem.substr(0, 255).c_str(), &h), NO_ERROR);
  EXPECT_EQ(sys_sem_close(h), NO_ERROR);
  HFILE p = HFILE_NONE;
  ASSERT_EQ(pipe_create(long_pipe.substr(0, PIPE_MAX_NAME).c_str(), PipeParams{}, &p), NO_ERROR);
  EXPECT_EQ(sys_close(p), NO_ERROR);
  // Closing the last handle must remove the object's file as well, so the folder is empty again
  // after the successful creates.
  EXPECT_TRUE(ipctest::run_files().empty());
}

// The names here are well formed, so the errors come from the missing root alone. Create reports a
// missing path for all three kinds, while open has a different code for each.
TEST(PlatformNamed, NoRootNoObjects) {
  set_root_dir("");
  HSYSSEM h = 0;
  EXPECT_EQ(sys_sem_create("\\SEM\\x", &h), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(sys_sem_open("\\SEM\\x", &h), ERROR_SEM_NOT_FOUND);
  SEL sel = 0;
  EXPECT_EQ(shared_seg_create("\\SHAREMEM\\x", 2, &sel), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(shared_seg_open("\\SHAREMEM\\x", &sel), ERROR_FILE_NOT_FOUND);
  // A segment without a name needs the root too, and its absence is reported as lack of memory.
  EXPECT_EQ(seg_alloc(16, &sel), ERROR_NOT_ENOUGH_MEMORY);
  HFILE p = HFILE_NONE;
  EXPECT_EQ(pipe_create("\\PIPE\\x", PipeParams{}, &p), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(pipe_open_client("\\PIPE\\x", &p), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformNamed, PipeNamesForTheFileOpenCall) {
  struct Case {
    const char* name;
    bool pipe;
  };
  const Case cases[] = {{"\\PIPE\\nfs\\00000001", true},
                        {"\\pipe\\x", true},
                        {"/Pipe/x", true},
                        {"\\PIPE\\", true},
                        {"\\PIPE", false},
                        {"C:\\PIPE\\x", false},
                        {"\\PIPES\\x", false},
                        {"", false}};
  for (const Case& c : cases) EXPECT_EQ(is_pipe_name(c.name), c.pipe) << c.name;
}

}  // namespace
