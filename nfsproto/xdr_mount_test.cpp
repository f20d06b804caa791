/*
 * Feeds hand-built MOUNT replies through the decoders and checks the records that come out. Word
 * and opaque helpers build the wire bytes, decode fills far-heap records, and the test walks them
 * by turning each far pointer into an address. Decoded lists are handed back through release, even
 * after a failed decode, because a partly built list still owns blocks. The leak checks compare
 * far_live_blocks before and after, so they rely on nothing else holding new blocks in between.
 */
#include "nfsproto/xdr_mount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/xdr_kit.h"

namespace nfsproto {
namespace {

using namespace nfsproto::testing;

// Lists have no count on the wire: a word 1 goes before each element and a word 0 ends the chain.
// An export without groups is therefore 1, its path, 0, and an empty list is the single word 0.
Bytes export_reply(const std::vector<std::pair<std::string, std::vector<std::string>>>& exports) {
  Bytes b;
  for (const auto& [dir, groups] : exports) {
    put_word(&b, 1);
    put_opaque(&b, dir);
    for (const std::string& g : groups) {
      put_word(&b, 1);
      put_opaque(&b, g);
    }
    put_word(&b, 0);
  }
  put_word(&b, 0);
  return b;
}

TEST(NfsprotoMount, ExportListWithGroupsAndZeroedUnusedWords) {
  const std::uint32_t before = far_live_blocks();
  FarPtr list = FAR_NULL;
  const Bytes wire = export_reply({{"/tmp/a", {"g1", "g2"}}, {"/tmp/b", {}}});
  ASSERT_TRUE(decode(xdr_exportlist, wire, &list));
  const auto* e = static_cast<const ExportListEntry*>(far_addr(list, sizeof(ExportListEntry)));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(+e->unused0, 0);
  EXPECT_EQ(std::memcmp(e->unused1, "\0\0\0\0", 4), 0);
  EXPECT_STREQ(text(e->directory), "/tmp/a");
  const auto* g = static_cast<const ExportGroup*>(far_addr(e->groups, sizeof(ExportGroup)));
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(text(g->name), "g1");
  g = static_cast<const ExportGroup*>(far_addr(g->next, sizeof(ExportGroup)));
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(text(g->name), "g2");
  EXPECT_EQ(+g->next, FAR_NULL);
  const auto* e2 = static_cast<const ExportListEntry*>(far_addr(e->next, sizeof(ExportListEntry)));
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(+e2->groups, FAR_NULL);
  EXPECT_EQ(+e2->next, FAR_NULL);
  Bytes again;
  // Encoding the decoded list must give the same bytes, which also covers the second export's
  // empty group chain.
  ASSERT_TRUE(encode(xdr_exportlist, &list, &again));
  EXPECT_EQ(again, wire);
  release(xdr_exportlist, &list);
  EXPECT_EQ(list, FAR_NULL);
  EXPECT_EQ(far_live_blocks(), before);
}

TEST(NfsprotoMount, GroupChainsAreDecodedByALoop) {
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back("host" + std::to_string(i));
  FarPtr list = FAR_NULL;
  ASSERT_TRUE(decode(xdr_exportlist, export_reply({{"/x", many}}), &list));
  release(xdr_exportlist, &list);
}

TEST(NfsprotoMount, TruncatedListFailsAndFreeModeReleasesThePart) {
  const std::uint32_t before = far_live_blocks();
  Bytes wire = export_reply({{"/tmp/a", {"g1", "g2"}}});
  // The reply is 48 bytes long. Cutting 12 drops both end words and the four bytes of "g2", so
  // decoding fails inside the second group's name, after the export and its first group were
  // already built.
  wire.resize(wire.size() - 12);
  FarPtr list = FAR_NULL;
  EXPECT_FALSE(decode(xdr_exportlist, wire, &list));
  release(xdr_exportlist, &list);
  EXPECT_EQ(far_live_blocks(), before);
}

TEST(NfsprotoMount, DumpListAndFhstatus) {
  Bytes wire;
  for (const char* h : {"pc1", "pc2"}) {
    put_word(&wire, 1);
    put_opaque(&wire, h);
    put_opaque(&wire, std::string("/export/") + h);
  }
  put_word(&wire, 0);
  FarPtr list = FAR_NULL;
  ASSERT_TRUE(decode(xdr_mountlist, wire, &list));
  const auto* m = static_cast<const MountListEntry*>(far_addr(list, sizeof(MountListEntry)));
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(text(m->hostname), "pc1");
  EXPECT_STREQ(text(m->directory), "/export/pc1");
  release(xdr_mountlist, &list);

  Bytes fh;
  put_word(&fh, 0);
  // Eight words make the 32-byte handle. Words go out high byte first, so the last byte, data[31],
  // is 4.
  for (int i = 0; i < 8; ++i) put_word(&fh, 0x01020304);
  fhstatus s{};
  ASSERT_TRUE(decode(xdr_fhstatus, fh, &s));
  EXPECT_EQ(s.handle.data[31], 4);
  Bytes refused;
  // A nonzero status has no handle after it, so these four bytes are a whole reply.
  put_word(&refused, 13);
  fhstatus r{};
  ASSERT_TRUE(decode(xdr_fhstatus, refused, &r));
  EXPECT_EQ(+r.status, 13);
  // A status wider than the record's 16 bits never reads as 0 (success
  // with no handle): the reply is refused whole.
  for (uint32_t wide : {0x10000u, 0xFFFF0000u, 0x7FFF0000u}) {
    Bytes odd;
    put_word(&odd, wide);
    r = fhstatus{};
    EXPECT_FALSE(decode(xdr_fhstatus, odd, &r)) << wide;
  }
  Bytes minus;
  // All ones is -1, which 16 bits can hold, so it is accepted as a failure status and only its own
  // word is consumed.
  put_word(&minus, 0xFFFFFFFFu);
  unsigned used = 0;
  ASSERT_TRUE(decode(xdr_fhstatus, minus, &r, &used));
  EXPECT_EQ(+r.status, -1);
  EXPECT_EQ(used, 4u);
  // A handle shorter than 32 bytes is an error.
  fh.resize(fh.size() - 4);
  EXPECT_FALSE(decode(xdr_fhstatus, fh, &s));
}

TEST(NfsprotoMount, PathLimit) {
  // 1024 is the longest path accepted and 1025 the first refused, in both directions.
  for (std::size_t n : {1024u, 1025u}) {
    dirpath p = far_strdup(std::string(n, 'd'));
    Bytes out;
    EXPECT_EQ(encode(xdr_dirpath, &p, &out), n <= 1024) << n;
    far_free(p);
    Bytes wire;
    put_opaque(&wire, std::string(n, 'd'));
    dirpath q = FAR_NULL;
    EXPECT_EQ(decode(xdr_dirpath, wire, &q), n <= 1024) << n;
    release(xdr_dirpath, &q);
  }
}

}  // namespace
}  // namespace nfsproto
