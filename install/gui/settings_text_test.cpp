// The settings dialog's texts and the slider's arm, on their own.
#include <gtest/gtest.h>

#include "settings_text.h"

TEST(KvsetupText, KitLineShowsTheSizeInItsColumnAndTheWholeDescription) {
  const std::string long_description(300, 'd');
  struct Case {
    const char* size;
    std::string description;
    std::string line;
  } cases[] = {
      {"1.5", "NFS client for TCP/IP", "( 1.50 MBytes) NFS client for TCP/IP"},
      {"150", "Base kit", "(99.99 MBytes) Base kit"},
      {"99.99", "x", "(99.99 MBytes) x"},
      {"junk", "", "( 0.00 MBytes) "},
      {"1e300", "huge", "(99.99 MBytes) huge"},
      {"0.25", long_description, "( 0.25 MBytes) " + long_description},
      {"50%s%n", "100% sure %s", "(50.00 MBytes) 100% sure %s"},
  };
  for (const Case& c : cases) EXPECT_EQ(kit_line(c.size, c.description.c_str()), c.line) << c.size;
}

TEST(KvsetupText, EntryWords) {
  EXPECT_EQ(first_word("  D:\\TCPIP  second"), "D:\\TCPIP");
  EXPECT_EQ(first_word("\t C:\\X"), "C:\\X");
  EXPECT_EQ(first_word("   "), "");
  EXPECT_EQ(first_word(""), "");
  EXPECT_EQ(strip_leading_blanks("  1.2.3.4 "), "1.2.3.4 ");
  EXPECT_TRUE(only_blanks("  \t"));
  EXPECT_TRUE(only_blanks(""));
  EXPECT_FALSE(only_blanks(" 1 "));
  EXPECT_TRUE(host_name_valid("host1"));
  EXPECT_TRUE(host_name_valid(""));
  EXPECT_FALSE(host_name_valid("my-host"));
  EXPECT_FALSE(host_name_valid("my host"));
}

TEST(KvsetupText, DiskSpaceQuestionHoldsAnyNumber) {
  EXPECT_EQ(disk_space_question("Need", 1.6, "MB; only", 1.5, "left."),
            "Need 1.60 MB; only 1.50 left.");
  // A size of 1e300 from a response file prints all of its digits.
  const std::string huge = disk_space_question("a", 1e300, "b", 0, "c");
  EXPECT_GT(huge.size(), 300u);
  EXPECT_EQ(huge.substr(0, 3), "a 1");
  EXPECT_EQ(huge.substr(huge.size() - 9), " b 0.00 c");
  EXPECT_EQ(disk_space_question("a", -2.5, "b", 3, "c"), "a -2.50 b 3.00 c");
}

TEST(KvsetupText, ArmPosition) {
  struct Case {
    int done, total, shaft, arm;
  } cases[] = {
      {500, 1000, 300, 150},
      {1, 3, 100, 33},
      {0, 1000, 300, 0},
      {1000, 1000, 300, 300},
      {5000, 1000, 300, 300},  // past the end: clamped
      {10, 0, 300, 0},
      {10, -5, 300, 0},  // no total: the start
      {-10, 100, 300, 0},
      {2147483647, 2147483647, 300, 300},
      {2147483646, 2147483647, 1000, 999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(arm_position(c.done, c.total, c.shaft), c.arm) << c.done << "/" << c.total;
}
