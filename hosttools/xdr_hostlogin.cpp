// The login program's records on the wire, the scrambling, and the client
// that both login tools use.
#include <string.h>

#include <cstdio>
#include <cstring>

#include "hostlogin.h"
#include "meridol/netsock.h"
#include "nfsproto/identity.h"

namespace hostlogin {
namespace {

constexpr ::timeval kRetryWait = {5, 0};
constexpr ::timeval kCallTimeout = {25, 0};

bool_t xdr_field(XDR* x, char* field) {
  if (x->x_op == XDR_FREE) return TRUE;
  char* p = field;
  return xdr_string(x, &p, kFieldMax);
}

HostReply* call(CLIENT* client, rpcproc_t proc, xdrproc_t xargs, void* args) {
  static HostReply reply;
  std::memset(&reply, 0, sizeof reply);
  if (clnt_call(client, proc, xargs, static_cast<char*>(args),
                reinterpret_cast<xdrproc_t>(xdr_host_reply), reinterpret_cast<char*>(&reply),
                kCallTimeout) != RPC_SUCCESS)
    return nullptr;
  return &reply;
}

}  // namespace

bool_t xdr_login_args(XDR* x, LoginArgs* a) {
  if (x->x_op == XDR_FREE) return TRUE;
  int uid = a->uid;
  if (!xdr_int(x, &uid)) return FALSE;
  a->uid = uid;
  return xdr_field(x, a->user) && xdr_field(x, a->password) && xdr_field(x, a->new_password) &&
         xdr_field(x, a->group) && xdr_field(x, a->account);
}

bool_t xdr_logout_args(XDR* x, LogoutArgs* a) {
  if (x->x_op == XDR_FREE) return TRUE;
  int uid = a->uid;
  if (!xdr_int(x, &uid)) return FALSE;
  a->uid = uid;
  return TRUE;
}

bool_t xdr_host_reply(XDR* x, HostReply* r) {
  if (x->x_op == XDR_FREE) return TRUE;
  u_long status = r->status;
  if (!xdr_u_long(x, &status)) return FALSE;
  r->status = uint32_t(status);
  return xdr_field(x, r->message);
}

void scramble_field(char* text, std::size_t room) {
  for (std::size_t i = 0; i < room && text[i] != '\0'; ++i)
    if (uint8_t(text[i]) != kScrambleMask) text[i] = char(uint8_t(text[i]) ^ kScrambleMask);
}

int32_t login_uid(const char* prog) {
  const int32_t uid = get_unix_uid();
  if (uid < 0 || uid > 0xFFFF) {
    std::fprintf(stderr, "%s: no user id of 0 to 65535 is set (UNIX.UID).\n", prog);
    return -1;
  }
  return uid;
}

void LoginClientEnd::operator()(CLIENT* client) const {
  if (client->cl_auth) auth_destroy(client->cl_auth);
  clnt_destroy(client);
}

LoginClient create_login_client(const char* prog, const char* host) {
  const hostent* entry = netsock::gethostbyname(host);
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0] ||
      entry->h_length != 4) {
    std::fprintf(stderr, "KXTB960I %s: host \"%s\" unknown.\n", prog, host);
    return nullptr;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = 0;
  std::memcpy(&server.sin_addr, entry->h_addr_list[0], 4);

  int sock = RPC_ANYSOCK;
  CLIENT* client = clntudp_create(&server, HOSTLOGIN_PROGRAM, HOSTLOGIN_VERSION, kRetryWait, &sock);
  if (!client) {
    std::fprintf(stderr, "KXTB961I %s: ", prog);
    clnt_pcreateerror(host);
    return nullptr;
  }
  // The credentials come from this machine's identity settings; ids out of
  // the 16-bit range are refused, never cut.
  char machine[256];
  const int32_t uid = get_unix_uid(), gid = get_unix_gid();
  if (uid < 0 || gid < 0) {
    std::fprintf(stderr, "%s: no %s id of 0 to 65535 is set (%s).\n", prog,
                 uid < 0 ? "user" : "group", uid < 0 ? "UNIX.UID" : "UNIX.GID");
    clnt_destroy(client);
    return nullptr;
  }
  AUTH* auth = get_host_name(machine, sizeof machine) == 0
                   ? authunix_create(machine, uid, gid, 0, nullptr)
                   : nullptr;
  if (!auth) {
    std::fprintf(stderr, "KXTB961I %s: ", prog);
    clnt_pcreateerror(host);
    clnt_destroy(client);
    return nullptr;
  }
  auth_destroy(client->cl_auth);
  client->cl_auth = auth;
  return LoginClient(client);
}

HostReply* hostlogin_login(CLIENT* client, LoginArgs* args) {
  return call(client, HOSTLOGIN_LOGIN, reinterpret_cast<xdrproc_t>(xdr_login_args), args);
}

HostReply* hostlogin_logout(CLIENT* client, LogoutArgs* args) {
  return call(client, HOSTLOGIN_LOGOUT, reinterpret_cast<xdrproc_t>(xdr_logout_args), args);
}

int host_exit_code(uint32_t status) { return status >= 1 && status <= 255 ? int(status) : 1; }

}  // namespace hostlogin
