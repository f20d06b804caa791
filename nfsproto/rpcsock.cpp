// Sockets of the call layer: the transfer-size probe, the reserved-port bind
// and the making of UDP RPC clients with AUTH_UNIX credentials.
#include <rpc/pmap_clnt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "meridol/netsock.h"
#include "nfsproto/nfscall.h"

namespace {

constexpr int32_t MIN_TRANSFER = 512;
constexpr int32_t MAX_SOCKET_BUFFER = 0x7FFF;  // the probe's sizes are 16-bit
constexpr int32_t HEADER_ROOM = 256;           // RPC and NFS headers beside the data
constexpr uint16_t FIRST_RESERVED_PORT = 1023;
constexpr uint16_t LAST_RESERVED_PORT = 725;

// One buffer size of the socket, or -1 when the query failed.
int32_t buffer_size(int sock, int option, const char* failure_format) {
  int16_t size = 0;
  int len = sizeof size;
  if (netsock::getsockopt(sock, netsock::SOCK_LEVEL_SOCKET, option, &size, &len) != 0) {
    printf(failure_format, netsock::tcperrno());
    return -1;
  }
  return size;
}

}  // namespace

int32_t transfer_cap(int32_t requested, int32_t send_buf, int32_t recv_buf) {
  if (send_buf > MAX_SOCKET_BUFFER) send_buf = MAX_SOCKET_BUFFER;
  if (recv_buf > MAX_SOCKET_BUFFER) recv_buf = MAX_SOCKET_BUFFER;
  int32_t result = requested;
  const int32_t m = send_buf < 0   ? recv_buf
                    : recv_buf < 0 ? send_buf
                                   : std::min(send_buf, recv_buf);
  if (m >= 0 && m - HEADER_ROOM < requested) result = m - HEADER_ROOM;
  return result < MIN_TRANSFER ? MIN_TRANSFER : result;
}

int32_t checkTransfer(int32_t requested) {
  (void)netsock::sock_init();
  const int sock = netsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int32_t send_buf = -1, recv_buf = -1;
  if (sock >= 0) {
    send_buf = buffer_size(sock, netsock::SOCK_OPT_SNDBUF,
                           "checkTransfer(): getsocopt() failed, errno = %d\n");
    recv_buf = buffer_size(sock, netsock::SOCK_OPT_RCVBUF,
                           "checktransfer(): getsocopt() failed, errno = %d\n");
    netsock::soclose(sock);
  } else {
    printf("checkTransfer(): getsocopt() failed, errno = %d\n", netsock::tcperrno());
  }
  return transfer_cap(requested, send_buf, recv_buf);
}

int bind_reserved_port(int sock) {
  for (uint16_t port = FIRST_RESERVED_PORT; port >= LAST_RESERVED_PORT; --port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (netsock::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  }
  return 1;
}

RpcClient& RpcClient::operator=(RpcClient&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

CLIENT* RpcClient::release() {
  CLIENT* c = client_;
  client_ = nullptr;
  return c;
}

void RpcClient::reset(CLIENT* c) {
  if (client_ != nullptr && client_ != c) rpc_client_destroy(client_);
  client_ = c;
}

void rpc_client_destroy(CLIENT* client) {
  if (client == nullptr) return;
  udp_client_gone(client);
  if (client->cl_auth != nullptr) {
    auth_destroy(client->cl_auth);
    client->cl_auth = nullptr;
  }
  clnt_destroy(client);
}

RpcClientResult rpc_client_create(const sockaddr_in& server, uint32_t prog, uint32_t vers,
                                  int wait_seconds, const char* machine, uint32_t uid, uint32_t gid,
                                  RpcClient* out, int* bind_error) {
  out->reset();
  sockaddr_in addr = server;
  addr.sin_family = AF_INET;
  if (addr.sin_port == 0) {
    const u_short port = pmap_getport(&addr, prog, vers, IPPROTO_UDP);
    if (port == 0) return RPC_CLIENT_NOT_CREATED;
    addr.sin_port = htons(port);
  }
  int sock = netsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (sock < 0) {
    rpc_createerr.cf_stat = RPC_SYSTEMERROR;
    rpc_createerr.cf_error.re_errno = errno;
    return RPC_CLIENT_NOT_CREATED;
  }
  if (bind_reserved_port(sock) != 0) {
    if (bind_error != nullptr) *bind_error = netsock::tcperrno();
    netsock::soclose(sock);
    return RPC_CLIENT_NOT_BOUND;
  }
  // A retransmission interval of 0 would resend without pause.
  struct timeval wait = {wait_seconds > 0 ? wait_seconds : 1, 0};
  CLIENT* c = clntudp_bufcreate(&addr, prog, vers, wait, &sock, UDPMSGSIZE, UDPMSGSIZE);
  if (c == nullptr) {
    netsock::soclose(sock);
    return RPC_CLIENT_NOT_CREATED;
  }
  // The client owns the socket from here, so destroying it frees the port.
  clnt_control(c, CLSET_FD_CLOSE, nullptr);
  AUTH* auth =
      authunix_create(const_cast<char*>(machine != nullptr ? machine : ""), uid, gid, 0, nullptr);
  if (auth == nullptr) {
    clnt_destroy(c);
    return RPC_CLIENT_NO_AUTH;
  }
  auth_destroy(c->cl_auth);
  c->cl_auth = auth;
  udp_client_made(c);
  out->reset(c);
  return RPC_CLIENT_MADE;
}
