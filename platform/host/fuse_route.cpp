// A FUSE request travels the routing of a program's call.
#include <atomic>
#include <cstring>

#include "fuse_view.h"

namespace {

// Below -1, so that no two callers share an entry among the calls in
// flight and no descriptor is ever polled for them.
std::atomic<int> g_next_key{-2};

bool read_message(const std::vector<uint8_t>& wire, HostMsgReader* out) {
  HostMsgHeader h;
  if (wire.size() < sizeof h) return false;
  std::memcpy(&h, wire.data(), sizeof h);
  return out->parse(h.code, h.count, std::span<const uint8_t>(wire).subspan(sizeof h));
}

}  // namespace

void fuse_conn_init(Conn* c, pid_t pid) {
  int key = g_next_key.fetch_sub(1);
  if (key >= -1) {  // wrapped after billions of callers
    g_next_key = -2;
    key = g_next_key.fetch_sub(1);
  }
  c->fd = key;
  c->pid = pid;
}

APIRET fuse_route(Conn& c, HostMsg& req, HostReply* reply) {
  HostMsgReader in;
  if (!read_message(req.wire(), &in)) return ERROR_INVALID_PARAMETER;
  HostMsg out = route_request(c, in);
  reply->storage = out.take_wire();
  if (!read_message(reply->storage, reply)) return ERROR_INVALID_PARAMETER;
  return reply->code();
}
