/*
 * Checks path handling in three stages: splitting text into a drive and names, matching those
 * names against host files, and keeping a current directory for each drive. The splitting cases
 * pass their drive and directory as arguments and need no files. The resolving cases build a small
 * tree under a test root and compare full host paths. The last test runs through the process-wide
 * drive and directory state, so its steps depend on the ones before them.
 */
#include "meridol/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "meridol/root.h"
#include "testsupport/test_root.h"

namespace {

TEST(PathSplit, NormalisesAgainstCurrentDirectory) {
  struct Case {
    const char* path;
    char cur_drive;
    const char* cur_dir;
    unsigned flags;
    APIRET rc;
    const char* text;
  };
  // One character over the name limit and exactly at it, to pin down both sides.
  const std::string long_name(256, 'n');
  const std::string max_name(255, 'n');
  // Grows by nine characters a turn, from 2 to 308. Each name is a short eight characters, so it
  // is the length of the whole path that gets refused.
  std::string long_path = "C:";
  while (long_path.size() < 300) long_path += "\\abcdefgh";
  // A null text goes with an expected error. Several rows use a current drive or directory that
  // differs from the path's, to show when those are used and when ignored.
  const Case cases[] = {
      {"C:\\DIR\\FILE", 'D', "", 0, NO_ERROR, "C:\\DIR\\FILE"},
      {"c:/dir/file.txt", 'D', "", 0, NO_ERROR, "C:\\dir\\file.txt"},
      {"C:\\A\\..\\B\\.\\C\\", 'C', "", 0, NO_ERROR, "C:\\B\\C"},
      {"C:\\..\\..\\X", 'C', "", 0, NO_ERROR, "C:\\X"},
      {"C:\\A//B", 'C', "", 0, NO_ERROR, "C:\\A\\B"},
      {"C:\\DIR.\\README.", 'C', "", 0, NO_ERROR, "C:\\DIR\\README"},
      {"C:\\DIR\\*.", 'C', "", PATH_WILD_LAST, NO_ERROR, "C:\\DIR\\*."},
      {"FILE", 'E', "TOP\\SUB", 0, NO_ERROR, "E:\\TOP\\SUB\\FILE"},
      {"..\\FILE", 'E', "TOP\\SUB", 0, NO_ERROR, "E:\\TOP\\FILE"},
      {"\\FILE", 'E', "TOP\\SUB", 0, NO_ERROR, "E:\\FILE"},
      {"E:", 'E', "TOP", 0, NO_ERROR, "E:\\TOP"},
      {"C:", 'E', "TOP", 0, NO_ERROR, "C:\\"},
      {"C:\\", 'E', "TOP", 0, NO_ERROR, "C:\\"},
      {"/", 'E', "TOP", 0, NO_ERROR, "E:\\"},
      {"C:\\DIR\\*.TXT", 'C', "", PATH_WILD_LAST, NO_ERROR, "C:\\DIR\\*.TXT"},
      {"C:\\DIR\\*.TXT", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"C:\\D?R\\X", 'C', "", PATH_WILD_LAST, ERROR_INVALID_NAME, nullptr},
      {"C:\\A<B", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"C:\\A|B", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"C:\\A:B", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"C:\\A\tB", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"C:\\...", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"\\\\server\\share", 'C', "", 0, ERROR_INVALID_NAME, nullptr},
      {"", 'C', "", 0, ERROR_PATH_NOT_FOUND, nullptr},
      {"1:\\X", 'C', "", 0, ERROR_INVALID_DRIVE, nullptr},
      {"@:\\X", 'C', "", 0, ERROR_INVALID_DRIVE, nullptr},
      {"X", '#', "", 0, ERROR_INVALID_DRIVE, nullptr},
  };
  for (const Case& c : cases) {
    MeridolPath p;
    EXPECT_EQ(path_split_from(c.path, c.cur_drive, c.cur_dir, c.flags, &p), c.rc) << c.path;
    if (c.text && c.rc == NO_ERROR) {
      EXPECT_EQ(p.text(), c.text) << c.path;
    }
  }
  MeridolPath p;
  EXPECT_EQ(path_split_from("C:\\" + long_name, 'C', "", 0, &p), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(path_split_from("C:\\" + max_name, 'C', "", 0, &p), NO_ERROR);
  EXPECT_EQ(path_split_from(long_path, 'C', "", 0, &p), ERROR_FILENAME_EXCED_RANGE);
  // The length is given because a plain C string would end at the NUL and pass as C:\A. The six
  // characters include the NUL and the B after it.
  EXPECT_EQ(path_split_from(std::string_view("C:\\A\0B", 6), 'C', "", 0, &p), ERROR_INVALID_NAME);
}

TEST(PathResolve, MatchesWithoutRegardToCase) {
  TestRoot root("mpath");
  root.mkdirs("C/Tcpip/Bin");
  root.write("C/Tcpip/Bin/KvDrv.IFS", "");
  root.write("C/CONFIG.SYS", "");
  struct Case {
    const char* path;
    APIRET rc;
    const char* host;  // relative to the root
    bool exists;
  };
  // Host names are spelled as on disk, except NewFile.Txt, which does not exist and so keeps the
  // spelling of the request. CONFIG.SYS serves twice: as a found file, and as a file wrongly used
  // as a directory.
  const Case cases[] = {
      {"C:\\TCPIP\\BIN\\KVDRV.IFS", NO_ERROR, "C/Tcpip/Bin/KvDrv.IFS", true},
      {"c:/tcpip/bin/kvdrv.ifs", NO_ERROR, "C/Tcpip/Bin/KvDrv.IFS", true},
      {"C:\\tcpip\\BIN\\..\\bin\\", NO_ERROR, "C/Tcpip/Bin", true},
      {"C:\\TCPIP\\BIN\\NewFile.Txt", NO_ERROR, "C/Tcpip/Bin/NewFile.Txt", false},
      {"C:\\config.sys", NO_ERROR, "C/CONFIG.SYS", true},
      {"C:\\", NO_ERROR, "C", true},
      {"C:\\NOPE\\FILE", ERROR_PATH_NOT_FOUND, nullptr, false},
      {"C:\\CONFIG.SYS\\FILE", ERROR_PATH_NOT_FOUND, nullptr, false},
      {"D:\\FILE", ERROR_INVALID_DRIVE, nullptr, false},
      {"C:\\BAD\"NAME", ERROR_INVALID_NAME, nullptr, false},
  };
  for (const Case& c : cases) {
    MeridolPath mp;
    HostPath hp;
    EXPECT_EQ(path_resolve(c.path, 0, &mp, &hp), c.rc) << c.path;
    // Rows that expect an error have a null host, which must not reach the string concatenation
    // below.
    if (c.rc != NO_ERROR) continue;
    EXPECT_EQ(hp.host, root.dir + "/" + c.host) << c.path;
    EXPECT_EQ(hp.exists, c.exists) << c.path;
  }
}

// Needs a host file system that tells case apart, since the two files differ in nothing else.
TEST(PathResolve, ExactNameWinsOverOtherCase) {
  TestRoot root("mpath");
  root.mkdirs("C");
  root.write("C/readme", "");
  root.write("C/README", "");
  MeridolPath mp;
  HostPath hp;
  ASSERT_EQ(path_resolve("C:\\README", 0, &mp, &hp), NO_ERROR);
  EXPECT_EQ(hp.name, "README");
  // No entry is spelled exactly like this, so both files match and the byte order decides.
  ASSERT_EQ(path_resolve("C:\\Readme", 0, &mp, &hp), NO_ERROR);
  EXPECT_EQ(hp.name, "README");  // first in byte order
}

TEST(PathResolve, NoRootIsInvalidDrive) {
  // With no root folder set, no drive has a host directory, so even C: is refused before any name
  // is looked up.
  set_root_dir("");
  MeridolPath mp;
  HostPath hp;
  EXPECT_EQ(path_resolve("C:\\X", 0, &mp, &hp), ERROR_INVALID_DRIVE);
}

TEST(PathCwd, CurrentDriveAndDirectory) {
  TestRoot root("mpath");
  root.mkdirs("C/Work/Sub");
  root.mkdirs("D");
  uint32_t drive = 0, map = 0;
  ASSERT_EQ(sys_query_current_disk(&drive, &map), NO_ERROR);
  EXPECT_EQ(drive, BOOT_DRIVE);
  // Bits 2 and 3 stand for C: and D:, the two folders made above.
  EXPECT_EQ(map, (1u << 2) | (1u << 3));

  EXPECT_EQ(sys_set_current_dir("c:\\work\\SUB"), NO_ERROR);
  char buf[64];
  uint32_t len = sizeof buf;
  ASSERT_EQ(sys_query_current_dir(0, buf, &len), NO_ERROR);
  EXPECT_STREQ(buf, "Work\\Sub");  // as the names are on disk
  // Eight characters and the NUL.
  EXPECT_EQ(len, 9u);
  // Too small on purpose: the call has to fail and put the needed size back into len.
  len = 3;
  EXPECT_EQ(sys_query_current_dir(0, buf, &len), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(len, 9u);

  MeridolPath mp;
  HostPath hp;
  // Starts from Work\Sub, so ".." leads to Work. x.txt does not exist, which is allowed for a last
  // name.
  ASSERT_EQ(path_resolve("..\\x.txt", 0, &mp, &hp), NO_ERROR);
  EXPECT_EQ(hp.host, root.dir + "/C/Work/x.txt");

  EXPECT_EQ(sys_set_current_dir("C:\\MISSING"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(sys_set_current_dir("Q:\\"), ERROR_INVALID_DRIVE);
  // 17 is Q:, a valid letter that nothing serves, while 27 lies beyond Z:. Both give the same
  // error by different checks.
  EXPECT_EQ(sys_set_default_disk(17), ERROR_INVALID_DRIVE);
  EXPECT_EQ(sys_set_default_disk(27), ERROR_INVALID_DRIVE);
  EXPECT_EQ(sys_set_default_disk(4), NO_ERROR);
  EXPECT_EQ(current_drive(), 'D');
  // D: is current now, yet C: still remembers Work\Sub, and a path with a drive but no leading
  // separator starts there.
  ASSERT_EQ(path_resolve("C:y.txt", 0, &mp, &hp), NO_ERROR);
  EXPECT_EQ(hp.host, root.dir + "/C/Work/Sub/y.txt");
  // The current drive comes first, although it is at its root and follows C: in the alphabet.
  EXPECT_STREQ(std::getenv("MERIDOL_CWD"), "D:\\|C:\\Work\\Sub");
}

}  // namespace
