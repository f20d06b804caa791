// Selector segments as files of the run folder ("sel.NNNN", NNNN the
// selector's index), shared by the selector and the named-segment code.
#pragma once
#include <cstdint>

#include "meridol/segment.h"

namespace ipc {

// The largest segment: one 16-bit offset space.
constexpr uint32_t SEG_MAX_SIZE = 65536;

// Both need a RunLock held by the caller.
// A new zero-filled segment of size bytes (1..SEG_MAX_SIZE).
APIRET seg_alloc_locked(uint32_t size, SEL* sel);
// Removes the segment's file and this process's mapping of it.
APIRET seg_free_locked(SEL sel);

}  // namespace ipc
