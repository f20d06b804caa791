// The file client's requests, built and read in one place for every carrier.
#include <algorithm>
#include <cstring>

#include "hostclient.h"
#include "meridol/fsctl.h"
#include "meridol/hostfiles.h"
#include "meridol/ifs.h"
#include "meridol/steps.h"

namespace {

// Every request on a path names it first.
static_assert(field::open::PATH == 0 && field::pathinfo::PATH == 0 && field::fileattr::PATH == 0 &&
              field::name_call::PATH == 0 && field::move::SOURCE == 0 &&
              field::findfirst::PATTERN == 0);
// Starts a request with the path as field 0, which the assertion above pins for the messages built
// this way. Callers must add the remaining fields in the order of their places: a field added
// under another place's name makes fits() false, and host_call then refuses the message with
// ERROR_INVALID_PARAMETER.
HostMsg path_req(HostOp op, std::string_view path) {
  HostMsg m(op);
  m.str(0, path);
  return m;
}

// For requests where the caller needs only the return code. Any fields in the reply are dropped
// with it.
APIRET simple(HostFileClient& via, HostMsg& req) {
  HostReply r;
  return via.carry(req, &r);
}

// The process's own connection.
class ConnectionClient final : public HostFileClient {
 public:
  APIRET carry(HostMsg& req, HostReply* reply) override { return host_call(req, reply); }
  APIRET carry_into(HostMsg& req, std::span<uint8_t> into, size_t* landed,
                    HostReply* reply) override {
    return host_call_into(req, into, landed, reply);
  }
};

}  // namespace

// The object is built on the first call, which C++ makes thread-safe. It holds no connection
// itself: its calls share the per-process one behind host_call, so they wait for each other there.
HostFileClient& host_files() {
  static ConnectionClient client;
  return client;
}

// Writes out only on success; after an error it still holds what it held before the call.
APIRET HostFileClient::open(std::string_view path, uint32_t open_mode, uint16_t open_flag,
                            uint16_t attribute, Opened* out) {
  HostMsg req = path_req(HOP_OPEN, path);
  namespace f = field::open;
  req.u32(f::OPEN_MODE, open_mode).u16(f::OPEN_FLAG, open_flag).u16(f::ATTRIBUTE, attribute);
  HostReply r;
  if (APIRET rc = carry(req, &r)) return rc;
  out->id = r.u32(f::reply::FILE_ID);
  out->action = r.u16(f::reply::ACTION);
  out->size = r.u32(f::reply::SIZE);
  out->attribute = r.u16(f::reply::ATTRIBUTE);
  return NO_ERROR;
}

// Asks for as many bytes as into holds. *got is set to zero first, so it reads 0 on failure. The
// second stamp is reached only on success, so a failed read leaves the first one without its
// partner.
APIRET HostFileClient::read(uint32_t id, std::span<uint8_t> into, uint32_t* got) {
  step_stamp(STEP_PROGRAM_OUT, STEP_OP_READ);
  *got = 0;
  HostMsg req(HOP_READ);
  req.u32(field::read::FILE_ID, id).u32(field::read::LEN, uint32_t(into.size()));
  HostReply r;
  // The data lands at its place in the caller's buffer.
  size_t n = 0;
  if (APIRET rc = carry_into(req, into, &n, &r)) return rc;
  // The data has two ways in. With no fields in the reply, n stays what carry_into reported for
  // bytes already placed in the buffer. If the reply holds the data as a field, it is copied here
  // and its length replaces n, limited to the buffer: 5000 bytes for a 4096-byte buffer give n =
  // 4096.
  if (r.count() > 0) {
    auto b = r.bytes(field::read::reply::DATA);
    n = std::min(b.size(), into.size());
    if (n) std::memcpy(into.data(), b.data(), n);
  }
  *got = uint32_t(n);
  step_stamp(STEP_PROGRAM_BACK, STEP_OP_READ);
  return NO_ERROR;
}

// A short write is no error: NO_ERROR can come with *got below data.size(), so the caller must
// compare them. The count is also limited to what was handed over, so that a reply of 12 for 10
// bytes gives 10 and a caller advancing by *got stays inside its data.
APIRET HostFileClient::write(uint32_t id, std::span<const uint8_t> data, uint32_t* got) {
  // The copy into the message is part of the hand-over.
  step_stamp(STEP_PROGRAM_OUT, STEP_OP_WRITE);
  *got = 0;
  HostMsg req(HOP_WRITE);
  req.u32(field::write::FILE_ID, id).bytes(field::write::DATA, data);
  HostReply r;
  if (APIRET rc = carry(req, &r)) return rc;
  *got = std::min<uint32_t>(r.u32(field::write::reply::WRITTEN), uint32_t(data.size()));
  step_stamp(STEP_PROGRAM_BACK, STEP_OP_WRITE);
  return NO_ERROR;
}

