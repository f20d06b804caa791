// Lock manager version 3 records and their XDR routines (the rules of
// xdr_nfs.h apply: far pointers, 1 success / 0 failure, limits both ways,
// free mode releases only what a decoder allocated).
#pragma once
#include <cstdint>

#include <rpc/rpc.h>

#include "nfsproto/far_heap.h"

namespace nfsproto {

constexpr std::uint32_t NLM3_PROGRAM = 100021;
constexpr std::uint32_t NLM3_VERSION = 3;
constexpr std::uint32_t NLM3_MAXSTRLEN = 1024;
constexpr std::uint32_t NLM3_MAXNAMELEN = 1025;
constexpr std::uint32_t NLM3_MAXOBJ = 1024;

enum NlmProc : std::uint32_t {
  NLM3PROC_NULL = 0,
  NLM3PROC_TEST = 1,
  NLM3PROC_LOCK = 2,
  NLM3PROC_CANCEL = 3,
  NLM3PROC_UNLOCK = 4,
  NLM3PROC_SHARE = 20,
  NLM3PROC_UNSHARE = 21,
  NLM3PROC_NM_LOCK = 22,
  NLM3PROC_FREE_ALL = 23,
};

enum NlmStats : std::int16_t {
  nlm_granted = 0,
  nlm_denied = 1,
  nlm_denied_nolocks = 2,
  nlm_blocked = 3,
  nlm_denied_grace_period = 4,
};

enum FshMode : std::int16_t { fsm_DN = 0, fsm_DR = 1, fsm_DW = 2, fsm_DRW = 3 };
enum FshAccess : std::int16_t { fsa_NONE = 0, fsa_R = 1, fsa_W = 2, fsa_RW = 3 };

#pragma pack(push, 1)

// Counted opaque bytes of at most 1024. Decoding into a set pointer needs
// len preset to the room there.
struct netobj {
  std::uint16_t len;
  FarPtr bytes;
};

struct nlm_lock_desc {
  FarPtr caller_name;  // at most 1024
  netobj fh;
  netobj oh;
  std::int16_t svid;
  std::uint32_t l_offset;
  std::uint32_t l_len;
};

struct nlm_lockargs {
  netobj cookie;
  std::int16_t block;
  std::int16_t exclusive;
  nlm_lock_desc alock;
  std::int16_t reclaim;
  std::int16_t state;
};

struct nlm_unlockargs {
  netobj cookie;
  nlm_lock_desc alock;
};

struct nlm_res {
  netobj cookie;
  std::int16_t stat;
};

struct nlm_share_desc {
  FarPtr caller_name;  // at most 1024
  netobj fh;
  netobj oh;
  std::int16_t mode;
  std::int16_t access;
};

struct nlm_shareargs {
  netobj cookie;
  nlm_share_desc share;
  std::int16_t reclaim;
};

struct nlm_shareres {
  netobj cookie;
  std::int16_t stat;
  std::int16_t sequence;
};

struct nlm_notify {
  FarPtr name;  // at most 1025
  std::int32_t state;
};

#pragma pack(pop)

static_assert(sizeof(netobj) == 6);
static_assert(sizeof(nlm_lock_desc) == 26);
static_assert(sizeof(nlm_lockargs) == 40);
static_assert(sizeof(nlm_unlockargs) == 32);
static_assert(sizeof(nlm_res) == 8);
static_assert(sizeof(nlm_share_desc) == 20);
static_assert(sizeof(nlm_shareargs) == 28);
static_assert(sizeof(nlm_shareres) == 10);
static_assert(sizeof(nlm_notify) == 8);

bool_t xdr_netobj(XDR* x, netobj* p);
bool_t xdr_nlm_stats(XDR* x, std::int16_t* p);
bool_t xdr_nlm_lock_desc(XDR* x, nlm_lock_desc* p);
bool_t xdr_nlm_lockargs(XDR* x, nlm_lockargs* p);
bool_t xdr_nlm_unlockargs(XDR* x, nlm_unlockargs* p);
bool_t xdr_nlm_res(XDR* x, nlm_res* p);
bool_t xdr_nlm_share_desc(XDR* x, nlm_share_desc* p);
bool_t xdr_nlm_shareargs(XDR* x, nlm_shareargs* p);
bool_t xdr_nlm_shareres(XDR* x, nlm_shareres* p);
bool_t xdr_nlm_notify(XDR* x, nlm_notify* p);

}  // namespace nfsproto
