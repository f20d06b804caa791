// kvdsinfo: the data-set attributes a mainframe NFS server applies to a
// mounted path, or its defaults. Built once per server release; the build
// names the release in DSINFO_RELEASE.
#include <rpc/rpc.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "dsattr.h"
#include "meridol/fsctl.h"
#include "meridol/process.h"

using namespace dsattr;

namespace {

constexpr Release kRelease = DSINFO_RELEASE;
constexpr uint32_t kAnswerRoom = 1024;
constexpr std::size_t kDriveRoom = 1024;
constexpr std::size_t kServerRoom = 1024;
constexpr ::timeval kRetryWait = {5, 0};
constexpr ::timeval kCallTimeout = {25, 0};
constexpr int kExitHost = -1;

const char* g_prog = "kvdsinfo";
bool g_terse = false;

// The decoder fills these in place.
CreationAttrs g_creation;
ProcessingAttrs g_processing;
SiteAttrs g_site;
AttrSet g_set;
AttrReply g_reply;

int usage() {
  std::fprintf(stderr, "KXTB972I usage: %s [-t] hostname [mountpoint:]\n", g_prog);
  return 1;
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The attach data of an answer to the attachment query, checked against
// the length the system gave; empty when a field would run past it.
std::string_view attach_data(const uint8_t* answer, uint32_t len, uint16_t* type) {
  std::size_t at = 0;
  auto word = [&](uint16_t* out) {
    if (at + 2 > len) return false;
    *out = get16(answer + at);
    at += 2;
    return true;
  };
  auto skip_name = [&] {
    uint16_t n = 0;
    if (!word(&n) || at + n + 1 > len) return false;
    at += std::size_t(n) + 1;
    return true;
  };
  uint16_t data_len = 0;
  *type = 0;
  if (!word(type) || !skip_name() || !skip_name() || !word(&data_len) || at + data_len > len)
    return {};
  const char* data = reinterpret_cast<const char*>(answer + at);
  return std::string_view(data, strnlen(data, data_len));
}

// The server and remote path of a drive: 0, or -1 after its message. The
// server is empty when the attach data names none (no ':' in it).
int query_drive_server(const char* drive, char* server, char* path) {
  server[0] = path[0] = '\0';
  if (std::strlen(drive) != 2) return -1;
  static uint8_t answer[kAnswerRoom];
  std::memset(answer, 0, sizeof answer);
  uint32_t len = kAnswerRoom;
  const APIRET rc = sys_query_fs_attach(drive, 0, 1, answer, &len);
  if (rc != NO_ERROR) {
    std::fprintf(stderr, "KXTB968I Error: Drive %s not mounted.\n", drive);
    return -1;
  }
  if (len > kAnswerRoom) len = kAnswerRoom;
  uint16_t type = 0;
  const std::string_view data = attach_data(answer, len, &type);
  if (type != FSAT_REMOTEDRV) {
    std::fprintf(stderr, "KXTB971I Error: filesystem %s is local.\n", drive);
    return -1;
  }
  const std::size_t colon = data.find(':');
  if (colon == std::string_view::npos) return 0;
  const std::string_view host = data.substr(0, colon), rest = data.substr(colon + 1);
  // Both fit: the answer itself is no longer than either room.
  std::memcpy(server, host.data(), host.size());
  server[host.size()] = '\0';
  std::memcpy(path, rest.data(), rest.size());
  path[rest.size()] = '\0';
  return 0;
}

int cannot_determine_server() {
  std::fprintf(stderr, "KXTB964I %s: Error: cannot determine server.\n", g_prog);
  return 1;
}

bool is_drive_form(const char* arg) { return arg[0] != '\0' && arg[1] == ':'; }

int query_attributes(const char* host, const char* path) {
  CLIENT* client = clnt_create(host, DSATTR_PROGRAM, DSATTR_VERSION, "udp");
  if (!client) {
    std::fprintf(stderr, "KXTB961I %s: ", g_prog);
    clnt_pcreateerror(host);
    return 1;
  }
  timeval retry = kRetryWait;
  clnt_control(client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&retry));

  std::memset(&g_creation, 0, sizeof g_creation);
  std::memset(&g_processing, 0, sizeof g_processing);
  std::memset(&g_site, 0, sizeof g_site);
  g_set = AttrSet{&g_creation, &g_processing, &g_site};
  g_reply.set = &g_set;
  g_reply.status = 0;
  g_reply.message[0] = '\0';
  char* arg = const_cast<char*>(path);
  const clnt_stat st =
      clnt_call(client, DSATTR_PROC_GET, reinterpret_cast<xdrproc_t>(xdr_wrapstring),
                reinterpret_cast<char*>(&arg), attr_reply_decoder(kRelease),
                reinterpret_cast<char*>(&g_reply), kCallTimeout);
  if (st != RPC_SUCCESS) {
    std::fprintf(stderr, "KXTB976I %s: ", g_prog);
    clnt_perror(client, host);
    clnt_destroy(client);
    return 1;
  }
  clnt_destroy(client);

  if (g_reply.status != 0) {
    std::fprintf(stderr, "KXTB967I Host Error: %s.\n", g_reply.message);
    return kExitHost;
  }
  print_attributes(stdout, release_table(kRelease), g_reply.set, g_terse);
  return 0;
}

}  // namespace

int dsinfo_main(int argc, char** argv) {
  if (argc > 0 && argv[0]) g_prog = argv[0];
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    for (const char* f = argv[i] + 1; *f; ++f) {
      if (*f != 't') {
        std::fprintf(stderr, "KXTB950I Unknown flag '-%c'\n", *f);
        return usage();
      }
      g_terse = true;
    }
  }
  const int left = argc - i;
  if (left != 1 && left != 2) return usage();

  static char drive[kDriveRoom], server[kServerRoom], path[kDriveRoom];
  const char* host = argv[i];
  if (left == 1) {
    if (!is_drive_form(argv[i])) return query_attributes(host, "");
    std::snprintf(drive, sizeof drive, "%s", argv[i]);
    if (query_drive_server(drive, server, path) == -1) return kExitHost;
    if (server[0] == '\0') return cannot_determine_server();
    return query_attributes(server, path);
  }

  const char* second = argv[i + 1];
  if (kRelease == Release::current && !is_drive_form(second)) return usage();
  std::snprintf(drive, sizeof drive, "%s", second);
  if (query_drive_server(drive, server, path) == -1) return kExitHost;
  if (server[0] == '\0') return cannot_determine_server();
  if (std::strcmp(server, host) != 0) {
    std::fprintf(stderr, "KXTB965I %s: Error: %s mounted from server %s, not %s.\n", g_prog, second,
                 server, host);
    return 1;
  }
  return query_attributes(host, path);
}

int main(int argc, char** argv) {
  const int code = dsinfo_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
