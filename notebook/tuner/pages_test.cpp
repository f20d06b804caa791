// The help-library list never grows past its buffer.
#include <gtest/gtest.h>

#include <string>

#include "notebook/pages.h"

TEST(HelpLibraryList, AppendsWhatFitsAndRefusesTheRest) {
  char list[KV_HELPLIB_SIZE] = "";
  EXPECT_TRUE(kv_helplib_append(list, " KVLEAF.HLP"));
  EXPECT_STREQ(list, " KVLEAF.HLP");
  // Fill up to one character below the end: the last fitting text is taken.
  const std::string filler(KV_HELPLIB_SIZE - 1 - std::string(list).size(), 'x');
  EXPECT_FALSE(kv_helplib_append(list, (filler + "y").c_str()));
  EXPECT_STREQ(list, " KVLEAF.HLP");
  EXPECT_TRUE(kv_helplib_append(list, filler.c_str()));
  EXPECT_EQ(std::string(list).size(), KV_HELPLIB_SIZE - 1);
  EXPECT_FALSE(kv_helplib_append(list, "z"));
  EXPECT_TRUE(kv_helplib_append(list, ""));
  EXPECT_EQ(std::string(list).size(), KV_HELPLIB_SIZE - 1);
  EXPECT_FALSE(kv_helplib_append(nullptr, "a"));
}
