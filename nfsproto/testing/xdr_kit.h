// Helpers of the protocol tests: code a record into bytes and back.
#pragma once
#include <rpc/rpc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nfsproto/far_heap.h"

namespace nfsproto::testing {

using Bytes = std::vector<std::uint8_t>;

// Encodes rec with proc into at most room bytes; false when proc fails.
template <typename Rec>
bool encode(bool_t (*proc)(XDR*, Rec*), Rec* rec, Bytes* out, std::size_t room = 70000) {
  out->assign(room, 0);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(out->data()), unsigned(room), XDR_ENCODE);
  const bool ok = proc(&x, rec) != 0;
  out->resize(ok ? xdr_getpos(&x) : 0);
  xdr_destroy(&x);
  return ok;
}

// Decodes bytes into rec with proc; consumed (when given) gets the position.
template <typename Rec>
bool decode(bool_t (*proc)(XDR*, Rec*), const Bytes& in, Rec* rec, unsigned* consumed = nullptr) {
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data())),
                unsigned(in.size()), XDR_DECODE);
  const bool ok = proc(&x, rec) != 0;
  if (consumed) *consumed = xdr_getpos(&x);
  xdr_destroy(&x);
  return ok;
}

template <typename Rec>
void release(bool_t (*proc)(XDR*, Rec*), Rec* rec) {
  XDR x;
  x.x_op = XDR_FREE;
  proc(&x, rec);
}

// Big-endian words and counted bytes, to build wire images by hand.
inline void put_word(Bytes* b, std::uint32_t w) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(std::uint8_t(w >> s));
}
inline void put_opaque(Bytes* b, const std::string& s) {
  put_word(b, std::uint32_t(s.size()));
  b->insert(b->end(), s.begin(), s.end());
  while (b->size() % 4) b->push_back(0);
}

inline const char* text(FarPtr p) { return static_cast<const char*>(far_addr(p, 1u)); }

}  // namespace nfsproto::testing
