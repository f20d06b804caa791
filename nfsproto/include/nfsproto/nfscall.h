// The NFS call layer: one routine per NFS version 2 procedure, all over one
// retrying call, and the one table that turns an NFS status into the system's
// error number. Every routine answers 0, 50 when the RPC call failed after all
// tries, or the mapped NFS status. Nothing is cached: every call goes to the
// server.
//
// Also here: the socket routines of start-up and attach (the transfer-size
// probe, the reserved-port bind) and the making of a UDP RPC client with
// AUTH_UNIX credentials, for the daemon and the block-I/O daemon alike.
#pragma once
#include <netinet/in.h>
#include <rpc/rpc.h>

#include <cstdint>

#include "nfsproto/xdr_nfs.h"

// Daemon-wide values the layer reads; the program sets them at start-up from
// its own settings.
struct NfsCallSettings {
  int16_t rpc_wait;     // seconds of the first try (-t)
  int16_t rpc_retries;  // tries after the first (-r); below 0: none at all
  bool case_blind;      // LOOKUP retries other letter cases (-c turns it off)
  bool lower_lookups;   // names lower-cased before LOOKUP, no retries (-k)
};
extern NfsCallSettings CallSettings;  // defaults 1, 5, on, off

// The wait of a try doubles from one to the next, up to this many seconds (or
// the first wait, when that is longer).
constexpr uint32_t MAX_RETRY_WAIT = 64;
// The wait of the try after one that waited wait seconds, the first having
// waited first seconds.
uint32_t next_retry_wait(uint32_t wait, uint32_t first);

// The error number of an NFS status; a status not in the table gives 12.
uint16_t nfs_status_to_error(nfsproto::nfsstat status);

// A fresh transaction id for a call.
uint32_t new_call_xid();
// One try of a call with transaction id xid on a UDP client made by
// rpc_client_create: the call goes out again at the client's resend
// interval until total has passed. Replies that are not this call's are
// dropped unread, and a refusal from the network counts as a lost reply.
// The tries of one call share the id, so a late reply to an earlier try
// answers a later one, and a server's duplicate-request cache knows it. The
// result is that of clnt_call.
clnt_stat udp_call(CLIENT* client, uint32_t xid, uint32_t proc, xdrproc_t xargs, void* args,
                   xdrproc_t xres, void* res, timeval total);
// rpc_client_create and rpc_client_destroy tell udp_call of the clients
// they make and end, so that it reads a client's socket, server and resend
// interval once, not on every call.
void udp_client_made(CLIENT* client);
void udp_client_gone(CLIENT* client);

// One procedure with the retries of CallSettings: 0 when a call succeeded,
// else 50 after the last try. Each failed try writes the RPC status's name to
// standard error and a retry line to standard output.
uint16_t call_with_retry(CLIENT* client, uint32_t proc, xdrproc_t xargs, void* args, xdrproc_t xres,
                         void* res);
// The same with a step run before every try (to set the result record up
// afresh), given the result record and ctx.
using TryPrepare = void (*)(void* res, int attempt, const void* ctx);
uint16_t call_with_retry(CLIENT* client, uint32_t proc, xdrproc_t xargs, void* args, xdrproc_t xres,
                         void* res, TryPrepare prepare, const void* ctx);

// The procedures. Result records are the caller's; where a decoder allocates
// inside one (READLINK's path, READDIR's entries) the caller frees it with
// xdr_free of the record's routine, on failure too (it is then empty).
uint16_t nfs_getattr(CLIENT* client, const nfsproto::fhandle& file, nfsproto::attrstat* res);
uint16_t nfs_setattr(CLIENT* client, const nfsproto::sattrargs& args);
inline uint16_t nfs_setattr(CLIENT* client, const nfsproto::fhandle& file,
                            const nfsproto::sattr& a) {
  return nfs_setattr(client, nfsproto::sattrargs{file, a});
}
// name: a zero-ended name of at most 255 characters in a buffer of the
// caller, changed in place by the case retries (it ends as the form the
// server accepted, or the last form tried). Longer names give 206.
uint16_t nfs_lookup(CLIENT* client, const nfsproto::fhandle& dir, char* name,
                    nfsproto::diropres* res);
