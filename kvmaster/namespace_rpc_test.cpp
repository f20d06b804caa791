// Path-named requests on an NFS drive, end to end: programs of a booted
// root make, remove, delete and move names, read and set attributes and
// path information, and change directory on a drive that kvmaster attached
// to a folder nfstestd exports; the results are checked in that folder.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>

#include "meridol/file.h"
#include "meridol/path.h"
#include "testsupport/nfs_road.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Road;

class NamespaceRoad : public Road {};

bool is_dir(const std::string& p) { return fs::is_directory(p); }
bool exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

TEST_F(NamespaceRoad, MakeRemoveDeleteAndMoveAsATable) {
  start_kvmaster();
  attach("N:");
  attach("M:");
  fs::create_directories(host("full/inner"));
  fs::create_directories(host("x"));
  fs::create_directories(host("y"));
  for (const char* f : {"a.txt", "gone.txt", "m1.txt", "b1.txt", "b2.txt", "x/f.txt", "y/f.txt",
                        "same.txt", "mv.txt", "README"})
    ASSERT_TRUE(testsupport::write_file(host(f), f));
  fs::create_directories(host("sub"));

  enum Op { MKDIR, RMDIR, DEL, MOVE };
  const struct Case {
    const char* what;
    Op op;
    const char* a;
    const char* b;
    APIRET rc;
    std::vector<std::string> there, not_there;
  } cases[] = {
      // New names are lower-cased on the server.
      {"mkdir", MKDIR, "N:\\New", nullptr, 0, {"new"}, {"New"}},
      {"mkdir of an existing name", MKDIR, "N:\\NEW", nullptr, ERROR_ACCESS_DENIED, {"new"}, {}},
      {"mkdir below a file", MKDIR, "N:\\a.txt\\d", nullptr, ERROR_PATH_NOT_FOUND, {"a.txt"}, {}},
      {"rmdir", RMDIR, "N:\\NEW", nullptr, 0, {}, {"new"}},
      {"rmdir of a full directory",
       RMDIR,
       "N:\\full",
       nullptr,
       ERROR_DIR_NOT_EMPTY,
       {"full/inner"},
       {}},
      {"rmdir of a missing name", RMDIR, "N:\\nothere", nullptr, ERROR_FILE_NOT_FOUND, {}, {}},
      {"delete", DEL, "N:\\GONE.TXT", nullptr, 0, {"a.txt"}, {"gone.txt"}},
      // Found in the letter case the server has and removed under it.
      {"delete in another case", DEL, "N:\\readme", nullptr, 0, {}, {"README"}},
      {"delete of a missing name", DEL, "N:\\nothere.txt", nullptr, ERROR_FILE_NOT_FOUND, {}, {}},
      {"move to a new name", MOVE, "N:\\m1.txt", "N:\\M2.TXT", 0, {"m2.txt"}, {"m1.txt"}},
      {"move into a directory",
       MOVE,
       "N:\\mv.txt",
       "N:\\sub\\mv.txt",
       0,
       {"sub/mv.txt"},
       {"mv.txt"}},
      {"move onto another file",
       MOVE,
       "N:\\b1.txt",
       "N:\\b2.txt",
       ERROR_ACCESS_DENIED,
       {"b1.txt", "b2.txt"},
       {}},
      // The same name in another directory is another file: nothing moves.
      {"move onto the same name elsewhere",
       MOVE,
       "N:\\x\\f.txt",
       "N:\\y\\f.txt",
       ERROR_ACCESS_DENIED,
       {"x/f.txt", "y/f.txt"},
       {}},
      // The source itself, asked in other letter case: nothing to do.
      {"move onto itself", MOVE, "N:\\same.txt", "N:\\SAME.TXT", 0, {"same.txt"}, {"SAME.TXT"}},
      {"move of a missing name", MOVE, "N:\\nothere", "N:\\z", ERROR_FILE_NOT_FOUND, {}, {"z"}},
      {"move to another drive",
       MOVE,
       "N:\\a.txt",
       "M:\\a2.txt",
       ERROR_NOT_SAME_DEVICE,
       {"a.txt"},
       {"a2.txt"}},
  };
  for (const Case& c : cases) {
    const std::string got = in_root([&] {
      APIRET rc = 0;
      switch (c.op) {
        case MKDIR: rc = sys_make_dir(c.a); break;
        case RMDIR: rc = sys_remove_dir(c.a); break;
        case DEL: rc = sys_delete(c.a); break;
        case MOVE: rc = sys_move(c.a, c.b); break;
      }
      return std::to_string(rc);
    });
    EXPECT_EQ(got, std::to_string(c.rc)) << c.what;
    for (const std::string& p : c.there) EXPECT_TRUE(exists(host(p))) << c.what << ": " << p;
    // Names on the server are compared exactly: list the folder.
    for (const std::string& p : c.not_there) {
      bool found = false;
      const fs::path full = host(p);
      if (fs::exists(full.parent_path()))
        for (const auto& e : fs::directory_iterator(full.parent_path()))
          found = found || e.path().filename() == full.filename();
      EXPECT_FALSE(found) << c.what << ": " << p;
    }
  }
  EXPECT_TRUE(is_dir(host("full")));
  EXPECT_EQ(testsupport::read_file(host("sub/mv.txt")), "mv.txt");
  EXPECT_EQ(testsupport::read_file(host("y/f.txt")), "y/f.txt");
  // Moves onto existing names sent no RENAME at all.
  EXPECT_EQ(log_count({"RENAME", "b1.txt"}), 0u);
  EXPECT_EQ(log_count({"RENAME", "f.txt"}), 0u);
  EXPECT_EQ(log_count({"RENAME", "same.txt"}), 0u);
}

