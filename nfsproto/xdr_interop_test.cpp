// The client's XDR against rpcgen's XDR of the system's own .x files: every
// record encoded by one is decoded by the other and coded back to the same
// bytes, at the limits and one over each limit.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "mount.h"
#include "nfs_prot.h"
#include "nfsproto/xdr_mount.h"
#include "nfsproto/xdr_nfs.h"
#include "nfsproto/xdr_nlm.h"
#include "nlm_prot.h"
#include "testing/xdr_kit.h"

namespace {

namespace c = nfsproto;
using c::testing::Bytes;
using c::testing::decode;
using c::testing::encode;

// Text storage for both sides' records, released with the test.
struct Pool {
  // A deque, because adding at its end does not move the strings already there. The records keep
  // bare pointers into these texts, and a vector that grew would move them, short strings with
  // their characters.
  std::deque<std::string> texts;
  // Blocks owned by the pool. Their number is also what the test expects to find still allocated
  // at its end, so a far block made for a record has to be entered here.
  std::deque<c::FarPtr> fars;
  ~Pool() {
    for (c::FarPtr p : fars) c::far_free(p);
  }
  // The pointer is writable and stays good as long as the pool does. Besides text it serves as raw
  // storage: a string of sizeof(T) zero bytes becomes a zeroed node of a generated list.
  char* gen(const std::string& s) {
    texts.push_back(s);
    return texts.back().data();
  }
  c::FarPtr far(const std::string& s) {
    fars.push_back(c::far_strdup(s));
    return fars.back();
  }
  c::FarPtr far_block(std::uint32_t n) {
    fars.push_back(c::far_alloc(n));
    return fars.back();
  }
  // Bytes without a terminator; the record carries their length itself. Empty data still gets a
  // block of one byte, so a record of length 0 has a block behind it like the others.
  c::FarPtr far_bytes(const std::string& s) {
    fars.push_back(c::far_alloc(std::uint32_t(s.size() ? s.size() : 1)));
    std::memcpy(c::far_addr(fars.back(), std::uint32_t(s.size())), s.data(), s.size());
    return fars.back();
  }
};

// The pool of the running test. The fill functions reach it through this pointer when they are
// called, not when the table of cases is built, so it must be set before the first encoder runs.
Pool* pool;

// The caller names the kind of string its side's record holds, a far pointer for the client or a
// char pointer for the generated code, and the same text is stored to suit.
template <typename T>
T text(const std::string& s) {
  if constexpr (std::is_same_v<T, c::FarPtr>) return pool->far(s);
  else return pool->gen(s);
}

// The same values into either side's record: the field names agree.
template <typename F>
void fill_fattr(F& f, int seed = 0) {
  // The cast goes to whatever type the member has, since an enum on one side would not take a
  // plain number.
  f.type = decltype(f.type)(1);
  f.mode = 0100644;
  f.nlink = 1;
  f.uid = 500 + seed;
  f.gid = 100;
  // This and fsid have the top bit set, so they are out of the range of a signed 32-bit number and
  // must still pass through unchanged.
  f.size = 0xFFFFFFF0u;
  f.blocksize = 4096;
  f.rdev = 0;
  f.blocks = 9;
  f.fsid = 0x80000001u;
  f.fileid = 77;
  f.atime.seconds = 1700000000;
  f.atime.useconds = 1;
  f.mtime.seconds = 1700000001;
  f.mtime.useconds = 999999;
  f.ctime.seconds = 2;
  f.ctime.useconds = 3;
}

template <typename S>
void fill_sattr(S& s) {
  // In this protocol a member of all ones tells the server to leave that attribute alone, while a
  // size of 0 is a real value. The record mixes both kinds with ordinary numbers.
  s.mode = 0755;
  s.uid = 0xFFFFFFFFu;
  s.gid = 0xFFFFFFFFu;
  s.size = 0;
  // The cast lets -1 go into a signed or an unsigned member alike; either way the wire gets four
  // bytes of 0xFF.
  s.atime.seconds = decltype(s.atime.seconds)(-1);
  s.atime.useconds = decltype(s.atime.useconds)(-1);
  s.mtime.seconds = 5;
  s.mtime.useconds = 6;
}

template <typename H>
void fill_fh(H& h, int seed = 1) {
  // The unary plus makes the element an int, where a bare decltype would name a reference. With
  // seed 1 the bytes run 1, 8, 15 up to 31 * 7 + 1 = 218, so from i = 19 (134) on they have the
  // top bit set.
  for (int i = 0; i < 32; ++i) h.data[i] = decltype(+h.data[0])(i * 7 + seed);
}

// The encoder half of a case for either side. The record is built anew at each call from zero, so
// members that fill leaves out go onto the wire as zero, which is how the replies get their status
// of 0. R has to be written out by the caller, because it can't be deduced from a lambda passed as
// a std::function.
template <typename R>
std::function<bool(Bytes*)> enc(bool_t (*x)(XDR*, R*), std::function<void(R&)> fill) {
  return [x, fill](Bytes* out) {
    R r{};
    fill(r);
    return encode(x, &r, out);
  };
}

// The decoder half: the wire is read into a zeroed record and coded back from it, and a failure of
// either step gives false. Comparing the new bytes with the old then checks the decoded values
// without looking at each member.
template <typename R>
std::function<bool(const Bytes&, Bytes*)> again(bool_t (*x)(XDR*, R*)) {
  return [x](const Bytes& in, Bytes* out) {
    R r{};
    const bool ok = decode(x, in, &r) && encode(x, &r, out);
    // Runs after a failed decode too, so that what a refused record had allocated by then goes
    // back. The count of live blocks at the end of the test depends on it.
    xdr_free(reinterpret_cast<xdrproc_t>(x), reinterpret_cast<char*>(&r));
    return ok;
  };
}

// One record and what each side should make of it. Some cases are filled in by position, so the
// order of the members matters: the name, two encoders, two decoders, four expectations, the
// hand-made wire.
struct Case {
  std::string what;
  // An empty function stands for an encoder that can't be tried; the test counts it as one that
  // refused.
  std::function<bool(Bytes*)> client_enc, gen_enc;
  std::function<bool(const Bytes&, Bytes*)> client_again, gen_again;
  // The expected results, not switches: an encoder or decoder is run even where its flag is false,
  // and must then fail.
  bool client_encodes = true, gen_encodes = true;
  bool client_decodes = true, gen_decodes = true;
  std::function<Bytes()> wire = nullptr;  // when neither side may encode it
};

// A reply of a status and one counted item, put together by hand for lengths that both encoders
// refuse.
Bytes status_and(std::uint32_t status, const std::string& opaque) {
  Bytes b;
  c::testing::put_word(&b, status);
  c::testing::put_opaque(&b, opaque);
  return b;
}

Bytes read_wire(std::uint32_t len) {
  Bytes b;
  c::testing::put_word(&b, 0);
  // The attributes take 17 words: eleven single numbers and three times of two words each. One
  // word more or less would shift the length of the data behind them.
  for (int i = 0; i < 17; ++i) c::testing::put_word(&b, 1);
  c::testing::put_opaque(&b, std::string(len, 'r'));
  return b;
}

// Builds the table and encodes nothing: each case holds functions that the test calls later. Names
// with c:: are the client's, the bare ones come from the generated headers, and the two often
// share a name.
std::vector<Case> cases() {
  std::vector<Case> t;
  t.push_back({"fhandle", enc<c::fhandle>(c::xdr_fhandle, [](auto& r) { fill_fh(r); }),
               enc<nfs_fh>(xdr_nfs_fh, [](auto& r) { fill_fh(r); }), again(c::xdr_fhandle),
               again(xdr_nfs_fh)});
  t.push_back({"fattr", enc<c::fattr>(c::xdr_fattr, [](auto& r) { fill_fattr(r); }),
               enc<fattr>(xdr_fattr, [](auto& r) { fill_fattr(r); }), again(c::xdr_fattr),
               again(xdr_fattr)});
  t.push_back({"sattr", enc<c::sattr>(c::xdr_sattr, [](auto& r) { fill_sattr(r); }),
               enc<sattr>(xdr_sattr, [](auto& r) { fill_sattr(r); }), again(c::xdr_sattr),
               again(xdr_sattr)});
  // Status is left at its zero, which selects the arm with the attributes. The client keeps them
  // in a plain member, the generated record inside a union.
  t.push_back({"attrstat ok",
               enc<c::attrstat>(c::xdr_attrstat, [](auto& r) { fill_fattr(r.attributes); }),
               enc<attrstat>(xdr_attrstat, [](auto& r) { fill_fattr(r.attrstat_u.attributes); }),
               again(c::xdr_attrstat), again(xdr_attrstat)});
  // The client has the bare number 70 where the generated side has the name, so the case also
  // checks that the two agree. After an error status no attributes follow.
  t.push_back({"attrstat stale", enc<c::attrstat>(c::xdr_attrstat, [](auto& r) { r.status = 70; }),
               enc<attrstat>(xdr_attrstat, [](auto& r) { r.status = NFSERR_STALE; }),
               again(c::xdr_attrstat), again(xdr_attrstat)});
  t.push_back({"sattrargs",
               enc<c::sattrargs>(c::xdr_sattrargs,
                                 [](auto& r) {
                                   fill_fh(r.file);
                                   fill_sattr(r.attributes);
                                 }),
               enc<sattrargs>(xdr_sattrargs,
                              [](auto& r) {
                                fill_fh(r.file);
                                fill_sattr(r.attributes);
                              }),
               again(c::xdr_sattrargs), again(xdr_sattrargs)});
  // Both ends of the allowed range and one over it. The lengths differ in padding as well: 1 takes
  // three bytes to fill its word, 255 takes one, 0 and 256 take none.
  for (std::size_t len : {0u, 1u, 255u, 256u}) {
    const std::string name(len, 'n');
    // The lambdas hold the name by value, since they run after this turn of the loop has ended and
    // its local string is gone.
    Case k{"diropargs name " + std::to_string(len),
           enc<c::diropargs>(c::xdr_diropargs,
                             [name](auto& r) {
                               fill_fh(r.dir);
                               r.name = text<c::FarPtr>(name);
                             }),
           enc<diropargs>(xdr_diropargs,
                          [name](auto& r) {
                            fill_fh(r.dir);
                            r.name = text<char*>(name);
                          }),
           again(c::xdr_diropargs), again(xdr_diropargs)};
    // Both sides must refuse 256, so neither can supply the bytes for the decoders and the case
    // brings its own.
    if (len > 255) {
      k.client_encodes = k.gen_encodes = k.client_decodes = k.gen_decodes = false;
      k.wire = [name] {
        // The 32 bytes of the directory's handle, which have no length in front. The rest of the
        // message is well formed, so the name's length is the one thing to refuse.
        Bytes b(32, 1);
        c::testing::put_opaque(&b, name);
        return b;
      };
    }
    t.push_back(k);
  }
  // Again status 0 by default, with the handle and the attributes in the successful arm.
  t.push_back({"diropres",
               enc<c::diropres>(c::xdr_diropres,
                                [](auto& r) {
                                  fill_fh(r.ok.file);
                                  fill_fattr(r.ok.attributes);
                                }),
               enc<diropres>(xdr_diropres,
                             [](auto& r) {
                               fill_fh(r.diropres_u.diropres.file);
                               fill_fattr(r.diropres_u.diropres.attributes);
                             }),
               again(c::xdr_diropres), again(xdr_diropres)});
  // The name stands between two parts of fixed size, so a mistake in its length or padding would
  // shift the attributes behind it.
  t.push_back({"createargs",
               enc<c::createargs>(c::xdr_createargs,
                                  [](auto& r) {
                                    fill_fh(r.where.dir);
                                    r.where.name = text<c::FarPtr>("f");
                                    fill_sattr(r.attributes);
                                  }),
               enc<createargs>(xdr_createargs,
                               [](auto& r) {
                                 fill_fh(r.where.dir);
                                 r.where.name = text<char*>("f");
                                 fill_sattr(r.attributes);
                               }),
               again(c::xdr_createargs), again(xdr_createargs)});
  // The two directories get different seeds and the two names differ, so a coder that swapped
  // source and target would give other bytes. With equal handles, half of such a mistake would not
  // show.
  t.push_back({"renameargs",
               enc<c::renameargs>(c::xdr_renameargs,
                                  [](auto& r) {
                                    fill_fh(r.from.dir);
                                    r.from.name = text<c::FarPtr>("old");
                                    fill_fh(r.to.dir, 2);
                                    r.to.name = text<c::FarPtr>("new.txt");
                                  }),
               enc<renameargs>(xdr_renameargs,
                               [](auto& r) {
                                 fill_fh(r.from.dir);
                                 r.from.name = text<char*>("old");
                                 fill_fh(r.to.dir, 2);
                                 r.to.name = text<char*>("new.txt");
                               }),
               again(c::xdr_renameargs), again(xdr_renameargs)});
  // At 80 both sides do everything. At 81 the client's encoder refuses, the generated one supplies
  // the wire, the client's decoder must turn that down, and the generated decoder must read it
  // back. No hand-made bytes are needed.
  for (std::size_t len : {80u, 81u}) {
    const std::string to(len, 't');
    Case k{"symlinkargs target " + std::to_string(len),
           enc<c::symlinkargs>(c::xdr_symlinkargs,
                               [to](auto& r) {
                                 fill_fh(r.from.dir);
                                 r.from.name = text<c::FarPtr>("l");
                                 r.to = text<c::FarPtr>(to);
                                 fill_sattr(r.attributes);
                               }),
           enc<symlinkargs>(xdr_symlinkargs,
                            [to](auto& r) {
                              fill_fh(r.from.dir);
                              r.from.name = text<char*>("l");
                              r.to = text<char*>(to);
                              fill_sattr(r.attributes);
                            }),
           again(c::xdr_symlinkargs), again(xdr_symlinkargs)};
    // The protocol allows longer targets; this client sends and takes 80 at most.
    if (len > 80) k.client_encodes = k.client_decodes = false;
    t.push_back(k);
  }
  // The limit for a path and one over it, the same on both sides.
  for (std::size_t len : {1024u, 1025u}) {
    const std::string path(len, 'p');
    Case k{"readlinkres path " + std::to_string(len),
           enc<c::readlinkres>(c::xdr_readlinkres,
                               [path](auto& r) { r.data = text<c::FarPtr>(path); }),
           enc<readlinkres>(xdr_readlinkres,
                            [path](auto& r) { r.readlinkres_u.data = text<char*>(path); }),
           again(c::xdr_readlinkres), again(xdr_readlinkres)};
    if (len > 1024) {
      k.client_encodes = k.gen_encodes = k.client_decodes = k.gen_decodes = false;
      // Status 0, so the decoders go on to the path and have to refuse it for its length.
      k.wire = [path] { return status_and(0, path); };
    }
    t.push_back(k);
  }
  // The offset is close to the top of 32 bits, and adding the count would pass it (0xFFFFFF00 +
  // 0x2000). The coders have to carry the numbers as they are and leave such sums to others.
  t.push_back({"readargs",
               enc<c::readargs>(c::xdr_readargs,
                                [](auto& r) {
                                  fill_fh(r.file);
                                  r.offset = 0xFFFFFF00u;
                                  r.count = 8192;
                                  r.totalcount = 1;
                                }),
               enc<readargs>(xdr_readargs,
                             [](auto& r) {
                               fill_fh(r.file);
                               r.offset = 0xFFFFFF00u;
                               r.count = 8192;
                               r.totalcount = 1;
                             }),
               again(c::xdr_readargs), again(xdr_readargs)});
  // No data, a length that needs three bytes of padding, the limit of 8192, and one over it.
  for (std::uint32_t len : {0u, 5u, 8192u, 8193u}) {
    const std::string data(len, 'r');
    Case k{"readres data " + std::to_string(len),
           enc<c::readres>(c::xdr_readres,
                           [data](auto& r) {
                             fill_fattr(r.ok.attributes);
                             // The length is a member of its own on both sides and is not taken
                             // from the data, so it must be set to match the block below.
                             r.ok.data_len = std::uint32_t(data.size());
                             r.ok.data = pool->far_bytes(data);
                           }),
           enc<readres>(xdr_readres,
                        [data](auto& r) {
                          fill_fattr(r.readres_u.reply.attributes);
                          r.readres_u.reply.data.data_len = u_int(data.size());
                          r.readres_u.reply.data.data_val = text<char*>(data);
                        }),
           again(c::xdr_readres), again(xdr_readres)};
    if (len > 8192) {
      k.client_encodes = k.gen_encodes = k.client_decodes = k.gen_decodes = false;
      // The lambda takes just the length, as read_wire makes its own data; the bytes' values do
      // not matter in a message that has to be refused.
      k.wire = [len] { return read_wire(len); };
    }
    t.push_back(k);
  }
  // 8191 needs one byte of padding just under the limit, 8192 needs none, and 8193 must be refused
  // by both sides.
  for (std::uint32_t len : {0u, 8191u, 8192u, 8193u}) {
    const std::string data(len, 'w');
    Case k{"writeargs data " + std::to_string(len),
           enc<c::writeargs>(c::xdr_writeargs,
                             [data](auto& r) {
                               fill_fh(r.file);
                               r.offset = 4;
                               r.beginoffset = 4;
                               r.totalcount = 9;
                               r.data_len = std::uint32_t(data.size());
                               r.data = pool->far_bytes(data);
                             }),
           enc<writeargs>(xdr_writeargs,
                          [data](auto& r) {
                            fill_fh(r.file);
                            r.offset = 4;
                            r.beginoffset = 4;
                            r.totalcount = 9;
                            r.data.data_len = u_int(data.size());
                            r.data.data_val = text<char*>(data);
                          }),
           again(c::xdr_writeargs), again(xdr_writeargs)};
    if (len > 8192) {
      k.client_encodes = k.gen_encodes = k.client_decodes = k.gen_decodes = false;
      k.wire = [data] {
        // A handle of 32 bytes, then the three numbers that stand before the data in a write call.
        Bytes b(32, 2);
        for (int i = 0; i < 3; ++i) c::testing::put_word(&b, 0);
        c::testing::put_opaque(&b, data);
        return b;
      };
    }
    t.push_back(k);
  }
  // The cookie is a number in the client's record and four opaque bytes in the generated one. A
  // number goes out with its high byte first, so 0x01020304 and the bytes 1, 2, 3, 4 are the same
  // on the wire.
  t.push_back({"readdirargs",
               enc<c::readdirargs>(c::xdr_readdirargs,
                                   [](auto& r) {
                                     fill_fh(r.dir);
                                     r.cookie = 0x01020304;
                                     r.count = 2048;
                                   }),
               enc<readdirargs>(xdr_readdirargs,
                                [](auto& r) {
                                  fill_fh(r.dir);
                                  std::memcpy(r.cookie, "\x01\x02\x03\x04", 4);
                                  r.count = 2048;
                                }),
               again(c::xdr_readdirargs), again(xdr_readdirargs)});
  // The two shortest names that a listing usually starts with, and one at the limit of 255.
  const std::vector<std::string> names = {".", "..", std::string(255, 'e')};
  t.push_back({"readdirres three entries",
               enc<c::readdirres>(c::xdr_readdirres,
                                  [names](auto& r) {
                                    c::FarPtr next = c::FAR_NULL;
                                    // Built from the last entry to the first, so each one's
                                    // successor is known when it is made. The test comes before
                                    // the decrement: i takes 2, 1, 0 in the body, and the unsigned
                                    // count is not used after it has passed zero.
                                    for (std::size_t i = names.size(); i-- > 0;) {
                                      const c::FarPtr me = pool->far_block(sizeof(c::entry));
                                      auto* e =
                                          static_cast<c::entry*>(c::far_addr(me, sizeof(c::entry)));
                                      // Numbers come from the index, not from the order of
                                      // building, so both sides give entry i the file id 10 + i
                                      // and the cookie i + 1.
                                      e->fileid = std::uint32_t(10 + i);
                                      // The client's entry holds its name in place, with the
                                      // terminator: the longest one here takes 255 + 1 = 256 bytes
                                      // of it.
                                      std::memcpy(e->name, names[i].c_str(), names[i].size() + 1);
                                      e->cookie = std::uint32_t(i + 1);
                                      e->next = next;
                                      next = me;
                                    }
                                    r.ok.entries = next;
                                    r.ok.eof = 1;
                                  }),
               enc<readdirres>(xdr_readdirres,
                               [names](auto& r) {
                                 // This side is built from first to last. link points at the
                                 // pointer to be filled next: the head of the list at first, then
                                 // the nextentry of the entry just added.
                                 entry** link = &r.readdirres_u.reply.entries;
                                 for (std::size_t i = 0; i < names.size(); ++i) {
                                   // Zeroed storage, so the nextentry of the last entry is null
                                   // and ends the list.
                                   entry* e = reinterpret_cast<entry*>(
                                       pool->gen(std::string(sizeof(entry), '\0')));
                                   e->fileid = u_int(10 + i);
                                   e->name = text<char*>(names[i]);
                                   // The generated cookie is copied to the wire byte for byte, so
                                   // it must be in network order here to match the client's
                                   // number.
                                   const std::uint32_t be = htonl(std::uint32_t(i + 1));
                                   std::memcpy(e->cookie, &be, 4);
                                   *link = e;
                                   link = &e->nextentry;
                                 }
                                 r.readdirres_u.reply.eof = 1;
                               }),
               again(c::xdr_readdirres), again(xdr_readdirres)});
  // The generated coder refuses a name over the limit; the client reads the
  // listing with that name empty (to be passed over), and gives the wire
  // back when it did so.
  const auto read_as_empty = [](const Bytes& in, Bytes* out) {
    c::readdirres r{};
    const bool ok = c::testing::decode(c::xdr_readdirres, in, &r);
    const auto* e = static_cast<const c::entry*>(c::far_addr(r.ok.entries, sizeof(c::entry)));
    // Worked out before the record is freed, since e points into a block that goes back with it.
    // An empty name alone is not enough: the cookie of 1 and the end of the list show that the
    // decoder skipped the long name by its right length and read on in step.
    const bool empty =
        ok && e != nullptr && e->name[0] == 0 && e->cookie == 1 && e->next == c::FAR_NULL;
    xdr_free(reinterpret_cast<xdrproc_t>(c::xdr_readdirres), reinterpret_cast<char*>(&r));
    // Coding the record again would give a shorter name, so the input itself is handed back and
    // the comparison in the test holds.
    if (empty) *out = in;
    return empty;
  };
  // By position: neither side encodes it, the client decodes it, the generated decoder refuses it.
  t.push_back({"readdirres entry name 256", nullptr, nullptr, read_as_empty, again(xdr_readdirres),
               false, false, true, false, [] {
                 Bytes b;
                 c::testing::put_word(&b, 0);
                 // An entry follows, with file id 5; behind its name come the cookie 1, a 0 for no
                 // further entry and a 1 for the end of the directory.
                 c::testing::put_word(&b, 1);
                 c::testing::put_word(&b, 5);
                 c::testing::put_opaque(&b, std::string(256, 'e'));
                 c::testing::put_word(&b, 1);
                 c::testing::put_word(&b, 0);
                 c::testing::put_word(&b, 1);
                 return b;
               }});
  // Five different numbers, so two members coded in the wrong order would show. The braces fill by
  // position, which needs the same order of members in both records.
  t.push_back({"statfsres",
               enc<c::statfsres>(c::xdr_statfsres,
                                 [](auto& r) {
                                   r.ok = {8192, 4096, 1000, 500, 400};
                                 }),
               enc<statfsres>(xdr_statfsres,
                              [](auto& r) {
                                r.statfsres_u.reply = {8192, 4096, 1000, 500, 400};
                              }),
               again(c::xdr_statfsres), again(xdr_statfsres)});
  // The record is the bare status word; 66 on the client's side must be the generated side's name
  // for a directory that is not empty.
  t.push_back({"nfsstat", enc<c::nfsstat>(c::xdr_nfsstat, [](auto& r) { r = 66; }),
               enc<nfsstat>(xdr_nfsstat, [](auto& r) { r = NFSERR_NOTEMPTY; }),
               again(c::xdr_nfsstat), again(xdr_nfsstat)});

  // MOUNT
  for (std::size_t len : {1024u, 1025u}) {
    // Here the record is the string pointer itself, not a struct around it, so r is assigned
    // directly. In the decoders it starts out null.
    const std::string path(len, 'd');
    Case k{"dirpath " + std::to_string(len),
           enc<c::dirpath>(c::xdr_dirpath, [path](auto& r) { r = text<c::FarPtr>(path); }),
           enc<dirpath>(xdr_dirpath, [path](auto& r) { r = text<char*>(path); }),
           again(c::xdr_dirpath), again(xdr_dirpath)};
    if (len > 1024) {
      k.client_encodes = k.gen_encodes = k.client_decodes = k.gen_decodes = false;
      // A path alone, with no status in front, since this is the argument of a call.
      k.wire = [path] {
        Bytes b;
        c::testing::put_opaque(&b, path);
        return b;
      };
    }
    t.push_back(k);
  }
  // The generated handle is a plain array without a data member, so fill_fh does not fit it. The
  // formula here has to stay the same as that one's with seed 1.
  t.push_back({"fhstatus", enc<c::fhstatus>(c::xdr_fhstatus, [](auto& r) { fill_fh(r.handle); }),
               enc<fhstatus>(xdr_fhstatus,
                             [](auto& r) {
                               for (int i = 0; i < 32; ++i)
                                 r.fhstatus_u.fhs_fhandle[i] = char(i * 7 + 1);
                             }),
               again(c::xdr_fhstatus), again(xdr_fhstatus)});
  // With a status other than 0 no handle follows, so the message is a single word.
  t.push_back({"fhstatus refused",
               enc<c::fhstatus>(c::xdr_fhstatus, [](auto& r) { r.status = 13; }),
               enc<fhstatus>(xdr_fhstatus, [](auto& r) { r.fhs_status = 13; }),
               again(c::xdr_fhstatus), again(xdr_fhstatus)});
  // At 255 both sides agree. At 1024 the client alone can encode, so its bytes are the wire, and
  // the generated decoder must refuse them.
  for (std::size_t host_len : {255u, 1024u}) {
    const std::string host(host_len, 'h');
    Case k{"mountlist host " + std::to_string(host_len),
           enc<c::FarPtr>(c::xdr_mountlist,
                          [host](auto& r) {
                            // The record is the pointer to the first entry, so filling it means
                            // making the entry and storing its address.
                            r = pool->far_block(sizeof(c::MountListEntry));
                            auto* m = static_cast<c::MountListEntry*>(
                                c::far_addr(r, sizeof(c::MountListEntry)));
                            m->hostname = text<c::FarPtr>(host);
                            m->directory = text<c::FarPtr>("/export");
                          }),
           enc<mountlist>(xdr_mountlist,
                          [host](auto& r) {
                            auto* m = reinterpret_cast<mountbody*>(
                                pool->gen(std::string(sizeof(mountbody), '\0')));
                            m->ml_hostname = text<char*>(host);
                            m->ml_directory = text<char*>("/export");
                            r = m;
                          }),
           again(c::xdr_mountlist), again(xdr_mountlist)};
    // The generated side bounds host names by 255; this client takes paths' 1024.
    if (host_len > 255) k.gen_encodes = k.gen_decodes = false;
    t.push_back(k);
  }
  // Two directories, the first with two groups and the second with none: a list within a list,
  // where the decoder has to come back from the inner one to find the next directory.
  t.push_back(
      {"exportlist with groups",
       enc<c::FarPtr>(
           c::xdr_exportlist,
           [](auto& r) {
             const c::FarPtr g2 = pool->far_block(sizeof(c::ExportGroup));
             const c::FarPtr g1 = pool->far_block(sizeof(c::ExportGroup));
             auto* first_group =
                 static_cast<c::ExportGroup*>(c::far_addr(g1, sizeof(c::ExportGroup)));
             first_group->name = text<c::FarPtr>("staff");
             // The order of the groups is set by these links and not by the order in which the
             // blocks were made.
             first_group->next = g2;
             static_cast<c::ExportGroup*>(c::far_addr(g2, sizeof(c::ExportGroup)))->name =
                 text<c::FarPtr>("pc1");
             const c::FarPtr e2 = pool->far_block(sizeof(c::ExportListEntry));
             const c::FarPtr e1 = pool->far_block(sizeof(c::ExportListEntry));
             auto* a =
                 static_cast<c::ExportListEntry*>(c::far_addr(e1, sizeof(c::ExportListEntry)));
             a->directory = text<c::FarPtr>("/a");
             a->groups = g1;
             a->next = e2;
             static_cast<c::ExportListEntry*>(c::far_addr(e2, sizeof(c::ExportListEntry)))
                 ->directory = text<c::FarPtr>("/b");
             r = e1;
           }),
       enc<exports>(
           xdr_exports,
           [](auto& r) {
             // Nodes from zeroed strings: what is not set below, such as the next of the second
             // group and the groups of the second directory, stays null and ends its list.
             auto* g2 =
                 reinterpret_cast<groupnode*>(pool->gen(std::string(sizeof(groupnode), '\0')));
             auto* g1 =
                 reinterpret_cast<groupnode*>(pool->gen(std::string(sizeof(groupnode), '\0')));
             g1->gr_name = text<char*>("staff");
             g1->gr_next = g2;
             g2->gr_name = text<char*>("pc1");
             auto* b =
                 reinterpret_cast<exportnode*>(pool->gen(std::string(sizeof(exportnode), '\0')));
             auto* a =
                 reinterpret_cast<exportnode*>(pool->gen(std::string(sizeof(exportnode), '\0')));
             a->ex_dir = text<char*>("/a");
             a->ex_groups = g1;
             a->ex_next = b;
             b->ex_dir = text<char*>("/b");
             r = a;
           }),
       again(c::xdr_exportlist), again(xdr_exports)});

  // Lock manager
  auto lock_c = [](c::nlm_lock_desc& l) {
    l.caller_name = text<c::FarPtr>("pc1");
    // Counted objects are a length and a pointer, and the length is written by hand: 32 and 5 have
    // to match the strings beside them. An l_len of 0 means up to the end of the file.
    l.fh = {32, pool->far_bytes(std::string(32, 'f'))};
    l.oh = {5, pool->far_bytes("pc142")};
    l.svid = 42;
    l.l_offset = 100;
    l.l_len = 0;
  };
  auto lock_g = [](nlm_lock& l) {
    l.caller_name = text<char*>("pc1");
    l.fh = {32, text<char*>(std::string(32, 'f'))};
    l.oh = {5, text<char*>("pc142")};
    l.svid = 42;
    l.l_offset = 100;
    l.l_len = 0;
  };
  // Members not set here stay zero and are still on the wire, both before the lock and behind it.
  t.push_back({"nlm_lockargs",
               enc<c::nlm_lockargs>(c::xdr_nlm_lockargs,
                                    [lock_c](auto& r) {
                                      r.cookie = {4, pool->far_bytes("\x02\0\0\0")};
                                      r.exclusive = 1;
                                      lock_c(r.alock);
                                    }),
               enc<nlm_lockargs>(xdr_nlm_lockargs,
                                 [lock_g](auto& r) {
                                   r.cookie = {4, text<char*>(std::string("\x02\0\0\0", 4))};
                                   r.exclusive = 1;
                                   lock_g(r.alock);
                                 }),
               again(c::xdr_nlm_lockargs), again(xdr_nlm_lockargs)});
  // The cookie is left out, so it goes as an object of length 0 with a null pointer behind it,
  // which both encoders have to accept.
  t.push_back(
      {"nlm_unlockargs",
       enc<c::nlm_unlockargs>(c::xdr_nlm_unlockargs, [lock_c](auto& r) { lock_c(r.alock); }),
       enc<nlm_unlockargs>(xdr_nlm_unlockargs, [lock_g](auto& r) { lock_g(r.alock); }),
       again(c::xdr_nlm_unlockargs), again(xdr_nlm_unlockargs)});
  // A cookie of one byte, so three bytes of padding stand between it and the status. 4 is the
  // number of the generated name for a refusal during the grace period.
  t.push_back({"nlm_res",
               enc<c::nlm_res>(c::xdr_nlm_res,
                               [](auto& r) {
                                 r.cookie = {1, pool->far_bytes("k")};
                                 r.stat = 4;
                               }),
               enc<nlm_res>(xdr_nlm_res,
                            [](auto& r) {
                              r.cookie = {1, text<char*>("k")};
                              r.stat.stat = nlm_denied_grace_period;
                            }),
               again(c::xdr_nlm_res), again(xdr_nlm_res)});
  // Caller names may have up to 1024 bytes on both sides; the longer one has to be refused by
  // both.
  for (std::size_t len : {1024u, 1025u}) {
    const std::string name(len, 'c');
    Case k{"nlm_shareargs caller " + std::to_string(len),
           enc<c::nlm_shareargs>(c::xdr_nlm_shareargs,
                                 [name](auto& r) {
                                   r.share.caller_name = text<c::FarPtr>(name);
                                   r.share.oh = {3, pool->far_bytes("own")};
                                   // Plain numbers for the client; 2 and 1 must equal fsm_DW and
                                   // fsa_R of the generated enums, or the encoders disagree.
                                   r.share.mode = 2;
                                   r.share.access = 1;
                                 }),
           enc<nlm_shareargs>(xdr_nlm_shareargs,
                              [name](auto& r) {
                                r.share.caller_name = text<char*>(name);
                                r.share.oh = {3, text<char*>("own")};
                                r.share.mode = fsm_DW;
                                r.share.access = fsa_R;
                              }),
           again(c::xdr_nlm_shareargs), again(xdr_nlm_shareargs)};
    if (len > 1024) {
      k.client_encodes = k.gen_encodes = k.client_decodes = k.gen_decodes = false;
      k.wire = [name] {
        Bytes b;
        // An empty cookie, given by its length of 0. After the name come two empty objects, the
        // file handle and the owner, then mode, access and reclaim.
        c::testing::put_word(&b, 0);
        c::testing::put_opaque(&b, name);
        for (int i = 0; i < 2; ++i) c::testing::put_word(&b, 0);
        for (int i = 0; i < 3; ++i) c::testing::put_word(&b, 1);
        return b;
      };
    }
    t.push_back(k);
  }
  // The same limit for a counted object in place of a string: the file handle has 1025 bytes. No
  // encoder is tried, and both decoders must refuse the hand-made message. The caller name before
  // it is short, so it can't be the cause.
  t.push_back({"nlm_shareargs object 1025", nullptr, nullptr, again(c::xdr_nlm_shareargs),
               again(xdr_nlm_shareargs), false, false, false, false, [] {
                 Bytes b;
                 c::testing::put_word(&b, 0);
                 c::testing::put_opaque(&b, "pc1");
                 c::testing::put_opaque(&b, std::string(1025, 'f'));
                 c::testing::put_word(&b, 0);
                 for (int i = 0; i < 3; ++i) c::testing::put_word(&b, 1);
                 return b;
               }});
  // The status 1 is nlm_denied, and the sequence behind it is a number of its own; the cookie
  // stays empty.
  t.push_back({"nlm_shareres",
               enc<c::nlm_shareres>(c::xdr_nlm_shareres,
                                    [](auto& r) {
                                      r.stat = 1;
                                      r.sequence = 7;
                                    }),
               enc<nlm_shareres>(xdr_nlm_shareres,
                                 [](auto& r) {
                                   r.stat = nlm_denied;
                                   r.sequence = 7;
                                 }),
               again(c::xdr_nlm_shareres), again(xdr_nlm_shareres)});
  // A negative state, which must go as four bytes of 0xFF and come back as such. The name has ten
  // bytes, so two bytes of padding stand before it.
  t.push_back({"nlm_notify",
               enc<c::nlm_notify>(c::xdr_nlm_notify,
                                  [](auto& r) {
                                    r.name = text<c::FarPtr>("quorvan-pc");
                                    r.state = -1;
                                  }),
               enc<nlm_notify>(xdr_nlm_notify,
                               [](auto& r) {
                                 r.name = text<char*>("quorvan-pc");
                                 r.state = -1;
                               }),
               again(c::xdr_nlm_notify), again(xdr_nlm_notify)});
  return t;
}

TEST(NfsprotoInterop, EveryRecordBothWays) {
  Pool p;
  // Set before the loop, as the encoders called in it take their storage from here.
  pool = &p;
  // Counted while the pool is still empty, so that the blocks it gathers later can be told from
  // blocks a decoder failed to give back.
  const std::uint32_t live = c::far_live_blocks();
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.what);
    Bytes a, b;
    // A case without an encoder gives false here, which is what its flag must say.
    const bool ca = k.client_enc && k.client_enc(&a);
    const bool gb = k.gen_enc && k.gen_enc(&b);
    EXPECT_EQ(ca, k.client_encodes);
    EXPECT_EQ(gb, k.gen_encodes);
    // Equal bytes are demanded only where both sides encoded; elsewhere there is nothing to
    // compare.
    if (ca && gb) {
      EXPECT_EQ(a, b) << "the two encoders disagree";
    }
    // The client's bytes if it has any, else the generated side's, else the hand-made ones. A
    // symlink target of 81 takes the second way, a name of 256 the third.
    const Bytes wire = ca ? a : gb ? b : k.wire ? k.wire() : Bytes{};
    // An empty wire would be refused by the decoders for want of bytes, and a case that expects a
    // refusal would then pass without testing its limit.
    ASSERT_FALSE(wire.empty());
    Bytes back;
    EXPECT_EQ(k.client_again(wire, &back), k.client_decodes) << "client decoder";
    // After an expected refusal back is not looked at, as it holds nothing of meaning.
    if (k.client_decodes) {
      EXPECT_EQ(back, wire);
    }
    // Both decoders get the same wire, whichever side made it. back is used again without being
    // cleared, so an encoder has to replace its contents and not add to them.
    EXPECT_EQ(k.gen_again(wire, &back), k.gen_decodes) << "rpcgen decoder";
    if (k.gen_decodes) {
      EXPECT_EQ(back, wire);
    }
  }
  // Everything the client's decoders allocated went back in free mode.
  EXPECT_EQ(c::far_live_blocks(), live + p.fars.size());
  // p ends with this function, and the pointer must not outlive it.
  pool = nullptr;
}

}  // namespace
