// XDR of the data-set attribute reply in both releases. Every item travels
// as a 4-byte XDR item; a character field is an int whose low byte counts.
#include <cstdio>

#include "dsattr.h"

namespace dsattr {
namespace {

const ReleaseTable kCurrent = {Release::current, "Strovane", true, true, true, false};
const ReleaseTable kOlder = {Release::older, "Pellarin", false, false, false, true};

bool_t xdr_char_item(XDR* x, uint8_t* c) {
  int v = *c;
  if (!xdr_int(x, &v)) return FALSE;
  *c = uint8_t(v);
  return TRUE;
}

bool_t xdr_i32(XDR* x, int32_t* v) {
  int w = *v;
  if (!xdr_int(x, &w)) return FALSE;
  *v = w;
  return TRUE;
}

bool_t xdr_i16_as_int(XDR* x, int16_t* v) {
  int w = *v;
  if (!xdr_int(x, &w)) return FALSE;
  *v = int16_t(w);
  return TRUE;
}

// A string into a fixed field of max + 1 bytes; a longer one fails the
// decode instead of running past the field.
bool_t xdr_text(XDR* x, char* field, u_int max) {
  char* p = field;
  return xdr_string(x, &p, max);
}

// One flag item of the processing word: value & mask at shift.
bool_t xdr_flag_item(XDR* x, uint16_t* flags, unsigned shift, unsigned mask) {
  u_int v = (*flags >> shift) & mask;
  if (!xdr_u_int(x, &v)) return FALSE;
  *flags = uint16_t((*flags & ~(mask << shift)) | ((v & mask) << shift));
  return TRUE;
}

bool_t creation(XDR* x, CreationAttrs* c, const ReleaseTable& t) {
  if (x->x_op == XDR_FREE) return TRUE;
  if (!xdr_i16_as_int(x, &c->unshown_num) || !xdr_text(x, c->unshown_name, kNameMax) ||
      !xdr_char_item(x, &c->unshown_c1) || !xdr_char_item(x, &c->recfm) ||
      !xdr_u_short(x, &c->blksize) || !xdr_u_short(x, &c->dsorg) ||
      !xdr_char_item(x, &c->unshown_c2) || !xdr_char_item(x, &c->space_unit) ||
      !xdr_i32(x, &c->primary) || !xdr_i32(x, &c->secondary) || !xdr_i32(x, &c->dir_blocks) ||
      !xdr_u_short(x, &c->lrecl) || !xdr_char_item(x, &c->release) ||
      !xdr_char_item(x, &c->unshown_c3) || !xdr_u_short(x, &c->unshown_u1) ||
      !xdr_u_short(x, &c->unshown_u2) || !xdr_text(x, c->unshown_s1, kClassMax) ||
      !xdr_text(x, c->unshown_s2, kClassMax))
    return FALSE;
  if (t.class_fields) {
    if (!xdr_text(x, c->volume, kVolumeMax) || !xdr_text(x, c->unit, kClassMax) ||
        !xdr_char_item(x, &c->dsntype) || !xdr_text(x, c->mgmtclas, kClassMax) ||
        !xdr_text(x, c->storclas, kClassMax) || !xdr_text(x, c->dataclas, kClassMax))
      return FALSE;
  } else {
    if (!xdr_text(x, c->mgmtclas, kClassMax) || !xdr_text(x, c->volume, kVolumeMax) ||
        !xdr_text(x, c->unit, kClassMax) || !xdr_char_item(x, &c->dsntype))
      return FALSE;
  }
  return xdr_u_short(x, &c->avg_record) && xdr_u_short(x, &c->max_record) &&
         xdr_u_short(x, &c->key_length) && xdr_u_short(x, &c->key_offset) &&
         xdr_char_item(x, &c->spanned) && xdr_char_item(x, &c->share_region) &&
         xdr_char_item(x, &c->share_system) && xdr_text(x, c->model, kNameMax);
}

bool_t processing(XDR* x, ProcessingAttrs* p, const ReleaseTable& t) {
  if (x->x_op == XDR_FREE) return TRUE;
  if (x->x_op == XDR_ENCODE && !t.processing_encodes) {
    std::printf("You should never come here!\n");
    return FALSE;
  }
  static constexpr struct {
    unsigned shift, mask;
  } kItems[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1},  {PA_EOL_SHIFT, 7},
                {7, 1}, {8, 1}, {9, 1}, {10, 1}, {PA_RETRMODE_SHIFT, 3}};
  const unsigned items = t.retrieve_mode ? 10 : 9;
  for (unsigned i = 0; i < items; ++i)
    if (!xdr_flag_item(x, &p->flags, kItems[i].shift, kItems[i].mask)) return FALSE;
  return xdr_i16_as_int(x, &p->attr_timeout) && xdr_short(x, &p->read_timeout) &&
         xdr_short(x, &p->write_timeout);
}

bool_t site(XDR* x, SiteAttrs* s, const ReleaseTable& t) {
  if (x->x_op == XDR_FREE) return TRUE;
  int32_t* longs[] = {&s->min_timeout,    &s->max_timeout,  &s->logout_timeout, &s->nfstasks,
                      &s->unshown,        &s->bufhigh,      &s->readaheadmax,   &s->cachewindow,
                      &s->maxrdforszleft, &s->percentsteal, &s->logicalcache};
  for (int32_t* v : longs)
    if (!xdr_i32(x, v)) return FALSE;
  if (!t.site_flags) return TRUE;
  static constexpr struct { unsigned shift, mask; } kItems[] = {{0, 3}, {2, 1}, {3, 1}};
  for (const auto& item : kItems) {
    u_int v = (s->flags >> item.shift) & item.mask;
    if (!xdr_u_int(x, &v)) return FALSE;
    s->flags = (s->flags & ~(item.mask << item.shift)) | ((v & item.mask) << item.shift);
  }
  return TRUE;
}

// An optional record: its bool, then the record when TRUE. Decoding
// needs a record to fill; FALSE leaves the pointer null.
template <typename Record, typename Coder>
bool_t optional(XDR* x, Record** r, const ReleaseTable& t, Coder coder) {
  bool_t present = *r != nullptr;
  if (!xdr_bool(x, &present)) return FALSE;
  if (!present) {
    if (x->x_op == XDR_DECODE) *r = nullptr;
    return TRUE;
  }
  if (!*r) return FALSE;
  return coder(x, *r, t);
}

bool_t attr_set(XDR* x, AttrSet* s, const ReleaseTable& t) {
  if (x->x_op == XDR_FREE) return TRUE;
  return optional(x, &s->creation, t, creation) && optional(x, &s->processing, t, processing) &&
         optional(x, &s->site, t, site);
}

bool_t reply(XDR* x, AttrReply* r, const ReleaseTable& t) {
  if (x->x_op == XDR_FREE) return TRUE;
  return optional(x, &r->set, t, attr_set) && xdr_i32(x, &r->status) &&
         xdr_text(x, r->message, kMessageMax);
}

}  // namespace

const ReleaseTable& release_table(Release r) { return r == Release::older ? kOlder : kCurrent; }

bool_t xdr_attr_reply(XDR* xdrs, AttrReply* r) { return reply(xdrs, r, kCurrent); }
bool_t xdr_attr_set(XDR* xdrs, AttrSet* s) { return attr_set(xdrs, s, kCurrent); }
bool_t xdr_creation_attrs(XDR* xdrs, CreationAttrs* c) { return creation(xdrs, c, kCurrent); }
bool_t xdr_processing_attrs(XDR* xdrs, ProcessingAttrs* p) { return processing(xdrs, p, kCurrent); }
bool_t xdr_site_attrs(XDR* xdrs, SiteAttrs* s) { return site(xdrs, s, kCurrent); }
bool_t xdr_attr_reply_older(XDR* xdrs, AttrReply* r) { return reply(xdrs, r, kOlder); }
bool_t xdr_processing_attrs_older(XDR* xdrs, ProcessingAttrs* p) {
  return processing(xdrs, p, kOlder);
}

xdrproc_t attr_reply_decoder(Release r) {
  return reinterpret_cast<xdrproc_t>(r == Release::older ? xdr_attr_reply_older : xdr_attr_reply);
}

}  // namespace dsattr
