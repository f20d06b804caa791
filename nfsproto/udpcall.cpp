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
#include <memory>
#include <mutex>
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
                 xdrproc_t xargs, void* args, char* out, size_t room, size_t* len) {
  rpc_msg msg{};
  msg.rm_xid = xid;
  msg.rm_direction = CALL;
  msg.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  msg.rm_call.cb_prog = prog;
  msg.rm_call.cb_vers = vers;
  XDR x;
  xdrmem_create(&x, out, u_int(room), XDR_ENCODE);
  u_int32_t p = proc;
  const bool ok = xdr_callhdr(&x, &msg) && xdr_u_int32_t(&x, &p) &&
                  AUTH_MARSHALL(client->cl_auth, &x) && xargs(&x, args);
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
    if (st == RPC_SUCCESS && !AUTH_VALIDATE(client->cl_auth, &reply.acpted_rply.ar_verf))
      st = RPC_AUTHERROR;
  }
  if (reply.acpted_rply.ar_verf.oa_base != nullptr) {
    x.x_op = XDR_FREE;
    xdr_opaque_auth(&x, &reply.acpted_rply.ar_verf);
  }
  xdr_destroy(&x);
  return st;
}

// What a call needs of its client. Asking the RPC library for each fact
// costs a change of the signal mask and back, five pairs of system calls a
// call, so the facts of a client made by rpc_client_create are read once,
// when it is made, and dropped when it is destroyed.
struct ClientFacts {
  CLIENT* client = nullptr;
  int fd = -1;
  sockaddr_in server{};
  uint32_t prog = 0, vers = 0;
  timeval resend{};
};

std::mutex facts_lock;
std::vector<ClientFacts> known_clients;  // a few per process

bool read_facts(CLIENT* client, ClientFacts* f) {
  rpcprog_t prog = 0;
  rpcvers_t vers = 0;
  if (client == nullptr || !clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&f->fd)) ||
      !clnt_control(client, CLGET_SERVER_ADDR, reinterpret_cast<char*>(&f->server)) ||
      !clnt_control(client, CLGET_PROG, reinterpret_cast<char*>(&prog)) ||
      !clnt_control(client, CLGET_VERS, reinterpret_cast<char*>(&vers)) ||
      f->server.sin_family != AF_INET)
    return false;
  clnt_control(client, CLGET_RETRY_TIMEOUT, reinterpret_cast<char*>(&f->resend));
  f->client = client;
  f->prog = uint32_t(prog);
  f->vers = uint32_t(vers);
  return true;
}

bool facts_of(CLIENT* client, ClientFacts* f) {
  {
    std::lock_guard<std::mutex> hold(facts_lock);
    for (const ClientFacts& k : known_clients)
      if (k.client == client) {
        *f = k;
        return true;
      }
  }
  return read_facts(client, f);
}

// The call and reply buffers of a thread, kept between its calls; a call
// made while another of the thread's is under way (from a break handler)
// takes buffers of its own.
struct CallBuffers {
  std::unique_ptr<char[]> out, in;
  bool busy = false;
};
thread_local CallBuffers t_buffers;

class BuffersInUse {
 public:
  BuffersInUse() {
    if (t_buffers.busy) {
      own_out_ = std::make_unique_for_overwrite<char[]>(UDPMSGSIZE);
      own_in_ = std::make_unique_for_overwrite<char[]>(DATAGRAM_ROOM);
      out = own_out_.get();
      in = own_in_.get();
      return;
    }
    if (!t_buffers.out) {
      t_buffers.out = std::make_unique_for_overwrite<char[]>(UDPMSGSIZE);
      t_buffers.in = std::make_unique_for_overwrite<char[]>(DATAGRAM_ROOM);
    }
    t_buffers.busy = shared_ = true;
    out = t_buffers.out.get();
    in = t_buffers.in.get();
  }
  ~BuffersInUse() {
    if (shared_) t_buffers.busy = false;
  }
  BuffersInUse(const BuffersInUse&) = delete;
  BuffersInUse& operator=(const BuffersInUse&) = delete;
  char* out = nullptr;
  char* in = nullptr;

 private:
  std::unique_ptr<char[]> own_out_, own_in_;
  bool shared_ = false;
};

}  // namespace

void udp_client_made(CLIENT* client) {
  ClientFacts f;
  if (!read_facts(client, &f)) return;
  std::lock_guard<std::mutex> hold(facts_lock);
  for (ClientFacts& k : known_clients)
    if (k.client == client) {
      k = f;
      return;
    }
  known_clients.push_back(f);
}

void udp_client_gone(CLIENT* client) {
  std::lock_guard<std::mutex> hold(facts_lock);
  for (size_t i = 0; i < known_clients.size(); ++i)
    if (known_clients[i].client == client) {
      known_clients[i] = known_clients.back();
      known_clients.pop_back();
      return;
    }
}

uint32_t new_call_xid() {
  static std::atomic<uint32_t> xid{uint32_t(time(nullptr)) ^ (uint32_t(getpid()) << 16)};
  return ++xid;
}

clnt_stat udp_call(CLIENT* client, uint32_t xid, uint32_t proc, xdrproc_t xargs, void* args,
                   xdrproc_t xres, void* res, timeval total) {
  ClientFacts facts;
  if (!facts_of(client, &facts)) {
    return clnt_call(client, rpcproc_t(proc), xargs, static_cast<char*>(args), xres,
                     static_cast<char*>(res), total);
  }
  const int fd = facts.fd;
  const sockaddr_in server = facts.server;
  const timeval resend = facts.resend;
  BuffersInUse buffers;
  char* const out = buffers.out;
  char* const in = buffers.in;
  clear_error_queue(fd);
  size_t out_len = 0;
  if (!encode_call(client, xid, facts.prog, facts.vers, proc, xargs, args, out, UDPMSGSIZE,
                   &out_len))
    return RPC_CANTENCODEARGS;

  const int64_t deadline = now_ms() + to_ms(total);
  int64_t interval = to_ms(resend) > 0 ? to_ms(resend) : 1000;
  int64_t next_send = 0;
  for (;;) {
    const int64_t now = now_ms();
    if (now >= deadline) return RPC_TIMEDOUT;
    if (now >= next_send) {
      // A refused or failed send is a lost datagram: the wait below decides.
      (void)sendto(fd, out, out_len, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
      next_send = now + interval;
      if (interval < MAX_RESEND_MS) interval *= 2;
    }
    const int64_t until = next_send < deadline ? next_send : deadline;
    sockaddr_in from{};
    socklen_t from_len = 0;
    ssize_t got = -1;
    const auto arrived = [&] {
      from_len = sizeof from;
      got = recvfrom(fd, in, DATAGRAM_ROOM, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                     &from_len);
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
    memcpy(&wire_xid, in, sizeof wire_xid);
    if (ntohl(wire_xid) != xid) continue;  // an earlier call's, or a copy
    return decode_reply(client, in, size_t(got), xres, res);
  }
}
