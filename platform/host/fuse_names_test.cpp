// Names and records of the FUSE view, and its error table.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fuse_view.h"
#include "meridol/file.h"

namespace {

// Checks the pure conversions behind the view, with no mount and no driver: Linux paths to drive
// paths, the system's error codes to errno, settings to permission bits, and raw status and search
// records to what Linux expects. Most tests walk a table of inputs and results; the record tests
// build their bytes by hand at fixed offsets, so a change of layout shows here.
TEST(FuseNames, LinuxPathsBecomeDrivePaths) {
  // Each part between slashes adds '\' and its name to "N:", so "//x//y/" gives N:\x\y; a path
  // without parts gets the lone '\' of the root.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "N:\\"},           {"", "N:\\"},
      {"/a", "N:\\a"},         {"/Docs/Note.TXT", "N:\\Docs\\Note.TXT"},
      {"//x//y/", "N:\\x\\y"},
  };
  for (const Case& c : cases) {
    std::string got;
    EXPECT_EQ(fuse_meridol_path('N', c.in, &got), 0) << c.in;
    EXPECT_EQ(got, c.out) << c.in;
  }
}

TEST(FuseNames, BadNamesAreRefusedBeforeAnyDriver) {
  // The two sides of the name limit: 255 characters pass, 256 do not.
  const std::string n255(255, 'a'), n256(256, 'a');
  // Grows by 31 characters a round to 310. Each name is short enough, so it is the path limit that
  // refuses it, at the ninth part: 2 + 9 * 31 = 281.
  std::string deep;
  while (deep.size() < 300) deep += "/" + std::string(30, 'd');
  struct Case {
    std::string in;
    int err;
  } cases[] = {
      {"/a\\b", -EINVAL},          {"/dir/x\\", -EINVAL},
      {"/" + n256, -ENAMETOOLONG}, {"/d/" + n256 + "/e", -ENAMETOOLONG},
      {deep, -ENAMETOOLONG},       {"/" + n255, 0},
  };
  for (const Case& c : cases) {
    // A refused path must leave the caller's string alone; the result is stored only once the
    // whole path has passed.
    std::string got = "unchanged";
    EXPECT_EQ(fuse_meridol_path('N', c.in, &got), c.err) << c.in.size();
    if (c.err) {
      EXPECT_EQ(got, "unchanged");
    }
  }
  // The longest path the system takes: "N:\" and 256 more, with its NUL 260.
  std::string edge = "/" + std::string(200, 'e') + "/" + std::string(55, 'f');
  std::string got;
  EXPECT_EQ(fuse_meridol_path('N', edge, &got), 0);
  EXPECT_EQ(got.size(), 259u);
  // One more makes 260 characters, 261 with the NUL; the last name has only 56, so the path limit
  // decides.
  EXPECT_EQ(fuse_meridol_path('N', edge + "f", &got), -ENAMETOOLONG);
}

TEST(FuseErrno, TheSystemsNumbersAsErrno) {
  // The errno values are positive here; the view's operations negate them for FUSE. Codes without
  // an entry of their own, as the last two, come out as EIO.
  struct Case {
    APIRET rc;
    int err;
  } cases[] = {
      {NO_ERROR, 0},
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_INVALID_DRIVE, ENODEV},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_NFS_IO, EIO},
      {ERROR_SHARING_VIOLATION, EBUSY},
      {ERROR_LOCK_VIOLATION, EAGAIN},
      {ERROR_NOT_SUPPORTED, EIO},  // also a server that stopped answering
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_INTERRUPT, EINTR},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_PROTECTION_VIOLATION, EFAULT},
      {ERROR_INVALID_NAME, EINVAL},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_BAD_PATHNAME, ELOOP},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_EAS_NOT_SUPPORTED, ENOTSUP},
      {0xEF01, EIO},  // a driver's private code
      {9999, EIO},
  };
  for (const Case& c : cases) EXPECT_EQ(fuse_errno_of(c.rc), c.err) << c.rc;
}

