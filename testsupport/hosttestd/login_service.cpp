// The login program: LOGIN (8) undoes the scrambling, checks the AUTH_UNIX
// machine name, uid and gid, and asks for a password (127) or a new password
// (126) as told; LOGOUT (9) logs the uid out. Passwords are only ever
// compared, never logged.
#include <string.h>

#include "hosttestd.h"

namespace hosttestd {
namespace {

// The byte the clients combine every text byte with.
constexpr unsigned char kMask = 0x6B;
constexpr u_int kFieldMax = 255;

struct Login {
  int uid = 0;
  char* text[5] = {};  // user, password, new password, group, account
};

bool_t decode_login(XDR* x, void* arg, ...) {
  Login* l = static_cast<Login*>(arg);
  if (!xdr_int(x, &l->uid)) return FALSE;
  for (char*& t : l->text)
    if (!xdr_string(x, &t, kFieldMax)) return FALSE;
  return TRUE;
}

bool_t decode_logout(XDR* x, void* arg, ...) { return xdr_int(x, static_cast<int*>(arg)); }

struct Reply {
  u_int status;
  std::string message;
};

bool_t encode_reply(XDR* x, void* arg, ...) {
  Reply* r = static_cast<Reply*>(arg);
  char* m = const_cast<char*>(r->message.c_str());
  return xdr_u_int(x, &r->status) && xdr_string(x, &m, kFieldMax);
}

std::string unscrambled(const char* t) {
  std::string s = t ? t : "";
  for (char& c : s)
    if (static_cast<unsigned char>(c) != kMask) c = char(static_cast<unsigned char>(c) ^ kMask);
  return s;
}

void wipe(std::string& s) {
  explicit_bzero(s.data(), s.size());
  s.clear();
}

// The credentials check both procedures make; empty when they pass.
std::string refused(const svc_req* req, std::string* who) {
  std::string machine;
  uint32_t uid = 0, gid = 0;
  if (!unix_credentials(req, &machine, &uid, &gid)) {
    *who = "auth=none";
    return "AUTH_UNIX credentials required";
  }
  *who = "machine=" + machine + " uid=" + std::to_string(uid) + " gid=" + std::to_string(gid);
  const Config& c = config();
  if (!c.expect_machine.empty() && machine != c.expect_machine)
    return "machine " + machine + " refused";
  if (c.expect_uid >= 0 && int64_t(uid) != c.expect_uid)
    return "uid " + std::to_string(uid) + " refused";
  if (c.expect_gid >= 0 && int64_t(gid) != c.expect_gid)
    return "gid " + std::to_string(gid) + " refused";
  return "";
}

void serve_login_call(svc_req* req, SVCXPRT* xprt) {
  Config& c = config();
  Login l;
  if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(decode_login), reinterpret_cast<char*>(&l))) {
    log_line("LOGIN garbage-args");
    svcerr_decode(xprt);
    return;
  }
  std::string user = unscrambled(l.text[0]), password = unscrambled(l.text[1]),
              fresh = unscrambled(l.text[2]);
  const std::string group = unscrambled(l.text[3]), account = unscrambled(l.text[4]);
  for (char* t : l.text)
    if (t) explicit_bzero(t, strlen(t));
  svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(decode_login), reinterpret_cast<char*>(&l));

  std::string who;
  Reply r{0, ""};
  const std::string why = refused(req, &who);
  uint32_t cred_uid = 0;
  std::string machine;
  uint32_t gid = 0;
  unix_credentials(req, &machine, &cred_uid, &gid);
  if (!why.empty()) {
    r = {13, why};
  } else if (uint32_t(l.uid) != cred_uid) {
    r = {13, "uid " + std::to_string(l.uid) + " is not the caller's"};
  } else if (c.login_status >= 0) {
    r = {u_int(c.login_status), c.forced_message};
  } else if (!c.user.empty() && user != c.user) {
    r = {2, "unknown user " + user};
  } else if (!c.password.empty() && password.empty()) {
    r = {127, c.msg_password};
  } else if (!c.password.empty() && password != c.password) {
    r = {13, "password incorrect"};
  } else if (c.require_new && fresh.empty()) {
    r = {126, c.msg_new};
  } else {
    if (!fresh.empty()) {
      wipe(c.password);
      c.password = fresh;
      c.require_new = false;
    }
    r = {0, c.msg_ok};
  }
  log_line("LOGIN " + who + " arg-uid=" + std::to_string(l.uid) + " user=" + user +
           " password=" + (password.empty() ? "empty" : "given") +
           " new-password=" + (fresh.empty() ? "empty" : "given") + " group=" + group +
           " account=" + account + " status=" + std::to_string(r.status));
  wipe(password);
  wipe(fresh);
  svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(encode_reply), reinterpret_cast<char*>(&r));
}

void serve_logout_call(svc_req* req, SVCXPRT* xprt) {
  const Config& c = config();
  int uid = 0;
  if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(decode_logout),
                   reinterpret_cast<char*>(&uid))) {
    log_line("LOGOUT garbage-args");
    svcerr_decode(xprt);
    return;
  }
  std::string who;
  const std::string why = refused(req, &who);
  Reply r{0, c.msg_logout};
  if (!why.empty()) r = {13, why};
  else if (c.logout_status >= 0) r = {u_int(c.logout_status), c.forced_message};
  log_line("LOGOUT " + who + " arg-uid=" + std::to_string(uid) +
           " status=" + std::to_string(r.status));
  svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(encode_reply), reinterpret_cast<char*>(&r));
}

}  // namespace

void serve_login(svc_req* req, SVCXPRT* xprt) {
  if (config().system_error && req->rq_proc != 0) {
    log_line("LOGIN proc=" + std::to_string(req->rq_proc) + " system-error");
    svcerr_systemerr(xprt);
    return;
  }
  switch (req->rq_proc) {
    case 0: svc_sendreply(xprt, xdr_nothing, nullptr); return;
    case 8: serve_login_call(req, xprt); return;
    case 9: serve_logout_call(req, xprt); return;
    default: svcerr_noproc(xprt); return;
  }
}

}  // namespace hosttestd
