// The login program of the mainframe NFS server (100044, version 1): the
// records of LOGIN and LOGOUT, their XDR routines, the scrambling of the
// texts and the client the two login tools share.
#pragma once
#include <rpc/rpc.h>

#include <cstdint>
#include <memory>

namespace hostlogin {

constexpr rpcprog_t HOSTLOGIN_PROGRAM = 100044;
constexpr rpcvers_t HOSTLOGIN_VERSION = 1;
constexpr rpcproc_t HOSTLOGIN_LOGIN = 8;
constexpr rpcproc_t HOSTLOGIN_LOGOUT = 9;

constexpr unsigned kFieldMax = 255;  // each text field holds this and its NUL
constexpr unsigned kFieldRoom = kFieldMax + 1;

// The byte every scrambled text byte is combined with; the server knows it.
constexpr uint8_t kScrambleMask = 0x6B;

struct LoginArgs {
  int32_t uid;  // 0 to 65535
  char user[kFieldRoom];
  char password[kFieldRoom];
  char new_password[kFieldRoom];
  char group[kFieldRoom];
  char account[kFieldRoom];
};

struct LogoutArgs {
  int32_t uid;
};

enum : uint32_t { HOST_OK = 0, HOST_NEW_PASSWORD = 126, HOST_PASSWORD = 127 };

struct HostReply {
  uint32_t status;
  char message[kFieldRoom];
};

bool_t xdr_login_args(XDR* xdrs, LoginArgs* args);
bool_t xdr_logout_args(XDR* xdrs, LogoutArgs* args);
bool_t xdr_host_reply(XDR* xdrs, HostReply* reply);

// Scrambles (and, done again, unscrambles) a text in place, up to its NUL
// and within room bytes: every byte but one equal to the mask is combined
// with it, so no byte becomes zero.
void scramble_field(char* text, std::size_t room);

// The client for host with AUTH_UNIX credentials of this machine's identity
// (machine name, uid and gid). Null after its message (KXTB960I, KXTB961I,
// or the ids refused). prog is the program name of the messages.
struct LoginClientEnd {
  void operator()(CLIENT* client) const;  // the credentials, then the client
};
using LoginClient = std::unique_ptr<CLIENT, LoginClientEnd>;
LoginClient create_login_client(const char* prog, const char* host);

// The calls, 25 seconds each. Null when the call failed (reply zeroed).
HostReply* hostlogin_login(CLIENT* client, LoginArgs* args);
HostReply* hostlogin_logout(CLIENT* client, LogoutArgs* args);

// The user id of the login and logout, or -1 after a message: an id that is
// not configured, or not one of 0 to 65535, is refused rather than cut.
int32_t login_uid(const char* prog);

// The exit code of a host status: the status when it is 1 to 255, else 1,
// so no failure reaches the shell as success.
int host_exit_code(uint32_t status);

}  // namespace hostlogin
