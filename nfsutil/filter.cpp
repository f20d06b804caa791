#include "filter.h"

#include "meridol/handle.h"

size_t strip_cr(const uint8_t* in, uint8_t* out, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i)
    if (in[i] != 0x0D && in[i] != 0x1A) out[n++] = in[i];
  return n;
}

size_t add_cr(const uint8_t* in, uint8_t* out, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (in[i] == 0x0A) out[n++] = 0x0D;
    out[n++] = in[i];
  }
  return n;
}

int filter_main(Conversion convert) {
  static uint8_t in[FILTER_CHUNK];
  static uint8_t out[FILTER_OUT_SIZE];
  for (;;) {
    uint32_t got = 0;
    if (sys_read(0, in, sizeof in, &got) != NO_ERROR) return 1;
    if (got == 0) return 0;
    const size_t n = convert(in, out, got);
    // The handle finishes a partial write itself; anything short is an error.
    uint32_t written = 0;
    if (sys_write(1, out, uint32_t(n), &written) != NO_ERROR || written != n) return 1;
  }
}
