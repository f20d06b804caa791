// Profiles keep every byte they do not change; machine facts follow the
// environment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "meridol/gui.h"

namespace {

// Tests the profile functions on real files by comparing the whole content byte for byte, and the
// machine queries by setting environment variables. The fixture gives each profile test a
// directory of its own, where put lays down the starting file and slurp reads back the result.
// Both work in binary mode, so CR LF and LF stay distinct.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() /
          ("gui_profile_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    path = (dir / "PTX.INI").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(ProfileFile, WriteRereadRewriteKeepsOtherBytes) {
  // Deliberately uneven: blanks around '=', a trailing blank, NODE in two sections, a lower-case
  // section name and no line end after the last line. A write that tidied up any of this would
  // fail the comparison.
  const std::string before =
      "; mail client\r\n[Other]\r\nNODE=keep\r\n\r\n[ptx]\r\nUSERID = joe \r\nNODE = alpha\r\n"
      "ZONE=EST\r\n\r\n[Last]\r\nX=1";
  put(before);
  GwProfile p = gw_profile_open(1, path.c_str());
  ASSERT_NE(p, 0u);
  EXPECT_EQ(gw_profile_read(p, "PTX", "node"), "alpha");
  EXPECT_EQ(gw_profile_read(p, "Other", "NODE"), "keep");
  ASSERT_TRUE(gw_profile_write(p, "PTX", "NODE", "beta"));
  std::string want = before;
  want.replace(want.find("alpha"), 5, "beta");
  EXPECT_EQ(slurp(path), want);
  // The emptied key keeps its line and the blank after '=', so the next value lands exactly where
  // the old one stood.
  ASSERT_TRUE(gw_profile_write(p, "PTX", "NODE", ""));  // an empty host name
  ASSERT_TRUE(gw_profile_write(p, "PTX", "NODE", "gamma"));
  want.replace(want.find("beta"), 4, "gamma");
  EXPECT_EQ(slurp(path), want);
  // A new key goes after the section's last line; a new section at the end.
  ASSERT_TRUE(gw_profile_write(p, "PTX", "TEMPPATH", "C:\\TCPIP\\TMP"));
  ASSERT_TRUE(gw_profile_write(p, "New", "K", "v"));
  // 10 is the length of "ZONE=EST" with its CR LF, so the new key is expected before the blank
  // line that ends the section.
  want.insert(want.find("ZONE=EST\r\n") + 10, "TEMPPATH=C:\\TCPIP\\TMP\r\n");
  // The leading CR LF completes the line "X=1", which had none.
  want += "\r\n[New]\r\nK=v\r\n";
  EXPECT_EQ(slurp(path), want);
  EXPECT_TRUE(gw_profile_close(p));

  // Opened again, so the values must come from the file and not from the text kept in memory.
  p = gw_profile_open(1, path.c_str());
  bool found = false;
  EXPECT_EQ(gw_profile_read(p, "ptx", "TempPath", &found), "C:\\TCPIP\\TMP");
  EXPECT_TRUE(found);
  // found is still true from the read before, so this also checks that a miss resets it.
  gw_profile_read(p, "PTX", "MISSING", &found);
  EXPECT_FALSE(found);
  char buf[8];
  // 4 is the length without the closing zero.
  EXPECT_EQ(gw_profile_read(p, "PTX", "MISSING", "dflt", buf), 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_FALSE(gw_profile_write(p, "", "K", "v"));
  EXPECT_FALSE(gw_profile_write(p, "PTX", "K", "two\nlines"));
  EXPECT_TRUE(gw_profile_close(p));
  EXPECT_FALSE(gw_profile_close(p));
}

TEST_F(ProfileFile, MissingFileIsCreatedAndBadPathFails) {
  GwProfile p = gw_profile_open(1, path.c_str());
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(gw_profile_write(p, "PTX", "NODE", "beta"));
  gw_profile_close(p);
  EXPECT_EQ(slurp(path), "[PTX]\r\nNODE=beta\r\n");  // a new file's lines end in CR LF
  // Only the file is created, not the directories above it, so opening fails with 0.
  EXPECT_EQ(gw_profile_open(1, (dir / "no" / "such" / "PTX.INI").string().c_str()), 0u);
}

// A write puts the whole new text in place of the file: its own line ends,
// its mode, and nothing left beside it.
TEST_F(ProfileFile, RewriteKeepsLineEndsAndModeAndLeavesNothingBeside) {
  // With LF alone in the first line, the added ZONE line must end in LF as well.
  put("[PTX]\nNODE=alpha\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  GwProfile p = gw_profile_open(1, path.c_str());
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(gw_profile_write(p, "PTX", "NODE", "beta"));
  EXPECT_TRUE(gw_profile_write(p, "PTX", "ZONE", "EST"));
  gw_profile_close(p);
  EXPECT_EQ(slurp(path), "[PTX]\nNODE=beta\nZONE=EST\n");
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  size_t names = 0;
  // The file itself adds 1 and anything else 100, so a sum of 1 means it is there and alone.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names += e.path().filename() == "PTX.INI" ? 1 : 100;
  EXPECT_EQ(names, 1u);
}

// The variables belong to the whole process, so they are removed again at the end.
TEST(MachineFacts, FromTheEnvironment) {
  ::setenv("MERIDOL_COUNTRY", "81", 1);
  ::setenv("MERIDOL_DISPLAY_TYPE", "9", 1);
  ::setenv("MERIDOL_ADAPTER_TYPE", "3", 1);
  ::setenv("VIO_QUORVANHRA", "1", 1);
  uint16_t country = 0;
  EXPECT_TRUE(gw_query_country(&country));
  EXPECT_EQ(country, 81);
  GwScreenConfig sc;
  EXPECT_TRUE(gw_query_screen_config(&sc));
  EXPECT_EQ(sc.display, 9);
  EXPECT_EQ(sc.adapter, 3);
  EXPECT_TRUE(gw_large_display());
  ::setenv("MERIDOL_COUNTRY", "eighty", 1);
  // The 7 shows that a value which is not a number makes the call fail and leaves the output
  // untouched.
  country = 7;
  EXPECT_FALSE(gw_query_country(&country));
  EXPECT_EQ(country, 7);
  ::unsetenv("VIO_QUORVANHRA");
  EXPECT_FALSE(gw_large_display());
  ::unsetenv("MERIDOL_COUNTRY");
  ::unsetenv("MERIDOL_DISPLAY_TYPE");
  ::unsetenv("MERIDOL_ADAPTER_TYPE");
}

}  // namespace