TEST_F(NamespaceRoad, ChangeOfLetterCaseOnlyIsRenamedWhenCaseIsKept) {
  start_kvmaster({"-s0", "-z"});
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("case.txt"), "c"));
  EXPECT_EQ(in_root([] { return std::to_string(sys_move("N:\\case.txt", "N:\\Case.TXT")); }), "0");
  EXPECT_TRUE(exists(host("Case.TXT")));
  EXPECT_EQ(testsupport::read_file(host("Case.TXT")), "c");
  EXPECT_EQ(log_count({"RENAME", "name=case.txt to=Case.TXT", "status=0"}), 1u);
  // And a new directory keeps the case it was given.
  EXPECT_EQ(in_root([] { return std::to_string(sys_make_dir("N:\\MixedCase")); }), "0");
  EXPECT_TRUE(is_dir(host("MixedCase")));
}

// A packed date and time of a local calendar time.
void pack(int y, int mo, int d, int h, int mi, int s, uint16_t* date, uint16_t* time) {
  *date = uint16_t(((y - 1980) << 9) | (mo << 5) | d);
  *time = uint16_t((h << 11) | (mi << 5) | (s / 2));
}

std::string status_text(const FileStatus& st) {
  return std::to_string(st.write_date) + "/" + std::to_string(st.write_time) + " " +
         std::to_string(st.access_date) + "/" + std::to_string(st.access_time) + " size " +
         std::to_string(st.size) + " attr " + std::to_string(st.attr);
}

