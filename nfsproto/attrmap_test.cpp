/*
 * Checks the mode and attribute mappings, the modes given to new objects, and the conversions
 * between Unix seconds and packed DOS dates and times. Most tests walk a table of cases and
 * compare exact results, with the failing mode or time added to the message in several of them.
 * The trace hook and the TZ variable are state of the whole process, so the tests that change them
 * put them back. The time tests share a fixture for that and set the zone anew for each table row.
 */
#include "nfsproto/attrmap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

using nfsproto::fattr;

constexpr uint32_t MOUNT_UID = 500, MOUNT_GID = 100;

// Zeroed first, so fields the mapping tests do not set hold a known value.
fattr file_attrs(int16_t type, uint32_t mode, uint32_t uid, uint32_t gid) {
  fattr a;
  memset(&a, 0, sizeof a);
  a.type = type;
  a.mode = mode;
  a.uid = uid;
  a.gid = gid;
  return a;
}

TEST(AttrmapMode, ModeToAttributes) {
  struct Case {
    int16_t type;
    uint32_t mode, uid, gid;
    bool archive;
    uint16_t expected;
  };
  // The rows vary which class the ids select. With mode 0100664 and foreign ids the last digit, 4,
  // has no write bit, so the file is read-only although owner and group may write. With 0100754
  // the group digit 5 holds execute, which becomes the archive attribute if that mapping is on.
  const Case cases[] = {
      {nfsproto::NFREG, 0100444, MOUNT_UID, 7, false, ATTR_READONLY},
      {nfsproto::NFREG, 0100644, MOUNT_UID, 7, false, 0},
      {nfsproto::NFREG, 0100464, 9, MOUNT_GID, false, 0},  // group may write
      {nfsproto::NFREG, 0100644, 9, MOUNT_GID, false, ATTR_READONLY},
      {nfsproto::NFREG, 0100646, 9, 9, false, 0},  // others may write
      {nfsproto::NFREG, 0100664, 9, 9, false, ATTR_READONLY},
      {nfsproto::NFDIR, 040755, 9, 9, false, ATTR_DIRECTORY | ATTR_READONLY},
      {nfsproto::NFREG, 0100754, MOUNT_UID, 7, true, ATTR_ARCHIVE},
      {nfsproto::NFREG, 0100754, MOUNT_UID, 7, false, 0},
      {nfsproto::NFREG, 0100744, MOUNT_UID, 7, true, 0},
      // Ids compare as full 32 bits: 0x10000 + 500 is not the mount's uid.
      {nfsproto::NFREG, 0100604, 0x10000 + MOUNT_UID, 7, false, ATTR_READONLY},
  };
  for (const Case& c : cases) {
    const fattr a = file_attrs(c.type, c.mode, c.uid, c.gid);
    EXPECT_EQ(mode_to_attributes(a, MOUNT_UID, MOUNT_GID, c.archive), c.expected)
        << std::oct << c.mode;
  }
}

TEST(AttrmapMode, AttributesToMode) {
  struct Case {
    uint32_t mode;
    uint16_t attributes;
    bool archive;
    uint32_t expected;
  };
  // In the last row both rules apply at once: read-only turns 0754 into 0554, while the archive
  // attribute keeps group-execute set.
  const Case cases[] = {
      {0100666, ATTR_READONLY, false, 0100444},
      {0100444, 0, false, 0100644},  // only the owner's write bit comes back
      {0100754, 0, true, 0100744},   // archive off clears group-execute
      {0100744, ATTR_ARCHIVE, true, 0100754},
      {0100744, ATTR_ARCHIVE, false, 0100744},
      {0100754, ATTR_READONLY | ATTR_ARCHIVE, true, 0100554},
  };
  for (const Case& c : cases)
    EXPECT_EQ(attributes_to_mode(c.mode, c.attributes, c.archive), c.expected)
        << std::oct << c.mode;
}

