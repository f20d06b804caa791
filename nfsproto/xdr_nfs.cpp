// NFS version 2 records: RFC 1094 on the wire, the fixed layouts of
// xdr_nfs.h in memory.
#include "nfsproto/xdr_nfs.h"

#include <arpa/inet.h>

#include <cstring>

#include "xdr_prim.h"

namespace nfsproto {

using namespace prim;

namespace {

// One word for the type, ten for the unsigned fields and six for the three times: 68 bytes on the
// wire.
constexpr std::uint32_t kFattrWords = 17;

// File data: counted bytes of at most 8192 at the record's far pointer.
template <typename Rec>
bool_t code_data(XDR* x, Rec* p) {
  // When decoding into a caller's buffer, data_len on entry is the room there and on success
  // becomes the length received. Both locals are written back even on failure, so the record shows
  // whatever the helper left in them.
  std::uint32_t len = p->data_len;
  FarPtr data = p->data;
  const bool_t ok = code_far_bytes(x, &len, &data, NFS2_MAXDATA);
  p->data_len = len;
  p->data = data;
  return ok;
}

}  // namespace

// A fixed-size opaque: no length word goes before it, and 32 bytes need no padding.
bool_t xdr_fhandle(XDR* x, fhandle* p) {
  return xdr_opaque(x, reinterpret_cast<char*>(p->data), NFS2_FHSIZE);
}

bool_t xdr_timeval(XDR* x, timeval* p) {
  return XF(code_long, p->seconds) && XF(code_long, p->useconds);
}

bool_t xdr_fattr(XDR* x, fattr* p) {
  // This has to come before the in-line block, whose else branch treats any operation other than
  // encoding as a decode. The record holds no far pointers, so there is nothing to release.
  if (x->x_op == XDR_FREE) return TRUE;
  // The in-line block moves all 17 words at once; every unsigned field from
  // offset 2 onwards is one of them, in record order.
  std::uint32_t words[kFattrWords - 1];
  // The copies below start at offset 2, right after the 16-bit type, and move 64 bytes. The
  // assertion stops the build if the record gains padding or a field, which would shift them.
  static_assert(sizeof(words) == sizeof(fattr) - 2);
  if (int32_t* buf = XDR_INLINE(x, kFattrWords * 4)) {
    if (x->x_op == XDR_ENCODE) {
      // Widening through a signed 32-bit value keeps the sign: a type of -1 goes out as
      // 0xFFFFFFFF.
      const std::int32_t type = p->type;
      buf[0] = std::int32_t(htonl(std::uint32_t(type)));
      std::memcpy(words, reinterpret_cast<const char*>(p) + 2, sizeof words);
      for (std::uint32_t i = 0; i < kFattrWords - 1; ++i)
        buf[i + 1] = std::int32_t(htonl(words[i]));
    } else {
      // Only the low half is kept, so 0x00010002 reads as type 2. Unlike a status, a wide type is
      // not refused.
      p->type = std::int16_t(std::uint16_t(ntohl(std::uint32_t(buf[0])) & 0xFFFF));
      for (std::uint32_t i = 0; i < kFattrWords - 1; ++i)
        words[i] = ntohl(std::uint32_t(buf[i + 1]));
      std::memcpy(reinterpret_cast<char*>(p) + 2, words, sizeof words);
    }
    return TRUE;
  }
  // Reached when the stream cannot lend 68 contiguous bytes. The order here must match the record
  // order that the block above relies on, or the two roads would give different results.
  return XF(code_enum16, p->type) && XF(code_ulong, p->mode) && XF(code_ulong, p->nlink) &&
         XF(code_ulong, p->uid) && XF(code_ulong, p->gid) && XF(code_ulong, p->size) &&
         XF(code_ulong, p->blocksize) && XF(code_ulong, p->rdev) && XF(code_ulong, p->blocks) &&
         XF(code_ulong, p->fsid) && XF(code_ulong, p->fileid) && xdr_timeval(x, &p->atime) &&
         xdr_timeval(x, &p->mtime) && xdr_timeval(x, &p->ctime);
}

bool_t xdr_nfsstat(XDR* x, nfsstat* p) {
  bool body;
  return code_status16(x, p, &body);
}

// The status unions: a body only for status 0, none for any other status.
bool_t xdr_attrstat(XDR* x, attrstat* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  // For any other status the body is neither read nor cleared, so the attributes keep what they
  // held before the call.
  return !body || xdr_fattr(x, &p->attributes);
}

bool_t xdr_sattr(XDR* x, sattr* p) {
  return XF(code_ulong, p->mode) && XF(code_ulong, p->uid) && XF(code_ulong, p->gid) &&
         XF(code_ulong, p->size) && xdr_timeval(x, &p->atime) && xdr_timeval(x, &p->mtime);
}

bool_t xdr_sattrargs(XDR* x, sattrargs* p) {
  return xdr_fhandle(x, &p->file) && xdr_sattr(x, &p->attributes);
}

bool_t xdr_diropargs(XDR* x, diropargs* p) {
  return xdr_fhandle(x, &p->dir) && XF(code_far_string, p->name, NFS2_MAXNAMLEN);
}

bool_t xdr_diropokres(XDR* x, diropokres* p) {
  return xdr_fhandle(x, &p->file) && xdr_fattr(x, &p->attributes);
}

bool_t xdr_diropres(XDR* x, diropres* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  return !body || xdr_diropokres(x, &p->ok);
}

bool_t xdr_createargs(XDR* x, createargs* p) {
  return xdr_diropargs(x, &p->where) && xdr_sattr(x, &p->attributes);
}

bool_t xdr_renameargs(XDR* x, renameargs* p) {
  return xdr_diropargs(x, &p->from) && xdr_diropargs(x, &p->to);
}

bool_t xdr_symlinkargs(XDR* x, symlinkargs* p) {
  // The order of the calls is the order on the wire: the link's place, then its target path, then
  // the attributes.
  return xdr_diropargs(x, &p->from) && XF(code_far_string, p->to, NFS2_MAXSYMLINK) &&
         xdr_sattr(x, &p->attributes);
}

bool_t xdr_readlinkres(XDR* x, readlinkres* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  return !body || XF(code_far_string, p->data, NFS2_MAXPATHLEN);
}

bool_t xdr_readargs(XDR* x, readargs* p) {
  return xdr_fhandle(x, &p->file) && XF(code_u32, p->offset) && XF(code_u32, p->count) &&
         XF(code_u32, p->totalcount);
}

bool_t xdr_readokres(XDR* x, readokres* p) {
  // The attributes come first on the wire. The caller's buffer and its room must be set in the
  // record before decoding starts, since code_data reads them from there.
  return xdr_fattr(x, &p->attributes) && code_data(x, p);
}

bool_t xdr_readres(XDR* x, readres* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  return !body || xdr_readokres(x, &p->ok);
}

bool_t xdr_writeargs(XDR* x, writeargs* p) {
  if (!xdr_fhandle(x, &p->file) || !XF(code_u32, p->beginoffset) || !XF(code_u32, p->offset) ||
      !XF(code_u32, p->totalcount))
    return FALSE;
  return code_data(x, p);
}

bool_t xdr_readdirargs(XDR* x, readdirargs* p) {
  return xdr_fhandle(x, &p->dir) && XF(code_u32, p->cookie) && XF(code_u32, p->count);
}

namespace {

// A listed name that no drive can hold (longer than 255, or with a zero
// byte inside) decodes as an empty name, which a listing passes over: the
// rest of the listing stays readable, and the name is not cut into another.
bool_t code_entry_name(XDR* x, entry* e) {
  if (x->x_op != XDR_DECODE) return code_inline_string(x, e->name, sizeof e->name, NFS2_MAXNAMLEN);
  std::uint32_t len;
  if (!code_u32(x, &len)) return FALSE;
  // The name starts out empty, so the road for names that are too long needs only to skip bytes.
  e->name[0] = 0;
  if (len <= NFS2_MAXNAMLEN) {
    if (len > 0 && (!XDR_GETBYTES(x, e->name, len) || !skip_pad(x, len))) return FALSE;
    e->name[len] = 0;
    // The search covers the len bytes received, not the terminator. "a", zero, "b" with length 3
    // would otherwise read as "a", the name of a different file.
    if (std::memchr(e->name, 0, len) != nullptr) e->name[0] = 0;
    return TRUE;
  }
  // Too long: read past it, within what the reply holds.
  char scratch[256];
  // Skips in pieces of at most 256 bytes: 5000 takes 19 full pieces and one of 136. A huge false
  // length ends at the first piece the stream cannot supply.
  for (std::uint32_t left = len; left > 0;) {
    const std::uint32_t n = left < sizeof scratch ? left : std::uint32_t(sizeof scratch);
    if (!XDR_GETBYTES(x, scratch, n)) return FALSE;
    left -= n;
  }
  return skip_pad(x, len);
}

bool_t entry_fields(XDR* x, entry* e) {
  return XF(code_u32, e->fileid) && code_entry_name(x, e) && XF(code_ulong, e->cookie);
}

}  // namespace

bool_t xdr_entry(XDR* x, entry* p) { return code_chain<entry, entry_fields>(x, p); }

// Frees the chain without a stream. The pointer is passed by value, so the caller's copy still
// holds the old value afterwards; xdr_dirlist clears its own.
void nfs_free_entries(FarPtr first) { free_chain<entry, entry_fields>(nullptr, first); }

bool_t xdr_dirlist(XDR* x, dirlist* p) {
  if (x->x_op == XDR_FREE) {
    // Only blocks made by a decoder are freed; a list the caller supplied stays in place. Clearing
    // the pointer makes a second release harmless.
    if (p->entries != FAR_NULL && far_is_decoded(p->entries)) {
      nfs_free_entries(p->entries);
      p->entries = FAR_NULL;
    }
    return TRUE;
  }
  std::int32_t more = p->entries != FAR_NULL ? 1 : 0;
  if (!code_i32(x, &more)) return FALSE;
  if (more == 0) {
    // A stale pointer is overwritten here, not freed.
    p->entries = FAR_NULL;
  } else {
    // A preset pointer makes the decoder fill that block as the first entry; otherwise one is
    // allocated. It is stored in the record before its fields are decoded, so that free mode can
    // reach it if they fail.
    if (p->entries == FAR_NULL) {
      if (x->x_op != XDR_DECODE) return FALSE;
      const FarPtr block = far_alloc_decoded(sizeof(entry));
      if (block == FAR_NULL) return FALSE;
      p->entries = block;
    }
    entry* first = static_cast<entry*>(far_addr(p->entries, sizeof(entry)));
    if (!first || !xdr_entry(x, first)) return FALSE;
  }
  // Any nonzero value is sent as 1 and stored as 1. The record is written only when decoding, so
  // encoding leaves it as it was.
  std::int32_t eof = p->eof != 0 ? 1 : 0;
  if (!code_i32(x, &eof)) return FALSE;
  if (x->x_op == XDR_DECODE) p->eof = eof != 0 ? 1 : 0;
  return TRUE;
}

bool_t xdr_readdirres(XDR* x, readdirres* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  return !body || xdr_dirlist(x, &p->ok);
}

bool_t xdr_statfsokres(XDR* x, statfsokres* p) {
  return XF(code_long, p->tsize) && XF(code_long, p->bsize) && XF(code_long, p->blocks) &&
         XF(code_long, p->bfree) && XF(code_long, p->bavail);
}

bool_t xdr_statfsres(XDR* x, statfsres* p) {
  bool body;
  if (!XF(code_status16, p->status, &body)) return FALSE;
  return !body || xdr_statfsokres(x, &p->ok);
}

}  // namespace nfsproto
