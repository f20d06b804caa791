// Coding helpers shared by the protocol routines: 32-bit words through the
// stream's own long operations, 16-bit in-memory enumerations and integers,
// and the far-pointer strings, byte arrays and references of the records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <rpc/rpc.h>

#include "nfsproto/far_heap.h"

namespace nfsproto::prim {

// Straight through the stream's long operations; free mode succeeds.
bool_t code_u32(XDR* x, std::uint32_t* v);
bool_t code_i32(XDR* x, std::int32_t* v);
// Through the library's unsigned long and long coders.
bool_t code_ulong(XDR* x, std::uint32_t* v);
bool_t code_long(XDR* x, std::int32_t* v);
// 16-bit in memory, one word on the wire; decoding keeps the low 16 bits.
bool_t code_enum16(XDR* x, std::int16_t* v);
bool_t code_int16(XDR* x, std::int16_t* v);
bool_t code_bool16(XDR* x, std::int16_t* v);
// The status word at the head of a reply, tested at its full 32 bits: *body
// is true only for a word that is 0 in full, and a word that the record's 16
// bits cannot hold fails to decode (cut to 16 bits, 0x10000 would read as
// success with no body).
bool_t code_status16(XDR* x, std::int16_t* status, bool* body);

// Zero padding up to the next four-byte boundary after len bytes.
bool_t put_pad(XDR* x, std::uint32_t len);
bool_t skip_pad(XDR* x, std::uint32_t len);

// A zero-terminated string of at most max characters behind a far pointer.
// Decoding into a null pointer allocates; into a set pointer needs room for
// the text and its zero byte. Free mode releases a decoder's block only.
bool_t code_far_string(XDR* x, FarPtr* s, std::uint32_t max);
// A string of at most max characters in a fixed field of room bytes.
bool_t code_inline_string(XDR* x, char* field, std::uint32_t room, std::uint32_t max);
// Counted opaque bytes of at most max behind a far pointer. Decoding into a
// set pointer needs *len (preset by the caller: its room) to hold the data.
bool_t code_far_bytes(XDR* x, std::uint32_t* len, FarPtr* data, std::uint32_t max);

// Releases *p when a decoder allocated it and clears the pointer then.
void release_decoded(FarPtr* p);

}  // namespace nfsproto::prim

// Codes one scalar field of a packed record through a local copy, since a
// packed field's address may be misaligned: XF(code_u32, p->offset), or
// XF(code_far_string, p->name, 255). The copy goes back even on failure, so
// what a failed decode allocated stays reachable for free mode.
#define XF(coder, lval, ...)                                               \
  ([&]() -> bool_t {                                                       \
    auto xf_tmp_ = (lval);                                                 \
    const bool_t xf_ok_ = (coder)(x, &xf_tmp_ __VA_OPT__(, ) __VA_ARGS__); \
    (lval) = xf_tmp_;                                                      \
    return xf_ok_;                                                         \
  }())

namespace nfsproto::prim {

// A far-pointer field of a packed record, reached through its address only
// by copies (the address may be misaligned).
inline FarPtr load_far(const void* field) {
  FarPtr v;
  std::memcpy(&v, field, sizeof v);
  return v;
}
inline void store_far(void* field, FarPtr v) { std::memcpy(field, &v, sizeof v); }

// Releases the decoder's elements of a chain linked through Rec::next, from
// first on, stopping at the first element the caller owns.
template <typename Rec, bool_t (*Fields)(XDR*, Rec*)>
void free_chain(XDR* x, FarPtr first) {
  while (first != FAR_NULL && far_is_decoded(first)) {
    Rec* rec = static_cast<Rec*>(far_addr(first, sizeof(Rec)));
    if (!rec) return;
    if (x) Fields(x, rec);
    const FarPtr next = rec->next;
    far_free(first);
    first = next;
  }
}

// A chain whose elements carry a more-flag after their fields: p's fields,
// the flag, then the next element (allocated zero-filled when decoding), and
// so on, in a loop. Free mode releases the decoder's elements after p.
template <typename Rec, bool_t (*Fields)(XDR*, Rec*)>
bool_t code_chain(XDR* x, Rec* p) {
  if (x->x_op == XDR_FREE) {
    Fields(x, p);
    const FarPtr next = p->next;
    if (next != FAR_NULL && far_is_decoded(next)) {
      free_chain<Rec, Fields>(x, next);
      p->next = FAR_NULL;
    }
    return TRUE;
  }
  for (Rec* rec = p;;) {
    if (!Fields(x, rec)) return FALSE;
    std::int32_t more = rec->next != FAR_NULL ? 1 : 0;
    if (!code_i32(x, &more)) return FALSE;
    if (more == 0) {
      rec->next = FAR_NULL;
      return TRUE;
    }
    if (rec->next == FAR_NULL) {
      const FarPtr block = far_alloc_decoded(sizeof(Rec));
      if (block == FAR_NULL) return FALSE;
      rec->next = block;
    }
    rec = static_cast<Rec*>(far_addr(rec->next, sizeof(Rec)));
    if (!rec) return FALSE;
  }
}

// A list whose elements each follow a more-flag; *first is the first
// element. Free mode reads each element's next pointer before releasing it.
template <typename Rec, bool_t (*Fields)(XDR*, Rec*)>
bool_t code_list(XDR* x, FarPtr* first) {
  if (x->x_op == XDR_FREE) {
    if (*first != FAR_NULL && far_is_decoded(*first)) {
      free_chain<Rec, Fields>(x, *first);
      *first = FAR_NULL;
    }
    return TRUE;
  }
  void* link = first;
  for (;;) {
    FarPtr cur = load_far(link);
    bool_t more = cur != FAR_NULL;
    if (!xdr_bool(x, &more)) return FALSE;
    if (!more) {
      store_far(link, FAR_NULL);
      return TRUE;
    }
    if (cur == FAR_NULL) {
      if (x->x_op != XDR_DECODE) return FALSE;
      cur = far_alloc_decoded(sizeof(Rec));
      if (cur == FAR_NULL) return FALSE;
      store_far(link, cur);
    }
    Rec* rec = static_cast<Rec*>(far_addr(cur, sizeof(Rec)));
    if (!rec || !Fields(x, rec)) return FALSE;
    link = reinterpret_cast<char*>(rec) + offsetof(Rec, next);
  }
}

}  // namespace nfsproto::prim
