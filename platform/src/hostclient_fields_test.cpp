// The host conversation's messages by name: every message's fields stand at
// the places their names give them with their kinds, a message built astray
// of its shape is marked so, and a received one is judged by its shape.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "meridol/hostcall.h"

namespace {

constexpr HostField W = HostField::U16, D = HostField::U32, B = HostField::BYTES,
                    T = HostField::TEXT, A = HostField::TEXT_OR_U32;

struct Place {
  size_t at;
  HostField kind;
};
struct Row {
  HostOp op;
  std::vector<Place> request, reply;
};

namespace f = field;
const std::vector<Row> kRows = {
    {HOP_PING, {}, {{f::ping::reply::HOST_PID, D}, {f::ping::reply::BOOT_MARK, T}}},
    {HOP_SHUTDOWN, {}, {}},
    {HOP_WATCH, {{f::watch::PID, D}}, {}},
    {HOP_FSCTL,
     {{f::fsctl::ARG_TYPE, W},
      {f::fsctl::ARG, A},
      {f::fsctl::FUNC, W},
      {f::fsctl::PARM, B},
      {f::fsctl::PARM_ROOM, W},
      {f::fsctl::DATA, B},
      {f::fsctl::DATA_ROOM, W}},
     {{f::fsctl::reply::PARM, B},
      {f::fsctl::reply::PARM_LEN, W},
      {f::fsctl::reply::DATA, B},
      {f::fsctl::reply::DATA_LEN, W}}},
    {HOP_ATTACH,
     {{f::attach::DEVICE, T}, {f::attach::FS_NAME, T}, {f::attach::FLAG, W}, {f::attach::PARMS, B}},
     {}},
    {HOP_QUERY,
     {{f::query::DEVICE, T}, {f::query::LEVEL, W}, {f::query::ROOM, D}},
     {{f::query::reply::ANSWER, B}, {f::query::reply::NEEDED, D}}},
    {HOP_DRIVEMAP, {}, {{f::drivemap::reply::MAP, D}}},
    {HOP_FUSE, {{f::fuse::DEVICE, T}, {f::fuse::MOUNT_POINT, T}}, {}},
    {HOP_OPEN,
     {{f::open::PATH, T},
      {f::open::OPEN_MODE, D},
      {f::open::OPEN_FLAG, W},
      {f::open::ATTRIBUTE, W}},
     {{f::open::reply::FILE_ID, D},
      {f::open::reply::ACTION, W},
      {f::open::reply::SIZE, D},
      {f::open::reply::ATTRIBUTE, W}}},
    {HOP_READ, {{f::read::FILE_ID, D}, {f::read::LEN, D}}, {{f::read::reply::DATA, B}}},
    {HOP_WRITE, {{f::write::FILE_ID, D}, {f::write::DATA, B}}, {{f::write::reply::WRITTEN, D}}},
    {HOP_SEEK,
     {{f::seek::FILE_ID, D}, {f::seek::DISTANCE, D}, {f::seek::METHOD, W}},
     {{f::seek::reply::POSITION, D}}},
    {HOP_CLOSE, {{f::file::FILE_ID, D}}, {}},
    {HOP_COMMIT, {{f::file::FILE_ID, D}}, {}},
    {HOP_NEWSIZE, {{f::newsize::FILE_ID, D}, {f::newsize::SIZE, D}}, {}},
    {HOP_FILEINFO,
     {{f::fileinfo::FILE_ID, D},
      {f::fileinfo::FLAG, W},
      {f::fileinfo::LEVEL, W},
      {f::fileinfo::BUF, B},
      {f::fileinfo::BUF_LEN, W}},
     {{f::info::reply::BUF, B}}},
    {HOP_FILELOCKS,
     {{f::filelocks::FILE_ID, D},
      {f::filelocks::UNLOCK, B},
      {f::filelocks::LOCK, B},
      {f::filelocks::TIMEOUT, D},
      {f::filelocks::FLAGS, D}},
     {}},
    {HOP_FINDFIRST,
     {{f::findfirst::PATTERN, T},
      {f::findfirst::ATTRIBUTE, W},
      {f::findfirst::LEVEL, W},
      {f::findfirst::BUF_LEN, W},
      {f::findfirst::MATCH, W}},
     {{f::findfirst::reply::SEARCH_ID, D},
      {f::findfirst::reply::MATCH, W},
      {f::findfirst::reply::BUF, B}}},
    {HOP_FINDNEXT,
     {{f::findnext::SEARCH_ID, D},
      {f::findnext::LEVEL, W},
      {f::findnext::BUF_LEN, W},
      {f::findnext::MATCH, W}},
     {{f::findnext::reply::MATCH, W}, {f::findnext::reply::BUF, B}}},
    {HOP_FINDCLOSE, {{f::findclose::SEARCH_ID, D}}, {}},
    {HOP_MKDIR, {{f::name_call::PATH, T}}, {}},
    {HOP_RMDIR, {{f::name_call::PATH, T}}, {}},
    {HOP_DELETE, {{f::name_call::PATH, T}}, {}},
    {HOP_MOVE, {{f::move::SOURCE, T}, {f::move::TARGET, T}}, {}},
    {HOP_PATHINFO,
     {{f::pathinfo::PATH, T},
      {f::pathinfo::FLAG, W},
      {f::pathinfo::LEVEL, W},
      {f::pathinfo::BUF, B},
      {f::pathinfo::BUF_LEN, W}},
     {{f::info::reply::BUF, B}}},
    {HOP_FILEATTR,
     {{f::fileattr::PATH, T}, {f::fileattr::FLAG, W}, {f::fileattr::ATTRIBUTE, W}},
     {{f::fileattr::reply::ATTRIBUTE, W}}},
    {HOP_CHDIR, {{f::name_call::PATH, T}}, {}},
    {HOP_FSINFO,
     {{f::fsinfo::DRIVE, W},
      {f::fsinfo::FLAG, W},
      {f::fsinfo::LEVEL, W},
      {f::fsinfo::BUF, B},
      {f::fsinfo::BUF_LEN, W}},
     {{f::info::reply::BUF, B}}},
};

std::string name_of(HostOp op) { return "message " + std::to_string(op); }

// Checks that the places of a row are the shape's, one each, in order.
void expect_places(const std::string& what, const std::vector<Place>& places,
                   const HostFields& shape) {
  ASSERT_EQ(places.size(), shape.count) << what;
  std::set<size_t> seen;
  for (const Place& p : places) {
    ASSERT_LT(p.at, shape.count) << what;
    EXPECT_TRUE(seen.insert(p.at).second) << what << ": place " << p.at << " named twice";
    EXPECT_EQ(int(shape.kind[p.at]), int(p.kind)) << what << ": place " << p.at;
  }
}

// Adds a field of kind at place at.
void add(HostMsg& m, size_t at, HostField kind) {
  switch (kind) {
    case HostField::U16: m.u16(at, 7); break;
    case HostField::U32: m.u32(at, 70000); break;
    case HostField::BYTES: m.bytes(at, "xyz", 3); break;
    case HostField::TEXT:
    case HostField::TEXT_OR_U32: m.str(at, "N:\\A"); break;
  }
}

// A message of every field of places, in order.
void build(HostMsg& m, const std::vector<Place>& places) {
  for (size_t i = 0; i < places.size(); ++i) add(m, i, places[i].kind);
}

// Parses what m would send.
bool parse(HostMsg& m, HostMsgReader* out) {
  const auto& w = m.wire();
  HostMsgHeader h;
  std::memcpy(&h, w.data(), sizeof h);
  return out->parse(h.code, h.count, std::span<const uint8_t>(w).subspan(sizeof h));
}

// Another kind than k, of another length on the wire where k has a fixed one.
HostField other_than(HostField k) { return k == HostField::U16 ? HostField::U32 : HostField::U16; }

}  // namespace

