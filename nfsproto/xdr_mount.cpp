// MOUNT version 1 records. The lists and the group chains are coded by
// loops: a chain that a server sends can be as long as its reply, and no
// element's decoding recurses into the next.
#include "nfsproto/xdr_mount.h"

#include "xdr_prim.h"

namespace nfsproto {

using namespace prim;

bool_t xdr_dirpath(XDR* x, dirpath* p) { return code_far_string(x, p, MOUNT1_MAXPATHLEN); }

bool_t xdr_fhstatus(XDR* x, fhstatus* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  return !body || xdr_fhandle(x, &p->handle);
}

bool_t xdr_mountbody(XDR* x, MountListEntry* p) {
  return XF(xdr_dirpath, p->hostname) && XF(xdr_dirpath, p->directory);
}

bool_t xdr_mountlist(XDR* x, FarPtr* first) {
  return code_list<MountListEntry, xdr_mountbody>(x, first);
}

namespace {

bool_t group_fields(XDR* x, ExportGroup* g) { return XF(xdr_dirpath, g->name); }

}  // namespace

bool_t xdr_groups(XDR* x, ExportGroup* p) { return code_chain<ExportGroup, group_fields>(x, p); }

bool_t xdr_exportbody(XDR* x, ExportListEntry* p) {
  if (!XF(xdr_dirpath, p->directory)) return FALSE;
  if (x->x_op == XDR_FREE) {
    const FarPtr first = p->groups;
    if (first != FAR_NULL && far_is_decoded(first)) {
      free_chain<ExportGroup, group_fields>(x, first);
      p->groups = FAR_NULL;
    }
    return TRUE;
  }
  bool_t more = p->groups != FAR_NULL;
  if (!xdr_bool(x, &more)) return FALSE;
  if (!more) {
    p->groups = FAR_NULL;
    return TRUE;
  }
  if (p->groups == FAR_NULL) {
    if (x->x_op != XDR_DECODE) return FALSE;
    const FarPtr block = far_alloc_decoded(sizeof(ExportGroup));
    if (block == FAR_NULL) return FALSE;
    p->groups = block;
  }
  ExportGroup* g = static_cast<ExportGroup*>(far_addr(p->groups, sizeof(ExportGroup)));
  return g && xdr_groups(x, g);
}

bool_t xdr_exportlist(XDR* x, FarPtr* first) {
  return code_list<ExportListEntry, xdr_exportbody>(x, first);
}

}  // namespace nfsproto
