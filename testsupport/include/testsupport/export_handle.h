// A program's own way to the test server's exports through the system's
// protocol layer: the loopback address, and the handle of a file in an
// export by MOUNT and LOOKUP.
#pragma once
#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "nfsproto/far_heap.h"
#include "nfsproto/nfscall.h"
#include "nfsproto/xdr_mount.h"

namespace testsupport {

inline sockaddr_in loopback() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The handle of name in the export, by MOUNT and LOOKUP of clients of the
// caller's own (machine names the credentials); the NFS client stays in
// *nfs. false when either call fails.
inline bool export_file_handle(const std::string& exp, const std::string& name, const char* machine,
                               RpcClient* nfs, nfsproto::fhandle* out) {
  using namespace nfsproto;
  RpcClient m;
  int bind_error = 0;
  if (rpc_client_create(loopback(), MOUNT1_PROGRAM, MOUNT1_VERSION, 1, machine, 0, 0, &m,
                        &bind_error) != RPC_CLIENT_MADE ||
      rpc_client_create(loopback(), NFS2_PROGRAM, NFS2_VERSION, 1, machine, 0, 0, nfs,
                        &bind_error) != RPC_CLIENT_MADE)
    return false;
  fhstatus st{};
  FarPtr path = far_strdup(exp);
  const uint16_t rc =
      call_with_retry(m.get(), MOUNT1PROC_MNT, reinterpret_cast<xdrproc_t>(xdr_dirpath), &path,
                      reinterpret_cast<xdrproc_t>(xdr_fhstatus), &st);
  far_free(path);
  if (rc != 0 || st.status != 0) return false;
  char n[256];
  std::snprintf(n, sizeof n, "%s", name.c_str());
  diropres d{};
  if (nfs_lookup(nfs->get(), st.handle, n, &d) != 0) return false;
  *out = d.ok.file;
  return true;
}

}  // namespace testsupport
