// kvmaster's end of a pump's pipe, played by a test or the benchmark in a
// program of a booted root.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "meridol/handle.h"
#include "meridol/pipe.h"

namespace testsupport {

inline std::string hex_reply(const uint8_t* b, size_t n) {
  std::string s;
  char part[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(part, sizeof part, "%02x", b[i]);
    s += part;
  }
  return s;
}

// The client end of a pump's pipe.
class PumpLink {
 public:
  bool open(const char* name) {
    for (int i = 0; i < 2000; ++i) {
      if (pipe_open_client(name, &h_) == NO_ERROR) return true;
      usleep(5000);
    }
    return false;
  }
  ~PumpLink() { close(); }
  void close() {
    if (h_ != HFILE_NONE) sys_close(h_);
    h_ = HFILE_NONE;
  }
  bool send(const void* b, size_t n) {
    uint32_t done = 0;
    return sys_write(h_, b, uint32_t(n), &done) == NO_ERROR && done == n;
  }
  // n bytes, however the pipe cuts them; false when it ends first.
  bool receive(void* b, uint32_t n) {
    for (uint32_t got = 0; got < n;) {
      uint32_t part = 0;
      if (sys_read(h_, static_cast<char*>(b) + got, n - got, &part) != NO_ERROR || part == 0)
        return false;
      got += part;
    }
    return true;
  }
  // n bytes of reply as hex, or "end" when the pipe ends first.
  std::string reply(size_t n) {
    uint8_t b[16] = {};
    uint32_t got = 0;
    if (n > sizeof b || sys_read(h_, b, uint32_t(n), &got) != NO_ERROR || got != n) return "end";
    return hex_reply(b, n);
  }

 private:
  HFILE h_ = HFILE_NONE;
};

}  // namespace testsupport
