/*
 * Checks the NFS version 2 coders against replies built word by word, in encode, decode and free
 * mode. The main concern is who owns far memory: a preset pointer means the decoder writes into
 * the caller's block and free mode leaves it alone, while a null pointer means the decoder
 * allocates and free mode must release. Sizes on both sides of each limit are tried, and cut
 * replies must fail yet leave a record that release can clean up. Block counts taken before and
 * after show leaks.
 */
#include "nfsproto/xdr_nfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/xdr_kit.h"

namespace nfsproto {
namespace {

using namespace nfsproto::testing;

// A caller's buffer: far-heap block not made by a decoder.
struct CallerBuf {
  explicit CallerBuf(std::uint32_t n) : far(far_alloc(n)), size(n) {}
  ~CallerBuf() { far_free(far); }
  // Resolves the whole block, so any index below size may be used on the result.
  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(far_addr(far, size)); }
  FarPtr far;
  std::uint32_t size;
};

// Builds a successful read reply: status 0, 17 attribute words holding 0 to 16, then the counted
// data. Everything before the data is whole words, so padding the total to a multiple of four pads
// the data too: 5 bytes take 8, and the reply is 84 bytes.
Bytes read_reply(std::uint32_t len, std::uint8_t fill) {
  Bytes b;
  put_word(&b, 0);                               // status
  for (int i = 0; i < 17; ++i) put_word(&b, i);  // fattr
  put_word(&b, len);
  for (std::uint32_t i = 0; i < len; ++i) b.push_back(fill);
  while (b.size() % 4) b.push_back(0);
  return b;
}

TEST(NfsprotoRead, ReplyLengthsAgainstTheCallersRoom) {
  struct Case {
    std::uint32_t wire_len;
    std::uint32_t room;  // preset data_len
    bool ok;
  };
  // Two limits apply on their own. 8193 fails although the room is 8200, because it is over the
  // protocol's 8192; 4096 fails with room 0, because a buffer with no room does not make the
  // decoder allocate one.
  const Case cases[] = {
      {0, 4096, true},     {5, 4096, true},   {8192, 8192, true},
      {100, 100, true},    {101, 100, false},  // longer than asked: never written past the room
      {8193, 8200, false}, {4096, 0, false},
  };
  for (const Case& c : cases) {
    // Larger than every room in the table, so a write past the preset room would land on the 0xEE
    // fill and be seen, not run off the block.
    CallerBuf buf(8300);
    std::memset(buf.bytes(), 0xEE, buf.size);
    readres r{};
    readres_prepare(&r, buf.far, c.room);
    Bytes wire = read_reply(c.wire_len, 0x5A);
    unsigned used = 0;
    EXPECT_EQ(decode(xdr_readres, wire, &r, &used), c.ok) << c.wire_len << " into " << c.room;
    // A refused reply must leave the buffer untouched, which means the length has to be checked
    // before any byte is copied.
    std::uint32_t placed = c.ok ? c.wire_len : 0;
    for (std::uint32_t i = 0; i < placed; ++i) ASSERT_EQ(buf.bytes()[i], 0x5A);
    for (std::uint32_t i = placed; i < buf.size; ++i) ASSERT_EQ(buf.bytes()[i], 0xEE) << i;
    if (c.ok) {
      EXPECT_EQ(+r.ok.data_len, c.wire_len);
      EXPECT_EQ(+r.ok.data, buf.far);
      EXPECT_EQ(used, wire.size());  // padding skipped
    }
  }
}

TEST(NfsprotoRead, PresetRoomLargerThanTheBufferStillStopsAtItsEnd) {
  CallerBuf buf(64);
  readres r{};
  // The room claims 8192 but the block has 64 bytes. The 100 bytes pass the first check and must
  // still be stopped by the block's real size.
  readres_prepare(&r, buf.far, 8192);
  EXPECT_FALSE(decode(xdr_readres, read_reply(100, 1), &r));
}

TEST(NfsprotoRead, WithoutAPointerTheDecoderAllocatesAndFreeModeReleasesIt) {
  const std::uint32_t before = far_live_blocks();
  // The null data pointer is what asks the decoder to allocate; data_len is 0 here and does not
  // count as a room.
  readres r{};
  ASSERT_TRUE(decode(xdr_readres, read_reply(300, 7), &r));
  ASSERT_NE(+r.ok.data, FAR_NULL);
  EXPECT_EQ(static_cast<std::uint8_t*>(far_addr(r.ok.data, 300u))[299], 7);
  release(xdr_readres, &r);
  EXPECT_EQ(+r.ok.data, FAR_NULL);
  EXPECT_EQ(far_live_blocks(), before);
}

TEST(NfsprotoRead, FreeModeLeavesTheCallersBufferAlone) {
  CallerBuf buf(8192);
  readres r{};
  readres_prepare(&r, buf.far, 8192);
  ASSERT_TRUE(decode(xdr_readres, read_reply(10, 3), &r));
  // Free mode tells the two cases apart by how the block was made, not by the pointer being set,
  // so both the pointer and the block survive.
  release(xdr_readres, &r);
  EXPECT_EQ(+r.ok.data, buf.far);
  EXPECT_NE(far_addr(buf.far, 8192u), nullptr);
}

TEST(NfsprotoNames, DecodingIntoTheCallersFieldAndFreeModeLeavesItAlone) {
  diropargs out{};
  out.name = far_strdup("report.txt");
  Bytes wire;
  ASSERT_TRUE(encode(xdr_diropargs, &out, &wire));
  CallerBuf field(256);
  // A preset name pointer works like the data pointer of a read: the string is decoded into that
  // field, and release leaves it there.
  diropargs in{};
  in.name = field.far;
  ASSERT_TRUE(decode(xdr_diropargs, wire, &in));
  EXPECT_EQ(+in.name, field.far);
  EXPECT_STREQ(text(field.far), "report.txt");
  release(xdr_diropargs, &in);
  EXPECT_EQ(+in.name, field.far);
  EXPECT_STREQ(text(field.far), "report.txt");
  far_free(out.name);
}

TEST(NfsprotoWrite, DataAndPadding) {
  for (std::uint32_t n : {0u, 1u, 8191u, 8192u}) {
    CallerBuf buf(8192);
    // Filled with a nonzero byte so that padding copied from the buffer, and not written as zeros,
    // would show up below.
    std::memset(buf.bytes(), 0x41, 8192);
    writeargs w{};
    w.data = buf.far;
    w.data_len = n;
    Bytes out;
    ASSERT_TRUE(encode(xdr_writeargs, &w, &out)) << n;
    // Rounds up to whole words: 1 gives 4 and 8191 gives 8192. Before the data stand 32 bytes of
    // handle, three words and the length word, so it starts at offset 48.
    const std::uint32_t padded = (n + 3) / 4 * 4;
    ASSERT_EQ(out.size(), 32u + 12 + 4 + padded) << n;
    for (std::uint32_t i = n; i < padded; ++i) EXPECT_EQ(out[48 + i], 0);
  }
  writeargs w{};
  // The buffer really holds 8193 bytes, so only the protocol limit can make this fail.
  CallerBuf big(8193);
  w.data = big.far;
  w.data_len = 8193;
  Bytes out;
  EXPECT_FALSE(encode(xdr_writeargs, &w, &out));
}

// A stream that never gives an in-line block, to take the field-by-field road.
bool_t decode_without_inline(const Bytes& in, fattr* f) {
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data())),
                unsigned(in.size()), XDR_DECODE);
  static XDR::xdr_ops ops;
  // The operations table is copied before it is changed, since xdrmem_create points each memory
  // stream at a shared one. Every other operation keeps working as before.
  ops = *x.x_ops;
  ops.x_inline = [](XDR*, u_int) -> int32_t* { return nullptr; };
  x.x_ops = &ops;
  return xdr_fattr(&x, f);
}

