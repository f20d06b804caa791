// Random and mutated replies through every decoder of the protocol layer:
// no crash, no access out of bounds (the sanitizer build checks that), no
// write past a caller's buffer, and free mode gives back every block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nfsproto/xdr_mount.h"
#include "nfsproto/xdr_nfs.h"
#include "nfsproto/xdr_nlm.h"
#include "testing/xdr_kit.h"

namespace nfsproto {
namespace {

using namespace nfsproto::testing;

// One decoder under test. run takes a whole input and cleans up after itself; what names the
// decoder in the trace of a failure.
struct Decoder {
  const char* what;
  std::function<void(const Bytes&)> run;
};

// The record is released whether or not the decode succeeded, so what a reply cut off half way had
// allocated must come back too. It starts zeroed, so members the decoder did not reach are zero
// when release walks it.
template <typename R>
Decoder plain(const char* what, bool_t (*x)(XDR*, R*)) {
  return {what, [x](const Bytes& in) {
            R r{};
            decode(x, in, &r);
            release(x, &r);
          }};
}

// READ into a caller's chunk with guard bytes on both sides.
void read_into_chunk(const Bytes& in) {
  // The block is 728 bytes: guard at 0 to 63, the caller's room at 64 to 663, guard at 664 to 727.
  constexpr std::uint32_t kRoom = 600, kGuard = 64;
  const FarPtr block = far_alloc(kRoom + 2 * kGuard);
  auto* bytes = static_cast<std::uint8_t*>(far_addr(block, kRoom + 2 * kGuard));
  std::memset(bytes, 0xA5, kRoom + 2 * kGuard);
  readres r{};
  readres_prepare(&r, block + kGuard, kRoom);
  decode(xdr_readres, in, &r);
  // Released before the guards are checked, so a stray write made in free mode counts as well.
  release(xdr_readres, &r);
  for (std::uint32_t i = 0; i < kGuard; ++i) {
    ASSERT_EQ(bytes[i], 0xA5);
    ASSERT_EQ(bytes[kGuard + kRoom + i], 0xA5);
  }
  far_free(block);
}

std::vector<Decoder> decoders() {
  return {plain("fattr", xdr_fattr),
          plain("attrstat", xdr_attrstat),
          plain("diropargs", xdr_diropargs),
          plain("diropres", xdr_diropres),
          plain("createargs", xdr_createargs),
          plain("renameargs", xdr_renameargs),
          plain("symlinkargs", xdr_symlinkargs),
          plain("readlinkres", xdr_readlinkres),
          plain("readres", xdr_readres),
          plain("writeargs", xdr_writeargs),
          plain("readdirres", xdr_readdirres),
          plain("statfsres", xdr_statfsres),
          plain("fhstatus", xdr_fhstatus),
          plain("mountlist", xdr_mountlist),
          plain("exportlist", xdr_exportlist),
          plain("nlm_lockargs", xdr_nlm_lockargs),
          plain("nlm_res", xdr_nlm_res),
          plain("nlm_shareargs", xdr_nlm_shareargs),
          plain("nlm_shareres", xdr_nlm_shareres),
          plain("nlm_notify", xdr_nlm_notify),
          {"readres into a chunk", read_into_chunk}};
}

// Replies of the shapes the decoders expect, for the mutations to start from.
std::vector<Bytes> seeds() {
  std::vector<Bytes> s;
  Bytes dir;
  put_word(&dir, 0);
  for (int i = 0; i < 5; ++i) {
    // A word of 1 says another entry follows; the 0 after the loop ends the list and the 1 behind
    // it is the end-of-file flag.
    put_word(&dir, 1);
    put_word(&dir, i);
    put_opaque(&dir, "name" + std::to_string(i));
    put_word(&dir, i + 1);
  }
  put_word(&dir, 0);
  put_word(&dir, 1);
  s.push_back(dir);
  Bytes exp;
  for (int i = 0; i < 3; ++i) {
    put_word(&exp, 1);
    put_opaque(&exp, "/export/" + std::to_string(i));
    put_word(&exp, 1);
    put_opaque(&exp, "g");
    put_word(&exp, 1);
    put_opaque(&exp, "h");
    put_word(&exp, 0);
  }
  put_word(&exp, 0);
  s.push_back(exp);
  Bytes rd;
  put_word(&rd, 0);
  // The 17 words of the file attributes.
  for (int i = 0; i < 17; ++i) put_word(&rd, i);
  put_opaque(&rd, std::string(300, 'x'));
  s.push_back(rd);
  Bytes lock;
  put_opaque(&lock, "ck");
  put_word(&lock, 0);
  put_word(&lock, 1);
  put_opaque(&lock, "pc1");
  put_opaque(&lock, std::string(32, 'f'));
  put_opaque(&lock, "pc142");
  // The lock's svid, offset and length, then reclaim and state.
  for (int i = 0; i < 5; ++i) put_word(&lock, i);
  s.push_back(lock);
  return s;
}

Bytes mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  const int edits = 1 + int(rng() % 4);
  // A cut at byte 0 leaves nothing to pick a position from, so the loop also stops on an empty
  // input.
  for (int e = 0; e < edits && !b.empty(); ++e) {
    const std::size_t at = rng() % b.size();
    switch (rng() % 5) {
      case 0: b[at] ^= std::uint8_t(1u << (rng() % 8)); break;
      case 1: b.resize(at); break;
      case 2: b[at & ~std::size_t(3)] = 0xFF; break;  // a huge length or count
      case 3:
        // The low byte of a word: position 13 gives 12 + 3 = 15. Where the input ends inside that
        // word, the byte at the position itself is changed.
        b[(at & ~std::size_t(3)) + 3 < b.size() ? (at & ~std::size_t(3)) + 3 : at] =
            std::uint8_t(rng());
        break;
      // One byte more shifts what follows out of its four-byte alignment.
      default: b.insert(b.begin() + long(at), std::uint8_t(rng())); break;
    }
  }
  return b;
}

TEST(NfsprotoFuzz, DecodersSurviveRandomAndMutatedInput) {
  // A fixed seed, so a failing round comes again in the next run.
  std::mt19937 rng(20261231);
  const std::vector<Decoder> all = decoders();
  const std::vector<Bytes> starts = seeds();
  const std::uint32_t live = far_live_blocks();
  for (int round = 0; round < 20000; ++round) {
    Bytes input;
    if (round % 2) {
      // 0 to 699 bytes, so empty inputs and lengths that are no multiple of four occur.
      input.resize(rng() % 700);
      for (auto& byte : input)
        byte = std::uint8_t(rng() % 4 ? rng() % 4 : rng());  // small words, like lengths
    } else {
      input = mutate(starts[rng() % starts.size()], rng);
    }
    for (const Decoder& d : all) {
      SCOPED_TRACE(d.what);
      d.run(input);
      // A failed ASSERT leaves only the function it stands in, so the rounds have to be stopped
      // here.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(far_live_blocks(), live);
}

}  // namespace
}  // namespace nfsproto