TEST(FuseRecords, ModesFollowTheSettingsTheDriveCreatesWith) {
  using Set = std::vector<std::pair<std::string, std::string>>;
  const struct {
    // A list of pairs, not a map: a name can stand in it twice, and the later one counts.
    Set set;
    // BITS alone sets both modes and DBITS only the directory's. UMASK is taken as the mode
    // itself, not as bits to remove: "022" gives 0022. Text that is not octal leaves 0775.
    mode_t file, dir;
  } cases[] = {
      {{}, 0775, 0775},
      {{{"NFS.PERMISSION.BITS", "644"}, {"NFS.PERMISSION.DBITS", "755"}}, 0644, 0755},
      {{{"NFS.PERMISSION.BITS", "755"}}, 0755, 0755},
      {{{"NFS.UMASK", "022"}}, 0022, 0022},
      {{{"NFS.PERMISSION.BITS", "750"}, {"NFS.UMASK", "600"}},
       0750,
       0750},  // BITS comes after UMASK
      {{{"NFS.PERMISSION.BITS", "abc"}, {"NFS.PERMISSION.DBITS", "7a"}}, 0775, 0775},
      {{{"NFS.PERMISSION.BITS", "640"}, {"NFS.PERMISSION.BITS", "700"}},
       0700,
       0700},                                           // the last SET
      {{{"NFS.PERMISSION.BITS", "4755"}}, 0755, 0755},  // permission bits only
  };
  for (const auto& c : cases) {
    const FuseModes m = fuse_modes_of(c.set);
    EXPECT_EQ(m.file, c.file) << c.set.size();
    EXPECT_EQ(m.dir, c.dir) << c.set.size();
  }
  // A read-only file shows them without the write bits.
  uint8_t rec[22] = {};
  // Byte 20 holds the attributes: 0x01 marks a read-only file, 0x10 a directory.
  rec[20] = 0x01;
  struct stat st;
  ASSERT_TRUE(fuse_stat_of(rec, FuseModes{0775, 0750}, &st));
  // 0775 without the write bits 0222 leaves 0555.
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  rec[20] = 0x10;
  ASSERT_TRUE(fuse_stat_of(rec, FuseModes{0775, 0750}, &st));
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(FuseRecords, StatusRecordAndFindRecords) {
  uint8_t rec[22] = {};
  uint16_t d, t;
  const time_t when = 1700000000;  // an even second
  // Packed by the routine the view itself uses for setting times, so the local zone enters both
  // ways.
  pack_local_time(when, &d, &t);
  std::memcpy(rec + 8, &d, 2);
  std::memcpy(rec + 10, &t, 2);
  // The blocks come from the allocation, not the size: 73728 / 512 = 144, where 70000 bytes would
  // need only 137.
  const uint32_t size = 70000, alloc = 73728;
  std::memcpy(rec + 12, &size, 4);
  std::memcpy(rec + 16, &alloc, 4);
  rec[20] = 0x01;  // read-only file
  struct stat st;
  ASSERT_TRUE(fuse_stat_of(rec, FuseModes{}, &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(st.st_size, 70000);
  EXPECT_EQ(st.st_blocks, 144);
  EXPECT_EQ(st.st_blksize, FUSE_VIEW_LARGEST_REQUEST);  // cp's buffers follow it
  EXPECT_EQ(st.st_mtime, when);
  EXPECT_EQ(st.st_atime, 0);  // no date
  rec[20] = 0x10;
  ASSERT_TRUE(fuse_stat_of(rec, FuseModes{}, &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // One byte short of the 22-byte record: refused, though the attribute byte at 20 is still there.
  EXPECT_FALSE(fuse_stat_of(std::span<const uint8_t>(rec, 21), FuseModes{}, &st));

  // Two records: 24 bytes and the name each.
  std::vector<uint8_t> buf;
  for (std::string name : {"A.TXT", "LongFileName.text"}) {
    uint8_t r[23] = {};
    r[20] = name == "A.TXT" ? 0x20 : 0x10;
    r[12] = 5;
    // The length leaves out the NUL that is pushed after the name, so the records take 24 + 5 and
    // 24 + 17 bytes, 70 in all.
    r[22] = uint8_t(name.size());
    buf.insert(buf.end(), r, r + 23);
    buf.insert(buf.end(), name.begin(), name.end());
    buf.push_back(0);
  }
  std::vector<FuseFindEntry> got;
  ASSERT_TRUE(fuse_find_entries(buf, 2, &got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "A.TXT");
  EXPECT_EQ(got[0].size, 5u);
  EXPECT_EQ(got[1].name, "LongFileName.text");
  EXPECT_EQ(got[1].attribute, 0x10);
  got.clear();
  // Without its last byte the second record has no room for its NUL, and the whole answer is
  // refused.
  EXPECT_FALSE(fuse_find_entries(std::span<const uint8_t>(buf.data(), buf.size() - 1), 2, &got));
  // A count of three with bytes for two must fail, not read past the end.
  EXPECT_FALSE(fuse_find_entries(buf, 3, &got));
}

}  // namespace
