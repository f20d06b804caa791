// The hand-over of one request to the daemon: request semaphore cleared by
// the driver and set again by the daemon, reply semaphore set by the driver
// and cleared by the daemon.
#include "driver.h"
#include "meridol/steps.h"

// Passes one request at a time to the daemon through the shared control block. An entry holds a
// MutexScope, packs a Request slot by slot, calls finish and then call_daemon, which blocks until
// the reply semaphore is cleared. The reply semaphore has to be set before the request semaphore
// is cleared, or a quick answer would be overwritten and the wait would not end.
int call_daemon() {
  FsCtrl c = fsctrl();
  if (!g_drv.registered || !c.valid()) return 1;
  // Preset so that a reply without a status written counts as unanswered.
  c.set_status(ERROR_NOT_SUPPORTED);
  c.set_flags(c.flags() & ~FSC_FLAG_INTERRUPTED);
  if (c.flags() & FSC_FLAG_DAEMON_GONE) return 1;
  if (fsh_sem_set(c.reply_sem()) != NO_ERROR) return 1;
  if (c.flags() & FSC_FLAG_DAEMON_GONE) {
    c.set_status(ERROR_INTERRUPT);
    return 1;
  }
  step_stamp(STEP_DRIVER_OUT);
  fsh_sem_clear(c.request_sem());
  for (;;) {
    APIRET rc = fsh_sem_wait(c.reply_sem(), -1);
    if (rc == NO_ERROR) {
      step_stamp(STEP_DRIVER_IN);
      uint16_t st = c.status();
      return (st == ERROR_NOT_SUPPORTED || st == ERROR_INTERRUPT) ? 1 : 0;
    }
    if (rc == ERROR_INTERRUPT) {
      // The requester does not give up while the daemon works on it.
      c.set_flags(c.flags() | FSC_FLAG_INTERRUPTED);
      continue;
    }
    g_drv.registered = 0;
    return 1;
  }
}

Request::Request(uint16_t code) {
  FsCtrl c = fsctrl();
  c.set_arg_count(0);
  c.set_request_code(code);
  c.set_haseaop(0);
  c.set_flags(c.flags() & ~FSC_FLAG_BIT1);
  for (size_t k = 0; k < FSC_SLOT_COUNT; ++k) c.set_slot(k, 0);
}

void Request::slot(uint16_t off) {
  FsCtrl c = fsctrl();
  if (count_ >= FSC_SLOT_COUNT) {
    overflow_ = true;
    return;
  }
  c.set_slot(count_++, off);
  c.set_arg_count(count_);
}

size_t Request::put(const void* p, size_t n) {
  size_t off = off_;
  if (off + n > FSC_ARG_DATA_SIZE) {
    overflow_ = true;
    slot(0);
    return 0;
  }
  slot(uint16_t(off));
  if (n) std::memcpy(fsctrl().arg_data().data() + off, p, n);
  off_ += n;
  return off;
}

size_t Request::put_name(const char* s) {
  if (!s) {
    none();
    return 0;
  }
  // A string with no zero within the limit makes n + 1 exceed the argument area, so put refuses
  // it.
  size_t n = strnlen(s, FSC_ARG_DATA_SIZE);
  return put(s, n + 1);
}

void Request::finish() { fsctrl().set_arg_total(uint16_t(off_)); }

MutexScope::MutexScope() {
  if (!g_drv.registered) {
    rc_ = ERROR_NOT_SUPPORTED;
    return;
  }
  APIRET rc = fsh_sem_request(&DriverMutex, -1);
  if (rc != NO_ERROR) {
    rc_ = rc == ERROR_INTERRUPT ? ERROR_INTERRUPT : ERROR_NOT_SUPPORTED;
    return;
  }
  held_ = true;
  // The daemon may have gone during the wait for the mutex. held_ is already true, so the
  // destructor still releases it.
  if (!g_drv.registered || !g_drv.ctrl) rc_ = ERROR_NOT_SUPPORTED;
}

MutexScope::~MutexScope() {
  if (held_) fsh_sem_clear(&DriverMutex);
}