TEST(AttrmapMode, TraceLines) {
  // Static, so the lambda can reach it without a capture; cleared because it would otherwise keep
  // its text if the test is repeated in one process.
  static std::string seen;
  seen.clear();
  AttrTrace = [](const char* line) { seen += std::string(line) + "\n"; };
  (void)mode_to_attributes(file_attrs(nfsproto::NFDIR, 040755, 9, 9), MOUNT_UID, MOUNT_GID, false);
  (void)attributes_to_mode(0100666, ATTR_READONLY, false);
  // Unhooked before the check, so later tests do not append to the string whatever the outcome
  // here.
  AttrTrace = nullptr;
  // Attributes print in hex and modes in octal: 11 is the directory bit 0x10 plus read-only 1, set
  // because 040755 gives others no write.
  EXPECT_EQ(seen,
            "Remote mode(40755) -> local attributes(11)\n"
            "Local attributes(1) -> remote mode(100444)\n");
}

TEST(AttrmapMode, NewObjectModes) {
  struct Case {
    const char *umask, *bits, *dbits;
    uint32_t file, dir;
  };
  // A later setting that parses replaces an earlier one, and a refused one changes nothing. So
  // "022" then "640" gives 0640, while "648" and "7x" leave the defaults. The directory column
  // also has 040000 merged in, which 0177777 already contains.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0775, 040775},
      {nullptr, "644", "755", 0644, 040755},
      {"022", nullptr, nullptr, 022, 040022},  // the umask is a mode, not a mask
      {"022", "640", nullptr, 0640, 040640},
      {nullptr, "abc", nullptr, 0775, 040775},
      {nullptr, "648", "7x", 0775, 040775},
      {" 600 ", nullptr, "", 0600, 040600},
      {nullptr, "177777", nullptr, 0177777, 0177777},
      {nullptr, "200000", nullptr, 0775, 040775},  // past 16 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(new_file_mode(c.umask, c.bits), c.file);
    EXPECT_EQ(new_dir_mode(c.umask, c.bits, c.dbits), c.dir);
  }
}

// TZ set for one test and put back after it.
class AttrmapTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Kept apart from the text, so that a TZ that was unset is removed again and not left set to
    // an empty string.
    had_tz_ = tz != nullptr;
    // Copied, because a later setenv may invalidate the pointer getenv returned.
    if (had_tz_) old_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library take up the restored zone; changing the variable alone does not.
    tzset();
  }
  // Changes the variable without calling tzset, so the conversions under test must pick up the new
  // zone themselves.
  static void zone(const char* tz) { setenv("TZ", tz, 1); }

  bool had_tz_ = false;
  std::string old_tz_;
};

// POSIX counts offsets westward, so CET-1 is one hour ahead of UTC. Summer time runs from the last
// Sunday of March to the last Sunday of October, ending at 3:00.
constexpr const char* CENTRAL = "CET-1CEST,M3.5.0,M10.5.0/3";

// Seven bits of years since 1980, four of month, five of day: 1 January 2000 is 20 << 9 | 1 << 5 |
// 1 = 10273.
uint16_t date_of(int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored halved, so an odd one is lost: 59 is kept as 29 and reads back as 58.
uint16_t time_of(int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); }

