// kvdsinfo in both builds against hosttestd: listings of full and partial
// attribute sets, server errors, field and size boundaries, and the argument
// forms on the drives of a booted system root.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dsattr.h"
#include "testsupport/hosttestd_process.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Result;

const std::string kItems =
    "c.lrecl 80\nc.recfm 0x90\nc.blksize 27648\nc.primary 3072\nc.secondary 1536\nc.spaceunit 7\n"
    "c.dsorg 0x4000\nc.dir 1073741824\nc.unit SYSDA\nc.volume VOL001\nc.avgrec 1000\nc.maxrec 40000\n"
    "c.keylen 8\nc.keyoff 1024\nc.spanned 8\nc.share1 3\nc.share2 4\nc.model MODEL.DS\nc.mgmtclas MC1\n"
    "c.dsntype 0x40\nc.release 1\nc.dataclas DC1\nc.storclas SC1\n"
    "p.binary 1\np.eol 3\np.fastfilesize 1\np.retrieve 1\np.retrmode 1\np.maplower 1\np.execbit 1\n"
    "p.attrtimeout -1\np.readtimeout 2048\np.writetimeout 30\n"
    "s.mintimeout 60\ns.maxtimeout -1\ns.logout 1800\ns.nfstasks 4\ns.security 3\ns.pcnfsd 1\n"
    "s.bufhigh 2097152\ns.readaheadmax 16\ns.cachewindow 1048576\ns.percentsteal 20\n"
    "s.maxrdforszleft 32\ns.logicalcache 1073741824\n";

const std::string kData =
    "path /u/full\n" + kItems + "path /u/noproc\nabsent processing\n" + kItems +
    "path /u/nocreation\nabsent creation\n" + kItems +
    "path /u/noset\nabsent set\n"
    "path /u/err\nstatus 13\nabsent set\nmessage access refused by host\n"
    "path /u/sizes\nc.lrecl 65535\nc.blksize 32768\nc.avgrec 32769\nc.maxrec 65534\n"
    "p.attrtimeout 40000\n"
    "path /u/volume8\nc.volume VOLUME12\n"
    "path /u/msg256\nstatus 1\nmessage " +
    std::string(256, 'm') +
    "\n"
    "path /u/msg257\nstatus 1\nmessage " +
    std::string(257, 'm') +
    "\n"
    "path /u/retr3\np.retrieve 1\np.retrmode 3\np.fastfilesize 1\n"
    "path\nc.lrecl 4\n";

const std::string kCreationCurrent =
    "\nStrovane Network File System Server Data Set Creation Attributes:\n\n"
    "lrecl(80)\t\trecfm(fb)\t\tblksize(27K)\n"
    "space(3K,1536)\t\ttrks\t\t\tdsorg(ps)\n"
    "dir(1G)\t\tunit(sysda)\t\tvolume(vol001)\n"
    "recordsize(1000,40000)\tkeys(8,1K)\t\tspanned\n"
    "shareoptions(3,4)\tmodel(model.ds)\n"
    "mgmtclas(mc1)\t\tdsntype(pds)\t\trlse\n"
    "dataclas(dc1)\t\tstorclas(sc1)\n\n";
const std::string kProcessingCurrent =
    "Strovane Network File System Server Processing Attributes:\n\n"
    "binary\t\t\tcrlf\t\t\tnoblankstrip\n"
    "fastfilesize\t\tretrieve(nowait)\tmaplower\n"
    "nomapleaddot\t\texecutebiton\t\tsetownerroot\n"
    "noattrtimeout\treadtimeout(2K)\t\twritetimeout(30)\n\n";
const std::string kSiteCurrent =
    "Strovane Network File System Server Site Attributes (not modifiable):\n\n"
    "mintimeout(60)\t\tnomaxtimeout\tlogout(1800)\n"
    "nfstasks(4)\tsecurity(zurexp)\tpcnfsd\tnoleadswitch\n"
    "bufhigh(2M)\treadaheadmax(16)\tcachewindow(1M)\n"
    "percentsteal(20)\tmaxrdforszleft(32)\tlogicalcache(1G)\n\n";
const std::string kTerseCurrent =
    "lrecl(80),recfm(fb),blksize(27K),space(3K,1536),trks,dsorg(ps),dir(1G),unit(sysda),volume(vol001),"
    "recordsize(1000,40000),keys(8,1K),spanned,shareoptions(3,4),model(model.ds),mgmtclas(mc1),dsntype(pds),"
    "rlse,dataclas(dc1),storclas(sc1)\n"
    "binary,crlf,noblankstrip,fastfilesize,retrieve(nowait),maplower,nomapleaddot,executebiton,setownerroot,"
    "noattrtimeout,readtimeout(2K),writetimeout(30)\n"
    "mintimeout(60),nomaxtimeout,logout(1800),nfstasks(4),security(zurexp),pcnfsd,noleadswitch,bufhigh(2M),"
    "readaheadmax(16),cachewindow(1M),percentsteal(20),maxrdforszleft(32),logicalcache(1G)\n";

