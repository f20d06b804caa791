// hosttestd: the mainframe server's data-set attribute program (100059, in
// either release) and login program (100044) for tests, answering from data
// and switches given to it, and logging what it received.
#pragma once
#include <rpc/rpc.h>

#include <cstdint>
#include <map>
#include <string>

namespace hosttestd {

enum class Release { current, older };

// One answer of the attribute program. Items not given travel as 0 or "".
struct DataSet {
  int32_t status = 0;
  std::string message;
  bool set = true, creation = true, processing = true, site = true;
  std::map<std::string, std::string> items;  // "c.lrecl" -> "80"
};

struct Config {
  Release release = Release::current;
  std::map<std::string, DataSet> data_sets;  // by path; "" the defaults
  // Login: the host user and password it knows ("" user: any; "" password:
  // none needed), whether a new password is required, the messages.
  std::string user, password;
  bool require_new = false;
  std::string msg_password, msg_new, msg_ok, msg_logout;
  // Credentials that must come, when given.
  std::string expect_machine;
  int64_t expect_uid = -1, expect_gid = -1;
  // Forced statuses (-1: none).
  int64_t login_status = -1, logout_status = -1;
  std::string forced_message;
  // Every call of a procedure answered with an RPC system error.
  bool system_error = false;
};

Config& config();
void log_line(const std::string& line);

// Reads the data-set file; false with *why.
bool load_data(const std::string& path, std::string* why);

void serve_dsattr(svc_req* req, SVCXPRT* xprt);
void serve_login(svc_req* req, SVCXPRT* xprt);

// The answer of procedure 0.
inline bool_t xdr_nothing(XDR*, ...) { return TRUE; }

// The machine name, uid and gid of an AUTH_UNIX call; false for others.
bool unix_credentials(const svc_req* req, std::string* machine, uint32_t* uid, uint32_t* gid);

}  // namespace hosttestd
