/*
 * Checks that root and drive paths are built as expected, that the run folder is private, and that
 * the handle calls refuse unusable handles.
 */
#include "meridol/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "meridol/handle.h"
#include "testsupport/test_root.h"

TEST(Root, DriveFoldersAndRunFolder) {
  TestRoot root("mroot");
  set_root_dir(root.dir + "/");  // a trailing separator is dropped
  EXPECT_EQ(root_dir(), root.dir);
  EXPECT_EQ(drive_dir('c'), root.dir + "/C");
  // '@' comes just before 'A', so it tests the lower edge of the letter range.
  EXPECT_EQ(drive_dir('@'), "");
  struct stat st {};
  ASSERT_EQ(stat(run_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Handles, StandardHandlesAndBadHandles) {
  uint32_t actual = 0;
  EXPECT_EQ(sys_write(1, "", 0, &actual), NO_ERROR);
  EXPECT_EQ(sys_write(200, "x", 1, &actual), ERROR_INVALID_HANDLE);
  EXPECT_EQ(sys_close(1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(sys_close(77), ERROR_INVALID_HANDLE);
}
