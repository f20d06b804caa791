/*
 * Checks the pattern matcher by itself and then the search calls against a real directory tree in
 * a temporary root. The matcher test is a plain table of names and patterns. The others share a
 * fixture that builds C:\Work anew for each test, and they read the packed records back through
 * names_of(), with find_all() driving a whole search from first call to close. Together they cover
 * order, attribute masks, continuing after a full buffer, handle reuse and the error codes.
 */
#include "meridol/find.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testsupport/test_root.h"
#include "meridol/file.h"

namespace {

TEST(FindMatch, PatternsAsTheSystemMatchesThem) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // The less obvious rows come from the dot added to a name that has none: README fits "*." and
  // "readme." but not "README", while "read.me" does not fit "*." because its last character is no
  // dot.
  const Case cases[] = {
      {"README", "*.*", true},
      {"a.b.c", "*.*", true},
      {".", "*.*", true},
      {"..", "*.*", true},
      {"README", "*", true},
      {"README", "*.", true},
      {"read.me", "*.", false},
      {"readme.txt", "*.TXT", true},
      {"readme.txt", "*.tx", false},
      {"abc.txt", "A*", true},
      {"abc.txt", "*C.TXT", true},
      {"ac.txt", "a?c.txt", true},
      {"abc.txt", "a?c.txt", true},
      {"abbc.txt", "a?c.txt", false},
      {"a", "??", true},
      {"ab", "??", false},
      {"README", "README", false},
      {"README", "readme.", true},
      {"x.c", "*.C", true},
      {"", "*", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_match(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

// Names of the level-1 records in buf.
std::vector<std::string> names_of(const std::vector<uint8_t>& buf, uint32_t count) {
  std::vector<std::string> names;
  // Records are packed without padding, so the offset advances by each record's own length.
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* e = reinterpret_cast<const FindEntry*>(buf.data() + at);
    EXPECT_EQ(e->name[e->name_len], '\0');
    names.emplace_back(e->name, e->name_len);
    at += FIND_ENTRY_FIXED + e->name_len;
  }
  return names;
}

// Every name a search yields, asking for `per_call` entries at a time.
std::vector<std::string> find_all(const char* pattern, uint32_t attr, uint32_t per_call,
                                  APIRET* end_rc, size_t room = 4096) {
  std::vector<uint8_t> buf(room);
  HDIR h = HDIR_NEW;
  // count is both the request and the result, so it has to be set again before every call.
  uint32_t count = per_call;
  std::vector<std::string> all;
  APIRET rc =
      sys_find_first(pattern, &h, attr, buf.data(), static_cast<uint32_t>(buf.size()), &count, 1);
  while (rc == NO_ERROR) {
    EXPECT_LE(count, per_call);
    for (auto& n : names_of(buf, count)) all.push_back(n);
    count = per_call;
    rc = sys_find_next(h, buf.data(), static_cast<uint32_t>(buf.size()), &count);
  }
  *end_rc = rc;
  // A first call that fails gives no handle, so there is something to close only if names came
  // back. Reaching the end does not close the search.
  if (!all.empty()) {
    EXPECT_EQ(sys_find_close(h), NO_ERROR);
  }
  return all;
}

class FindTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.mkdirs("C/Work/Sub");
    // Each file's content is its own name, which fixes its size: c.c has 3 bytes.
    for (const char* n : {"a.txt", "B.TXT", "c.c", "README", "long.name.text"})
      root_.write(std::string("C/Work/") + n, n);
    root_.write("C/Work/hidden.txt", "h");
    ASSERT_EQ(sys_set_file_attr("C:\\Work\\hidden.txt", FATTR_HIDDEN), NO_ERROR);
    root_.write("C/Work/ro.txt", "r");
    ASSERT_EQ(sys_set_file_attr("C:\\Work\\ro.txt", FATTR_READONLY), NO_ERROR);
    uint16_t attr = 0;
    ASSERT_EQ(sys_query_file_attr("C:\\Work\\hidden.txt", &attr), NO_ERROR);
    // Read back rather than assumed, so that the checks on hidden.txt by itself run only where the
    // attribute was really stored.
    hidden_kept_ = attr & FATTR_HIDDEN;
  }
  TestRoot root_;
  bool hidden_kept_ = false;
};

TEST_F(FindTree, PatternsAndAttributeMasks) {
  struct Case {
    const char* pattern;
    uint32_t attr;
    std::vector<std::string> names;
  };
  // Expected names are in byte order, capitals first, with "." and ".." ahead of the rest. With a
  // mask of 0 the directory entries drop out, so "*" gives neither Sub nor the dots.
  const Case cases[] = {
      {"C:\\WORK\\*.TXT", 0, {"B.TXT", "a.txt", "ro.txt"}},
      {"c:/work/*", 0, {"B.TXT", "README", "a.txt", "c.c", "long.name.text", "ro.txt"}},
      {"C:\\Work\\*.*",
       FATTR_DIRECTORY,
       {".", "..", "B.TXT", "README", "Sub", "a.txt", "c.c", "long.name.text", "ro.txt"}},
      {"C:\\Work\\*.", FATTR_DIRECTORY, {".", "..", "README", "Sub"}},
      {"C:\\Work\\*", FATTR_DIRECTORY | (FATTR_DIRECTORY << FIND_MUST_SHIFT), {".", "..", "Sub"}},
      {"C:\\Work\\*", FATTR_READONLY << FIND_MUST_SHIFT, {"ro.txt"}},
      {"C:\\Work\\?.*", 0, {"B.TXT", "a.txt", "c.c"}},
      {"C:\\Work\\readme", 0, {"README"}},
      {"C:\\*", FATTR_DIRECTORY, {"Work"}},  // no "." and ".." at a drive's root
  };
  for (const Case& c : cases) {
    APIRET end = 0;
    // 100 is more than the tree holds, so the first call returns everything and the second reports
    // the end.
    EXPECT_EQ(find_all(c.pattern, c.attr, 100, &end), c.names) << c.pattern;
    EXPECT_EQ(end, ERROR_NO_MORE_FILES) << c.pattern;
  }
  if (hidden_kept_) {
    APIRET end = 0;
    EXPECT_EQ(find_all("C:\\Work\\h*", FATTR_HIDDEN, 100, &end),
              std::vector<std::string>{"hidden.txt"});
    EXPECT_TRUE(find_all("C:\\Work\\h*", 0, 100, &end).empty());
  }
}

TEST_F(FindTree, SeveralEntriesPerCallAndEighteenAtTheEnd) {
  APIRET end = 0;
  const auto one = find_all("C:\\Work\\*", 0, 1, &end);
  const auto two = find_all("C:\\Work\\*", 0, 2, &end);
  EXPECT_EQ(one.size(), 6u);
  // Equal lists for one and two entries per call show that no name is lost or repeated between
  // calls.
  EXPECT_EQ(one, two);
  // A buffer with room for two records: the third comes with the next call.
  const size_t room = 2 * (FIND_ENTRY_FIXED + 6);
  // The first two names have 5 characters each, so their records leave 2 bytes over, too few for
  // the record of ro.txt.
  std::vector<uint8_t> buf(room);
  HDIR h = HDIR_NEW;
  uint32_t count = 10;
  ASSERT_EQ(sys_find_first("C:\\Work\\*.TXT", &h, 0, buf.data(), room, &count, 1), NO_ERROR);
  EXPECT_EQ(names_of(buf, count), (std::vector<std::string>{"B.TXT", "a.txt"}));
  count = 10;
  ASSERT_EQ(sys_find_next(h, buf.data(), room, &count), NO_ERROR);
  EXPECT_EQ(names_of(buf, count), (std::vector<std::string>{"ro.txt"}));
  count = 10;
  EXPECT_EQ(sys_find_next(h, buf.data(), room, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);
  // The handle stays valid after the end was reported; only the close frees it, so the second
  // close fails.
  EXPECT_EQ(sys_find_close(h), NO_ERROR);
  EXPECT_EQ(sys_find_close(h), ERROR_INVALID_HANDLE);

  // Not even one record fits.
  h = HDIR_NEW;
  count = 1;
  // 10 bytes cannot hold even the status part of a record, so the call fails instead of returning
  // an empty success.
  EXPECT_EQ(sys_find_first("C:\\Work\\*.TXT", &h, 0, buf.data(), 10, &count, 1),
            ERROR_BUFFER_OVERFLOW);
}

TEST_F(FindTree, RecordsAndBadInput) {
  std::vector<uint8_t> buf(1024);
  HDIR h = HDIR_NEW;
  uint32_t count = 1;
  ASSERT_EQ(sys_find_first("C:\\Work\\c.c", &h, 0, buf.data(), 1024, &count, 1), NO_ERROR);
  ASSERT_EQ(count, 1u);
  const auto* e = reinterpret_cast<const FindEntry*>(buf.data());
  EXPECT_EQ(e->size, 3u);
  EXPECT_EQ(e->attr, FATTR_ARCHIVE);
  EXPECT_EQ(e->name_len, 3);
  EXPECT_STREQ(e->name, "c.c");
  EXPECT_NE(e->write_date, 0);
  // The handle restarts when given again.
  count = 5;
  // h still holds the handle of the search for c.c. Giving it again replaces that search under the
  // same number, which is why one close is enough afterwards.
  ASSERT_EQ(sys_find_first("C:\\Work\\*.c", &h, 0, buf.data(), 1024, &count, 1), NO_ERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(sys_find_close(h), NO_ERROR);

  struct Case {
    const char* pattern;
    uint32_t level;
    APIRET rc;
  };
  // A missing name in an existing directory is "no more files", while a missing directory, or a
  // file used as one, is "path not found". A wildcard is allowed only in the last part, so "W*"
  // higher up makes the name invalid.
  const Case cases[] = {
      {"C:\\Work\\*.zzz", 1, ERROR_NO_MORE_FILES}, {"C:\\Work\\none", 1, ERROR_NO_MORE_FILES},
      {"C:\\Nope\\*", 1, ERROR_PATH_NOT_FOUND},    {"C:\\Work\\a.txt\\*", 1, ERROR_PATH_NOT_FOUND},
      {"Q:\\*", 1, ERROR_INVALID_DRIVE},           {"C:\\W*\\*", 1, ERROR_INVALID_NAME},
      {"C:\\Work\\*", 2, ERROR_INVALID_LEVEL},
  };
  for (const Case& c : cases) {
    h = HDIR_NEW;
    count = 5;
    EXPECT_EQ(sys_find_first(c.pattern, &h, 0, buf.data(), 1024, &count, c.level), c.rc)
        << c.pattern;
    EXPECT_EQ(count, 0u) << c.pattern;
    // A failed first call leaves the caller's handle as it was and sets the count to 0.
    EXPECT_EQ(h, HDIR_NEW) << c.pattern;
  }
  count = 1;
  EXPECT_EQ(sys_find_next(12345, buf.data(), 1024, &count), ERROR_INVALID_HANDLE);
}

}  // namespace
