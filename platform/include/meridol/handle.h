// File handles of a process: files on local drives, files on drives that a
// driver serves, named pipes and the standard handles all share one table, so
// sys_read / sys_write / sys_close work on any of them. Handles 0, 1 and 2 are
// standard input, output and error.
#pragma once
#include <cstdint>
#include <memory>

#include "meridol/errors.h"

using HFILE = uint16_t;
constexpr HFILE HFILE_NONE = 0xFFFF;

// One open object behind a handle. Each kind (local file, pipe end, remote
// file) implements what it supports; the rest answers ERROR_INVALID_FUNCTION.
class HandleObject {
 public:
  virtual ~HandleObject() = default;
  virtual APIRET read(void* buf, uint32_t len, uint32_t* actual);
  virtual APIRET write(const void* buf, uint32_t len, uint32_t* actual);
  // method: 0 from the start, 1 from the current position, 2 from the end.
  virtual APIRET seek(int64_t distance, int method, int64_t* new_pos);
  // Called once when the handle is closed; the object is destroyed after.
  virtual APIRET close() { return NO_ERROR; }
  // The Linux descriptor behind the object, or -1 (for select/poll users).
  virtual int native_fd() const { return -1; }
};

// Installs obj in the lowest free slot at or above 3; ERROR_TOO_MANY_OPEN_FILES
// when the table is full (obj is then destroyed).
APIRET handle_install(std::unique_ptr<HandleObject> obj, HFILE* out);
// The object behind h, kept alive for the caller; null for a closed handle.
std::shared_ptr<HandleObject> handle_get(HFILE h);

APIRET sys_read(HFILE h, void* buf, uint32_t len, uint32_t* actual);
APIRET sys_write(HFILE h, const void* buf, uint32_t len, uint32_t* actual);
APIRET sys_seek(HFILE h, int64_t distance, int method, int64_t* new_pos);
APIRET sys_close(HFILE h);
