// kvwhohas: a server's mount list (which client has mounted which
// directory), as its MOUNT service tells it.
#include <rpc/rpc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "meridol/process.h"
#include "nfsproto/xdr_mount.h"
#include "toolsupport.h"

using namespace nfsproto;

int whohas_main(int argc, char** argv) {
  char local[256] = "";
  const char* host = argv[1];
  if (argc < 2) {
    // A name cut short at the end of the buffer keeps its terminator.
    if (gethostname(local, sizeof local - 1) != 0) local[0] = '\0';
    local[sizeof local - 1] = '\0';
    host = local;
  }
  // callrpc looks the host up itself and keeps the address in a record
  // sized for its family; no address is copied here.
  FarPtr first = FAR_NULL;
  const int st =
      callrpc(host, MOUNT1_PROGRAM, MOUNT1_VERSION, MOUNT1PROC_DUMP, void_args(), nullptr,
              reinterpret_cast<xdrproc_t>(xdr_mountlist), reinterpret_cast<char*>(&first));
  if (st != 0) {
    std::fprintf(stderr, "kvwhohas: %s\n", clnt_sperrno(clnt_stat(st)));
    return 1;
  }
  for (const MountListEntry* m = static_cast<const MountListEntry*>(
           far_addr(first, std::uint32_t(sizeof(MountListEntry))));
       m; m = static_cast<const MountListEntry*>(
              far_addr(m->next, std::uint32_t(sizeof(MountListEntry))))) {
    std::printf("%s : ", far_text(m->hostname).c_str());
    std::printf("%s \n", far_text(m->directory).c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  const int code = whohas_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
