// CONFIG.SYS lines as the host reads them.
#include <gtest/gtest.h>

#include "host.h"

// Mixes small and capital keywords, blanks around '=' and CRLF endings, all of which must read
// alike.
TEST(HostConfig, ReadsIfsAndSetLines) {
  ConfigSys c;
  config_parse(
      "REM a comment\r\n"
      "ifs = C:\\TCPIP\\BIN\\KVDRV.IFS  -a  b \r\n"
      "IFS=C:\\DRV\\TWO.IFS\r\n"
      "set nfs.trace=1.2.3.4\r\n"
      "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
      "DEVICE=C:\\SYS\\X.SYS\r\n"
      "\r\n",
      &c);
  ASSERT_EQ(c.ifs.size(), 2u);
  EXPECT_EQ(c.ifs[0].line, 2);
  EXPECT_EQ(c.ifs[0].file, "C:\\TCPIP\\BIN\\KVDRV.IFS");
  EXPECT_EQ(c.ifs[0].parms, "-a  b");
  EXPECT_EQ(c.ifs[1].parms, "");
  ASSERT_EQ(c.set.size(), 2u);
  EXPECT_EQ(c.set[0].first, "NFS.TRACE");
  EXPECT_EQ(c.set[0].second, "1.2.3.4");
  EXPECT_EQ(c.set[1].second, "C:\\TCPIP\\BIN;C:\\");
  // DEVICE= and the empty line are no problems: the first belongs to others, the second says
  // nothing.
  EXPECT_TRUE(c.problems.empty());
}

TEST(HostConfig, UnreadableLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* line;
    const char* says;
  };
  const Case cases[] = {
      {"IFS", "without '='"},
      {"IFS=", "names no driver"},
      {"SET =x", "without NAME=VALUE"},
      {"just words", "cannot read"},
      {"IFS=C:\\A.IFS \x01\x02", "unreadable characters"},
  };
  for (const Case& k : cases) {
    ConfigSys c;
    config_parse(std::string("REM first\n") + k.line + "\n", &c);
    // Exactly one report for each bad line: a line that has been reported must not fall through to
    // a later check as well.
    ASSERT_EQ(c.problems.size(), 1u) << k.line;
    EXPECT_NE(c.problems[0].find("line 2"), std::string::npos) << c.problems[0];
    EXPECT_NE(c.problems[0].find(k.says), std::string::npos) << c.problems[0];
    EXPECT_TRUE(c.ifs.empty()) << k.line;
  }
  ConfigSys c;
  config_parse(std::string(2000, 'x') + "\nIFS=C:\\B.IFS\n", &c);
  EXPECT_EQ(c.problems.size(), 1u);
  ASSERT_EQ(c.ifs.size(), 1u);
  EXPECT_EQ(c.ifs[0].line, 2);
}