TEST(HostFields, EveryMessagesFieldsStandAtTheirNamedPlaces) {
  std::set<uint16_t> rows;
  for (const Row& r : kRows) {
    rows.insert(r.op);
    const HostShape* s = host_shape(r.op);
    ASSERT_NE(s, nullptr) << name_of(r.op);
    expect_places(name_of(r.op) + " request", r.request, s->request);
    expect_places(name_of(r.op) + " reply", r.reply, s->reply);
  }
  for (const HostShape& s : HOST_SHAPES)
    EXPECT_TRUE(rows.count(s.op)) << name_of(s.op) << " has no row";
  EXPECT_EQ(host_shape(999), nullptr);
}

TEST(HostFields, AMessageBuiltToItsShapeFitsAndOneAstrayDoesNot) {
  for (const Row& r : kRows) {
    const std::string what = name_of(r.op);
    HostMsg whole(r.op);
    build(whole, r.request);
    EXPECT_TRUE(whole.fits()) << what;
    HostMsgReader in;
    ASSERT_TRUE(parse(whole, &in));
    EXPECT_TRUE(host_request_fits(in)) << what;

    HostMsg reply(r.op, NO_ERROR);
    build(reply, r.reply);
    EXPECT_TRUE(reply.fits()) << what << " reply";
    HostReply back;
    ASSERT_TRUE(parse(reply, &back));
    EXPECT_TRUE(host_reply_fits(r.op, back)) << what << " reply";
    // A reply of no fields is a failure's, whatever the shape.
    EXPECT_TRUE(HostMsg::bare(ERROR_ACCESS_DENIED).fits());
    EXPECT_TRUE(HostMsg(r.op, ERROR_ACCESS_DENIED).fits()) << what;

    // One field more than the shape has.
    HostMsg longer(r.op);
    build(longer, r.request);
    add(longer, r.request.size(), HostField::U16);
    EXPECT_FALSE(longer.fits()) << what << " with a field too many";
    ASSERT_TRUE(parse(longer, &in));
    EXPECT_FALSE(host_request_fits(in)) << what << " with a field too many";

    if (r.request.empty()) continue;
    // One field less.
    HostMsg shorter(r.op);
    for (size_t i = 0; i + 1 < r.request.size(); ++i) add(shorter, i, r.request[i].kind);
    EXPECT_FALSE(shorter.fits()) << what << " with a field missing";
    ASSERT_TRUE(parse(shorter, &in));
    EXPECT_FALSE(host_request_fits(in)) << what << " with a field missing";

    for (size_t k = 0; k < r.request.size(); ++k) {
      // A field of another kind at place k.
      HostMsg kind(r.op);
      for (size_t i = 0; i < r.request.size(); ++i)
        add(kind, i, i == k ? other_than(r.request[i].kind) : r.request[i].kind);
      EXPECT_FALSE(kind.fits()) << what << ": another kind at " << k;
      const HostField want = r.request[k].kind;
      if (want == HostField::U16 || want == HostField::U32) {
        ASSERT_TRUE(parse(kind, &in));
        EXPECT_FALSE(host_request_fits(in)) << what << ": another length at " << k;
      }
      // A field named for another place than the one it stands at.
      HostMsg place(r.op);
      for (size_t i = 0; i < r.request.size(); ++i) {
        const size_t at = i == k ? i + 1 : i;
        add(place, at, r.request[i].kind);
      }
      EXPECT_FALSE(place.fits()) << what << ": field " << k << " named for another place";
    }
  }
  // A reply with some of its fields only.
  HostMsg half(HOP_OPEN, NO_ERROR);
  half.u32(field::open::reply::FILE_ID, 1);
  EXPECT_FALSE(half.fits());
  HostReply back;
  ASSERT_TRUE(parse(half, &back));
  EXPECT_FALSE(host_reply_fits(HOP_OPEN, back));
  // A code that is no request fits no fields; checked against nothing, any.
  HostMsg unknown(HostOp(999));
  EXPECT_TRUE(unknown.fits());
  unknown.u16(0, 1);
  EXPECT_FALSE(unknown.fits());
  HostMsg raw = HostMsg::unchecked(999);
  raw.u16(0, 1).str(5, "anything");
  EXPECT_TRUE(raw.fits());
}

TEST(HostFields, ACallAstrayOfItsShapeIsRefusedBeforeItIsSent) {
  // No root and no host: a call that were sent would find none to answer
  // (ERROR_NOT_SUPPORTED); one astray is refused before that.
  HostMsg ok(HOP_DRIVEMAP);
  HostReply r;
  EXPECT_EQ(host_call(ok, &r), ERROR_NOT_SUPPORTED);
  HostMsg astray(HOP_MKDIR);
  astray.str(field::name_call::PATH + 1, "N:\\A");
  EXPECT_EQ(host_call(astray, &r), ERROR_INVALID_PARAMETER);
  HostMsg missing(HOP_MOVE);
  missing.str(field::move::SOURCE, "N:\\A");
  EXPECT_EQ(host_call(missing, &r), ERROR_INVALID_PARAMETER);
}