TEST_F(AttrmapTime, UnixToPacked) {
  struct Case {
    const char* tz;
    uint32_t seconds;
    int startup_dst;
    uint16_t date, time;
  };
  // The offset follows startup_dst, not the date being converted. 1682893800 is 22:30 UTC on 30
  // April: one hour is added with flag 0, giving 23:30, and two with flag 1, giving 00:30 on 1
  // May.
  const Case cases[] = {
      {"UTC0", 0, 0, date_of(1980, 1, 1), time_of(0, 0, 0)},  // clamped up to 1980
      {"UTC0", 315532799, 0, date_of(1980, 1, 1), time_of(0, 0, 0)},
      {"UTC0", 315532800, 0, date_of(1980, 1, 1), time_of(0, 0, 0)},
      {"UTC0", 946684800, 0, date_of(2000, 1, 1), time_of(0, 0, 0)},
      {"UTC0", 946684800 + 13 * 3600 + 14 * 60 + 59, 0, date_of(2000, 1, 1), time_of(13, 14, 58)},
      // Past 2^31: unsigned, so 2038 and later, never 1901.
      {"UTC0", 0x80000000u, 0, date_of(2038, 1, 19), time_of(3, 14, 8)},
      {"UTC0", 0xFFFFFFFFu, 0, date_of(2106, 2, 7), time_of(6, 28, 15)},
      // 1 May 2023 00:30 summer time, daemon started in winter: 23:30 the day before.
      {CENTRAL, 1682893800, 0, date_of(2023, 4, 30), time_of(23, 30, 0)},
      {CENTRAL, 1682893800, 1, date_of(2023, 5, 1), time_of(0, 30, 0)},
      // 1 January 2023 23:30 winter time, started in summer: into the new year... one hour on.
      {CENTRAL, 1672612200, 1, date_of(2023, 1, 2), time_of(0, 30, 0)},
      {CENTRAL, 1672612200, 0, date_of(2023, 1, 1), time_of(23, 30, 0)},
      // 31 December 2023 23:30 winter, started in summer: carries into 2024.
      {CENTRAL, 1704061800, 1, date_of(2024, 1, 1), time_of(0, 30, 0)},
  };
  for (const Case& c : cases) {
    zone(c.tz);
    // Filler that no row expects, so an output left unwritten fails the comparison.
    uint16_t date = 0xAAAA, time = 0xAAAA;
    unix_to_dos_time(c.seconds, c.startup_dst, &date, &time);
    EXPECT_EQ(date, c.date) << c.tz << " " << c.seconds;
    EXPECT_EQ(time, c.time) << c.tz << " " << c.seconds;
  }
}

TEST_F(AttrmapTime, PackedToUnix) {
  struct Case {
    const char* tz;
    uint16_t date, time;
    int startup_dst;
    uint32_t seconds;
  };
  // Noon in July with the summer flag is 10:00 UTC, and noon in January without it is 11:00 UTC.
  // The last row expects saturation at the largest 32-bit value, not a wrapped small number.
  const Case cases[] = {
      {"UTC0", date_of(1980, 1, 1), time_of(0, 0, 0), 0, 315532800},
      {"UTC0", date_of(2000, 1, 1), time_of(13, 14, 58), 0, 946684800 + 13 * 3600 + 14 * 60 + 58},
      {CENTRAL, date_of(2023, 1, 1), time_of(12, 0, 0), 0, 1672570800},
      {CENTRAL, date_of(2023, 7, 1), time_of(12, 0, 0), 1, 1688205600},
      // The year field holds 2107 at most, which no longer fits 32 unsigned bits.
      {"UTC0", date_of(2107, 12, 31), time_of(23, 59, 58), 0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    zone(c.tz);
    // Nonzero at the start, so the check for zero microseconds proves that the function wrote
    // them.
    uint32_t seconds = 1, useconds = 1;
    dos_to_unix_time(c.date, c.time, c.startup_dst, &seconds, &useconds);
    EXPECT_EQ(seconds, c.seconds) << c.tz << " " << c.date;
    EXPECT_EQ(useconds, 0u);
  }
}

TEST_F(AttrmapTime, RoundTripKeepsEvenSeconds) {
  zone(CENTRAL);
  // With the same start-up state both ways a time comes back to its even
  // second, summer or winter.
  for (int dst : {0, 1})
    for (uint32_t s : {315532800u, 700000001u, 1234567890u, 1682893800u, 2000000000u}) {
      uint16_t date = 0, time = 0;
      unix_to_dos_time(s, dst, &date, &time);
      uint32_t back = 0, us = 0;
      dos_to_unix_time(date, time, dst, &back, &us);
      // Clearing the low bit allows for the two-second resolution: 700000001 comes back as
      // 700000000.
      EXPECT_EQ(back, s & ~1u) << s << " dst " << dst;
    }
}

}  // namespace
