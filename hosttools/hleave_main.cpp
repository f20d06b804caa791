// kvhleave: logs this machine's user id out at a mainframe NFS server.
#include <string.h>

#include <cstdio>

#include "hostlogin.h"
#include "meridol/process.h"

using namespace hostlogin;

namespace {

const char* g_prog = "kvhleave";

int usage() {
  std::fprintf(stderr, "KXTB959I usage: %s hostname\n", g_prog);
  return 1;
}

}  // namespace

int hleave_main(int argc, char** argv) {
  if (argc > 0 && argv[0]) g_prog = argv[0];
  int i = 1;
  if (i < argc && argv[i][0] == '-' && argv[i][1] != '\0') {
    std::fprintf(stderr, "KXTB950I Unknown flag '-%c'\n", argv[i][1]);
    return usage();
  }
  if (argc - i != 1) return usage();
  const char* host = argv[i];
  const int32_t uid = login_uid(g_prog);
  if (uid < 0) return 1;
  const LoginClient login = create_login_client(g_prog, host);
  CLIENT* client = login.get();
  if (!client) return 1;
  LogoutArgs args{uid};
  const HostReply* reply = hostlogin_logout(client, &args);
  if (!reply) {
    std::fprintf(stderr, "KXTB977I ");
    clnt_perror(client, g_prog);
    return 1;
  }
  if (reply->status != HOST_OK) {
    std::fprintf(stderr, "KXTB957I Host %s returned error %d: %s\n", host, int(reply->status),
                 strerror(int(reply->status)));
    if (reply->message[0]) std::fprintf(stderr, "%s.\n", reply->message);
    return host_exit_code(reply->status);
  }
  if (reply->message[0]) std::printf("%s.\n", reply->message);
  else std::printf("KXTB958I uid %d logged out ok.\n", int(uid));
  return 0;
}

int main(int argc, char** argv) {
  const int code = hleave_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
