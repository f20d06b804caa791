// The NFS procedures over one retrying call.
#include "nfsproto/nfscall.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "meridol/errors.h"
#include "meridol/steps.h"

using namespace nfsproto;

NfsCallSettings CallSettings = {1, 5, true, false};

namespace {

// Tries the last call_with_retry of this thread made.
thread_local int t_tries = 0;

struct RpcStatusName {
  clnt_stat status;
  const char* name;
};

constexpr std::array<RpcStatusName, 29> RPC_STATUS_NAMES{{
    {RPC_SUCCESS, "RPC_SUCCESS"},
    {RPC_CANTENCODEARGS, "RPC_CANTENCODEARGS"},
    {RPC_CANTDECODERES, "RPC_CANTDECODERES"},
    {RPC_CANTSEND, "RPC_CANTSEND"},
    {RPC_CANTRECV, "RPC_CANTRECV"},
    {RPC_TIMEDOUT, "RPC_TIMED_OUT"},
    {RPC_VERSMISMATCH, "RPC_VERSMISMATCH"},
    {RPC_AUTHERROR, "RPC_AUTHERROR"},
    {RPC_PROGUNAVAIL, "RPC_PROGUNAVAIL"},
    {RPC_PROGVERSMISMATCH, "RPC_PROGVERSMISMATCH"},
    {RPC_PROCUNAVAIL, "RPC_PROCUNAVAIL"},
    {RPC_CANTDECODEARGS, "RPC_CANTDECODEARGS"},
    {RPC_SYSTEMERROR, "RPC_SYSTEMERROR"},
    {RPC_UNKNOWNHOST, "RPC_UNKNOWNHOST"},
    {RPC_PMAPFAILURE, "RPC_PMAPFAILURE"},
    {RPC_PROGNOTREGISTERED, "RPC_PROGNOTREGISTERED"},
    {RPC_FAILED, "RPC_FAILED"},
    {RPC_UNKNOWNPROTO, "RPC_UNKNOWNPROTO"},
    {RPC_INTR, "RPC_INTR"},
    {RPC_UNKNOWNADDR, "RPC_UNKNOWNADDR"},
    {RPC_TLIERROR, "RPC_TLIERROR"},
    {RPC_NOBROADCAST, "RPC_NOBROADCAST"},
    {RPC_N2AXLATEFAILURE, "RPC_N2AXLATEFAILURE"},
    {RPC_UDERROR, "RPC_UDERROR"},
    {RPC_INPROGRESS, "RPC_INPROGRESS"},
    {RPC_STALERACHANDLE, "RPC_STALERACHANDLE"},
    {RPC_CANTCONNECT, "RPC_CANTCONNECT"},
    {RPC_XPRTFAILED, "RPC_XPRTFAILED"},
    {RPC_CANTCREATESTREAM, "RPC_CANTCREATESTREAM"},
}};

const char* rpc_status_name(clnt_stat s) {
  for (const RpcStatusName& n : RPC_STATUS_NAMES)
    if (n.status == s) return n.name;
  return "RPC_UNKNOWN";
}

// The status of a procedure's answer: 50 when the call failed, else the mapped
// NFS status.
uint16_t answer(uint16_t call_rc, nfsstat status) {
  if (call_rc != NO_ERROR) return ERROR_NOT_SUPPORTED;
  return status == NFS_OK ? NO_ERROR : nfs_status_to_error(status);
}

// A result record that a decoder may allocate inside: emptied before each
// try, and what an earlier try decoded released first.
struct DecodedResult {
  xdrproc_t xres;
  size_t size;
};

void prepare_zeroed(void* res, int, const void* ctx) {
  memset(res, 0, *static_cast<const size_t*>(ctx));
}

void prepare_decoded(void* res, int attempt, const void* ctx) {
  const auto* d = static_cast<const DecodedResult*>(ctx);
  if (attempt > 0) xdr_free(d->xres, static_cast<char*>(res));
  memset(res, 0, d->size);
}

template <typename R>
uint16_t call_decoded(CLIENT* client, uint32_t proc, xdrproc_t xargs, void* args,
                      bool_t (*xres)(XDR*, R*), R* res) {
  const DecodedResult d{reinterpret_cast<xdrproc_t>(xres), sizeof(R)};
  const uint16_t rc = call_with_retry(client, proc, xargs, args, d.xres, res, prepare_decoded, &d);
  if (rc != NO_ERROR) prepare_decoded(res, 1, &d);  // nothing half-decoded stays
  return rc;
}

template <typename A, typename R>
uint16_t call_zeroed(CLIENT* client, uint32_t proc, bool_t (*xargs)(XDR*, A*), A* args,
                     bool_t (*xres)(XDR*, R*), R* res) {
  const size_t size = sizeof(R);
  return call_with_retry(client, proc, reinterpret_cast<xdrproc_t>(xargs), args,
                         reinterpret_cast<xdrproc_t>(xres), res, prepare_zeroed, &size);
}

// SETATTR and WRITE: the attributes they answer with are not wanted.
template <typename A>
uint16_t attrstat_dropped(CLIENT* client, uint32_t proc, bool_t (*xargs)(XDR*, A*), const A& args) {
  A a = args;
  attrstat res;
  const uint16_t rc = call_zeroed(client, proc, xargs, &a, xdr_attrstat, &res);
  return answer(rc, res.status);
}

bool name_fits(const char* name, size_t max) {
  return name != nullptr && strnlen(name, max + 1) <= max;
}

// diropargs of a directory and a caller-owned far copy of the name.
class DirOp {
 public:
  DirOp(const fhandle& dir, const char* name) {
    memset(&args_, 0, sizeof args_);
    args_.dir = dir;
    args_.name = far_strdup(name);
  }
  ~DirOp() { far_free(args_.name); }
  DirOp(const DirOp&) = delete;
  DirOp& operator=(const DirOp&) = delete;
  bool ok() const { return args_.name != FAR_NULL; }
  diropargs* args() { return &args_; }

