// kvsweep in a booted system root whose "NFS" driver is a stand-in: drives
// whose attachment query fails are stale and detached; the rest stay.
#include <gtest/gtest.h>

#include <string>

#include "meridol/fsctl.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Result;
using testsupport::SystemRoot;

const char kHeader[] = "Type    Name    FSDName    FSAData\n";
const char kAdvice[] =
    "The KVMASTER program has not been started.\n"
    "Please start KVMASTER and restart this program.\n";

class Kvsweep : public ::testing::Test {
 protected:
  Kvsweep() : root_({"IFS=C:\\STANDNFS.IFS", "IFS=C:\\TESTDRV.IFS"}) {}
  void SetUp() override {
    ASSERT_TRUE(root_.link_built("STANDNFS.IFS", "C/STANDNFS.IFS"));
    ASSERT_TRUE(root_.link_built("TESTDRV.IFS", "C/TESTDRV.IFS"));
    std::string why;
    ASSERT_TRUE(root_.boot(&why)) << why;
  }
  // The letters of the drives the host serves through a driver.
  std::string drives() {
    return testsupport::in_root(root_.path(), [] {
      std::string out;
      const uint32_t map = host_drive_map();
      for (int i = 0; i < 26; ++i)
        if (map & (1u << i)) out += char('A' + i);
      return out;
    });
  }
  // The drive's attachment query as a program of the root sees it.
  APIRET query(const char* drive) {
    return APIRET(std::stoi(testsupport::in_root(root_.path(), [drive] {
      static uint8_t answer[4096];
      uint32_t len = sizeof answer;
      return std::to_string(sys_query_fs_attach(drive, 0, 1, answer, &len));
    })));
  }
  void attach(const std::string& drive, const std::string& what, const char* fs) {
    const Result r = root_.meridol({"attach", drive, what, "--fs", fs});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  SystemRoot root_;
};

TEST_F(Kvsweep, AnyArgumentPrintsOnlyTheUsage) {
  for (const char* arg : {"x", "-?", "/h"}) {
    const Result r = root_.tool("kvsweep", {arg});
    EXPECT_EQ(r.out, "KVSWEEP - Clean up NFS drives\nUsage    - KVSWEEP \n");
    EXPECT_EQ(r.code, 1);
  }
}

TEST_F(Kvsweep, ALocalDriveIsListedWithAnEmptyAttachPart) {
  const Result r = root_.tool("kvsweep", {});
  EXPECT_EQ(r.out, std::string(kHeader) + "Local\tC:\tLOCAL \n");
  EXPECT_EQ(r.code, 0);
}

TEST_F(Kvsweep, StaleNfsDrivesAreDetachedAndLiveOnesLeftAlone) {
  attach("E:", "stale:/export/e", "NFS");
  attach("F:", "live:/export/f", "NFS");
  attach("G:", "orphan:/export/g", "NFS");
  attach("H:", "fail-query:/t", "TESTFS");  // another driver's failed query
  attach("K:", "server:/k", "TESTFS");
  Result r = root_.tool("kvsweep", {});
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "Local\tC:\tLOCAL \n"
                       "Remote\tE:\tNFS Detaching drive 'E:' rc = 0\n\n"
                       "Remote\tF:\tNFS live:/export/f\n"
                       "Remote\tG:\tNFS Detaching drive 'G:' rc = 50\n" +
                       kAdvice +
                       "\n"
                       "Remote\tH:\tTESTFS \n"
                       "Remote\tK:\tTESTFS server:/k\n");
  EXPECT_EQ(r.code, 0);

  // E: is gone; the others stay, G: because its detach failed.
  EXPECT_EQ(drives(), std::string("FGHK"));
  for (const char* d : {"F:", "K:"}) EXPECT_EQ(query(d), NO_ERROR) << d;

  // A second sweep finds E: no more.
  r = root_.tool("kvsweep", {});
  EXPECT_EQ(r.out.find("E:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Remote\tG:\tNFS Detaching drive 'G:' rc = 50\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 0);
}

TEST_F(Kvsweep, AnAnswerTooLongForTheBufferDetachesNothing) {
  // The stale drive before it leaves nothing behind that could pass for
  // this drive's answer, so neither drive is detached a second time.
  attach("E:", "stale:/export/e", "NFS");
  attach("L:", "long:/export/l", "NFS");
  const Result r = root_.tool("kvsweep", {});
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "Local\tC:\tLOCAL \n"
                       "Remote\tE:\tNFS Detaching drive 'E:' rc = 0\n\n"
                       "\t\t \n");
  EXPECT_EQ(r.code, 0);
  // Still attached, and its whole answer comes with room enough.
  EXPECT_EQ(drives(), std::string("L"));
  EXPECT_EQ(query("L:"), NO_ERROR);
}

}  // namespace
