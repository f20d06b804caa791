// hosttestd: options, registration with the rpcbind of 127.0.0.1, the
// serving loop and the log. SIGTERM or SIGINT unregisters and ends it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hosttestd.h"

namespace hosttestd {
namespace {

constexpr rpcprog_t kDsattrProgram = 100059, kLoginProgram = 100044;
constexpr rpcvers_t kVersion = 1;

Config g_config;
std::FILE* g_log = nullptr;
int g_stop_pipe[2] = {-1, -1};

void on_stop(int) {
  const char c = 's';
  if (write(g_stop_pipe[1], &c, 1) < 0) {
  }
}

void usage() {
  std::printf(
      "hosttestd [options]: the mainframe server's attribute (100059) and login (100044) programs\n"
      "  --release current|older   layout of the attribute records (default current)\n"
      "  --data FILE               data sets: 'path [P]' starts one, then 'status N', 'message T',\n"
      "                            'absent set|creation|processing|site', 'c.NAME V', 'p.NAME V', 's.NAME V'\n"
      "  --log FILE                one line per call (never a password)\n"
      "  --ready-file FILE         written once registered\n"
      "  --user NAME --password PW the host user and password (empty: none needed)\n"
      "  --require-new             ask for a new password (126) until one comes\n"
      "  --msg-password T --msg-new T --msg-ok T --msg-logout T   reply messages\n"
      "  --expect-machine M --expect-uid N --expect-gid N          credentials required\n"
      "  --login-status N --logout-status N --status-message T     forced replies\n"
      "  --system-error            answer every call with an RPC system error\n");
}

bool parse_number(const char* s, int64_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 0);
  if (!*s || *end) return false;
  *out = v;
  return true;
}

}  // namespace

Config& config() { return g_config; }

void log_line(const std::string& line) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (!g_log) return;
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

bool unix_credentials(const svc_req* req, std::string* machine, uint32_t* uid, uint32_t* gid) {
  if (req->rq_cred.oa_flavor != AUTH_UNIX || !req->rq_clntcred) return false;
  const authunix_parms* p =
      static_cast<const authunix_parms*>(static_cast<void*>(req->rq_clntcred));
  *machine = p->aup_machname ? p->aup_machname : "";
  *uid = p->aup_uid;
  *gid = p->aup_gid;
  return true;
}

}  // namespace hosttestd

int main(int argc, char** argv) {
  using namespace hosttestd;
  Config& c = g_config;
  std::string log_path, ready_path, data_path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&]() {
      if (!v) {
        std::fprintf(stderr, "hosttestd: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      ++i;
      return std::string(v);
    };
    auto number = [&]() {
      int64_t n = 0;
      const std::string s = need();
      if (!parse_number(s.c_str(), &n)) {
        std::fprintf(stderr, "hosttestd: %s wants a number, not '%s'\n", a.c_str(), s.c_str());
        std::exit(2);
      }
      return n;
    };
    if (a == "--help") {
      usage();
      return 0;
    } else if (a == "--release") {
      const std::string r = need();
      if (r != "current" && r != "older") {
        std::fprintf(stderr, "hosttestd: --release is current or older\n");
        return 2;
      }
      c.release = r == "older" ? Release::older : Release::current;
    } else if (a == "--data") {
      data_path = need();
    } else if (a == "--log") {
      log_path = need();
    } else if (a == "--ready-file") {
      ready_path = need();
    } else if (a == "--user") {
      c.user = need();
    } else if (a == "--password") {
      c.password = need();
    } else if (a == "--require-new") {
      c.require_new = true;
    } else if (a == "--msg-password") {
      c.msg_password = need();
    } else if (a == "--msg-new") {
      c.msg_new = need();
    } else if (a == "--msg-ok") {
      c.msg_ok = need();
    } else if (a == "--msg-logout") {
      c.msg_logout = need();
    } else if (a == "--expect-machine") {
      c.expect_machine = need();
    } else if (a == "--expect-uid") {
      c.expect_uid = number();
    } else if (a == "--expect-gid") {
      c.expect_gid = number();
    } else if (a == "--login-status") {
      c.login_status = number();
    } else if (a == "--logout-status") {
      c.logout_status = number();
    } else if (a == "--system-error") {
      c.system_error = true;
    } else if (a == "--status-message") {
      c.forced_message = need();
    } else {
      std::fprintf(stderr, "hosttestd: unknown switch %s (--help lists them)\n", a.c_str());
      return 2;
    }
  }
  std::string why;
  if (!data_path.empty() && !load_data(data_path, &why)) {
    std::fprintf(stderr, "hosttestd: %s: %s\n", data_path.c_str(), why.c_str());
    return 2;
  }
  if (!log_path.empty() && !(g_log = std::fopen(log_path.c_str(), "a"))) {
    std::perror(log_path.c_str());
    return 2;
  }

  // One UDP socket on 127.0.0.1 serves both programs.
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("hosttestd: socket");
    return 1;
  }
  SVCXPRT* xprt = svcudp_create(sock);
  if (!xprt) {
    std::fprintf(stderr, "hosttestd: cannot create the service\n");
    return 1;
  }
  pmap_unset(kDsattrProgram, kVersion);
  pmap_unset(kLoginProgram, kVersion);
  if (!svc_register(xprt, kDsattrProgram, kVersion, serve_dsattr, IPPROTO_UDP) ||
      !svc_register(xprt, kLoginProgram, kVersion, serve_login, IPPROTO_UDP)) {
    std::fprintf(stderr, "hosttestd: cannot register with the rpcbind of 127.0.0.1\n");
    pmap_unset(kDsattrProgram, kVersion);
    return 1;
  }

  if (pipe2(g_stop_pipe, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  const int port = ntohs(addr.sin_port);
  if (!ready_path.empty()) {
    const std::string tmp = ready_path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "%d\n", port);
    std::fclose(f);
    std::rename(tmp.c_str(), ready_path.c_str());
  }
  log_line("ready port=" + std::to_string(port));

  for (;;) {
    pollfd fds[2] = {{sock, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    if (fds[0].revents & POLLIN) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(sock, &set);
      svc_getreqset(&set);
    }
  }
  svc_unregister(kDsattrProgram, kVersion);
  svc_unregister(kLoginProgram, kVersion);
  log_line("stopped");
  return 0;
}