const std::string kCreationOlder =
    "\nPellarin Network File System Server Data Set Creation Attributes:\n\n"
    "lrecl(80)\t\trecfm(fb)\t\tblksize(27648)\n"
    "space(3072,1536)\t\ttrks\t\t\tdsorg(ps)\n"
    "dir(1073741824)\t\t\tunit(sysda)\t\t\tvolume(vol001)\n"
    "recordsize(1000,40000)\tkeys(8,1024)\t\tspanned\n"
    "shareoptions(3,4)\tmodel(model.ds)\n"
    "mgmtclas(mc1)\t\tdsntype(pds)\t\trlse\n\n";
const std::string kProcessingOlder =
    "Pellarin Network File System Server Processing Attributes:\n\n"
    "binary\t\t\tcrlf\t\t\tnoblankstrip\n"
    "fastfilesize\t\tretrieve\t\tmaplower\n"
    "nomapleaddot\t\texecutebiton\t\tsetownerroot\n"
    "noattrtimeout\treadtimeout(2048)\t\twritetimeout(30)\n";
const std::string kSiteOlder =
    "\nPellarin Network File System Server Site Attributes (not modifiable):\n\n"
    "mintimeout(60)\t\tnomaxtimeout\tlogout(1800)\n"
    "nfstasks(4)\t\t\n"
    "bufhigh(2097152)   \treadaheadmax(16)\tcachewindow(1048576)\n"
    "percentsteal(20)\tmaxrdforszleft(32)\tlogicalcache(1073741824)\n\n";
const std::string kTerseOlder =
    "lrecl(80),recfm(fb),blksize(27648),space(3072,1536),trks,dsorg(ps),dir(1073741824),unit(sysda),"
    "volume(vol001),recordsize(1000,40000),keys(8,1024),spanned,shareoptions(3,4),model(model.ds),mgmtclas(mc1),"
    "dsntype(pds),rlse,binary,crlf,noblankstrip,fastfilesize,retrieve,maplower,nomapleaddot,executebiton,"
    "setownerroot,noattrtimeout,readtimeout(2048),writetimeout(30)\n";

std::string bin(const std::string& tool) { return std::string(MERIDOL_BIN_DIR) + "/" + tool; }

// A hosttestd of one release answering kData.
class Server {
 public:
  explicit Server(const char* release) {
    std::string err;
    ok_ = testd_.start({"--release", release, "--data", testd_.file("data", kData)}, &err);
    EXPECT_TRUE(ok_) << err;
  }
  bool ok() const { return ok_; }
  testsupport::HostTestd& testd() { return testd_; }

 private:
  testsupport::HostTestd testd_;
  bool ok_ = false;
};

struct Case {
  std::vector<std::string> args;
  std::string out, err;
  int code;
};

void run_cases(const char* tool, const std::vector<Case>& cases,
               const std::vector<std::string>& env = {}) {
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    const Result r = testsupport::run(tool, c.args, env);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, c.code);
  }
}

TEST(Kvdsinfo, SizeTexts) {
  const struct {
    uint16_t v;
    const char* text;
  } sizes16[] = {{0, "0"},       {27648, "27K"},   {1000, "1000"},   {1024, "1K"},
                 {32768, "32K"}, {32769, "32769"}, {65535, "65535"}, {64512, "63K"}};
  for (const auto& c : sizes16) EXPECT_STREQ(dsattr::format_size16(c.v), c.text) << c.v;
  const struct {
    int32_t v;
    const char* text;
  } sizes32[] = {{0, "0"},
                 {2097152, "2M"},
                 {1073741824, "1G"},
                 {3072, "3K"},
                 {1536, "1536"},
                 {-1024, "-1K"},
                 {INT32_MIN, "-2G"},
                 {INT32_MAX, "2147483647"},
                 {1048576 * 3, "3M"},
                 {1024 * 1025, "1025K"}};
  for (const auto& c : sizes32) EXPECT_STREQ(dsattr::format_size32(c.v), c.text) << c.v;
}

std::string usage(const std::string& tool) {
  return "KXTB972I usage: " + bin(tool) + " [-t] hostname [mountpoint:]\n";
}

