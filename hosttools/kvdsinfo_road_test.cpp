// kvdsinfo in both builds on drives that the whole system attached (kvmaster
// and nfstestd behind a booted root), with hosttestd answering the data-set
// attributes on the same 127.0.0.1 for the exported paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/hosttestd_process.h"
#include "testsupport/nfs_road.h"

namespace {

using testsupport::Result;

std::string bin(const std::string& tool) { return std::string(MERIDOL_BIN_DIR) + "/" + tool; }

class KvdsinfoRoad : public testsupport::Road {
 protected:
  void SetUp() override {
    Road::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(mkdir(host("unknown").c_str(), 0755), 0);
    start_kvmaster();
    attach("E:");
    const Result r = meridol({"attach", "F:", "127.0.0.1:" + host("unknown")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  // hosttestd of a release, knowing the export's data set only.
  static void serve(testsupport::HostTestd& testd, const std::string& release,
                    const std::string& export_path) {
    const std::string data =
        "path " + export_path + "\nc.lrecl 80\nc.unit SYSDA\nc.volume VOL001\n";
    std::string err;
    ASSERT_TRUE(testd.start({"--release", release, "--data", testd.file("data", data)}, &err))
        << err;
  }
  Result tool(const std::string& program, const std::vector<std::string>& args) const {
    return testsupport::run(program, args, {"MERIDOL_ROOT=" + root_.path()});
  }
};

TEST_F(KvdsinfoRoad, TheDrivesDataSetInBothBuilds) {
  for (const char* release : {"current", "older"}) {
    SCOPED_TRACE(release);
    const std::string program = std::string(release) == "current" ? "kvdsinfo" : "kvdsinfo_old";
    testsupport::HostTestd hosttestd;
    ASSERT_NO_FATAL_FAILURE(serve(hosttestd, release, export_.path()));
    // The drive's attach data names the server and the path asked about.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", "E:"}, {"-t", "e:"}, {"-t", "127.0.0.1", "E:"}}) {
      SCOPED_TRACE(args.back());
      const Result r = tool(program, args);
      EXPECT_EQ(r.out.rfind("lrecl(80),recfm(),blksize(0),", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(",unit(sysda),volume(vol001),"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.code, 0);
    }
    const Result full = tool(program, {"E:"});
    EXPECT_NE(full.out.find("Data Set Creation Attributes:\n\nlrecl(80)\t\trecfm()"),
              std::string::npos)
        << full.out;
    EXPECT_EQ(full.code, 0);
    const std::string log = hosttestd.log();
    EXPECT_NE(log.find("DSATTR path=\"" + export_.path() + "\""), std::string::npos) << log;
  }
}

TEST_F(KvdsinfoRoad, AWrongDrive) {
  testsupport::HostTestd hosttestd;
  ASSERT_NO_FATAL_FAILURE(serve(hosttestd, "current", export_.path()));
  for (const char* program : {"kvdsinfo", "kvdsinfo_old"}) {
    SCOPED_TRACE(program);
    const std::string p = bin(program);
    const struct {
      std::vector<std::string> args;
      std::string err;
      int code;
    } cases[] = {
        {{"F:"}, "KXTB967I Host Error: data set not found.\n", 255},
        {{"localhost", "E:"},
         "KXTB965I " + p + ": Error: E: mounted from server 127.0.0.1, not localhost.\n",
         1},
        {{"K:"}, "KXTB968I Error: Drive K: not mounted.\n", 255},
        {{"127.0.0.1", "K:"}, "KXTB968I Error: Drive K: not mounted.\n", 255},
        {{"C:"}, "KXTB971I Error: filesystem C: is local.\n", 255},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args.front());
      const Result r = tool(program, c.args);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.code, c.code);
    }
  }
}

}  // namespace
