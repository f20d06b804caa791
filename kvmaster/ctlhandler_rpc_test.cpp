// File-system control functions and volume information on an NFS drive,
// end to end: programs of a booted root make symbolic links and set Unix
// modes through the control call, and ask for the allocation and the label.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "meridol/file.h"
#include "meridol/fsctl.h"
#include "meridol/hostcall.h"
#include "meridol/ifs.h"
#include "testsupport/nfs_road.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Road;

class CtlhandlerRoad : public Road {};

constexpr uint16_t kSymlink = 0x9000, kChmod = 0x9001;

// The control call routed by path, with parameters of two texts; "rc".
std::string control(const char* route, uint16_t func, const std::string& parms,
                    uint16_t arg_type = FSCTL_ARG_CURDIR) {
  std::string p = parms;
  uint16_t plen = uint16_t(p.size()), dlen = 0;
  char data[8] = {};
  return std::to_string(sys_fsctl(route, arg_type, func, p.data(), uint16_t(p.size()), &plen, data,
                                  sizeof data, &dlen));
}

std::string two_texts(const std::string& a, const std::string& b) { return a + '\0' + b + '\0'; }

std::string link_of(const std::string& p) {
  char buf[256] = {};
  const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
  return n < 0 ? "(none)" : std::string(buf, size_t(n));
}

TEST_F(CtlhandlerRoad, SymbolicLinkIsARealLinkOnTheServer) {
  start_kvmaster();
  attach("N:");
  fs::create_directories(host("dir"));
  ASSERT_TRUE(testsupport::write_file(host("dir/target.txt"), "linked"));
  EXPECT_EQ(
      in_root([] { return control("N:\\", kSymlink, two_texts("N:\\dir\\Link", "target.txt")); }),
      "0");
  // The link's name keeps its case; the target text is sent as it is.
  EXPECT_EQ(link_of(host("dir/Link")), "target.txt");
  EXPECT_EQ(testsupport::read_file(host("dir/Link")), "linked");
  // And the drive follows it.
  EXPECT_EQ(in_root([] {
              FileStatus st{};
              APIRET rc = sys_query_path_info("N:\\dir\\Link", INFO_LEVEL_STANDARD, &st, sizeof st);
              return std::to_string(rc) + " " + std::to_string(st.size);
            }),
            "0 6");
  EXPECT_EQ(in_root([] { return control("N:\\dir", kSymlink, two_texts("N:\\up", "../x")); }), "0");
  EXPECT_EQ(link_of(host("up")), "../x");
}