APIRET HostFileClient::seek(uint32_t id, int32_t distance, uint16_t method, uint32_t* position) {
  HostMsg req(HOP_SEEK);
  namespace f = field::seek;
  // The distance is signed but travels as 32 raw bits: -1 is sent as 0xFFFFFFFF, and the receiver
  // has to read it back as signed.
  req.u32(f::FILE_ID, id).u32(f::DISTANCE, uint32_t(distance)).u16(f::METHOD, method);
  HostReply r;
  APIRET rc = carry(req, &r);
  // position may be null when the caller does not want the new place; on failure it is left alone.
  if (rc == NO_ERROR && position) *position = r.u32(f::reply::POSITION);
  return rc;
}

APIRET HostFileClient::close(uint32_t id) {
  HostMsg req(HOP_CLOSE);
  req.u32(field::file::FILE_ID, id);
  return simple(*this, req);
}

APIRET HostFileClient::commit(uint32_t id) {
  HostMsg req(HOP_COMMIT);
  req.u32(field::file::FILE_ID, id);
  return simple(*this, req);
}

APIRET HostFileClient::newsize(uint32_t id, uint32_t size) {
  HostMsg req(HOP_NEWSIZE);
  req.u32(field::newsize::FILE_ID, id).u32(field::newsize::SIZE, size);
  return simple(*this, req);
}

// Shared by the queries that return one record. out->bytes points into out->reply, so it is good
// only as long as out lives and is not used for another call. It is emptied first, so a failure
// leaves no view of an earlier reply. The record's length is not compared with the expected
// structure here.
APIRET HostFileClient::info_call(HostMsg& req, HostRecord* out) {
  out->bytes = {};
  APIRET rc = carry(req, &out->reply);
  if (rc == NO_ERROR) out->bytes = out->reply.bytes(field::info::reply::BUF);
  return rc;
}

APIRET HostFileClient::file_status(uint32_t id, HostRecord* out) {
  HostMsg req(HOP_FILEINFO);
  namespace f = field::fileinfo;
  req.u32(f::FILE_ID, id).u16(f::FLAG, FS_INFO_GET).u16(f::LEVEL, INFO_LEVEL_STANDARD);
  // A query has no data to send, yet the empty BUF field must be there, as a message with a field
  // missing does not fit its shape. BUF_LEN gives the room for the answer instead.
  req.bytes(f::BUF, nullptr, 0).u16(f::BUF_LEN, sizeof(FileStatus));
  return info_call(req, out);
}

// Same message as file_status, but with the set flag and the record itself in BUF; here BUF_LEN is
// the length of that record.
APIRET HostFileClient::set_file_status(uint32_t id, const FileStatus& st) {
  HostMsg req(HOP_FILEINFO);
  namespace f = field::fileinfo;
  req.u32(f::FILE_ID, id).u16(f::FLAG, FS_INFO_SET).u16(f::LEVEL, INFO_LEVEL_STANDARD);
  req.bytes(f::BUF, &st, sizeof st).u16(f::BUF_LEN, sizeof st);
  return simple(*this, req);
}

APIRET HostFileClient::path_status(std::string_view path, HostRecord* out) {
  HostMsg req = path_req(HOP_PATHINFO, path);
  namespace f = field::pathinfo;
  req.u16(f::FLAG, FS_INFO_GET).u16(f::LEVEL, INFO_LEVEL_STANDARD);
  req.bytes(f::BUF, nullptr, 0).u16(f::BUF_LEN, sizeof(FileStatus));
  return info_call(req, out);
}

APIRET HostFileClient::set_path_status(std::string_view path, const FileStatus& st) {
  HostMsg req = path_req(HOP_PATHINFO, path);
  namespace f = field::pathinfo;
  req.u16(f::FLAG, FS_INFO_SET).u16(f::LEVEL, INFO_LEVEL_STANDARD);
  req.bytes(f::BUF, &st, sizeof st).u16(f::BUF_LEN, sizeof st);
  return simple(*this, req);
}

APIRET HostFileClient::set_attribute(std::string_view path, uint16_t attribute) {
  HostMsg req = path_req(HOP_FILEATTR, path);
  req.u16(field::fileattr::FLAG, FS_INFO_SET).u16(field::fileattr::ATTRIBUTE, attribute);
  return simple(*this, req);
}

// Only for an op whose whole request is one path, such as HOP_MKDIR, HOP_RMDIR, HOP_DELETE or
// HOP_CHDIR. HOP_MOVE, for one, would lack its second field and be refused before sending.
APIRET HostFileClient::name_call(HostOp op, std::string_view path) {
  HostMsg req = path_req(op, path);
  return simple(*this, req);
}

APIRET HostFileClient::move(std::string_view from, std::string_view to) {
  HostMsg req = path_req(HOP_MOVE, from);
  req.str(field::move::TARGET, to);
  return simple(*this, req);
}

