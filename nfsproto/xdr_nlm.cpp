// Lock manager version 3 records. Every caller name is bounded by the
// protocol's own limit in both directions, never by the length of the text
// at hand, so a reply cannot write a name longer than the limit.
#include "nfsproto/xdr_nlm.h"

#include "xdr_prim.h"

namespace nfsproto {

using namespace prim;

bool_t xdr_netobj(XDR* x, netobj* p) {
  std::uint32_t len = p->len;
  FarPtr bytes = p->bytes;
  const bool_t ok = code_far_bytes(x, &len, &bytes, NLM3_MAXOBJ);
  p->len = std::uint16_t(len);
  p->bytes = bytes;
  return ok;
}

bool_t xdr_nlm_stats(XDR* x, std::int16_t* p) {
  bool granted;
  return code_status16(x, p, &granted);
}

bool_t xdr_nlm_lock_desc(XDR* x, nlm_lock_desc* p) {
  return XF(code_far_string, p->caller_name, NLM3_MAXSTRLEN) && xdr_netobj(x, &p->fh) &&
         xdr_netobj(x, &p->oh) && XF(code_int16, p->svid) && XF(code_ulong, p->l_offset) &&
         XF(code_ulong, p->l_len);
}

bool_t xdr_nlm_lockargs(XDR* x, nlm_lockargs* p) {
  return xdr_netobj(x, &p->cookie) && XF(code_bool16, p->block) && XF(code_bool16, p->exclusive) &&
         xdr_nlm_lock_desc(x, &p->alock) && XF(code_bool16, p->reclaim) && XF(code_int16, p->state);
}

bool_t xdr_nlm_unlockargs(XDR* x, nlm_unlockargs* p) {
  return xdr_netobj(x, &p->cookie) && xdr_nlm_lock_desc(x, &p->alock);
}

bool_t xdr_nlm_res(XDR* x, nlm_res* p) {
  return xdr_netobj(x, &p->cookie) && XF(xdr_nlm_stats, p->stat);
}

bool_t xdr_nlm_share_desc(XDR* x, nlm_share_desc* p) {
  return XF(code_far_string, p->caller_name, NLM3_MAXSTRLEN) && xdr_netobj(x, &p->fh) &&
         xdr_netobj(x, &p->oh) && XF(code_enum16, p->mode) && XF(code_enum16, p->access);
}

bool_t xdr_nlm_shareargs(XDR* x, nlm_shareargs* p) {
  return xdr_netobj(x, &p->cookie) && xdr_nlm_share_desc(x, &p->share) &&
         XF(code_bool16, p->reclaim);
}

bool_t xdr_nlm_shareres(XDR* x, nlm_shareres* p) {
  return xdr_netobj(x, &p->cookie) && XF(xdr_nlm_stats, p->stat) && XF(code_int16, p->sequence);
}

bool_t xdr_nlm_notify(XDR* x, nlm_notify* p) {
  return XF(code_far_string, p->name, NLM3_MAXNAMELEN) && XF(code_long, p->state);
}

}  // namespace nfsproto
