// The driver's own state and the request channel to the daemon.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "meridol/ifs.h"
#include "fsrequest/fsctrl.h"

// Driver globals (one instance, in the driver's data).
struct DriverState {
  uint16_t registered = 0;
  // Set while an ended daemon is let go: its areas are still in use by the
  // request it was serving, so no new daemon may register until they are
  // freed (a new registration would have its own areas freed instead).
  uint16_t letting_go = 0;
  uint32_t daemon_pid = 0;  // the registered daemon's real process id
  SEL ctrl_sel = 0, data_sel = 0, aux_sel = 0;
  uint8_t* ctrl = nullptr;  // _FSCtrl, DataBuffer, AuxBuffer as mapped here
  uint8_t* data = nullptr;
  uint8_t* aux = nullptr;
  char parms[256] = {};  // the IFS= parameter string
  uint8_t major_version = 0;
};
extern DriverState g_drv;
// Every forwarding entry and the detach hold it: one request in flight
// system-wide.
extern volatile RamSem DriverMutex;

inline FsCtrl fsctrl() { return FsCtrl(g_drv.ctrl); }

// Hands the packed request to the daemon and waits for the reply; 0 when it
// was answered, 1 when not. The request's result is the status word.
int call_daemon();

// Frees the three areas (if any) and nulls their pointers.
void free_areas();

// One request being packed into _FSCtrl: slots in parameter order, argument
// data back to back. A request that does not fit the argument data is
// refused (206) before it is sent.
class Request {
 public:
  explicit Request(uint16_t code);
  // A slot whose contents travel elsewhere (DataBuffer, AuxBuffer) or are
  // not sent.
  void none() { slot(0); }
  // The next argument's slot by its name in the request's table
  // (fsrequest/request_slots.h): a packing that strays from the table is
  // refused as an overflow, so it never reaches the daemon.
  Request& at(size_t k) {
    if (k != count_) overflow_ = true;
    return *this;
  }
  size_t put(const void* p, size_t n);  // returns the offset used
  size_t put16(uint16_t v) { return put(&v, 2); }
  size_t put32(uint32_t v) { return put(&v, 4); }
  size_t put_name(const char* s);
  bool overflow() const { return overflow_; }
  // Writes the total argument length; call before call_daemon.
  void finish();
  // The argument data at an offset that put() returned.
  uint8_t* data_at(size_t off) const { return fsctrl().arg_data().data() + off; }
  uint16_t get16(size_t off) const {
    uint16_t v;
    std::memcpy(&v, data_at(off), 2);
    return v;
  }
  uint32_t get32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, data_at(off), 4);
    return v;
  }

 private:
  void slot(uint16_t off);
  size_t off_ = 0;
  uint16_t count_ = 0;
  bool overflow_ = false;
};

// Takes DriverMutex for a forwarding entry: refusals of 2.-3. of the common
// shape. ok() false means the entry returns rc() at once.
class MutexScope {
 public:
  MutexScope();
  ~MutexScope();
  MutexScope(const MutexScope&) = delete;
  MutexScope& operator=(const MutexScope&) = delete;
  bool ok() const { return rc_ == NO_ERROR; }
  APIRET rc() const { return rc_; }

 private:
  APIRET rc_ = NO_ERROR;
  bool held_ = false;
};

// Copies n caller bytes into a transfer buffer at offset 0 after a read probe,
// and zeroes the buffer from n up to out_len (what may be copied back), so no
// bytes of an earlier request reach this caller. False: the probe failed.
bool stage_in(uint8_t* buffer, const void* src, size_t n, size_t out_len = 0);
// Copies n bytes of a transfer buffer back to the caller after a write probe.
bool stage_out(void* dst, const uint8_t* buffer, size_t n);

// The system major version that shapes the open entry's frame.
constexpr uint8_t OLD_FRAME_MAJOR = 10;
