// One RPC call over the socket of a UDP client, with the receiving done
// here rather than by the RPC library: a reply that is not the call's own
// (a duplicate, or a late answer to an earlier call) is read and dropped
// without costing the call its time or a resend, so a backlog of them
// drains as the call waits, and a refusal from the network (the server's
// port closed for a moment) waits like a lost reply instead of ending the
// try at once.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "meridol/handover.h"
#include "nfsproto/nfscall.h"

namespace {

constexpr size_t DATAGRAM_ROOM = 65536;
constexpr int MAX_RESEND_MS = 30000;

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t to_ms(const timeval& t) { return int64_t(t.tv_sec) * 1000 + t.tv_usec / 1000; }

// Errors the network reported for earlier datagrams (refused ports): read
// and forgotten, so they neither wake the wait nor fail the next call.
void clear_error_queue(int fd) {
  char buf[512];
  for (int i = 0; i < 1024; ++i) {
    iovec io{buf, sizeof buf};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    char ctl[512];
    m.msg_control = ctl;
    m.msg_controllen = sizeof ctl;
    if (recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
  }
}

bool same_peer(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The call message: header, procedure, credentials, arguments.
bool encode_call(CLIENT* client, uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc,
                 xdrproc_t xargs, void* args, std::vector<char>& out, size_t* len) {
  rpc_msg msg{};
  msg.rm_xid = xid;
  msg.rm_direction = CALL;
  msg.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  msg.rm_call.cb_prog = prog;
  msg.rm_call.cb_vers = vers;
  XDR x;
  xdrmem_create(&x, out.data(), u_int(out.size()), XDR_ENCODE);
  u_int32_t p = proc;
  const bool ok = xdr_callhdr(&x, &msg) && xdr_u_int32_t(&x, &p) && AUTH_MARSHALL(client->cl_auth, &x) &&
                  xargs(&x, args);
  *len = xdr_getpos(&x);
  xdr_destroy(&x);
  return ok;
}

// The reply of len bytes in buf, its results into res.
clnt_stat decode_reply(CLIENT* client, const char* buf, size_t len, xdrproc_t xres, void* res) {
  rpc_msg reply{};
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_results.where = static_cast<char*>(res);
  reply.acpted_rply.ar_results.proc = xres;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(buf), u_int(len), XDR_DECODE);
  clnt_stat st = RPC_CANTDECODERES;
  if (xdr_replymsg(&x, &reply)) {
    rpc_err err{};
    _seterr_reply(&reply, &err);
    st = err.re_status;
    if (st == RPC_SUCCESS && !AUTH_VALIDATE(client->cl_auth, &reply.acpted_rply.ar_verf)) st = RPC_AUTHERROR;
  }
  if (reply.acpted_rply.ar_verf.oa_base != nullptr) {
    x.x_op = XDR_FREE;
    xdr_opaque_auth(&x, &reply.acpted_rply.ar_verf);
  }
  xdr_destroy(&x);
  return st;
}

}  // namespace

uint32_t new_call_xid() {
  static std::atomic<uint32_t> xid{uint32_t(time(nullptr)) ^ (uint32_t(getpid()) << 16)};
  return ++xid;
}

clnt_stat udp_call(CLIENT* client, uint32_t xid, uint32_t proc, xdrproc_t xargs, void* args, xdrproc_t xres,
                   void* res, timeval total) {
  int fd = -1;
  sockaddr_in server{};
  rpcprog_t prog = 0;
  rpcvers_t vers = 0;
  timeval resend{};
  if (client == nullptr || !clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&fd)) ||
      !clnt_control(client, CLGET_SERVER_ADDR, reinterpret_cast<char*>(&server)) ||
      !clnt_control(client, CLGET_PROG, reinterpret_cast<char*>(&prog)) ||
      !clnt_control(client, CLGET_VERS, reinterpret_cast<char*>(&vers)) || server.sin_family != AF_INET) {
    return clnt_call(client, rpcproc_t(proc), xargs, static_cast<char*>(args), xres,
                     static_cast<char*>(res), total);
  }
  clnt_control(client, CLGET_RETRY_TIMEOUT, reinterpret_cast<char*>(&resend));
  std::vector<char> out(UDPMSGSIZE), in(DATAGRAM_ROOM);
  clear_error_queue(fd);
  size_t out_len = 0;
  if (!encode_call(client, xid, uint32_t(prog), uint32_t(vers), proc, xargs, args, out, &out_len))
    return RPC_CANTENCODEARGS;

  const int64_t deadline = now_ms() + to_ms(total);
  int64_t interval = to_ms(resend) > 0 ? to_ms(resend) : 1000;
  int64_t next_send = 0;
  for (;;) {
    const int64_t now = now_ms();
    if (now >= deadline) return RPC_TIMEDOUT;
    if (now >= next_send) {
      // A refused or failed send is a lost datagram: the wait below decides.
      (void)sendto(fd, out.data(), out_len, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
      next_send = now + interval;
      if (interval < MAX_RESEND_MS) interval *= 2;
    }
    const int64_t until = next_send < deadline ? next_send : deadline;
    sockaddr_in from{};
    socklen_t from_len = 0;
    ssize_t got = -1;
    const auto arrived = [&] {
      from_len = sizeof from;
      got = recvfrom(fd, in.data(), in.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
      return got >= 0;
    };
    // The reply of a server near by comes within the poll; else the wait
    // sleeps until it comes or the next send is due.
    if (handover_poll(arrived, (until - now) * 1'000'000) != HandoverPoll::ready) {
      pollfd p{fd, POLLIN, 0};
      const int n = poll(&p, 1, int(until - now_ms()) > 0 ? int(until - now_ms()) : 0);
      if (n < 0 && errno != EINTR) return RPC_CANTRECV;
      if (n <= 0) continue;
      if (p.revents & POLLERR) clear_error_queue(fd);
      if (!(p.revents & POLLIN)) continue;
      if (!arrived()) continue;  // a refusal or a datagram gone meanwhile
    }
    uint32_t wire_xid = 0;
    if (size_t(got) < sizeof wire_xid || !same_peer(from, server)) continue;
    memcpy(&wire_xid, in.data(), sizeof wire_xid);
    if (ntohl(wire_xid) != xid) continue;  // an earlier call's, or a copy
    return decode_reply(client, in.data(), size_t(got), xres, res);
  }
}
