// Lock manager version 3: byte-range locks and share reservations kept in
// memory, keyed by the caller's name and owner; nothing ever blocks.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nlm_prot.h"
#include "testd.h"

namespace testd {
namespace {

// Answers lock manager calls from two in-memory lists, one of byte-range locks and one of share
// reservations, both guarded by a single mutex. The dispatcher finds a handler through the
// procedure table, which hands it decoded arguments and a zeroed result to fill. Lock handlers
// turn the wire arguments into an internal record with an exclusive end, then compare file handle,
// owner and range against the list. An owner never conflicts with itself, so its repeated requests
// add further entries, and releasing removes whatever matches.
struct Owner {
  std::string caller, oh;
  int svid = 0;
  bool operator==(const Owner& o) const {
    return caller == o.caller && oh == o.oh && svid == o.svid;
  }
};

struct Lock {
  std::string fh;
  Owner owner;
  std::uint64_t start = 0, end = 0;  // end exclusive; UINT64_MAX: to the end of the file
  bool exclusive = true;
};

// Here mode holds the access bits denied to other owners, and access the bits this owner wants for
// itself.
struct Share {
  std::string fh;
  Owner owner;
  int mode = 0, access = 0;
};

// Guards both lists. Handlers hold it from the conflict check through the insertion, so two
// callers cannot both be granted clashing requests.
std::mutex g_lock;
std::vector<Lock> g_locks;
std::vector<Share> g_shares;

// Built from pointer and length, so zero bytes inside a handle or owner survive and count in
// comparisons.
std::string bytes_of(const netobj& o) { return std::string(o.n_bytes ? o.n_bytes : "", o.n_len); }

Lock lock_of(const nlm_lock& l, bool exclusive) {
  Lock k;
  k.fh = bytes_of(l.fh);
  k.owner = Owner{l.caller_name ? l.caller_name : "", bytes_of(l.oh), l.svid};
  k.start = l.l_offset;
  // Widened before adding so that the sum cannot wrap in 32 bits: offset 4294967295 with length 2
  // ends at 4294967297. Length 0 means up to the end of the file.
  k.end = l.l_len == 0 ? UINT64_MAX : std::uint64_t(l.l_offset) + l.l_len;
  k.exclusive = exclusive;
  return k;
}

// Call with g_lock held; the result points into g_locks and is good only until that list changes.
// Ends are exclusive, so [0,10) and [10,20) do not overlap. Two shared locks may overlap; one
// exclusive side is enough to conflict.
const Lock* conflict(const Lock& want) {
  for (const Lock& l : g_locks)
    if (l.fh == want.fh && !(l.owner == want.owner) && l.start < want.end && want.start < l.end &&
        (l.exclusive || want.exclusive))
      return &l;
  return nullptr;
}

void describe(Call& c, const nlm_lock& l) {
  c.detail = "caller=" + printable(l.caller_name ? l.caller_name : "") +
             " oh=" + printable(bytes_of(l.oh)) + " svid=" + std::to_string(l.svid) +
             " offset=" + std::to_string(l.l_offset) + " len=" + std::to_string(l.l_len);
}

// Replies carry the call's cookie back.
void echo_cookie(Call& c, const netobj& in, netobj* out) {
  out->n_len = in.n_len;
  // The cookie is copied into the call's arena because the dispatcher frees the decoded arguments
  // before it encodes the reply.
  out->n_bytes = c.arena.zalloc(in.n_len);
  if (in.n_len) std::memcpy(out->n_bytes, in.n_bytes, in.n_len);
}

void proc_null(Call&, void*, void*) {}

void proc_test(Call& c, void* a, void* r) {
  auto* args = static_cast<nlm_testargs*>(a);
  auto* res = static_cast<nlm_testres*>(r);
  describe(c, args->alock);
  echo_cookie(c, args->cookie, &res->cookie);
  std::lock_guard<std::mutex> g(g_lock);
  // The mutex stays held until the holder's fields have been read out of the list entry.
  const Lock* other = conflict(lock_of(args->alock, args->exclusive));
  if (!other) {
    res->stat.stat = nlm_granted;
    return;
  }
  res->stat.stat = nlm_denied;
  nlm_holder& h = res->stat.nlm_testrply_u.holder;
  h.exclusive = other->exclusive;
  h.svid = other->owner.svid;
  h.oh.n_len = u_int(other->owner.oh.size());
  h.oh.n_bytes = c.arena.str(other->owner.oh);
  h.l_offset = u_int(other->start);
  // Reverses lock_of: an open-ended lock is reported as length 0.
  h.l_len = other->end == UINT64_MAX ? 0 : u_int(other->end - other->start);
}

void proc_lock(Call& c, void* a, void* r) {
  auto* args = static_cast<nlm_lockargs*>(a);
  auto* res = static_cast<nlm_res*>(r);
  describe(c, args->alock);
  echo_cookie(c, args->cookie, &res->cookie);
  std::lock_guard<std::mutex> g(g_lock);
  const Lock want = lock_of(args->alock, args->exclusive);
  if (conflict(want)) {
    // Neither answer records the request; a caller that still wants the range has to ask again.
    res->stat.stat = args->block ? nlm_blocked : nlm_denied;
    return;
  }
  g_locks.push_back(want);
  res->stat.stat = nlm_granted;
}

// Since proc_lock queues no waiting requests, there is nothing to withdraw: the lists stay
// untouched and the answer is always granted.
void proc_cancel(Call& c, void* a, void* r) {
  auto* args = static_cast<nlm_cancargs*>(a);
  describe(c, args->alock);
  echo_cookie(c, args->cookie, &static_cast<nlm_res*>(r)->cookie);
  static_cast<nlm_res*>(r)->stat.stat = nlm_granted;
}

void proc_unlock(Call& c, void* a, void* r) {
  auto* args = static_cast<nlm_unlockargs*>(a);
  auto* res = static_cast<nlm_res*>(r);
  describe(c, args->alock);
  echo_cookie(c, args->cookie, &res->cookie);
  std::lock_guard<std::mutex> g(g_lock);
  // The exclusive flag is a filler here; only handle, owner and range are compared below.
  const Lock gone = lock_of(args->alock, true);
  std::vector<Lock> kept;
  for (const Lock& l : g_locks) {
    if (l.fh != gone.fh || !(l.owner == gone.owner) || l.end <= gone.start || gone.end <= l.start) {
      kept.push_back(l);
      continue;
    }
    // Keep what lies outside the unlocked range.
    if (l.start < gone.start) {
      Lock left = l;
      left.end = gone.start;
      kept.push_back(left);
    }
    if (gone.end < l.end) {
      Lock right = l;
      right.start = gone.end;
      kept.push_back(right);
    }
  }
  g_locks.swap(kept);
  res->stat.stat = nlm_granted;
}

Share share_of(const nlm_share& s) {
  // The svid is fixed at 0, so share owners are told apart by caller and oh alone.
  return Share{bytes_of(s.fh), Owner{s.caller_name ? s.caller_name : "", bytes_of(s.oh), 0},
               int(s.mode), int(s.access)};
}

void describe_share(Call& c, const nlm_share& s) {
  c.detail = "caller=" + printable(s.caller_name ? s.caller_name : "") +
             " oh=" + printable(bytes_of(s.oh)) + " mode=" + std::to_string(int(s.mode)) +
             " access=" + std::to_string(int(s.access));
}

void proc_share(Call& c, void* a, void* r) {
  auto* args = static_cast<nlm_shareargs*>(a);
  auto* res = static_cast<nlm_shareres*>(r);
  describe_share(c, args->share);
  echo_cookie(c, args->cookie, &res->cookie);
  std::lock_guard<std::mutex> g(g_lock);
  const Share want = share_of(args->share);
  // Checked both ways: what the holder denies against what is wanted, and the reverse. A holder
  // with mode 2 refuses a request with access 3, as 2 & 3 is nonzero.
  for (const Share& s : g_shares) {
    if (s.fh == want.fh && !(s.owner == want.owner) &&
        ((s.mode & want.access) || (want.mode & s.access))) {
      res->stat = nlm_denied;
      return;
    }
  }
  g_shares.push_back(want);
  res->stat = nlm_granted;
}

void proc_unshare(Call& c, void* a, void* r) {
  auto* args = static_cast<nlm_shareargs*>(a);
  auto* res = static_cast<nlm_shareres*>(r);
  describe_share(c, args->share);
  echo_cookie(c, args->cookie, &res->cookie);
  std::lock_guard<std::mutex> g(g_lock);
  const Share gone = share_of(args->share);
  // Mode and access are ignored, so one call drops all of this owner's reservations on the file,
  // repeated ones included.
  g_shares.erase(
      std::remove_if(g_shares.begin(), g_shares.end(),
                     [&](const Share& s) { return s.fh == gone.fh && s.owner == gone.owner; }),
      g_shares.end());
  res->stat = nlm_granted;
}

// Matches on the caller name alone, whatever the oh, svid or file, and sends no status back.
void proc_free_all(Call& c, void* a, void*) {
  auto* args = static_cast<nlm_notify*>(a);
  const std::string name = args->name ? args->name : "";
  c.detail = "name=" + printable(name);
  std::lock_guard<std::mutex> g(g_lock);
  g_locks.erase(std::remove_if(g_locks.begin(), g_locks.end(),
                               [&](const Lock& l) { return l.owner.caller == name; }),
                g_locks.end());
  g_shares.erase(std::remove_if(g_shares.begin(), g_shares.end(),
                                [&](const Share& s) { return s.owner.caller == name; }),
                 g_shares.end());
}

// For StatusAt::nlm entries the dispatcher reads or forces the status at the given offset, and
// when forcing it treats the start of both arguments and result as the cookie.
const ProcEntry kProcs[] = {
    {0, "NULL", TESTD_VOID, TESTD_VOID, proc_null, StatusAt::none, 0},
    {NLM_TEST, "TEST", TESTD_REC(nlm_testargs), TESTD_REC(nlm_testres), proc_test, StatusAt::nlm,
     offsetof(nlm_testres, stat)},
    {NLM_LOCK, "LOCK", TESTD_REC(nlm_lockargs), TESTD_REC(nlm_res), proc_lock, StatusAt::nlm,
     offsetof(nlm_res, stat)},
    {NLM_CANCEL, "CANCEL", TESTD_REC(nlm_cancargs), TESTD_REC(nlm_res), proc_cancel, StatusAt::nlm,
     offsetof(nlm_res, stat)},
    {NLM_UNLOCK, "UNLOCK", TESTD_REC(nlm_unlockargs), TESTD_REC(nlm_res), proc_unlock,
     StatusAt::nlm, offsetof(nlm_res, stat)},
    {NLM_SHARE, "SHARE", TESTD_REC(nlm_shareargs), TESTD_REC(nlm_shareres), proc_share,
     StatusAt::nlm, offsetof(nlm_shareres, stat)},
    {NLM_UNSHARE, "UNSHARE", TESTD_REC(nlm_shareargs), TESTD_REC(nlm_shareres), proc_unshare,
     StatusAt::nlm, offsetof(nlm_shareres, stat)},
    {NLM_NM_LOCK, "NM_LOCK", TESTD_REC(nlm_lockargs), TESTD_REC(nlm_res), proc_lock, StatusAt::nlm,
     offsetof(nlm_res, stat)},
    {NLM_FREE_ALL, "FREE_ALL", TESTD_REC(nlm_notify), TESTD_VOID, proc_free_all, StatusAt::none, 0},
};

}  // namespace

const Program& nlm_program() {
  // Built on first call, so the dispatcher's program table can use it during static
  // initialisation. The first and last versions are reported as low and high on a version
  // mismatch, so keep them ascending.
  static const Program p{
      NLM_PROG, "nlm", {NLM_VERS, NLM_VERSX}, kProcs, sizeof kProcs / sizeof kProcs[0]};
  return p;
}

}  // namespace testd
