// The helper services a file system driver calls, and the kernel side that
// sets up each call's context. They live in libmeridol so that a driver links
// against one library whether the host or a test calls its entries.
#include <array>
#include <atomic>
#include <cerrno>
#include <unistd.h>

#include "meridol/ifs.h"

namespace {

constexpr size_t kMaxBuffers = 8;

struct CallContext {
  bool active = false;
  uint32_t pid = 0;
  size_t nbuf = 0;
  std::array<FshBuffer, kMaxBuffers> bufs{};
};

thread_local CallContext t_call;
std::atomic<FshVolumeLookup> g_volume_lookup{nullptr};

}  // namespace

FshCallScope::FshCallScope(uint32_t pid) {
  t_call = CallContext{};
  t_call.active = true;
  t_call.pid = pid;
}

FshCallScope::~FshCallScope() { t_call = CallContext{}; }

void FshCallScope::add_buffer(const void* p, uint32_t len, uint16_t access) {
  if (t_call.nbuf < kMaxBuffers && p) t_call.bufs[t_call.nbuf++] = FshBuffer{p, len, access};
}

void fsh_set_volume_lookup(FshVolumeLookup lookup) { g_volume_lookup.store(lookup); }

APIRET fsh_probe(uint16_t op, const void* p, uint32_t len) {
  if (len == 0) return NO_ERROR;
  if (op != FSH_PROBE_READ && op != FSH_PROBE_WRITE) return ERROR_INVALID_PARAMETER;
  const uint16_t want = op == FSH_PROBE_READ ? FSH_BUF_READ : FSH_BUF_WRITE;
  const auto addr = reinterpret_cast<uintptr_t>(p);
  for (size_t i = 0; i < t_call.nbuf; ++i) {
    const FshBuffer& b = t_call.bufs[i];
    const auto start = reinterpret_cast<uintptr_t>(b.ptr);
    if ((b.access & want) && addr >= start && addr - start <= b.len &&
        len <= b.len - (addr - start))
      return NO_ERROR;
  }
  return ERROR_PROTECTION_VIOLATION;
}

APIRET fsh_seg_alloc(uint32_t size, SEL* sel) {
  if (!sel) return ERROR_INVALID_PARAMETER;
  return seg_alloc(size, sel);
}

APIRET fsh_seg_free(SEL sel) { return seg_free(sel); }

APIRET fsh_sem_request(volatile RamSem* sem, int32_t timeout_ms) {
  return sem ? ram_sem_request(sem, timeout_ms) : APIRET(ERROR_INVALID_PARAMETER);
}
APIRET fsh_sem_clear(volatile RamSem* sem) {
  return sem ? ram_sem_clear(sem) : APIRET(ERROR_INVALID_PARAMETER);
}
APIRET fsh_sem_set(volatile RamSem* sem) {
  return sem ? ram_sem_set(sem) : APIRET(ERROR_INVALID_PARAMETER);
}
APIRET fsh_sem_wait(volatile RamSem* sem, int32_t timeout_ms) {
  return sem ? ram_sem_wait(sem, timeout_ms) : APIRET(ERROR_INVALID_PARAMETER);
}

APIRET fsh_volume_params(uint16_t volume, FsVolData** vol_data, FsVolArea** vol_area) {
  if (!vol_data || !vol_area) return ERROR_INVALID_PARAMETER;
  FshVolumeLookup lookup = g_volume_lookup.load();
  if (!lookup) return ERROR_INVALID_DRIVE;
  return lookup(volume, vol_data, vol_area);
}

uint8_t fsh_major_version() { return MERIDOL_MAJOR_VERSION; }

uint32_t fsh_caller_pid() { return t_call.active ? t_call.pid : 0; }

APIRET fsh_message(uint16_t handle, const char* text, uint32_t len) {
  if (handle != 1 && handle != 2) return ERROR_INVALID_HANDLE;
  if (len && !text) return ERROR_INVALID_PARAMETER;
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = ::write(handle, text + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ERROR_INVALID_HANDLE;
    }
    done += uint32_t(n);
  }
  return NO_ERROR;
}
