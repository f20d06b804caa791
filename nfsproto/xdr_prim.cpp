#include "xdr_prim.h"

#include <cstring>

namespace nfsproto::prim {

bool_t code_u32(XDR* x, std::uint32_t* v) {
  switch (x->x_op) {
    case XDR_ENCODE: {
      std::int32_t w = std::int32_t(*v);
      return XDR_PUTINT32(x, &w);
    }
    case XDR_DECODE: {
      std::int32_t w;
      if (!XDR_GETINT32(x, &w)) return FALSE;
      *v = std::uint32_t(w);
      return TRUE;
    }
    case XDR_FREE: return TRUE;
  }
  return FALSE;
}

bool_t code_i32(XDR* x, std::int32_t* v) {
  std::uint32_t u = std::uint32_t(*v);
  if (!code_u32(x, &u)) return FALSE;
  *v = std::int32_t(u);
  return TRUE;
}

bool_t code_ulong(XDR* x, std::uint32_t* v) {
  u_long l = *v;
  if (!xdr_u_long(x, &l)) return FALSE;
  if (x->x_op == XDR_DECODE) *v = std::uint32_t(l);
  return TRUE;
}

bool_t code_long(XDR* x, std::int32_t* v) {
  long l = *v;
  if (!xdr_long(x, &l)) return FALSE;
  if (x->x_op == XDR_DECODE) *v = std::int32_t(l);
  return TRUE;
}

bool_t code_enum16(XDR* x, std::int16_t* v) {
  enum_t e = *v;
  if (!xdr_enum(x, &e)) return FALSE;
  if (x->x_op == XDR_DECODE) *v = std::int16_t(std::uint16_t(std::uint32_t(e) & 0xFFFF));
  return TRUE;
}

bool_t code_int16(XDR* x, std::int16_t* v) {
  int i = *v;
  if (!xdr_int(x, &i)) return FALSE;
  if (x->x_op == XDR_DECODE) *v = std::int16_t(std::uint16_t(std::uint32_t(i) & 0xFFFF));
  return TRUE;
}

bool_t code_bool16(XDR* x, std::int16_t* v) {
  bool_t b = *v != 0;
  if (!xdr_bool(x, &b)) return FALSE;
  if (x->x_op == XDR_DECODE) *v = b ? 1 : 0;
  return TRUE;
}

bool_t code_status16(XDR* x, std::int16_t* status, bool* body) {
  std::int32_t w = *status;  // sign-extended
  if (!code_i32(x, &w)) return FALSE;
  if (x->x_op == XDR_DECODE) {
    if (w < INT16_MIN || w > INT16_MAX) return FALSE;
    *status = std::int16_t(w);
  }
  *body = w == 0;
  return TRUE;
}

bool_t put_pad(XDR* x, std::uint32_t len) {
  static const char zeros[4] = {0, 0, 0, 0};
  const std::uint32_t pad = (4 - len % 4) % 4;
  return pad == 0 || XDR_PUTBYTES(x, zeros, pad);
}

bool_t skip_pad(XDR* x, std::uint32_t len) {
  char scratch[4];
  const std::uint32_t pad = (4 - len % 4) % 4;
  return pad == 0 || XDR_GETBYTES(x, scratch, pad);
}

void release_decoded(FarPtr* p) {
  if (*p != FAR_NULL && far_is_decoded(*p)) {
    far_free(*p);
    *p = FAR_NULL;
  }
}

namespace {

// Bytes of a text at s that fit in avail, or avail when no zero byte is there.
std::uint32_t bounded_len(const char* s, std::uint32_t avail) {
  const void* z = std::memchr(s, 0, avail);
  return z ? std::uint32_t(static_cast<const char*>(z) - s) : avail;
}

bool_t put_counted(XDR* x, const char* bytes, std::uint32_t len) {
  if (!code_u32(x, &len)) return FALSE;
  if (len == 0) return TRUE;
  return XDR_PUTBYTES(x, bytes, len) && put_pad(x, len);
}

}  // namespace

bool_t code_inline_string(XDR* x, char* field, std::uint32_t room, std::uint32_t max) {
  if (max >= room) max = room - 1;
  switch (x->x_op) {
    case XDR_ENCODE: {
      const std::uint32_t len = bounded_len(field, room);
      if (len > max) return FALSE;
      return put_counted(x, field, len);
    }
    case XDR_DECODE: {
      std::uint32_t len;
      if (!code_u32(x, &len) || len > max) return FALSE;
      if (len > 0 && (!XDR_GETBYTES(x, field, len) || !skip_pad(x, len))) return FALSE;
      field[len] = 0;
      return TRUE;
    }
    case XDR_FREE: return TRUE;
  }
  return FALSE;
}

bool_t code_far_string(XDR* x, FarPtr* s, std::uint32_t max) {
  switch (x->x_op) {
    case XDR_ENCODE: {
      std::uint32_t avail = 0;
      const char* text = static_cast<const char*>(far_addr(*s, &avail));
      if (!text) return FALSE;
      const std::uint32_t len = bounded_len(text, avail);
      if (len == avail || len > max) return FALSE;  // no terminator, or too long
      return put_counted(x, text, len);
    }
    case XDR_DECODE: {
      std::uint32_t len;
      if (!code_u32(x, &len) || len > max) return FALSE;
      char* text;
      if (*s == FAR_NULL) {
        const FarPtr block = far_alloc_decoded(len + 1);
        if (block == FAR_NULL) return FALSE;
        *s = block;
        text = static_cast<char*>(far_addr(block, len + 1));
      } else {
        text = static_cast<char*>(far_addr(*s, len + 1));
        if (!text) return FALSE;  // the caller's field has no room for it
      }
      if (len > 0 && (!XDR_GETBYTES(x, text, len) || !skip_pad(x, len))) return FALSE;
      text[len] = 0;
      return TRUE;
    }
    case XDR_FREE: release_decoded(s); return TRUE;
  }
  return FALSE;
}

bool_t code_far_bytes(XDR* x, std::uint32_t* len, FarPtr* data, std::uint32_t max) {
  switch (x->x_op) {
    case XDR_ENCODE: {
      if (*len > max) return FALSE;
      if (*len == 0) return put_counted(x, nullptr, 0);
      const char* bytes = static_cast<const char*>(far_addr(*data, *len));
      if (!bytes) return FALSE;
      return put_counted(x, bytes, *len);
    }
    case XDR_DECODE: {
      const std::uint32_t room = *len;
      std::uint32_t n;
      if (!code_u32(x, &n) || n > max) return FALSE;
      if (n == 0) {
        *len = 0;
        return TRUE;
      }
      char* bytes;
      if (*data == FAR_NULL) {
        const FarPtr block = far_alloc_decoded(n);
        if (block == FAR_NULL) return FALSE;
        *data = block;
        bytes = static_cast<char*>(far_addr(block, n));
      } else {
        // Never past the caller's buffer: neither its stated room nor its block.
        if (n > room) return FALSE;
        bytes = static_cast<char*>(far_addr(*data, n));
        if (!bytes) return FALSE;
      }
      *len = n;
      return XDR_GETBYTES(x, bytes, n) && skip_pad(x, n);
    }
    case XDR_FREE: release_decoded(data); return TRUE;
  }
  return FALSE;
}

}  // namespace nfsproto::prim
