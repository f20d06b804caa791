// The lock manager client: SHARE, UNSHARE, NM_LOCK, UNLOCK and FREE_ALL,
// never blocking and never monitored. The server holds every share and lock,
// keyed by the machine name and the owner text.
#include "kvmaster/nlm_client.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "meridol/errors.h"
#include "nfsproto/far_heap.h"
#include "nfsproto/far_text.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/settings.h"
#include "kvmaster/trace.h"
#include "nfsproto/xdr_nlm.h"

using namespace nfsproto;

namespace {

// One counter for the daemon's life and all drives; replies' cookies are not
// compared with it.
uint32_t g_cookie = 1;

constexpr size_t kOwnerRoom = NLM3_MAXOBJ;

// A caller-owned far copy of some bytes, released with the owner.
class FarCopy {
 public:
  FarCopy(const void* bytes, size_t n) {
    if (n == 0 || n > NLM3_MAXOBJ) return;
    p_ = far_alloc(uint32_t(n));
    void* at = p_ != FAR_NULL ? far_addr(p_, uint32_t(n)) : nullptr;
    if (at == nullptr) return;
    std::memcpy(at, bytes, n);
    len_ = uint16_t(n);
  }
  ~FarCopy() { far_free(p_); }
  FarCopy(const FarCopy&) = delete;
  FarCopy& operator=(const FarCopy&) = delete;
  bool ok() const { return len_ != 0; }
  nfsproto::netobj obj() const { return nfsproto::netobj{len_, p_}; }

 private:
  FarPtr p_ = FAR_NULL;
  uint16_t len_ = 0;
};

// What every call of one process on one file carries: the cookie, the caller
// name, the file handle and the owner.
struct CallParts {
  uint8_t cookie_bytes[4];
  char owner[kOwnerRoom];
  size_t owner_len;

  CallParts(const fhandle& fh, uint16_t pid)
      : owner_len(nlm_owner_text(Settings.machine_name, pid, owner)),
        cookie(next_cookie(cookie_bytes), 4),
        caller(Settings.machine_name),
        file(fh.data, NFS2_FHSIZE),
        oh(owner, owner_len) {}

  FarCopy cookie;
  FarText caller;
  FarCopy file;
  FarCopy oh;

  bool ok() const { return owner_len != 0 && cookie.ok() && caller.ok() && file.ok() && oh.ok(); }

  void lock_desc(nlm_lock_desc* d, uint32_t offset, uint32_t length, uint16_t pid) const {
    d->caller_name = caller.get();
    d->fh = file.obj();
    d->oh = oh.obj();
    d->svid = int16_t(pid);
    d->l_offset = offset;
    d->l_len = length;
  }

 private:
  // Counted up before each call, stored as its four bytes in memory order.
  static const uint8_t* next_cookie(uint8_t* out) {
    ++g_cookie;
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(g_cookie >> (8 * i));
    return out;
  }
};

// A fresh, empty result before every try; what an earlier try decoded is
// released first.
template <typename R, bool_t (*X)(XDR*, R*)>
void prepare_result(void* res, int attempt, const void*) {
  if (attempt > 0) xdr_free(reinterpret_cast<xdrproc_t>(X), static_cast<char*>(res));
  std::memset(res, 0, sizeof(R));
}

// One call with its result record; the status answered, or -1 when the call
// failed after every try.
template <typename A, typename R, bool_t (*XA)(XDR*, A*), bool_t (*XR)(XDR*, R*)>
int call_status(CLIENT* client, uint32_t proc, A* args) {
  R res;
  std::memset(&res, 0, sizeof res);
  const uint16_t rc =
      call_with_retry(client, proc, reinterpret_cast<xdrproc_t>(XA), args,
                      reinterpret_cast<xdrproc_t>(XR), &res, prepare_result<R, XR>, nullptr);
  const int stat = rc == NO_ERROR ? res.stat : -1;
  xdr_free(reinterpret_cast<xdrproc_t>(XR), reinterpret_cast<char*>(&res));
  return stat;
}

// LOCK and UNLOCK of one range: the status, -1 when the call failed or its
// parts could not be made. Every lock is exclusive and never waits.
template <typename A, bool_t (*XA)(XDR*, A*)>
int range_call(uint32_t proc, const fhandle& fh, uint32_t offset, uint32_t length, uint16_t pid,
               CLIENT* client) {
  CallParts parts(fh, pid);
  if (!parts.ok()) return -1;
  A a;
  std::memset(&a, 0, sizeof a);
  a.cookie = parts.cookie.obj();
  parts.lock_desc(&a.alock, offset, length, pid);
  if constexpr (std::is_same_v<A, nlm_lockargs>) {
    a.block = 0;
    a.exclusive = 1;
  }
  const int stat = call_status<A, nlm_res, XA, xdr_nlm_res>(client, proc, &a);
  trace_log(TRACE_LOCK, "nlm %s: offset (%lu), length (%lu), stat (%d)",
            proc == NLM3PROC_UNLOCK ? "unlock" : "lock", (unsigned long)offset,
            (unsigned long)length, stat);
  return stat;
}

// Lock and unlock differ in the procedure, the record and the mapping.
uint16_t lock_mapped(int stat) {
  switch (stat) {
    case nlm_granted: return NO_ERROR;
    case nlm_denied:
    case nlm_denied_nolocks:
    case nlm_denied_grace_period: return ERROR_LOCK_VIOLATION;
    default: return ERROR_NOT_SUPPORTED;  // blocked, unknown, or no answer
  }
}

uint16_t unlock_mapped(int stat) {
  if (stat == nlm_granted) return NO_ERROR;
  if (stat == nlm_denied_grace_period) return ERROR_LOCK_VIOLATION;
  return ERROR_NOT_SUPPORTED;
}

// FREE_ALL's answer is empty.
bool_t code_nothing(XDR*, void*) { return TRUE; }

uint16_t share_mapped(int stat) {
  switch (stat) {
    case nlm_granted: return NO_ERROR;
    case nlm_denied: return ERROR_SHARING_VIOLATION;
    case nlm_denied_nolocks: return ERROR_SHARING_BUFFER_EXCEEDED;
    default: return ERROR_NOT_SUPPORTED;
  }
}

// SHARE and UNSHARE: the status, -1 when the call failed, -2 when the open
// mode has no share meaning or the parts could not be made.
int share_call(uint32_t proc, const fhandle& fh, uint16_t open_mode, uint16_t pid, CLIENT* client) {
  const int mode = nlm_share_mode_of(open_mode);
  const int access = nlm_share_access_of(open_mode);
  if (mode < 0 || access < 0) return -2;
  CallParts parts(fh, pid);
  if (!parts.ok()) return -2;
  nlm_shareargs a;
  std::memset(&a, 0, sizeof a);
  a.cookie = parts.cookie.obj();
  a.share.caller_name = parts.caller.get();
  a.share.fh = parts.file.obj();
  a.share.oh = parts.oh.obj();
  a.share.mode = int16_t(mode);
  a.share.access = int16_t(access);
  a.reclaim = 0;
  trace_log(TRACE_LOCK, "nlm %s: mode (%d), access (%d), owner (%.*s)",
            proc == NLM3PROC_SHARE ? "share" : "unshare", mode, access, int(parts.owner_len),
            parts.owner);
  return call_status<nlm_shareargs, nlm_shareres, xdr_nlm_shareargs, xdr_nlm_shareres>(client, proc,
                                                                                       &a);
}

}  // namespace