TEST(NfsprotoFattr, InlineAndFieldByFieldAgree) {
  Bytes wire;
  put_word(&wire, 0x00010002);  // only the low 16 bits are the type
  // Each word differs from the others, so two swapped fields would show. The top bit is set in all
  // of them, which also tests that the signed and unsigned fields keep all 32 bits.
  for (std::uint32_t i = 1; i < 17; ++i) put_word(&wire, 0x80000000u + i * 0x01010101u);
  fattr a{}, b{};
  ASSERT_TRUE(decode(xdr_fattr, wire, &a));
  ASSERT_TRUE(decode_without_inline(wire, &b));
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(+a.type, 2);
  EXPECT_EQ(+a.mode, 0x80000000u + 0x01010101u);
  // The last of the 17 words, so it proves that the copy reaches the end of the record.
  EXPECT_EQ(+a.ctime.useconds, std::int32_t(0x80000000u + 16 * 0x01010101u));
  Bytes back;
  a.type = 2;
  ASSERT_TRUE(encode(xdr_fattr, &a, &back));
  // The first word was 00 01 00 02 on the wire. Clearing its second byte gives 00 00 00 02, which
  // is what a type of 2 encodes to.
  wire[1] = 0;  // the type goes back as a sign-extended 16-bit value
  EXPECT_EQ(back, wire);
}