// The current release's listings; each data set is reached as a drive of
// the system is, through the tool's drive form on a booted root.
class KvdsinfoRoot : public ::testing::Test {
 protected:
  KvdsinfoRoot() : root_({"IFS=C:\\STANDNFS.IFS"}) {}
  void SetUp() override {
    ASSERT_TRUE(root_.link_built("STANDNFS.IFS", "C/STANDNFS.IFS"));
    std::string why;
    ASSERT_TRUE(root_.boot(&why)) << why;
  }
  void attach(const std::string& drive, const std::string& what) {
    const Result r = root_.meridol({"attach", drive, what, "--fs", "NFS"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  testsupport::SystemRoot root_;
};

TEST(Kvdsinfo, HostAloneListsTheServerDefaults) {
  Server s("current");
  ASSERT_TRUE(s.ok());
  run_cases(
      "kvdsinfo",
      {{{"-t", "127.0.0.1"},
        "lrecl(4),recfm(),blksize(0),space(0,0),blks,dsorg(),dir(0),unit(),volume(),"
        "recordsize(0,0),keys(0,0),nonspanned,shareoptions(0,0),model(),mgmtclas(),dsntype(),"
        "norlse,dataclas(),storclas()\n"
        "text,noeol,noblankstrip,nofastfilesize,noretrieve,nomaplower,nomapleaddot,executebitoff,"
        "setownerroot,attrtimeout(0),readtimeout(0),writetimeout(0)\n"
        "mintimeout(0),maxtimeout(0),logout(0),nfstasks(0),security(none),nopcnfsd,noleadswitch,"
        "bufhigh(0),readaheadmax(0),cachewindow(0),percentsteal(0),maxrdforszleft(0),"
        "logicalcache(0)\n",
        "",
        0}});
  EXPECT_NE(s.testd().log().find("DSATTR path=\"\" "), std::string::npos) << s.testd().log();
}

TEST(Kvdsinfo, OptionsAndArgumentCounts) {
  const std::string u = usage("kvdsinfo");
  run_cases("kvdsinfo",
            {
                {{}, "", u, 1},
                {{"-t"}, "", u, 1},
                {{"a", "B:", "c"}, "", u, 1},
                {{"-x", "host"}, "", "KXTB950I Unknown flag '-x'\n" + u, 1},
                {{"-ttq", "host"}, "", "KXTB950I Unknown flag '-q'\n" + u, 1},
                {{"host", "B"}, "", u, 1},  // the drive needs its ':'
                {{"host", "BB"}, "", u, 1},
                {{"E:x"}, "", "", 255},  // not two characters: no message
                {{"host", "E:x"}, "", "", 255},
                // No attribute program registered there.
                {{"127.0.0.1"},
                 "",
                 "KXTB961I " + bin("kvdsinfo") + ": 127.0.0.1: RPC: Program not registered\n",
                 1},
            });
}

TEST_F(KvdsinfoRoot, ListingsFullAndWithAbsentRecords) {
  Server s("current");
  ASSERT_TRUE(s.ok());
  attach("E:", "127.0.0.1:/u/full");
  attach("F:", "127.0.0.1:/u/noproc");
  attach("G:", "127.0.0.1:/u/noset");
  attach("H:", "127.0.0.1:/u/nocreation");
  attach("I:", "127.0.0.1:/u/retr3");
  const std::vector<Case> cases = {
      {{"E:"}, kCreationCurrent + kProcessingCurrent + kSiteCurrent, "", 0},
      {{"-t", "E:"}, kTerseCurrent, "", 0},
      {{"-t", "-t", "127.0.0.1", "E:"}, kTerseCurrent, "", 0},
      {{"F:"}, kCreationCurrent + kSiteCurrent, "", 0},
      {{"H:"}, kProcessingCurrent + kSiteCurrent, "", 0},
      {{"G:"}, "", "", 0},
  };
  run_cases("kvdsinfo", cases, {root_.env()});
  const std::string log = s.testd().log();
  EXPECT_NE(log.find("DSATTR path=\"/u/full\""), std::string::npos) << log;

  // A retrieve mode of 3 leaves the item out: maplower follows the file
  // size item's separator.
  const Result r = root_.tool("kvdsinfo", {"I:"});
  EXPECT_NE(r.out.find("fastfilesize\t\tnomaplower\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0);
}

TEST_F(KvdsinfoRoot, ServerErrorsAndFieldBounds) {
  Server s("current");
  ASSERT_TRUE(s.ok());
  attach("E:", "127.0.0.1:/u/err");
  attach("F:", "127.0.0.1:/u/missing");
  attach("G:", "127.0.0.1:/u/volume8");
  attach("H:", "127.0.0.1:/u/msg256");
  attach("I:", "127.0.0.1:/u/msg257");
  attach("J:", "127.0.0.1:/u/sizes");
  const std::string p = bin("kvdsinfo");
  const std::vector<Case> cases = {
      {{"E:"}, "", "KXTB967I Host Error: access refused by host.\n", 255},
      {{"F:"}, "", "KXTB967I Host Error: data set not found.\n", 255},
      // A text longer than its field fails the decode: a call error.
      {{"G:"}, "", "KXTB976I " + p + ": 127.0.0.1: RPC: Can't decode result\n", 1},
      {{"H:"}, "", "KXTB967I Host Error: " + std::string(256, 'm') + ".\n", 255},
      {{"I:"}, "", "KXTB976I " + p + ": 127.0.0.1: RPC: Can't decode result\n", 1},
  };
  run_cases("kvdsinfo", cases, {root_.env()});
  // 16-bit sizes from 32768 up are unsigned.
  const Result r = root_.tool("kvdsinfo", {"-t", "J:"});
  EXPECT_EQ(r.out.substr(0, r.out.find(",space")), "lrecl(65535),recfm(),blksize(32K)");
  EXPECT_NE(r.out.find("recordsize(32769,65534)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("attrtimeout(40000)"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0);
}

TEST_F(KvdsinfoRoot, ArgumentForms) {
  Server s("current");
  ASSERT_TRUE(s.ok());
  attach("E:", "127.0.0.1:/u/full");
  attach("F:", "-:/u/full");  // attach data without a server
  const std::string p = bin("kvdsinfo");
  const std::string full = kCreationCurrent + kProcessingCurrent + kSiteCurrent;
  const std::string no_server = "KXTB964I " + p + ": Error: cannot determine server.\n";
  const std::vector<Case> cases = {
      {{"E:"}, full, "", 0},
      {{"e:"}, full, "", 0},
      {{"127.0.0.1", "E:"}, full, "", 0},
      {{"localhost", "E:"},
       "",
       "KXTB965I " + p + ": Error: E: mounted from server 127.0.0.1, not localhost.\n",
       1},
      {{"F:"}, "", no_server, 1},
      {{"127.0.0.1", "F:"}, "", no_server, 1},
      {{"K:"}, "", "KXTB968I Error: Drive K: not mounted.\n", 255},
      {{"127.0.0.1", "K:"}, "", "KXTB968I Error: Drive K: not mounted.\n", 255},
      {{"C:"}, "", "KXTB971I Error: filesystem C: is local.\n", 255},
  };
  run_cases("kvdsinfo", cases, {root_.env()});
}

TEST_F(KvdsinfoRoot, OlderReleaseListings) {
  Server s("older");
  ASSERT_TRUE(s.ok());
  attach("E:", "127.0.0.1:/u/full");
  attach("F:", "127.0.0.1:/u/noproc");
  attach("G:", "127.0.0.1:/u/err");
  attach("H:", "127.0.0.1:/u/nocreation");
  const std::vector<Case> cases = {
      {{"E:"}, kCreationOlder + kProcessingOlder + kSiteOlder, "", 0},
      {{"-t", "E:"}, kTerseOlder, "", 0},
      {{"127.0.0.1", "E:"}, kCreationOlder + kProcessingOlder + kSiteOlder, "", 0},
      {{"F:"}, kCreationOlder + kSiteOlder, "", 0},
      {{"H:"}, kProcessingOlder + kSiteOlder, "", 0},
      {{"G:"}, "", "KXTB967I Host Error: access refused by host.\n", 255},
      // The host-and-drive form takes any two-character name to the query.
      {{"127.0.0.1", "EE"}, "", "KXTB968I Error: Drive EE not mounted.\n", 255},
      {{"127.0.0.1", "E"}, "", "", 255},
      {{"-x", "E:"}, "", "KXTB950I Unknown flag '-x'\n" + usage("kvdsinfo_old"), 1},
  };
  run_cases("kvdsinfo_old", cases, {root_.env()});
}

TEST(KvdsinfoOld, SpaceAndDirectoryAbove16BitsPrintWhole) {
  // The older server sends these as ints; a value past 16 bits is kept and
  // shown whole, never cut to its low half.
  testsupport::HostTestd testd;
  std::string err;
  ASSERT_TRUE(
      testd.start({"--release", "older", "--data",
                   testd.file("d", "path\nc.primary 70000\nc.secondary 65536\nc.dir 65537\n")},
                  &err))
      << err;
  const Result r = testsupport::run("kvdsinfo_old", {"-t", "127.0.0.1"});
  EXPECT_NE(r.out.find(",space(70000,65536),"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(",dir(65537),"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0);
}

TEST(KvdsinfoOld, OrganisationCodesWithoutANameShowPs) {
  testsupport::HostTestd testd;
  std::string err;
  ASSERT_TRUE(testd.start(
      {"--release", "older", "--data", testd.file("d", "path\nc.dsorg 0x99\nc.dsntype 1\n")}, &err))
      << err;
  const Result r = testsupport::run("kvdsinfo_old", {"-t", "127.0.0.1"});
  EXPECT_NE(r.out.find(",dsorg(ps),"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(",dsntype(library),"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0);
}

}  // namespace
