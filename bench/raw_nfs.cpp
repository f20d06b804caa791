// The raw NFS loops of the benchmark: READ and WRITE calls of 8 KiB straight
// over libtirpc against the test server, with nothing of the system between.
#include "raw_nfs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "mount.h"
#include "nfs_prot.h"

namespace bench {
namespace {

// NFS version 2 carries at most 8192 bytes of data per call, so this is both the stride of the
// loop and the size of its buffer.
constexpr uint32_t kPiece = 8192;
constexpr uint32_t kMountProgram = 100005, kMountVersion = 1;
constexpr uint32_t kNfsProgram = 100003, kNfsVersion = 2;

// One UDP client from a reserved port (the server may insist on one).
struct Client {
  CLIENT* c = nullptr;
  int sock = -1;
  Client(uint32_t prog, uint32_t vers) {
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    // A failed constructor leaves c null, which call answers with false, so users of Client need
    // no check of their own.
    if (sock < 0) return;
    bindresvport(sock, nullptr);
    // The port stays 0, which makes clntudp_bufcreate ask the local rpcbind where prog and vers
    // are served.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval retry{1, 0};
    // An unanswered request is sent again after one second, within the ten seconds that call
    // allows in all. The 9000-byte buffers leave room for the RPC and NFS headers around 8192
    // bytes of data. Because the socket is handed in open, clnt_destroy does not close it and the
    // destructor must.
    c = clntudp_bufcreate(&addr, prog, vers, retry, &sock, 9000, 9000);
    if (c == nullptr) return;
    c->cl_auth = authunix_create_default();
  }
  ~Client() {
    if (c != nullptr) {
      // The auth is reached through c, so it goes before the client that holds it.
      auth_destroy(c->cl_auth);
      clnt_destroy(c);
    }
    if (sock >= 0) close(sock);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool call(uint32_t proc, xdrproc_t xa, void* a, xdrproc_t xr, void* r) {
    timeval total{10, 0};
    return c != nullptr && clnt_call(c, proc, xa, static_cast<char*>(a), xr, static_cast<char*>(r),
                                     total) == RPC_SUCCESS;
  }
};

// MNT gives the handle of the export's root, and LOOKUP then finds name directly in that
// directory.
bool file_handle(const std::string& export_path, const std::string& name, nfs_fh* out) {
  Client m(kMountProgram, kMountVersion);
  char* path = const_cast<char*>(export_path.c_str());
  fhstatus fs{};
  if (!m.call(MOUNTPROC_MNT, xdrproc_t(xdr_dirpath), &path, xdrproc_t(xdr_fhstatus), &fs) ||
      fs.fhs_status != 0)
    return false;
  Client n(kNfsProgram, kNfsVersion);
  diropargs where{};
  std::memcpy(where.dir.data, fs.fhstatus_u.fhs_fhandle, NFS_FHSIZE);
  where.name = const_cast<char*>(name.c_str());
  diropres res{};
  if (!n.call(NFSPROC_LOOKUP, xdrproc_t(xdr_diropargs), &where, xdrproc_t(xdr_diropres), &res))
    return false;
  const bool ok = res.status == NFS_OK;
  if (ok) *out = res.diropres_u.diropres.file;
  xdr_free(xdrproc_t(xdr_diropres), reinterpret_cast<char*>(&res));
  return ok;
}

// One caller's share: [from, to) of the file, one call at a time.
bool loop(const nfs_fh& fh, bool write, uint64_t from, uint64_t to) {
  Client n(kNfsProgram, kNfsVersion);
  std::vector<char> data(kPiece, 'r');
  for (uint64_t at = from; at < to; at += kPiece) {
    const uint32_t len = uint32_t(std::min<uint64_t>(kPiece, to - at));
    if (write) {
      writeargs a{};
      a.file = fh;
      a.offset = uint32_t(at);
      a.data.data_len = len;
      a.data.data_val = data.data();
      attrstat res{};
      if (!n.call(NFSPROC_WRITE, xdrproc_t(xdr_writeargs), &a, xdrproc_t(xdr_attrstat), &res) ||
          res.status != NFS_OK)
        return false;
    } else {
      readargs a{};
      a.file = fh;
      a.offset = uint32_t(at);
      a.count = len;
      readres res{};
      res.readres_u.reply.data.data_val = data.data();  // decoded in place
      // A preset data_val makes the decoder fill that buffer instead of allocating one, so res
      // must not go to xdr_free, which would free the vector's memory. A short read counts as a
      // failure.
      if (!n.call(NFSPROC_READ, xdrproc_t(xdr_readargs), &a, xdrproc_t(xdr_readres), &res) ||
          res.status != NFS_OK || res.readres_u.reply.data.data_len != len)
        return false;
    }
  }
  return true;
}

}  // namespace

bool raw_nfs_loop(const std::string& export_path, const std::string& name, uint64_t size,
                  bool write, int callers) {
  nfs_fh fh{};
  if (!file_handle(export_path, name, &fh)) return false;
  // Rounded up to whole pieces so that every share starts on an 8 KiB boundary: 20000 bytes for 3
  // callers give 8192 each, and the last share ends at 20000 with a call of 3616. A share starting
  // at or past the end is empty and succeeds.
  const uint64_t share = (size / uint64_t(callers) + kPiece - 1) / kPiece * kPiece;
  std::vector<std::thread> threads;
  // Bytes rather than vector<bool>, whose packed bits the threads could not set independently.
  std::vector<char> ok(size_t(callers), 0);
  for (int i = 0; i < callers; ++i) {
    const uint64_t from = std::min(size, share * uint64_t(i)), to = std::min(size, from + share);
    threads.emplace_back([&, i, from, to] { ok[size_t(i)] = loop(fh, write, from, to); });
  }
  for (std::thread& t : threads) t.join();
  for (char k : ok)
    if (!k) return false;
  return true;
}

}  // namespace bench