 private:
  diropargs args_;
};

// A call that changes something may have been carried out by a try whose
// reply was lost; a later try then answers what that change made true (no
// such entry, already exists). After a retry such an answer is checked by a
// LOOKUP of the name, made once with no case retries: whether the name
// stands as the call would have left it, as a file of type want (NFNON:
// any), or gone (*found stays empty then).
bool retried() { return t_tries > 1; }

bool name_now_present(CLIENT* client, diropargs* where, NfsFileType want, diropres* found) {
  diropres r;
  if (call_zeroed(client, NFS2PROC_LOOKUP, xdr_diropargs, where, xdr_diropres, &r) != NO_ERROR)
    return false;
  if (r.status != NFS_OK || (want != NFNON && r.ok.attributes.type != want)) return false;
  if (found != nullptr) *found = r;
  return true;
}

bool name_now_gone(CLIENT* client, diropargs* where) {
  diropres r;
  return call_zeroed(client, NFS2PROC_LOOKUP, xdr_diropargs, where, xdr_diropres, &r) == NO_ERROR &&
         r.status == NFSERR_NOENT;
}

// REMOVE and RMDIR: a directory, a name, a bare status.
uint16_t name_status_call(CLIENT* client, uint32_t proc, const fhandle& dir, const char* name) {
  if (!name_fits(name, NFS2_MAXNAMLEN)) return ERROR_FILENAME_EXCED_RANGE;
  DirOp op(dir, name);
  if (!op.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  nfsstat status = 0;
  const uint16_t rc = call_zeroed(client, proc, xdr_diropargs, op.args(), xdr_nfsstat, &status);
  if (rc == NO_ERROR && status == NFSERR_NOENT && retried() && name_now_gone(client, op.args()))
    status = NFS_OK;
  return answer(rc, status);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

void lower_all(char* s) {
  for (; *s; ++s) *s = ascii_lower(*s);
}
void upper_all(char* s) {
  for (; *s; ++s) *s = ascii_upper(*s);
}

// The name of the next LOOKUP after try k failed: first letter capital, then
// all lower case, then all upper case.
void next_case_form(char* name, int k) {
  if (k == 0) name[0] = ascii_upper(name[0]);
  else if (k == 1) lower_all(name);
  else upper_all(name);
}

struct ReadRoom {
  FarPtr data;
  uint32_t room;
};

void prepare_read(void* res, int attempt, const void* ctx) {
  auto* r = static_cast<readres*>(res);
  const auto* room = static_cast<const ReadRoom*>(ctx);
  if (attempt > 0) xdr_free(reinterpret_cast<xdrproc_t>(xdr_readres), reinterpret_cast<char*>(r));
  memset(r, 0, sizeof *r);
  readres_prepare(r, room->data, room->room);
}

}  // namespace

uint32_t next_retry_wait(uint32_t wait, uint32_t first) {
  // Many retries would otherwise wait for hours, or overflow back to 0.
  const uint32_t cap = first > MAX_RETRY_WAIT ? first : MAX_RETRY_WAIT;
  return wait >= cap / 2 ? cap : wait * 2;
}

uint16_t call_with_retry(CLIENT* client, uint32_t proc, xdrproc_t xargs, void* args, xdrproc_t xres,
                         void* res) {
  return call_with_retry(client, proc, xargs, args, xres, res, nullptr, nullptr);
}

uint16_t call_with_retry(CLIENT* client, uint32_t proc, xdrproc_t xargs, void* args, xdrproc_t xres,
                         void* res, TryPrepare prepare, const void* ctx) {
  const uint32_t first = CallSettings.rpc_wait > 0 ? uint32_t(CallSettings.rpc_wait) : 0;
  uint32_t wait = first;
  const uint32_t xid = new_call_xid();
  t_tries = 0;
  step_stamp(STEP_CALL_BEGIN);
  for (int i = 0; client != nullptr && i <= CallSettings.rpc_retries; ++i) {
    t_tries = i + 1;
    if (prepare != nullptr) prepare(res, i, ctx);
    struct ::timeval timeout = {time_t(wait), 0};
    const clnt_stat st = udp_call(client, xid, proc, xargs, args, xres, res, timeout);
    if (st == RPC_SUCCESS) {
      step_stamp(STEP_CALL_END);
      return NO_ERROR;
    }
    fputs(rpc_status_name(st), stderr);
    fflush(stderr);
    fputs(">>>>>>>>>>>RETRY!<<<<<<<<<<<\n", stdout);
    fflush(stdout);
    wait = next_retry_wait(wait, first);
  }
  fputs(">>>>>>>>>>>RETRY failure!<<<<<<<<<<<\n", stdout);
  fflush(stdout);
  step_stamp(STEP_CALL_END);
  return ERROR_NOT_SUPPORTED;
}

uint16_t nfs_getattr(CLIENT* client, const fhandle& file, attrstat* res) {
  fhandle fh = file;
  const uint16_t rc = call_zeroed(client, NFS2PROC_GETATTR, xdr_fhandle, &fh, xdr_attrstat, res);
  return answer(rc, res->status);
}

uint16_t nfs_setattr(CLIENT* client, const sattrargs& args) {
  return attrstat_dropped(client, NFS2PROC_SETATTR, xdr_sattrargs, args);
}

uint16_t nfs_lookup(CLIENT* client, const fhandle& dir, char* name, diropres* res) {
  memset(res, 0, sizeof *res);
  if (!name_fits(name, NFS2_MAXNAMLEN)) return ERROR_FILENAME_EXCED_RANGE;
  if (CallSettings.lower_lookups) lower_all(name);
  DirOp op(dir, name);
  if (!op.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  const size_t len = strlen(name);
  char* wire = static_cast<char*>(far_addr(op.args()->name, uint32_t(len + 1)));
  const bool retry_cases = CallSettings.case_blind && !CallSettings.lower_lookups && len > 0;
  for (int k = 0;; ++k) {
    const uint16_t rc =
        call_zeroed(client, NFS2PROC_LOOKUP, xdr_diropargs, op.args(), xdr_diropres, res);
    if (rc != NO_ERROR) return ERROR_NOT_SUPPORTED;
    if (res->status == NFS_OK) return NO_ERROR;
    if (!retry_cases || k == 3) return nfs_status_to_error(res->status);
    next_case_form(name, k);
    memcpy(wire, name, len);
  }
}

uint16_t nfs_readlink(CLIENT* client, const fhandle& link, readlinkres* res) {
  fhandle fh = link;
  const uint16_t rc =
      call_decoded(client, NFS2PROC_READLINK, reinterpret_cast<xdrproc_t>(xdr_fhandle), &fh,
                   xdr_readlinkres, res);
  return answer(rc, res->status);
}

uint16_t nfs_read(CLIENT* client, const readargs& args, readres* res) {
  readargs a = args;
  ReadRoom room{res->ok.data, res->ok.data_len};
  if (room.room == 0 || room.room > a.count) room.room = a.count;
  const uint16_t rc =
      call_with_retry(client, NFS2PROC_READ, reinterpret_cast<xdrproc_t>(xdr_readargs), &a,
                      reinterpret_cast<xdrproc_t>(xdr_readres), res, prepare_read, &room);
  if (rc != NO_ERROR) {
    prepare_read(res, 1, &room);
    return ERROR_NOT_SUPPORTED;
  }
  return answer(rc, res->status);
}

uint16_t nfs_write(CLIENT* client, const writeargs& args) {
  return attrstat_dropped(client, NFS2PROC_WRITE, xdr_writeargs, args);
}

uint16_t nfs_create(CLIENT* client, const createargs& args, diropres* res) {
  createargs a = args;
  const uint16_t rc = call_zeroed(client, NFS2PROC_CREATE, xdr_createargs, &a, xdr_diropres, res);
  if (rc == NO_ERROR && res->status == NFSERR_EXIST && retried())
    name_now_present(client, &a.where, NFREG, res);
  return answer(rc, res->status);
}

uint16_t nfs_remove(CLIENT* client, const fhandle& dir, const char* name) {
  return name_status_call(client, NFS2PROC_REMOVE, dir, name);
}

uint16_t nfs_rename(CLIENT* client, const diropargs& from, const diropargs& to) {
  renameargs a;
  memset(&a, 0, sizeof a);
  a.from = from;
  a.to = to;
  nfsstat status = 0;
  const uint16_t rc =
      call_zeroed(client, NFS2PROC_RENAME, xdr_renameargs, &a, xdr_nfsstat, &status);
  if (rc == NO_ERROR && status == NFSERR_NOENT && retried() && name_now_gone(client, &a.from) &&
      name_now_present(client, &a.to, NFNON, nullptr))
    status = NFS_OK;
  return answer(rc, status);
}

uint16_t nfs_symlink(CLIENT* client, const fhandle& dir, const char* name, const char* target,
                     uint32_t uid, uint32_t gid) {
  if (!name_fits(name, NFS2_MAXNAMLEN) || !name_fits(target, NFS2_MAXSYMLINK))
    return ERROR_FILENAME_EXCED_RANGE;
  DirOp op(dir, name);
  if (!op.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  symlinkargs a;
  memset(&a, 0, sizeof a);
  a.from = *op.args();
  a.to = far_strdup(target);
  if (a.to == FAR_NULL) return ERROR_NOT_ENOUGH_MEMORY;
  a.attributes.mode = 0777;
  a.attributes.uid = uid;
  a.attributes.gid = gid;
  a.attributes.size = 512;
  const int32_t now = int32_t(uint32_t(time(nullptr)));
  a.attributes.atime = {now, 0};
  a.attributes.mtime = {now, 0};
  nfsstat status = 0;
  const uint16_t rc =
      call_zeroed(client, NFS2PROC_SYMLINK, xdr_symlinkargs, &a, xdr_nfsstat, &status);
  if (rc == NO_ERROR && status == NFSERR_EXIST && retried() &&
      name_now_present(client, &a.from, NFLNK, nullptr))
    status = NFS_OK;
  far_free(a.to);
  return answer(rc, status);
}

uint16_t nfs_mkdir(CLIENT* client, const createargs& args) {
  createargs a = args;
  diropres res;
  const uint16_t rc = call_zeroed(client, NFS2PROC_MKDIR, xdr_createargs, &a, xdr_diropres, &res);
  if (rc == NO_ERROR && res.status == NFSERR_EXIST && retried())
    name_now_present(client, &a.where, NFDIR, &res);
  if (rc == NO_ERROR && res.status == NFSERR_EXIST) return ERROR_ACCESS_DENIED;
  return answer(rc, res.status);
}

uint16_t nfs_rmdir(CLIENT* client, const fhandle& dir, const char* name) {
  return name_status_call(client, NFS2PROC_RMDIR, dir, name);
}

uint16_t nfs_readdir(CLIENT* client, const fhandle& dir, uint32_t cookie, readdirres* res) {
  readdirargs a;
  memset(&a, 0, sizeof a);
  a.dir = dir;
  a.cookie = cookie;
  a.count = 2048;
  const uint16_t rc =
      call_decoded(client, NFS2PROC_READDIR, reinterpret_cast<xdrproc_t>(xdr_readdirargs), &a,
                   xdr_readdirres, res);
  return answer(rc, res->status);
}

uint16_t nfs_statfs(CLIENT* client, const fhandle& root, statfsres* res) {
  fhandle fh = root;
  const uint16_t rc = call_zeroed(client, NFS2PROC_STATFS, xdr_fhandle, &fh, xdr_statfsres, res);
  return answer(rc, res->status);
}
