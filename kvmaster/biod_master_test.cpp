// kvmaster's side of the block-I/O daemons against stand-in pumps: the round
// robin of the orders, the sums and codes of the replies, a pump that goes
// away in the middle of a request, and the mount ids.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "meridol/segment.h"
#include "kvmaster/biod.h"
#include "kvmaster/settings.h"
#include "testsupport/programs.h"

namespace {

using testsupport::TempDir;

struct Chunk {
  uint32_t reply;  // the count the stand-in answers, or the WRITE code
  uint32_t code;   // READ: 0, an error code, or 0xFFFF (the pump ends)
};

// One READ request of the chunks: "total error".
std::string read_request(const std::vector<Chunk>& chunks) {
  std::vector<nfsproto::readargs> args(chunks.size());
  std::vector<nfsproto::readres> res(chunks.size());
  std::string preset;
  for (size_t i = 0; i < chunks.size(); ++i) {
    args[i].count = 8192;
    args[i].offset = chunks[i].reply;
    args[i].totalcount = chunks[i].code;
    res[i].status = nfsproto::NFSERR_IO;
    res[i].ok.data = make_far(0x100F, uint16_t(i * 8192));
    biod_send_read(&res[i], &args[i], 0, uint16_t(i + 1));
    if (res[i].status != nfsproto::NFS_OK || res[i].ok.data_len != 8192) preset = " not preset";
  }
  uint16_t error = 99;
  const uint16_t total = biod_collect_reads(uint16_t(chunks.size()), &error);
  return std::to_string(total) + " " + std::to_string(error) + preset;
}

std::string write_request(const std::vector<uint16_t>& codes) {
  std::vector<nfsproto::writeargs> args(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    args[i].offset = codes[i];
    args[i].data_len = 8192;
    biod_send_write(&args[i], 0, uint16_t(i + 1));
  }
  return std::to_string(biod_collect_writes(uint16_t(codes.size())));
}

std::string mount(const char* host) {
  AttachParms p{};
  snprintf(p.host, sizeof p.host, "%s", host);
  p.uid = 5;
  p.gid = 6;
  uint16_t id = 0xFFFF;
  const APIRET rc = biod_connect_mount(p, &id);
  return std::to_string(rc) + " " + std::to_string(id);
}

TEST(BiodMaster, RoundRobinRepliesAndAPumpThatGoes) {
  TempDir log;
  testsupport::SystemRoot root({"SET PATH=C:\\TCPIP\\BIN;C:\\"});
  std::filesystem::create_directories(root.host("C/TCPIP/BIN"));
  ASSERT_TRUE(root.link_built("biod_fakepump", "C/TCPIP/BIN/KVPUMP.EXE"));
  std::string why;
  ASSERT_TRUE(root.boot(&why)) << why;
  setenv("BIOD_FAKE_LOG", log.path().c_str(), 1);

  const std::string transcript = testsupport::in_root(root.path(), [] {
    Settings.biod_count = 4;
    Settings.rpc_wait = 3;
    Settings.rpc_retries = 2;
    BiodStart();
    std::string t = "mount " + mount("srv") + "\n";
    // A failed chunk ends the run of bytes that join up; so does a short one,
    // whose own bytes still count.
    t += "read " + read_request({{8192, 0}, {0, 5}, {100, 0}, {8192, 0}, {8192, 0}}) + "\n";
    t += "read " + read_request({{8192, 0}, {100, 0}, {8192, 0}}) + "\n";
    t += "write " + write_request({0, 27, 5}) + "\n";
    t += "write " + write_request({0, 0}) + "\n";
    // Pump 2 ends without answering: its chunk fails, the others are read.
    t += "read " + read_request({{8192, 0}, {0, 0xFFFF}, {8192, 0}, {8192, 0}}) + "\n";
    t += "read " + read_request({{8192, 0}, {8192, 0}, {8192, 0}, {8192, 0}}) + "\n";
    t += "mount " + mount("srv") + "\n";
    biod_send_unmount(0);
    // Past the pumps' slots the ids of detached drives are given again.
    Settings.biod_mount_count = BIOD_MOUNT_SLOTS;
    t += "mount " + mount("again") + "\n";
    t += "mount " + mount("next") + "\n";
    // Every order before this one has been served once it is answered.
    t += "write " + write_request({0, 0, 0}) + "\n";
    kill_biods();
    return t;
  });
  EXPECT_EQ(transcript,
            "mount 0 0\n"
            "read 8192 5\n"
            "read 8292 0\n"
            "write 27\n"
            "write 0\n"
            "read 8192 50\n"
            "read 32768 0\n"
            "mount 0 1\n"
            "mount 0 0\n"
            "mount 0 2\n"
            "write 0\n");

  std::map<char, std::string> by_pump;
  std::istringstream lines(testsupport::read_file(log.sub("orders")));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) by_pump[line[0]] += line.substr(2) + "\n";
  const std::string later_mounts =
      "MOUNT 1 srv 5 6\nUNMOUNT 0\nMOUNT 0 again 5 6\nMOUNT 2 next 5 6\n";
  EXPECT_EQ(
      by_pump['1'],
      "MOUNT 0 srv 5 6\nREAD 8192 at 0\nREAD 8192 at 32768\nREAD 8192 at 0\nWRITE 0\nWRITE 0\n"
      "READ 8192 at 0\nREAD 8192 at 0\nREAD 8192 at 24576\n" +
          later_mounts + "WRITE 0\n");
  EXPECT_EQ(
      by_pump['2'],
      "MOUNT 0 srv 5 6\nREAD 0 at 8192\nREAD 100 at 8192\nWRITE 27\nWRITE 0\nREAD 0 at 8192\n");
  EXPECT_EQ(by_pump['3'],
            "MOUNT 0 srv 5 6\nREAD 100 at 16384\nREAD 8192 at 16384\nWRITE 5\nREAD 8192 at 16384\n"
            "READ 8192 at 8192\n" +
                later_mounts + "WRITE 0\n");
  EXPECT_EQ(by_pump['4'],
            "MOUNT 0 srv 5 6\nREAD 8192 at 24576\nREAD 8192 at 24576\nREAD 8192 at 16384\n" +
                later_mounts + "WRITE 0\n");
}

}  // namespace
