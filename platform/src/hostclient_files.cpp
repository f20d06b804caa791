// The file client's requests, built and read in one place for every carrier.
#include <algorithm>
#include <cstring>

#include "hostclient.h"
#include "meridol/fsctl.h"
#include "meridol/hostfiles.h"
#include "meridol/ifs.h"

namespace {

HostMsg path_req(HostOp op, std::string_view path) {
  HostMsg m(op);
  m.str(path);
  return m;
}

APIRET simple(HostFileClient& via, HostMsg& req) {
  HostReply r;
  return via.carry(req, &r);
}

// The process's own connection.
class ConnectionClient final : public HostFileClient {
 public:
  APIRET carry(HostMsg& req, HostReply* reply) override { return host_call(req, reply); }
  APIRET carry_into(HostMsg& req, std::span<uint8_t> into, size_t* landed, HostReply* reply) override {
    return host_call_into(req, into, landed, reply);
  }
};

}  // namespace

HostFileClient& host_files() {
  static ConnectionClient client;
  return client;
}

APIRET HostFileClient::open(std::string_view path, uint32_t open_mode, uint16_t open_flag,
                            uint16_t attribute, Opened* out) {
  HostMsg req = path_req(HOP_OPEN, path);
  req.u32(open_mode).u16(open_flag).u16(attribute);
  HostReply r;
  if (APIRET rc = carry(req, &r)) return rc;
  out->id = r.u32(0);
  out->action = r.u16(1);
  out->size = r.u32(2);
  out->attribute = r.u16(3);
  return NO_ERROR;
}

APIRET HostFileClient::read(uint32_t id, std::span<uint8_t> into, uint32_t* got) {
  *got = 0;
  HostMsg req(HOP_READ);
  req.u32(id).u32(uint32_t(into.size()));
  HostReply r;
  // The data lands at its place in the caller's buffer.
  size_t n = 0;
  if (APIRET rc = carry_into(req, into, &n, &r)) return rc;
  if (r.count() > 0) {
    auto b = r.bytes(0);
    n = std::min(b.size(), into.size());
    if (n) std::memcpy(into.data(), b.data(), n);
  }
  *got = uint32_t(n);
  return NO_ERROR;
}

APIRET HostFileClient::write(uint32_t id, std::span<const uint8_t> data, uint32_t* got) {
  *got = 0;
  HostMsg req(HOP_WRITE);
  req.u32(id).bytes(data);
  HostReply r;
  if (APIRET rc = carry(req, &r)) return rc;
  *got = std::min<uint32_t>(r.u32(0), uint32_t(data.size()));
  return NO_ERROR;
}

APIRET HostFileClient::seek(uint32_t id, int32_t distance, uint16_t method, uint32_t* position) {
  HostMsg req(HOP_SEEK);
  req.u32(id).u32(uint32_t(distance)).u16(method);
  HostReply r;
  APIRET rc = carry(req, &r);
  if (rc == NO_ERROR && position) *position = r.u32(0);
  return rc;
}

APIRET HostFileClient::close(uint32_t id) {
  HostMsg req(HOP_CLOSE);
  req.u32(id);
  return simple(*this, req);
}

APIRET HostFileClient::commit(uint32_t id) {
  HostMsg req(HOP_COMMIT);
  req.u32(id);
  return simple(*this, req);
}

APIRET HostFileClient::newsize(uint32_t id, uint32_t size) {
  HostMsg req(HOP_NEWSIZE);
  req.u32(id).u32(size);
  return simple(*this, req);
}

APIRET HostFileClient::info_call(HostMsg& req, HostRecord* out) {
  out->bytes = {};
  APIRET rc = carry(req, &out->reply);
  if (rc == NO_ERROR) out->bytes = out->reply.bytes(0);
  return rc;
}

APIRET HostFileClient::file_status(uint32_t id, HostRecord* out) {
  HostMsg req(HOP_FILEINFO);
  req.u32(id).u16(FS_INFO_GET).u16(INFO_LEVEL_STANDARD).bytes(nullptr, 0).u16(sizeof(FileStatus));
  return info_call(req, out);
}

APIRET HostFileClient::set_file_status(uint32_t id, const FileStatus& st) {
  HostMsg req(HOP_FILEINFO);
  req.u32(id).u16(FS_INFO_SET).u16(INFO_LEVEL_STANDARD).bytes(&st, sizeof st).u16(sizeof st);
  return simple(*this, req);
}

