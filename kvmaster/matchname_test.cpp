// The search's name matcher, as a table of patterns and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvmaster/pathwalk.h"
#include "kvmaster/settings.h"

namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool case_blind;
  bool matches;
};

const Case kCases[] = {
    // The dot appended to names without one.
    {"*", "README", true, true},
    {"*.*", "README", true, true},
    {"*.*", ".", true, true},
    {"*.*", "..", true, true},
    {"*.*", "a.b.c", true, true},
    {"*.", "README", true, true},
    {"*.", ".", true, true},
    {"*.", "..", true, true},
    {"*.", "read.me", true, false},
    {"README", "README", true, false},
    {"README.", "README", true, true},
    {"a.b", "a.b", true, true},
    {"a.b.", "a.b", true, false},
    // Runs of '?' take 0 to k characters.
    {"a?c.txt", "ac.txt", true, true},
    {"a?c.txt", "abc.txt", true, true},
    {"a?c.txt", "abbc.txt", true, false},
    {"??", "a", true, true},
    {"??", "ab", true, false},
    {"???", "ab", true, true},
    {"?", "a", true, false},
    {"x??y", "xy", true, false},  // matched as 'xy.'
    {"x??y.", "xy", true, true},
    {"x??y.", "xaby", true, true},
    {"x??y.", "xabcy", true, false},
    {"?*", "abc", true, true},
    {"??*.c", "x.c", true, true},
    // Stars, with the backtracking the plain rules ask for.
    {"*a?b.c", "aaxb.c", true, true},
    {"*a?b.c", "zzab.c", true, true},
    {"*a?b.c", "zzb.c", true, false},
    {"*.txt", "notes.txt.bak", true, false},
    {"*.bak", "notes.txt.bak", true, true},
    {"*x*x*", "axbxc", true, true},
    {"*x*x*", "axbc", true, false},
    {"**?*", "q", true, true},
    // Case: folded in every comparison when case-blind, exact otherwise.
    {"*.TXT", "readme.txt", true, true},
    {"*.TXT", "readme.txt", false, false},
    {"A*", "abc.txt", true, true},
    {"A*", "abc.txt", false, false},
    {"*C.TXT", "abc.txt", true, true},
    {"*A*", "xa.txt", true, true},
    {"*a*", "xa.txt", false, true},
    {"*A*", "xa.txt", false, false},
    {"[1]", "[1]", true, false},
    {"[1].", "[1]", true, true},
    // Nothing matches an empty name; an empty pattern matches nothing.
    {"*", "", true, false},
    {"", "a", true, false},
};

TEST(Matchname, Table) {
  for (const Case& c : kCases) {
    const int r = match_name_mode(c.name, c.pattern, c.case_blind);
    EXPECT_EQ(r != 0, c.matches) << "'" << c.pattern << "' against '" << c.name << "'"
                                 << (c.case_blind ? " case-blind" : " exact");
    if (r != 0) {
      EXPECT_EQ(r, int(strlen(c.name)));
    }
  }
}

TEST(Matchname, FollowsTheDaemonsCaseSetting) {
  Settings.case_blind = true;
  EXPECT_NE(match_name("readme.txt", "*.TXT"), 0);
  Settings.case_blind = false;
  EXPECT_EQ(match_name("readme.txt", "*.TXT"), 0);
  Settings.case_blind = true;
}

TEST(Matchname, LongNamesAndPatternsStayBounded) {
  const std::string name(255, 'a');
  EXPECT_EQ(match_name_mode(name.c_str(), "*", true), 255);
  EXPECT_EQ(match_name_mode(name.c_str(), std::string(255, '?').c_str(), true),
            0);  // 256 with the dot
  EXPECT_EQ(match_name_mode(name.c_str(), (std::string(255, '?') + "?").c_str(), true), 255);
  // A name past the longest a directory holds never matches.
  EXPECT_EQ(match_name_mode(std::string(256, 'a').c_str(), "*", true), 0);
  // Stars everywhere: still one pass per token.
  std::string stars;
  for (int i = 0; i < 120; ++i) stars += "*a";
  EXPECT_EQ(match_name_mode((std::string(200, 'a') + "b").c_str(), (stars + "c").c_str(), true), 0);
  EXPECT_NE(match_name_mode(std::string(200, 'a').c_str(), (stars + ".").c_str(), true), 0);
  // A pattern of more tokens than the search's room matches nothing.
  EXPECT_EQ(match_name_mode("a", std::string(300, 'a').c_str(), true), 0);
}

}  // namespace