TEST_F(NamespaceRoad, PathInformationQueriedAndSetRoundTrip) {
  start_kvmaster();
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("info.txt"), std::string(100, 'i')));
  chmod(host("info.txt").c_str(), 0644);
  fs::create_directories(host("dir"));

  // Level 1 and level 2 (the extended-attribute size of an empty list).
  EXPECT_EQ(in_root([] {
              FileStatus st{};
              uint8_t l2[26] = {};
              APIRET r1 = sys_query_path_info("N:\\INFO.TXT", INFO_LEVEL_STANDARD, &st, sizeof st);
              APIRET r2 = sys_query_path_info("N:\\info.txt", INFO_LEVEL_EASIZE, l2, sizeof l2);
              uint32_t ea = 0, size2 = 0;
              std::memcpy(&ea, l2 + 22, 4);
              std::memcpy(&size2, l2 + 12, 4);
              return std::to_string(r1) + std::to_string(r2) + " " + std::to_string(st.size) + " " +
                     std::to_string(size2) + " " + std::to_string(ea) + " " +
                     std::to_string(st.attr & 0x11);
            }),
            "00 100 100 4 0");
  EXPECT_EQ(in_root([] {
              FileStatus st{};
              APIRET rc = sys_query_path_info("N:\\DIR", INFO_LEVEL_STANDARD, &st, sizeof st);
              return std::to_string(rc) + " " + std::to_string(st.attr & FATTR_DIRECTORY);
            }),
            "0 16");

  // Dates and attributes set, then read back; sizes of 0 leave the size.
  uint16_t wdate, wtime, adate, atime;
  pack(2001, 2, 3, 4, 5, 6, &wdate, &wtime);
  pack(2002, 7, 8, 9, 10, 12, &adate, &atime);
  // The file grows on the server after the program read its size: a set
  // never sends an old size back.
  ASSERT_TRUE(testsupport::write_file(host("info.txt"), std::string(200, 'j')));
  const std::string set = in_root([&] {
    FileStatus st{};
    st.write_date = wdate;
    st.write_time = wtime;
    st.access_date = adate;
    st.access_time = atime;
    st.attr = FATTR_READONLY;
    APIRET rc = sys_set_path_info("N:\\info.txt", INFO_LEVEL_STANDARD, &st, sizeof st);
    FileStatus back{};
    APIRET qrc = sys_query_path_info("N:\\info.txt", INFO_LEVEL_STANDARD, &back, sizeof back);
    return std::to_string(rc) + std::to_string(qrc) + " " + status_text(back);
  });
  EXPECT_EQ(set, "00 " + std::to_string(wdate) + "/" + std::to_string(wtime) + " " +
                     std::to_string(adate) + "/" + std::to_string(atime) + " size 200 attr " +
                     std::to_string(FATTR_READONLY));
  struct stat hs;
  ASSERT_EQ(stat(host("info.txt").c_str(), &hs), 0);
  EXPECT_EQ(hs.st_size, 200);
  EXPECT_EQ(hs.st_mode & 0222, 0u);
  EXPECT_EQ(hs.st_mode & 0444, 0444u);

  // A size in the record is set; a directory's size is never sent.
  EXPECT_EQ(in_root([] {
              FileStatus st{};
              APIRET q = sys_query_path_info("N:\\info.txt", INFO_LEVEL_STANDARD, &st, sizeof st);
              st.size = 50;
              st.attr = 0;
              APIRET s1 = sys_set_path_info("N:\\info.txt", INFO_LEVEL_STANDARD, &st, sizeof st);
              FileStatus d{};
              APIRET q2 = sys_query_path_info("N:\\dir", INFO_LEVEL_STANDARD, &d, sizeof d);
              d.size = 4096;
              d.alloc = 4096;
              APIRET s2 = sys_set_path_info("N:\\dir", INFO_LEVEL_STANDARD, &d, sizeof d);
              return std::to_string(q) + std::to_string(s1) + std::to_string(q2) +
                     std::to_string(s2);
            }),
            "0000");
  ASSERT_EQ(stat(host("info.txt").c_str(), &hs), 0);
  EXPECT_EQ(hs.st_size, 50);
  EXPECT_NE(hs.st_mode & 0200, 0u);
  EXPECT_TRUE(is_dir(host("dir")));

  // The attribute calls: read-only on and off, as the mode bits show.
  EXPECT_EQ(in_root([] {
              uint16_t before = 0, after = 0;
              APIRET s1 = sys_set_file_attr("N:\\info.txt", FATTR_READONLY);
              APIRET q1 = sys_query_file_attr("N:\\info.txt", &before);
              APIRET s2 = sys_set_file_attr("N:\\info.txt", 0);
              APIRET q2 = sys_query_file_attr("N:\\info.txt", &after);
              return std::to_string(s1) + std::to_string(q1) + std::to_string(s2) +
                     std::to_string(q2) + " " + std::to_string(before & FATTR_READONLY) + " " +
                     std::to_string(after & FATTR_READONLY);
            }),
            "0000 1 0");
  // Missing names.
  EXPECT_EQ(in_root([] {
              FileStatus st{};
              uint16_t a;
              return std::to_string(
                         sys_query_path_info("N:\\none", INFO_LEVEL_STANDARD, &st, sizeof st)) +
                     " " + std::to_string(sys_query_file_attr("N:\\none\\x", &a));
            }),
            "2 2");
}

