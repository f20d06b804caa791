// Framing of the host conversation: what a reader accepts and what its
// accessors answer for fields that are missing or short.
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "meridol/hostcall.h"

namespace {

std::vector<uint8_t> body_of(HostMsg& m) {
  const auto& w = m.wire();
  return std::vector<uint8_t>(w.begin() + sizeof(HostMsgHeader), w.end());
}

}  // namespace

TEST(HostMsg, FieldsComeBackAsTheyWereBuilt) {
  HostMsg m = HostMsg::unchecked(HOP_OPEN);
  m.str(0, "X:\\A").u32(1, 0x01020304).u16(2, 0xBEEF).bytes(3, "a\0b", 3);
  HostMsgHeader h;
  std::memcpy(&h, m.wire().data(), sizeof h);
  EXPECT_EQ(h.code, HOP_OPEN);
  EXPECT_EQ(h.count, 4);
  EXPECT_EQ(h.length, m.wire().size() - sizeof h);
  HostMsgReader r;
  auto body = body_of(m);
  ASSERT_TRUE(r.parse(h.code, h.count, body));
  EXPECT_EQ(r.str(0), "X:\\A");
  EXPECT_EQ(r.u32(1), 0x01020304u);
  EXPECT_EQ(r.u16(2), 0xBEEF);
  EXPECT_EQ(r.bytes(3).size(), 3u);
  EXPECT_EQ(r.str(3), "a");  // a name ends at its NUL
  // Missing and short fields answer defaults.
  EXPECT_EQ(r.u32(0), uint32_t('X' | ':' << 8 | '\\' << 16 | 'A' << 24));
  EXPECT_EQ(r.u32(2), 0u);
  EXPECT_EQ(r.u16(9), 0);
  EXPECT_TRUE(r.bytes(9).empty());
  EXPECT_EQ(r.str(9), "");
}

// A field filled in place and then cut to what was filled reads back as
// exactly that, with the header's length following the cut.
TEST(HostMsg, FieldFilledInPlaceAndCut) {
  HostMsg m(HOP_READ, NO_ERROR);
  uint8_t* room = m.bytes_room(field::read::reply::DATA, 70000);
  for (int i = 0; i < 300; ++i) room[i] = uint8_t(i);
  m.cut_last(300);
  HostMsgHeader h;
  std::memcpy(&h, m.wire().data(), sizeof h);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(h.length, 4u + 300u);
  HostMsgReader r;
  auto body = body_of(m);
  ASSERT_TRUE(r.parse(h.code, h.count, body));
  ASSERT_EQ(r.bytes(0).size(), 300u);
  EXPECT_EQ(r.bytes(0)[299], uint8_t(299));
  m.cut_last(301);  // a cut never lengthens the field
  EXPECT_EQ(m.wire().size(), sizeof h + 4 + 300);
  const std::vector<uint8_t> taken = m.take_wire();
  EXPECT_EQ(taken.size(), sizeof h + 4 + 300);
}

