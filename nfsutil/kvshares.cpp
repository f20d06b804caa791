// kvshares: the export list of an NFS server, as its MOUNT service tells it.
#include <rpc/rpc.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "meridol/netsock.h"
#include "meridol/process.h"
#include "nfsproto/xdr_mount.h"
#include "toolsupport.h"

using namespace nfsproto;

namespace {

// The UDP client sends the request again after each 5 seconds without a reply, until the 25
// seconds of kCallTimeout have passed.
constexpr ::timeval kRetryWait = {5, 0};
constexpr ::timeval kCallTimeout = {25, 0};
// Must agree with the width 20 written into the format strings of print_export.
constexpr int kDirColumns = 20;

CLIENT* g_client = nullptr;

void shares_usage() {
  std::printf("kvshares: Show the export list of an NFS server\n");
  std::printf("Syntax:  kvshares hostname\n");
  std::printf("Example: kvshares fileserver\n");
}

// Looks at no more than two characters, so "-hostname" asks for the usage too, while "-x" is taken
// as a host name. The cast is needed because toupper is undefined for negative char values.
bool asks_for_usage(const char* arg) {
  if (arg[0] == '?') return true;
  if (arg[0] != '-' && arg[0] != '/') return false;
  const int second = std::toupper(static_cast<unsigned char>(arg[1]));
  return second == 'H' || second == '?';
}

// The list walks end when this returns null.
template <typename Record>
const Record* far_record(FarPtr p) {
  return static_cast<const Record*>(far_addr(p, std::uint32_t(sizeof(Record))));
}

void print_export(const ExportListEntry& e) {
  const std::string dir = far_text(e.directory);
  std::printf("%-20s", dir.c_str());
  // A name of exactly 20 characters keeps its groups on the same line, with no blank between. From
  // 21 on, the groups start on a new line, indented to the same column.
  if (dir.size() > std::size_t(kDirColumns)) std::printf("\n%20s", "");
  if (e.groups == FAR_NULL) std::printf("everyone");
  for (const ExportGroup* g = far_record<ExportGroup>(e.groups); g;
       g = far_record<ExportGroup>(g->next))
    std::printf("%s ", far_text(g->name).c_str());
  std::printf("\n");
}

}  // namespace

int shares_main(int argc, char** argv) {
  if (argc < 2 || asks_for_usage(argv[1])) {
    shares_usage();
    return 100;
  }
  const char* host = argv[1];

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = 0;  // the port mapper names the MOUNT port
  server.sin_addr.s_addr = netsock::inet_addr(host);
  if (server.sin_addr.s_addr == INADDR_NONE) {
    const hostent* entry = netsock::gethostbyname(host);
    // A failed look-up and an entry without a usable IPv4 address both end in the same message.
    if (!take_inet_address(entry, &server)) {
      std::fprintf(stderr, "kvshares: Unknown host\n");
      return 1;
    }
  }

  int sock = RPC_ANYSOCK;
  // RPC_ANYSOCK has the library open the socket. With port 0 it asks the port mapper first, so an
  // unregistered service fails here and not in clnt_call.
  g_client = clntudp_create(&server, MOUNT1_PROGRAM, MOUNT1_VERSION, kRetryWait, &sock);
  if (!g_client) {
    clnt_pcreateerror("kvshares");
    return 1;
  }
  FarPtr first = FAR_NULL;
  const clnt_stat st = clnt_call(g_client, MOUNT1PROC_EXPORT, void_args(), nullptr,
                                 reinterpret_cast<xdrproc_t>(xdr_exportlist),
                                 reinterpret_cast<char*>(&first), kCallTimeout);
  if (st != RPC_SUCCESS) {
    clnt_perror(g_client, "kvshares");
    return 1;
  }

  std::printf("export list for %s:\n", host);
  if (first == FAR_NULL) {
    std::printf("       No exported file systems\n");
    return 0;
  }
  for (const ExportListEntry* e = far_record<ExportListEntry>(first); e;
       e = far_record<ExportListEntry>(e->next))
    print_export(*e);
  return 0;
}

int main(int argc, char** argv) {
  const int code = shares_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
