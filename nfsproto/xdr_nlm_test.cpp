#include "nfsproto/xdr_nlm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xdr_test_util.h"

namespace nfsproto {
namespace {

using namespace nfsproto::testing;

netobj obj_of(const std::string& s) {
  netobj o{};
  o.len = std::uint16_t(s.size());
  o.bytes = far_strdup(s);
  return o;
}

TEST(NfsprotoNlm, LockArgsWireForm) {
  nlm_lockargs a{};
  std::uint32_t cookie = 2;
  a.cookie.len = 4;
  a.cookie.bytes = far_alloc(4);
  std::memcpy(far_addr(a.cookie.bytes, 4u), &cookie, 4);
  a.exclusive = 1;
  a.alock.caller_name = far_strdup("pc1");
  a.alock.fh = obj_of(std::string(32, 'h'));
  a.alock.oh = obj_of("pc142");
  a.alock.svid = 42;
  a.alock.l_offset = 10;
  a.alock.l_len = 0xFFFFFFFF;
  Bytes out;
  ASSERT_TRUE(encode(xdr_nlm_lockargs, &a, &out));
  Bytes want;
  put_word(&want, 4);
  want.insert(want.end(), {2, 0, 0, 0});
  put_word(&want, 0);
  put_word(&want, 1);
  put_opaque(&want, "pc1");
  put_opaque(&want, std::string(32, 'h'));
  put_opaque(&want, "pc142");
  put_word(&want, 42);
  put_word(&want, 10);
  put_word(&want, 0xFFFFFFFF);
  put_word(&want, 0);
  put_word(&want, 0);
  EXPECT_EQ(out, want);

  nlm_lockargs back{};
  ASSERT_TRUE(decode(xdr_nlm_lockargs, out, &back));
  EXPECT_STREQ(text(back.alock.caller_name), "pc1");
  EXPECT_EQ(+back.alock.oh.len, 5);
  EXPECT_EQ(+back.alock.l_len, 0xFFFFFFFFu);
  release(xdr_nlm_lockargs, &back);
  far_free(a.cookie.bytes);
  far_free(a.alock.caller_name);
  far_free(a.alock.fh.bytes);
  far_free(a.alock.oh.bytes);
}

TEST(NfsprotoNlm, LimitsOfNamesAndObjects) {
  struct Case {
    std::size_t name;
    std::size_t obj;
    bool ok;
  };
  for (const Case c : {Case{1024, 1024, true}, Case{1025, 4, false}, Case{3, 1025, false}}) {
    Bytes wire;
    put_opaque(&wire, "c");
    put_opaque(&wire, std::string(c.name, 'n'));
    put_opaque(&wire, std::string(c.obj, 'f'));
    put_opaque(&wire, "o");
    put_word(&wire, 1);
    put_word(&wire, 2);
    put_word(&wire, 0);
    nlm_shareargs s{};
    EXPECT_EQ(decode(xdr_nlm_shareargs, wire, &s), c.ok) << c.name << " " << c.obj;
    release(xdr_nlm_shareargs, &s);
  }
  nlm_notify n{};
  Bytes wire;
  put_opaque(&wire, std::string(1025, 'm'));
  put_word(&wire, 0);
  EXPECT_TRUE(decode(xdr_nlm_notify, wire, &n));
  release(xdr_nlm_notify, &n);
}

TEST(NfsprotoNlm, ResultCookieIntoTheCallersSmallBufferFails) {
  Bytes wire;
  put_opaque(&wire, "12345678");
  put_word(&wire, 1);
  nlm_res r{};
  r.cookie.bytes = far_alloc(4);
  r.cookie.len = 4;
  EXPECT_FALSE(decode(xdr_nlm_res, wire, &r));
  far_free(r.cookie.bytes);
  nlm_res ok{};
  ASSERT_TRUE(decode(xdr_nlm_res, wire, &ok));
  EXPECT_EQ(+ok.stat, nlm_denied);
  EXPECT_EQ(+ok.cookie.len, 8);
  release(xdr_nlm_res, &ok);
}

TEST(NfsprotoNlm, AStatusWhoseLowHalfIsZeroIsNoGrant) {
  for (const std::uint32_t word : {0x10000u, 0xFFFF0000u}) {
    Bytes wire;
    put_opaque(&wire, "1234");
    put_word(&wire, word);
    nlm_res r{};
    EXPECT_FALSE(decode(xdr_nlm_res, wire, &r)) << word;
    release(xdr_nlm_res, &r);
  }
}

}  // namespace
}  // namespace nfsproto
