#include "driver.h"

DriverState g_drv;
volatile RamSem DriverMutex = 0;

void free_areas() {
  for (SEL* sel : {&g_drv.ctrl_sel, &g_drv.data_sel, &g_drv.aux_sel}) {
    if (*sel) fsh_seg_free(*sel);
    *sel = 0;
  }
  g_drv.ctrl = g_drv.data = g_drv.aux = nullptr;
}

bool stage_in(uint8_t* buffer, const void* src, size_t n, size_t out_len) {
  if (n > TRANSFER_BUFFER_SIZE) return false;
  if (n && fsh_probe(FSH_PROBE_READ, src, uint32_t(n)) != NO_ERROR) return false;
  if (n) std::memcpy(buffer, src, n);
  if (out_len > TRANSFER_BUFFER_SIZE) out_len = TRANSFER_BUFFER_SIZE;
  if (out_len > n) std::memset(buffer + n, 0, out_len - n);
  return true;
}

bool stage_out(void* dst, const uint8_t* buffer, size_t n) {
  if (n > TRANSFER_BUFFER_SIZE) return false;
  if (n && fsh_probe(FSH_PROBE_WRITE, dst, uint32_t(n)) != NO_ERROR) return false;
  if (n) std::memcpy(dst, buffer, n);
  return true;
}