TEST(NfsprotoNames, LimitsOfEveryStringField) {
  struct Case {
    const char* what;
    std::size_t len;
    bool ok;
  };
  const Case cases[] = {
      {"lookup", 255, true}, {"lookup", 256, false}, {"symlink", 80, true}, {"symlink", 81, false}};
  for (const Case& c : cases) {
    const FarPtr s = far_strdup(std::string(c.len, 'n'));
    Bytes out;
    bool ok;
    if (std::string(c.what) == "lookup") {
      diropargs d{};
      d.name = s;
      ok = encode(xdr_diropargs, &d, &out);
    } else {
      symlinkargs a{};
      // The link's own name is encoded before the target, so it needs a valid string for the call
      // to get as far as the limit under test.
      a.from.name = far_strdup("l");
      a.to = s;
      ok = encode(xdr_symlinkargs, &a, &out);
      far_free(a.from.name);
    }
    EXPECT_EQ(ok, c.ok) << c.what << " " << c.len;
    far_free(s);
  }
}

TEST(NfsprotoNames, LongerThanTheLimitOnTheWireFailsDecoding) {
  struct Case {
    std::size_t len;
    bool ok;
  };
  for (const Case c : {Case{1024, true}, Case{1025, false}}) {
    Bytes wire;
    put_word(&wire, 0);
    put_opaque(&wire, std::string(c.len, 'p'));
    readlinkres r{};
    EXPECT_EQ(decode(xdr_readlinkres, wire, &r), c.ok) << c.len;
    if (c.ok) {
      EXPECT_EQ(std::strlen(text(r.data)), c.len);
    }
    // Runs after the refused length too, and must cope with a record whose decoding failed.
    release(xdr_readlinkres, &r);
  }
  // Into a caller's field that is too small: a failure, not an overrun.
  Bytes wire;
  put_word(&wire, 0);
  put_opaque(&wire, std::string(40, 'p'));
  // 40 characters are far below the path limit, so it is the 16-byte block that has to stop them.
  CallerBuf small(16);
  readlinkres r{};
  r.data = small.far;
  EXPECT_FALSE(decode(xdr_readlinkres, wire, &r));
}

// Entry i gets file id 100 + i and cookie i + 1, so the tests can tell from the numbers which
// entry they are looking at. A word 1 goes before each entry, a word 0 ends the chain, and the eof
// word follows.
Bytes readdir_reply(const std::vector<std::string>& names, bool eof) {
  Bytes b;
  put_word(&b, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    put_word(&b, 1);
    put_word(&b, std::uint32_t(100 + i));
    put_opaque(&b, names[i]);
    put_word(&b, std::uint32_t(i + 1));
  }
  put_word(&b, 0);
  put_word(&b, eof ? 1 : 0);
  return b;
}

TEST(NfsprotoReaddir, EmptyReplyGivesNoEntriesAndEof) {
  readdirres r{};
  r.ok.entries = 0x12345;  // a stale value is replaced
  ASSERT_TRUE(decode(xdr_readdirres, readdir_reply({}, true), &r));
  EXPECT_EQ(+r.ok.entries, FAR_NULL);
  EXPECT_EQ(+r.ok.eof, 1);
}

TEST(NfsprotoReaddir, ThreeEntriesIntoAnEmptyList) {
  const std::uint32_t before = far_live_blocks();
  const std::string longest(255, 'z');
  readdirres r{};
  ASSERT_TRUE(decode(xdr_readdirres, readdir_reply({"a", longest, "c.txt"}, false), &r));
  EXPECT_EQ(+r.ok.eof, 0);
  std::vector<std::string> got;
  for (FarPtr p = r.ok.entries; p != FAR_NULL;) {
    const entry* e = static_cast<const entry*>(far_addr(p, sizeof(entry)));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(far_is_decoded(p));
    EXPECT_EQ(e->name[NFS2_MAXNAMLEN], 0);  // the terminator survives a 255-character name
    // The name is appended only further down, so got.size() is still this entry's index: the first
    // has id 100 and cookie 1.
    EXPECT_EQ(+e->fileid, 100 + got.size());
    EXPECT_EQ(+e->cookie, 1 + got.size());
    got.emplace_back(e->name);
    p = e->next;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", longest, "c.txt"}));
  // Names are stored inside the entries, so three entries cost exactly three blocks.
  EXPECT_EQ(far_live_blocks(), before + 3);
  nfs_free_entries(r.ok.entries);
  EXPECT_EQ(far_live_blocks(), before);
}

// A name no drive can hold (over 255 characters, or with a zero byte inside)
// comes out empty, for the listing to pass over; the entries around it and
// their cookies stay as they were sent.
TEST(NfsprotoReaddir, NamesNoDriveCanHoldDecodeAsEmptyNames) {
  const std::uint32_t before = far_live_blocks();
  readdirres r{};
  // 256 is the first length over the limit, and 5000 needs several reads to skip. The explicit
  // length 3 keeps the bytes after the zero, which a plain literal would lose.
  const std::vector<std::string> sent = {"ok", std::string(256, 'x'), std::string("a\0b", 3),
                                         std::string(5000, 'y'), "last"};
  ASSERT_TRUE(decode(xdr_readdirres, readdir_reply(sent, true), &r));
  std::vector<std::string> got;
  std::vector<std::uint32_t> cookies;
  for (FarPtr p = r.ok.entries; p != FAR_NULL;) {
    const entry* e = static_cast<const entry*>(far_addr(p, sizeof(entry)));
    ASSERT_NE(e, nullptr);
    got.emplace_back(e->name);
    cookies.push_back(e->cookie);
    p = e->next;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"ok", "", "", "", "last"}));
  EXPECT_EQ(cookies, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(+r.ok.eof, 1);
  release(xdr_readdirres, &r);
  EXPECT_EQ(far_live_blocks(), before);
}