size_t nlm_owner_text(const char* machine, uint16_t pid, std::span<char> out) {
  if (machine == nullptr) machine = "";
  // snprintf needs room for its end byte; the owner goes without it.
  char text[kOwnerRoom + 1];
  const int n = std::snprintf(text, sizeof text, "%s:%u", machine, unsigned(pid));
  if (n <= 0 || size_t(n) > out.size() || size_t(n) > kOwnerRoom) return 0;
  std::memcpy(out.data(), text, size_t(n));
  return size_t(n);
}

int nlm_share_mode_of(uint16_t open_mode) {
  switch (open_mode & 0x70) {
    case 0x10: return fsm_DRW;
    case 0x20: return fsm_DW;
    case 0x30: return fsm_DR;
    case 0x40: return fsm_DN;
    default: return -1;
  }
}

int nlm_share_access_of(uint16_t open_mode) {
  switch (open_mode & 0x07) {
    case 0: return fsa_R;
    case 1: return fsa_W;
    case 2: return fsa_RW;
    default: return -1;
  }
}

uint16_t nlm_lock(const fhandle& fh, uint32_t offset, uint32_t length, uint16_t pid,
                  CLIENT* client) {
  return lock_mapped(range_call<nlm_lockargs, xdr_nlm_lockargs>(NLM3PROC_NM_LOCK, fh, offset,
                                                                length, pid, client));
}

uint16_t nlm_unlock(const fhandle& fh, uint32_t offset, uint32_t length, uint16_t pid,
                    CLIENT* client) {
  return unlock_mapped(range_call<nlm_unlockargs, xdr_nlm_unlockargs>(NLM3PROC_UNLOCK, fh, offset,
                                                                      length, pid, client));
}

uint16_t nlm_share(const fhandle& fh, uint16_t open_mode, uint16_t pid, CLIENT* client) {
  return share_mapped(share_call(NLM3PROC_SHARE, fh, open_mode, pid, client));
}

uint16_t nlm_unshare(const fhandle& fh, uint16_t open_mode, uint16_t pid, CLIENT* client) {
  // The server drops a share by its owner, so an odd mode still releases it.
  if (nlm_share_mode_of(open_mode) < 0) open_mode = uint16_t((open_mode & ~0x70u) | 0x40);
  if (nlm_share_access_of(open_mode) < 0) open_mode = uint16_t(open_mode & ~0x07u);
  return share_call(NLM3PROC_UNSHARE, fh, open_mode, pid, client) == -1 ? ERROR_NOT_SUPPORTED
                                                                        : NO_ERROR;
}

uint16_t nlm_free_all(CLIENT* client) {
  FarText name(Settings.machine_name);
  if (!name.ok()) return ERROR_NOT_SUPPORTED;
  nlm_notify a;
  std::memset(&a, 0, sizeof a);
  a.name = name.get();
  a.state = 0;
  trace_log(TRACE_LOCK, "nlm free_all: name (%s)", Settings.machine_name);
  return call_with_retry(client, NLM3PROC_FREE_ALL, reinterpret_cast<xdrproc_t>(xdr_nlm_notify), &a,
                         reinterpret_cast<xdrproc_t>(code_nothing), nullptr);
}
