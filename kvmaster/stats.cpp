// Request statistics: a named shared segment with the request in progress
// and a count per request code, and two semaphores pulsed around each
// dispatched request. Nothing in the system reads them; they are for
// outside monitors.
#include <cstdio>
#include <cstring>

#include "meridol/sem.h"
#include "meridol/segment.h"
#include "kvmaster/daemon.h"

namespace {

bool first_use = true;
HSYSSEM before_sem = 0;
HSYSSEM after_sem = 0;
FarPtr stats_ptr = 0;

void pulse(HSYSSEM sem) {
  if (sem == 0) return;
  sys_sem_clear(sem);
  sys_sem_set(sem);
}

std::span<uint8_t> stats_words() {
  if (stats_ptr == 0) return {};
  auto* base = static_cast<uint8_t*>(far_to_ptr(stats_ptr, STATS_SEGMENT_SIZE));
  if (base == nullptr) return {};
  return {base, STATS_SEGMENT_SIZE};
}

void create_objects() {
  before_sem = make_shared_sem(STATS_BEFORE_SEM);
  after_sem = make_shared_sem(STATS_AFTER_SEM);
  SEL sel = 0;
  APIRET rc = shared_seg_create(STATS_SEGMENT_NAME, STATS_SEGMENT_SIZE, &sel);
  if (rc == ERROR_ALREADY_EXISTS) rc = shared_seg_open(STATS_SEGMENT_NAME, &sel);
  if (rc != NO_ERROR || seg_size(sel) < STATS_SEGMENT_SIZE) {
    fputs("allocshr: memory allocation service error.\n", stderr);
    return;
  }
  stats_ptr = make_far(sel, 0);
  std::span<uint8_t> words = stats_words();
  if (words.empty()) {
    stats_ptr = 0;
    fputs("allocshr: memory allocation service error.\n", stderr);
    return;
  }
  memset(words.data(), 0, words.size());
}

}  // namespace

HSYSSEM make_shared_sem(const char* name) {
  HSYSSEM sem = 0;
  APIRET rc = sys_sem_create(name, &sem);
  // Not exclusive: one still held by another program since an earlier
  // daemon serves as well.
  if (rc == ERROR_ALREADY_EXISTS) rc = sys_sem_open(name, &sem);
  if (rc != NO_ERROR) {
    fputs("Semaphore allocation service error.\n", stderr);
    return 0;
  }
  return sem;
}

void allocshr(uint16_t code) {
  if (first_use) {
    first_use = false;  // a failure is reported once and not retried
    create_objects();
  }
  pulse(before_sem);
  std::span<uint8_t> words = stats_words();
  if (!words.empty() && code < REQUEST_CODE_COUNT) {
    put_le16(words, 0, uint16_t(code + 1));
    size_t at = 2 * (1 + size_t(code));
    put_le16(words, at, uint16_t(get_le16(words, at) + 1));
  }
}

void stats_request_done() {
  pulse(after_sem);
  std::span<uint8_t> words = stats_words();
  if (!words.empty()) put_le16(words, 0, 0);
}
