// Tests read the request statistics as an outside monitor would.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/segment.h"
#include "kvmaster/daemon.h"

// Word i of the statistics segment; 0xDEAD while there is no segment.
inline uint16_t stats_word(size_t i) {
  SEL sel = 0;
  if (shared_seg_open(STATS_SEGMENT_NAME, &sel) != NO_ERROR) return 0xDEAD;
  auto* w = static_cast<uint8_t*>(far_to_ptr(make_far(sel, 0), STATS_SEGMENT_SIZE));
  uint16_t v = w == nullptr ? 0xDEAD : get_le16({w, STATS_SEGMENT_SIZE}, 2 * i);
  shared_seg_close(sel);
  return v;
}