TEST(NfsprotoReaddir, ACutReplyFailsAndFreeModeCleansUp) {
  const std::uint32_t before = far_live_blocks();
  readdirres r{};
  Bytes cut = readdir_reply({"ok", std::string(300, 'x'), "more"}, true);
  // The last 12 bytes are the third entry's cookie, the end word and eof. Decoding therefore fails
  // after the over-long name was skipped and with three entries already allocated.
  cut.resize(cut.size() - 12);
  EXPECT_FALSE(decode(xdr_readdirres, cut, &r));
  release(xdr_readdirres, &r);
  EXPECT_EQ(far_live_blocks(), before);
}

TEST(NfsprotoReaddir, ALongListingIsALoopNotARecursion) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("f" + std::to_string(i));
  readdirres r{};
  ASSERT_TRUE(decode(xdr_readdirres, readdir_reply(names, true), &r));
  Bytes again;
  // The listing takes 68012 bytes: 1000 entries of 20, 2000 of 24 with their longer names, and
  // three single words. That is well under the 200000 passed here.
  ASSERT_TRUE(encode(xdr_readdirres, &r, &again, 200000));
  EXPECT_EQ(again, readdir_reply(names, true));
  release(xdr_readdirres, &r);
  EXPECT_EQ(+r.ok.entries, FAR_NULL);
}

TEST(NfsprotoUnions, FailedStatusKeepsTheOldBody) {
  attrstat a{};
  a.attributes.size = 4242;
  Bytes wire;
  put_word(&wire, NFSERR_STALE);
  ASSERT_TRUE(decode(xdr_attrstat, wire, &a));
  EXPECT_EQ(+a.status, NFSERR_STALE);
  EXPECT_EQ(+a.attributes.size, 4242u);
}

// A status word is read at its full 32 bits: one whose low half is 0 (or
// that 16 bits cannot hold at all) is no success with an empty body, and no
// other status either: the reply is refused.
template <typename Rec>
bool decodes_status(bool_t (*proc)(XDR*, Rec*), std::uint32_t word) {
  Bytes wire;
  put_word(&wire, word);
  for (int i = 0; i < 40; ++i) put_word(&wire, 0);  // room for any body
  // The record starts with null pointers, and the zero words read as empty strings and lists. The
  // body therefore cannot fail, and a refusal can only come from the status.
  Rec r{};
  const bool ok = decode(proc, wire, &r);
  release(proc, &r);
  return ok;
}

TEST(NfsprotoUnions, StatusWordsThatSixteenBitsCannotHoldAreRefused) {
  // Cut to 16 bits, 0x10000 would read as 0 and 0x10002 as 2. 0x8000 is 32768, one more than a
  // signed 16-bit value can hold.
  for (const std::uint32_t word : {0x10000u, 0xFFFF0000u, 0x10002u, 0x7FFFFFFFu, 0x8000u}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(decodes_status(xdr_attrstat, word));
    EXPECT_FALSE(decodes_status(xdr_diropres, word));
    EXPECT_FALSE(decodes_status(xdr_readres, word));
    EXPECT_FALSE(decodes_status(xdr_readlinkres, word));
    EXPECT_FALSE(decodes_status(xdr_readdirres, word));
    EXPECT_FALSE(decodes_status(xdr_statfsres, word));
    EXPECT_FALSE(decodes_status(xdr_nfsstat, word));
  }
  // Statuses that fit decode as they stand, negative ones too.
  for (const std::uint32_t word : {0u, 2u, 70u, 0x7FFFu, 0xFFFFFFFFu, 0xFFFF8000u}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(decodes_status(xdr_attrstat, word));
    EXPECT_TRUE(decodes_status(xdr_nfsstat, word));
    EXPECT_TRUE(decodes_status(xdr_readdirres, word));
  }
}

}  // namespace
}  // namespace nfsproto