TEST_F(CtlhandlerRoad, UnixModeIsSetAndBadModesAre87) {
  start_kvmaster();
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("m.txt"), std::string(33, 'm')));
  chmod(host("m.txt").c_str(), 0600);
  EXPECT_EQ(in_root([] { return control("N:\\", kChmod, two_texts("N:\\M.TXT", "754")); }), "0");
  struct stat st;
  ASSERT_EQ(stat(host("m.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0754u);
  EXPECT_EQ(st.st_size, 33);  // the size is not sent
  const struct {
    const char* what;
    std::string route, parms;
    const char* rc;
  } cases[] = {
      {"not octal", "N:\\", two_texts("N:\\m.txt", "abc"), "87"},
      {"empty mode", "N:\\", two_texts("N:\\m.txt", ""), "87"},
      {"digit 8", "N:\\", two_texts("N:\\m.txt", "680"), "87"},
      {"too large", "N:\\", two_texts("N:\\m.txt", "17777"), "87"},
      // The texts must end inside the parameters the caller gave.
      {"no end to the mode", "N:\\",
       std::string("N:\\m.txt\0"
                   "644",
                   12),
       "87"},
      {"no end to the name", "N:\\", std::string("N:\\m.txt"), "87"},
      // The name must be a full name on the drive the call went to.
      {"name on another drive", "N:\\", two_texts("M:\\m.txt", "644"), "87"},
      {"name without its drive", "N:\\", two_texts("m.txt", "644"), "87"},
      {"missing file", "N:\\", two_texts("N:\\none.txt", "644"), "2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(in_root([&] { return control(c.route.c_str(), kChmod, c.parms); }), c.rc) << c.what;
  ASSERT_EQ(stat(host("m.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0754u);
  // Other functions, and the control call not routed by a path.
  EXPECT_EQ(in_root([] { return control("N:\\", 0x9005, two_texts("N:\\m.txt", "644")); }), "50");
  EXPECT_EQ(
      in_root([] { return control("NFS", kChmod, two_texts("N:\\m.txt", "644"), FSCTL_ARG_NAME); }),
      "50");
  EXPECT_EQ(in_root([] {
              uint8_t word[2] = {0xFF, 0xFF};
              uint16_t plen = 0, dlen = 0;
              APIRET rc = sys_fsctl("N:\\", FSCTL_ARG_CURDIR, 1, word, sizeof word, &plen, nullptr,
                                    0, &dlen);
              return std::to_string(rc) + " " + std::to_string(plen) + " " +
                     std::to_string(word[0] | word[1]);
            }),
            "0 2 0");
}

// Volume information through the host's own request: flag, level and a
// buffer of len bytes filled with 0xAB first; "rc" and the answer's bytes.
std::string fsinfo(char drive, uint16_t flag, uint16_t level, uint16_t len, std::string* answer) {
  std::vector<uint8_t> buf(len, 0xAB);
  HostMsg req(HOP_FSINFO);
  namespace f = field::fsinfo;
  req.u16(f::DRIVE, uint16_t(drive - 'A')).u16(f::FLAG, flag).u16(f::LEVEL, level);
  req.bytes(f::BUF, buf.data(), buf.size()).u16(f::BUF_LEN, len);
  HostReply r;
  const APIRET rc = host_call(req, &r);
  auto b = r.bytes(field::info::reply::BUF);
  if (answer) answer->assign(b.begin(), b.end());
  return std::to_string(rc);
}

TEST_F(CtlhandlerRoad, VolumeAllocationAndLabel) {
  start_kvmaster();
  attach("N:");
  std::string label;
  EXPECT_EQ(in_root([&] {
              std::string a;
              const std::string rc = fsinfo('N', FS_INFO_GET, 2, 13, &a);
              return rc + " " + a;
            }),
            std::string("0 \xAB\xAB\xAB\xAB\x03NFS\0\xAB\xAB\xAB\xAB", 15));
  EXPECT_EQ(in_root([] { return fsinfo('N', FS_INFO_GET, 2, 8, nullptr); }), "122");
  EXPECT_EQ(in_root([] { return fsinfo('N', FS_INFO_GET, 3, 32, nullptr); }), "50");
  EXPECT_EQ(in_root([] { return fsinfo('N', FS_INFO_SET, 1, 18, nullptr); }), "50");

  struct statvfs v;
  ASSERT_EQ(statvfs(export_.path().c_str(), &v), 0);
  const std::string alloc = in_root([] {
    FsAllocate a{};
    APIRET rc = sys_query_fs_alloc(14, &a);
    return std::to_string(rc) + " " + std::to_string(a.sectors_per_unit) + " " +
           std::to_string(a.bytes_per_sector) + " " + std::to_string(a.units) + " " +
           std::to_string(a.units_avail);
  });
  unsigned rc = 9, spu = 0, bps = 0;
  unsigned long long units = 0, avail = 0;
  ASSERT_EQ(sscanf(alloc.c_str(), "%u %u %u %llu %llu", &rc, &spu, &bps, &units, &avail), 5)
      << alloc;
  EXPECT_EQ(rc, 0u);
  if (v.f_bsize < 65536) {
    EXPECT_EQ(spu, 1u);
    EXPECT_EQ(bps, v.f_bsize);
  } else {
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(spu, v.f_bsize / 512);
  }
  // No byte total overflows, and what fits is what the server has.
  EXPECT_LE(units * spu * bps, 0xFFFFFFFFull);
  EXPECT_LE(avail, units);
  const unsigned long long blocks = v.f_blocks * v.f_frsize / v.f_bsize;
  EXPECT_EQ(units, std::min<unsigned long long>(blocks, 0xFFFFFFFFull / (spu * bps)));
}

}  // namespace
