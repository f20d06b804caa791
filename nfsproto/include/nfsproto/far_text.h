// A caller-owned far-heap copy of a text, for the protocol records that
// carry their strings as far pointers; released with its owner.
#pragma once
#include "nfsproto/far_heap.h"

class FarText {
 public:
  explicit FarText(const char* s) : p_(nfsproto::far_strdup(s ? s : "")) {}
  ~FarText() { nfsproto::far_free(p_); }
  FarText(const FarText&) = delete;
  FarText& operator=(const FarText&) = delete;
  bool ok() const { return p_ != nfsproto::FAR_NULL; }
  nfsproto::FarPtr get() const { return p_; }

 private:
  nfsproto::FarPtr p_;
};
