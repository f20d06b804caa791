// kvpump against nfstestd: orders sent over its pipe by a program of a
// booted root move file data straight between the server and a
// DataBuffer-sized segment, and the server's statuses come back as the
// system's error numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "meridol/pipe.h"
#include "meridol/segment.h"
#include "nfsproto/pump_orders.h"
#include "nfsproto/far_heap.h"
#include "nfsproto/nfscall.h"
#include "nfsproto/xdr_mount.h"
#include "testsupport/export_handle.h"
#include "testsupport/programs.h"
#include "testsupport/pump_link.h"

namespace {

using namespace nfsproto;
using testsupport::Child;
using testsupport::Result;
using testsupport::TempDir;

class KvpumpServer : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the pump binds reserved ports: run as root";
    data_.resize(8292);
    for (size_t i = 0; i < data_.size(); ++i) data_[i] = char('a' + i % 23);
    ASSERT_TRUE(testsupport::write_file(export_.sub("f"), data_));
    std::string err;
    ASSERT_TRUE(testd_.start({"--export", export_.path()}, &err)) << err;
    ASSERT_TRUE(root_.boot(&err)) << err;
  }

  testsupport::TestdProcess testd_;
  TempDir export_;
  testsupport::SystemRoot root_;
  std::string data_;
};

TEST_F(KvpumpServer, ChunksMoveStraightBetweenServerAndDataBuffer) {
  const std::string exp = export_.path();
  testsupport::TestdProcess& testd = testd_;
  const std::string t = testsupport::in_root(root_.path(), [&] {
    fhandle fh{};
    RpcClient nfs;
    if (!testsupport::export_file_handle(exp, "f", "t", &nfs, &fh)) return std::string("no handle");
    SEL sel = 0;
    if (seg_alloc(BIOD_DATA_BUFFER_SIZE, &sel) != NO_ERROR) return std::string("no segment");
    auto* buf = static_cast<uint8_t*>(far_to_ptr(make_far(sel, 0), BIOD_DATA_BUFFER_SIZE));
    memset(buf, 0xEE, BIOD_DATA_BUFFER_SIZE);
    Child pump;
    if (!pump.start("kvpump", {"\\pipe\\nfs\\00000001"})) return std::string("no pump");
    testsupport::PumpLink link;
    if (!link.open("\\pipe\\nfs\\00000001")) return std::string("no pipe");
    auto send = [&](const void* b, size_t n) { link.send(b, n); };
    auto reply = [&](size_t n) { return link.reply(n); };
    // MOUNT id 3 on the server by address, one retry, waits from 1 second.
    const char host[] = "127.0.0.1";
    const BiodMountHead head{BIOD_MOUNT, sizeof host};
    const BiodMountTail tail{1, 1, 3, 0, 0};
    send(&head, sizeof head);
    send(host, sizeof host);
    send(&tail, sizeof tail);
    auto read = [&](uint32_t offset, uint32_t count, uint16_t at) {
      BiodReadOrder o{};
      o.action = BIOD_READ;
      o.args.file = fh;
      o.args.offset = offset;
      o.args.count = count;
      o.res.ok.data = make_far(sel, at);
      o.mount_id = 3;
      send(&o, sizeof o);
      const std::string r = reply(4);
      return r == "ffffffff" ? r + reply(2) : r;
    };
    auto write = [&](uint32_t offset, uint32_t count, uint16_t at) {
      BiodWriteOrder o{};
      o.action = BIOD_WRITE;
      o.args.file = fh;
      o.args.offset = offset;
      o.args.data_len = count;
      o.args.data = make_far(sel, at);
      o.mount_id = 3;
      send(&o, sizeof o);
      return reply(2);
    };
    std::string t;
    // The end of the file: 100 bytes, and the rest of the region untouched.
    t += "read " + read(8192, 4096, 1000) + "\n";
    const bool landed =
        memcmp(buf + 1000, data_.data() + 8192, 100) == 0 && buf[1100] == 0xEE && buf[999] == 0xEE;
    t += std::string(landed ? "landed" : "misplaced") + "\n";
    t += "read " + read(0, 8192, 16384) + "\n";
    t += std::string(memcmp(buf + 16384, data_.data(), 8192) == 0 ? "same" : "differs") + "\n";
    // Written from the segment, at the file's start.
    memcpy(buf + 40000, "HELLO", 5);
    t += "write " + write(0, 5, 40000) + "\n";
    testd.control("--status nfs.READ:13:1");
    t += "read " + read(0, 10, 0) + "\n";
    testd.control("--status nfs.WRITE:28:1");
    t += "write " + write(0, 5, 40000) + "\n";
    // No answer at all: two tries, then the error form with 50.
    testd.control("--drop nfs.READ:0");
    t += "read " + read(0, 10, 0) + "\n";
    testd.control("--reset");
    const BiodUnmountOrder u{BIOD_UNMOUNT, 3};
    send(&u, sizeof u);
    t += "read " + read(0, 10, 0) + "\n";
    link.close();
    const Result r = pump.wait(20000);
    return t + "exit " + std::to_string(r.code) + "\n";
  });
  EXPECT_EQ(t,
            "read 64000000\n"
            "landed\n"
            "read 00200000\n"
            "same\n"
            "write 0000\n"
            "read ffffffff0500\n"
            "write 7000\n"
            "read ffffffff3200\n"
            "read ffffffff3200\n"
            "exit 0\n");
  EXPECT_EQ(testsupport::read_file(export_.sub("f")).substr(0, 6), "HELLO" + data_.substr(5, 1));
  // The tries of the unanswered READ reached the server.
  EXPECT_NE(testd_.log().find("dropped"), std::string::npos);
}

}  // namespace