TEST_F(NamespaceRoad, OpenFileInformationQueriedAndSet) {
  start_kvmaster();
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("open.txt"), std::string(10, 'o')));
  uint16_t wdate, wtime;
  pack(1999, 12, 31, 23, 58, 58, &wdate, &wtime);
  EXPECT_EQ(in_root([&] {
              HFILE h;
              uint32_t action;
              if (APIRET rc = sys_open("N:\\open.txt", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                                       OMODE_READWRITE | OMODE_DENY_NONE))
                return "open " + std::to_string(rc);
              FileStatus st{};
              uint8_t l2[26] = {};
              APIRET q1 = sys_query_file_info(h, INFO_LEVEL_STANDARD, &st, sizeof st);
              APIRET q2 = sys_query_file_info(h, INFO_LEVEL_EASIZE, l2, sizeof l2);
              uint32_t ea = 0;
              std::memcpy(&ea, l2 + 22, 4);
              // Times only: a 12-byte record.
              FileStatus t{};
              t.write_date = wdate;
              t.write_time = wtime;
              APIRET s = sys_set_file_info(h, INFO_LEVEL_STANDARD, &t, 12);
              FileStatus back{};
              APIRET q3 = sys_query_file_info(h, INFO_LEVEL_STANDARD, &back, sizeof back);
              sys_close(h);
              return std::to_string(q1) + std::to_string(q2) + std::to_string(s) +
                     std::to_string(q3) + " " + std::to_string(st.size) + " " + std::to_string(ea) +
                     " " + std::to_string(back.write_date == wdate && back.write_time == wtime) +
                     " " + std::to_string(back.size);
            }),
            "0000 10 4 1 10");
}

TEST_F(NamespaceRoad, ChangeDirectory) {
  start_kvmaster();
  attach("N:");
  fs::create_directories(host("sub/deeper"));
  ASSERT_TRUE(testsupport::write_file(host("plain.txt"), "p"));
  EXPECT_EQ(in_root([] {
              APIRET a = sys_set_current_dir("N:\\SUB");
              APIRET b = sys_set_current_dir("N:\\sub\\deeper");
              APIRET c = sys_set_current_dir("N:\\plain.txt");
              APIRET d = sys_set_current_dir("N:\\nothere");
              APIRET e = sys_set_current_dir("N:\\");
              return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                     std::to_string(d) + " " + std::to_string(e);
            }),
            "0 0 3 2 0");
  // A relative name after the change lands in that directory.
  EXPECT_EQ(in_root([] {
              APIRET a = sys_set_default_disk(14);
              APIRET b = sys_set_current_dir("N:\\sub");
              APIRET c = sys_make_dir("made");
              return std::to_string(a) + std::to_string(b) + std::to_string(c);
            }),
            "000");
  EXPECT_TRUE(is_dir(host("sub/made")));
}

}  // namespace