// A reply received into a caller's room: one data field that fits lands
// there; anything else comes back as fields, and the stream stays in step.
TEST(HostMsg, ReplyIntoTheCallersRoom) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::vector<uint8_t> data(5000, 0x5A);
  HostMsg fits(HOP_READ, NO_ERROR), failed(HOP_READ, ERROR_ACCESS_DENIED),
      empty(HOP_READ, NO_ERROR);
  HostMsg two = HostMsg::unchecked(NO_ERROR);
  fits.bytes(0, data.data(), data.size());
  failed.bytes(0, data.data(), 10);
  two.u32(0, 7).u32(1, 8);
  empty.bytes(0, nullptr, 0);
  HostMsg oversized(HOP_READ, NO_ERROR);
  oversized.bytes(0, std::vector<uint8_t>(6000, 1));
  for (HostMsg* m : {&fits, &oversized, &failed, &two, &empty})
    ASSERT_TRUE(host_send(sv[0], m->wire()));

  std::vector<uint8_t> room(5000, 0);
  size_t landed = 99;
  HostReply r1;
  ASSERT_TRUE(host_recv_into(sv[1], room, &landed, &r1));
  EXPECT_EQ(landed, 5000u);
  EXPECT_EQ(r1.count(), 0u);
  EXPECT_EQ(room, data);

  HostReply r2;  // more than the room: received as a field, the room untouched
  std::fill(room.begin(), room.end(), 0);
  ASSERT_TRUE(host_recv_into(sv[1], room, &landed, &r2));
  EXPECT_EQ(landed, 0u);
  ASSERT_EQ(r2.count(), 1u);
  EXPECT_EQ(r2.bytes(0).size(), 6000u);
  EXPECT_EQ(room[0], 0);

  HostReply r3;
  ASSERT_TRUE(host_recv_into(sv[1], room, &landed, &r3));
  EXPECT_EQ(landed, 0u);
  EXPECT_EQ(r3.code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r3.bytes(0).size(), 10u);

  HostReply r4;
  ASSERT_TRUE(host_recv_into(sv[1], room, &landed, &r4));
  EXPECT_EQ(r4.u32(1), 8u);

  HostReply r5;  // an empty field lands as nothing
  ASSERT_TRUE(host_recv_into(sv[1], room, &landed, &r5));
  EXPECT_EQ(landed, 0u);
  EXPECT_EQ(r5.count(), 0u);

  // A field whose length disagrees with the message is refused.
  const uint8_t bad[] = {8, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 0, 1, 2, 3, 4};
  ASSERT_EQ(send(sv[0], bad, sizeof bad, 0), ssize_t(sizeof bad));
  HostReply r6;
  EXPECT_FALSE(host_recv_into(sv[1], room, &landed, &r6));
  EXPECT_EQ(landed, 0u);
  close(sv[0]);
  close(sv[1]);
}

TEST(HostMsg, MalformedBodiesAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    uint16_t count;
    bool ok;
  };
  const Case cases[] = {
      {"empty", {}, 0, true},
      {"one field", {2, 0, 0, 0, 7, 8}, 1, true},
      {"length past the end", {9, 0, 0, 0, 7, 8}, 1, false},
      {"short length word", {2, 0}, 1, false},
      {"bytes after the fields", {1, 0, 0, 0, 7, 8}, 1, false},
      {"fewer fields than counted", {1, 0, 0, 0, 7}, 2, false},
      {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 1}, 1, false},
      {"too many fields", std::vector<uint8_t>(4 * 40, 0), 40, false},
  };
  for (const Case& k : cases) {
    HostMsgReader r;
    EXPECT_EQ(r.parse(1, k.count, k.body), k.ok) << k.what;
  }
}

TEST(HostMsg, AttachQueryRecordLayout) {
  const uint8_t answer[] = {3, 0, 'a', ':', 'b', 0};
  auto rec = attach_query_record(4, "X:", "NFS", answer);
  const std::vector<uint8_t> want = {4,   0,   2, 0, 'X', ':', 0,   3,   0, 'N',
                                     'F', 'S', 0, 3, 0,   'a', ':', 'b', 0};
  EXPECT_EQ(rec, want);
  auto none = attach_query_record(3, "C:", "LOCAL", {});
  EXPECT_EQ(none.size(), 2u + 2 + 3 + 2 + 6 + 2);
  EXPECT_EQ(none[none.size() - 2], 0);
  EXPECT_EQ(none.back(), 0);
  struct Case {
    const char* name;
    char letter;
  };
  for (const Case& k : {Case{"x:", 'X'}, Case{"Z:", 'Z'}, Case{"1:", 0}, Case{"XY", 0},
                        Case{"X:\\", 0}, Case{"", 0}})
    EXPECT_EQ(drive_letter_of(k.name), k.letter) << k.name;
}