APIRET HostFileClient::path_status(std::string_view path, HostRecord* out) {
  HostMsg req = path_req(HOP_PATHINFO, path);
  req.u16(FS_INFO_GET).u16(INFO_LEVEL_STANDARD).bytes(nullptr, 0).u16(sizeof(FileStatus));
  return info_call(req, out);
}

APIRET HostFileClient::set_path_status(std::string_view path, const FileStatus& st) {
  HostMsg req = path_req(HOP_PATHINFO, path);
  req.u16(FS_INFO_SET).u16(INFO_LEVEL_STANDARD).bytes(&st, sizeof st).u16(sizeof st);
  return simple(*this, req);
}

APIRET HostFileClient::set_attribute(std::string_view path, uint16_t attribute) {
  HostMsg req = path_req(HOP_FILEATTR, path);
  req.u16(FS_INFO_SET).u16(attribute);
  return simple(*this, req);
}

APIRET HostFileClient::name_call(HostOp op, std::string_view path) {
  HostMsg req = path_req(op, path);
  return simple(*this, req);
}

APIRET HostFileClient::move(std::string_view from, std::string_view to) {
  HostMsg req = path_req(HOP_MOVE, from);
  req.str(to);
  return simple(*this, req);
}

APIRET HostFileClient::find_first(std::string_view pattern, uint16_t attribute, uint16_t room,
                                  uint16_t count, HostFound* out) {
  HostMsg req = path_req(HOP_FINDFIRST, pattern);
  req.u16(attribute).u16(INFO_LEVEL_STANDARD).u16(room).u16(count);
  out->count = 0;
  out->records = {};
  if (APIRET rc = carry(req, &out->reply)) return rc;
  out->search = out->reply.u32(0);
  out->count = out->reply.u16(1);
  out->records = out->reply.bytes(2);
  return NO_ERROR;
}

APIRET HostFileClient::find_next(uint32_t search, uint16_t room, uint16_t count, HostFound* out) {
  HostMsg req(HOP_FINDNEXT);
  req.u32(search).u16(INFO_LEVEL_STANDARD).u16(room).u16(count);
  out->search = search;
  out->count = 0;
  out->records = {};
  if (APIRET rc = carry(req, &out->reply)) return rc;
  out->count = out->reply.u16(0);
  out->records = out->reply.bytes(1);
  return NO_ERROR;
}

APIRET HostFileClient::find_close(uint32_t search) {
  HostMsg req(HOP_FINDCLOSE);
  req.u32(search);
  return simple(*this, req);
}

APIRET HostFileClient::allocation(uint16_t drive, HostRecord* out) {
  HostMsg req(HOP_FSINFO);
  req.u16(drive).u16(FS_INFO_GET).u16(VOLINFO_ALLOCATION).bytes(nullptr, 0).u16(sizeof(FsAllocate));
  return info_call(req, out);
}

APIRET HostFileClient::locks(uint32_t id, const FsLockRange* unlock, const FsLockRange* lock,
                             uint32_t timeout_ms, uint32_t flags) {
  HostMsg req(HOP_FILELOCKS);
  req.u32(id).bytes(unlock, unlock ? sizeof *unlock : 0).bytes(lock, lock ? sizeof *lock : 0);
  req.u32(timeout_ms).u32(flags);
  return simple(*this, req);
}

APIRET HostFileClient::control(uint16_t arg_type, std::string_view arg_text, uint32_t file_id,
                               uint16_t func, std::span<const uint8_t> parm, uint16_t parm_room,
                               std::span<const uint8_t> data, uint16_t data_room, HostControlled* out) {
  HostMsg req(HOP_FSCTL);
  req.u16(arg_type);
  if (arg_type == FSCTL_ARG_FILEHANDLE)
    req.u32(file_id);
  else
    req.str(arg_text);
  req.u16(func).bytes(parm).u16(parm_room).bytes(data).u16(data_room);
  APIRET rc = carry(req, &out->reply);
  const HostReply& r = out->reply;
  out->answered = r.count() >= 4;
  if (!out->answered) return rc;
  // The host never answers more than the areas hold, but a long answer
  // field must not be trusted either.
  out->parm = r.bytes(0).first(std::min<size_t>(r.bytes(0).size(), parm_room));
  out->data = r.bytes(2).first(std::min<size_t>(r.bytes(2).size(), data_room));
  out->parm_len = r.u16(1);
  out->data_len = r.u16(3);
  return rc;
}
