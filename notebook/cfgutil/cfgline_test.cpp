/*
 * Runs tables of inputs through the line normaliser and the small text tests; both normaliser
 * overloads must give the same result.
 */
#include <gtest/gtest.h>

#include <string>

#include "notebook/cfgutil.h"

TEST(NormalizeLine, Table) {
  // Trailing space shrinks to one blank, while leading space, and so an all-space line, vanishes.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  SET   TZ=est5edt\n", "SET TZ=est5edt "},
      {"SET\tHOSTNAME=alpha\r\n", "SET HOSTNAME=alpha "},
      {"   \t \n", ""},
      {"", ""},
      {"plain", "plain"},
      {"a \v\f b", "a b"},
      {"\n\nx", "x"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    normalize_line(&s);
    EXPECT_EQ(s, c.out) << "input [" << c.in << "]";
    std::string buf = c.in;
    normalize_line(buf.data());
    EXPECT_STREQ(buf.c_str(), c.out.c_str());
  }
}

TEST(NormalizeLine, KeepsBytesPastTheFirstNul) {
  // The explicit length keeps the NUL inside the string; only the std::string overload reads past
  // it.
  std::string s("SET  X=\0a  b", 12);
  normalize_line(&s);
  EXPECT_EQ(s, std::string("SET X=\0a b", 10));
}

TEST(TextTests, DigitsAndHexDigits) {
  // Empty text is no number, yet counts as hex because no character fails.
  struct Case {
    const char* text;
    long value;
    bool hex;
  } cases[] = {{"0", 0, true},
               {"700", 700, true},
               {"", -1, true},
               {"12a", -1, true},
               {"-5", -1, false},
               {"ffz", -1, false},
               {"99999999999999999999999", -1, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(myatol(c.text), c.value) << c.text;
    EXPECT_EQ(myisxdigit(c.text), c.hex) << c.text;
  }
  EXPECT_EQ(cfg_upper("Set hostname=x1"), "SET HOSTNAME=X1");
}