// room limits the bytes of records and count goes out as MATCH; out->count then takes the reply's
// MATCH. On failure count is 0 and records is empty, but out->search is not set, so it may be
// passed to find_next or find_close only after NO_ERROR.
APIRET HostFileClient::find_first(std::string_view pattern, uint16_t attribute, uint16_t room,
                                  uint16_t count, HostFound* out) {
  HostMsg req = path_req(HOP_FINDFIRST, pattern);
  namespace f = field::findfirst;
  req.u16(f::ATTRIBUTE, attribute).u16(f::LEVEL, INFO_LEVEL_STANDARD);
  req.u16(f::BUF_LEN, room).u16(f::MATCH, count);
  out->count = 0;
  out->records = {};
  if (APIRET rc = carry(req, &out->reply)) return rc;
  out->search = out->reply.u32(f::reply::SEARCH_ID);
  out->count = out->reply.u16(f::reply::MATCH);
  out->records = out->reply.bytes(f::reply::BUF);
  return NO_ERROR;
}

APIRET HostFileClient::find_next(uint32_t search, uint16_t room, uint16_t count, HostFound* out) {
  HostMsg req(HOP_FINDNEXT);
  namespace f = field::findnext;
  req.u32(f::SEARCH_ID, search).u16(f::LEVEL, INFO_LEVEL_STANDARD);
  req.u16(f::BUF_LEN, room).u16(f::MATCH, count);
  // The reply to this call carries no search id, so the caller's is stored to keep out complete,
  // even on failure. Reusing the out of the previous call replaces the reply its records point
  // into: finish with those records first.
  out->search = search;
  out->count = 0;
  out->records = {};
  if (APIRET rc = carry(req, &out->reply)) return rc;
  out->count = out->reply.u16(f::reply::MATCH);
  out->records = out->reply.bytes(f::reply::BUF);
  return NO_ERROR;
}

APIRET HostFileClient::find_close(uint32_t search) {
  HostMsg req(HOP_FINDCLOSE);
  req.u32(field::findclose::SEARCH_ID, search);
  return simple(*this, req);
}

APIRET HostFileClient::allocation(uint16_t drive, HostRecord* out) {
  HostMsg req(HOP_FSINFO);
  namespace f = field::fsinfo;
  req.u16(f::DRIVE, drive).u16(f::FLAG, FS_INFO_GET).u16(f::LEVEL, VOLINFO_ALLOCATION);
  req.bytes(f::BUF, nullptr, 0).u16(f::BUF_LEN, sizeof(FsAllocate));
  return info_call(req, out);
}

APIRET HostFileClient::locks(uint32_t id, const FsLockRange* unlock, const FsLockRange* lock,
                             uint32_t timeout_ms, uint32_t flags) {
  HostMsg req(HOP_FILELOCKS);
  namespace f = field::filelocks;
  req.u32(f::FILE_ID, id);
  // A null range becomes an empty field, not a missing one, so the message keeps its shape and the
  // later fields keep their places.
  req.bytes(f::UNLOCK, unlock, unlock ? sizeof *unlock : 0)
      .bytes(f::LOCK, lock, lock ? sizeof *lock : 0);
  req.u32(f::TIMEOUT, timeout_ms).u32(f::FLAGS, flags);
  return simple(*this, req);
}

APIRET HostFileClient::control(uint16_t arg_type, std::string_view arg_text, uint32_t file_id,
                               uint16_t func, std::span<const uint8_t> parm, uint16_t parm_room,
                               std::span<const uint8_t> data, uint16_t data_room,
                               HostControlled* out) {
  namespace f = field::fsctl;
  HostMsg req(HOP_FSCTL);
  req.u16(f::ARG_TYPE, arg_type);
  // The ARG place takes either a number or text. file_id is used only for a file handle argument
  // and arg_text only for the others.
  if (arg_type == FSCTL_ARG_FILEHANDLE) req.u32(f::ARG, file_id);
  else req.str(f::ARG, arg_text);
  req.u16(f::FUNC, func).bytes(f::PARM, parm).u16(f::PARM_ROOM, parm_room);
  req.bytes(f::DATA, data).u16(f::DATA_ROOM, data_room);
  APIRET rc = carry(req, &out->reply);
  const HostReply& r = out->reply;
  // Whether the areas came back is separate from rc: a failing call can still return all its reply
  // fields. When answered is false, the spans and lengths in out are not set, so callers must test
  // it before using them.
  out->answered = r.count() == f::reply::COUNT;
  if (!out->answered) return rc;
  // The host never answers more than the areas hold, but a long answer
  // field must not be trusted either.
  auto cut = [](std::span<const uint8_t> b, size_t room) {
    return b.first(std::min(b.size(), room));
  };
  out->parm = cut(r.bytes(f::reply::PARM), parm_room);
  out->data = cut(r.bytes(f::reply::DATA), data_room);
  // The lengths come from their own reply fields, not from the sizes of the cut spans above.
  out->parm_len = r.u16(f::reply::PARM_LEN);
  out->data_len = r.u16(f::reply::DATA_LEN);
  return rc;
}