uint16_t nfs_readlink(CLIENT* client, const nfsproto::fhandle& link, nfsproto::readlinkres* res);
// res->ok.data: where the data goes (null: the decoder allocates it);
// res->ok.data_len: the room there (0: args.count). A reply with more bytes
// than args.count, or than the room, is refused.
uint16_t nfs_read(CLIENT* client, const nfsproto::readargs& args, nfsproto::readres* res);
uint16_t nfs_write(CLIENT* client, const nfsproto::writeargs& args);
uint16_t nfs_create(CLIENT* client, const nfsproto::createargs& args, nfsproto::diropres* res);
uint16_t nfs_remove(CLIENT* client, const nfsproto::fhandle& dir, const char* name);
uint16_t nfs_rename(CLIENT* client, const nfsproto::diropargs& from, const nfsproto::diropargs& to);
// A link of mode 0777 owned by uid and gid, with the current time.
uint16_t nfs_symlink(CLIENT* client, const nfsproto::fhandle& dir, const char* name,
                     const char* target, uint32_t uid, uint32_t gid);
// An existing name answers 5 here, not 80.
uint16_t nfs_mkdir(CLIENT* client, const nfsproto::createargs& args);
uint16_t nfs_rmdir(CLIENT* client, const nfsproto::fhandle& dir, const char* name);
// Entries from cookie on, asking for 2048 bytes of them.
uint16_t nfs_readdir(CLIENT* client, const nfsproto::fhandle& dir, uint32_t cookie,
                     nfsproto::readdirres* res);
// The file system of the drive's root handle.
uint16_t nfs_statfs(CLIENT* client, const nfsproto::fhandle& root, nfsproto::statfsres* res);

// --- sockets -------------------------------------------------------------------

// The transfer size that socket buffers of send_buf and recv_buf bytes leave
// room for: the smaller less 256 when that is below the request. A size below
// 0 (its query failed) does not count; sizes above 32767 count as 32767; the
// answer is never below 512.
int32_t transfer_cap(int32_t requested, int32_t send_buf, int32_t recv_buf);
// transfer_cap with the buffer sizes of a fresh UDP socket; a failed query is
// reported on standard output.
int32_t checkTransfer(int32_t requested);

// Binds the socket to the first free port of 1023 down to 725 on any local
// address: 0 when bound, 1 when none could be had (the socket library's
// error number then tells why).
int bind_reserved_port(int sock);

// --- RPC clients ------------------------------------------------------------------

enum RpcClientResult : int {
  RPC_CLIENT_MADE = 0,
  RPC_CLIENT_NOT_CREATED = 1,  // no such service at the server (rpc_createerr says why)
  RPC_CLIENT_NOT_BOUND = 2,    // no reserved port free (*bind_error: the socket library's number)
  RPC_CLIENT_NO_AUTH = 3,      // the credentials could not be made
};

// Owner of a client and its credentials: both are destroyed, and with them
// the client's socket, when it goes.
class RpcClient {
 public:
  RpcClient() = default;
  explicit RpcClient(CLIENT* c) : client_(c) {}
  RpcClient(RpcClient&& o) noexcept : client_(o.release()) {}
  RpcClient& operator=(RpcClient&& o) noexcept;
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;
  ~RpcClient() { reset(); }
  CLIENT* get() const { return client_; }
  explicit operator bool() const { return client_ != nullptr; }
  CLIENT* release();
  void reset(CLIENT* c = nullptr);

 private:
  CLIENT* client_ = nullptr;
};

// Destroys a client's credentials, then the client (and its socket).
void rpc_client_destroy(CLIENT* client);

// A UDP client of prog/vers at server (port 0: asked of the server's port
// mapper), whose own socket is bound to a reserved port before the client
// takes it, with a retry wait of wait_seconds and AUTH_UNIX credentials of
// machine, uid and gid with no further groups. Steps in this order, the first
// failure ending it with nothing left behind: port mapper, bind, client,
// credentials.
RpcClientResult rpc_client_create(const sockaddr_in& server, uint32_t prog, uint32_t vers,
                                  int wait_seconds, const char* machine, uint32_t uid, uint32_t gid,
                                  RpcClient* out, int* bind_error);
