// Segments with selectors and far pointers. A selector names a shared-memory
// segment of the root that any program of the same root can map; a far
// pointer is 32 bits, selector in the high word and offset in the low word.
// Selectors keep the ring-3 privilege bits (low two bits set), so a selector
// that is zero apart from those bits is null.
#pragma once
#include <cstdint>
#include <string>

#include "meridol/errors.h"

using SEL = uint16_t;
using FarPtr = uint32_t;

constexpr FarPtr make_far(SEL sel, uint16_t off) { return (FarPtr(sel) << 16) | off; }
constexpr SEL far_sel(FarPtr p) { return SEL(p >> 16); }
constexpr uint16_t far_off(FarPtr p) { return uint16_t(p & 0xFFFF); }
constexpr bool far_is_null(FarPtr p) { return (far_sel(p) & ~SEL(3)) == 0 && far_off(p) == 0; }

// A segment of size bytes (1..65536), zero-filled, with a selector usable by
// every program of the root. Freed by seg_free or when the root shuts down.
APIRET seg_alloc(uint32_t size, SEL* sel);
APIRET seg_free(SEL sel);
// Size of a selector's segment, 0 when the selector names none.
uint32_t seg_size(SEL sel);

// The address of a far pointer in this process (maps the selector on first
// use); null when the selector names no segment or the offset lies past it.
void* far_to_ptr(FarPtr p);
// The same, but only when len bytes from p lie inside the segment.
void* far_to_ptr(FarPtr p, uint32_t len);
// The far pointer of an address inside a segment mapped in this process, 0
// when the address belongs to no mapped segment.
FarPtr ptr_to_far(const void* addr);

// Named shared segments "\SHAREMEM\...": created with a size, opened by name.
// A segment vanishes when the last process holding it ends, however it ends.
APIRET shared_seg_create(const char* name, uint32_t size, SEL* sel);
APIRET shared_seg_open(const char* name, SEL* sel);
APIRET shared_seg_close(SEL sel);
