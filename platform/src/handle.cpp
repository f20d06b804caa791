/*
 * Maps small handle numbers to objects that do the actual reading, writing and seeking. The calls
 * look the object up under the table's lock and then use it without the lock, holding a shared
 * pointer, so a blocking read does not stop other handles and a close in another thread cannot
 * free the object in use. Slots 0 to 2 are filled at the start with the standard descriptors;
 * handle_install() fills the others.
 */
#include "meridol/handle.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <vector>

// Defaults for objects that lack an operation: a kind of handle overrides just those it supports.
APIRET HandleObject::read(void*, uint32_t, uint32_t*) { return ERROR_INVALID_FUNCTION; }
APIRET HandleObject::write(const void*, uint32_t, uint32_t*) { return ERROR_INVALID_FUNCTION; }
APIRET HandleObject::seek(int64_t, int, int64_t*) { return ERROR_INVALID_FUNCTION; }

namespace {

// Standard handles go straight to the Linux descriptors 0, 1 and 2.
class StdHandle final : public HandleObject {
 public:
  explicit StdHandle(int fd) : fd_(fd) {}
  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, len);
      // Zero bytes is a success too: it is how the end of the input shows.
      if (n >= 0) {
        *actual = static_cast<uint32_t>(n);
        return NO_ERROR;
      }
      if (errno != EINTR) return ERROR_INVALID_HANDLE;
    }
  }
  APIRET write(const void* buf, uint32_t len, uint32_t* actual) override {
    const char* p = static_cast<const char*>(buf);
    uint32_t done = 0;
    // A descriptor may take only part of the data, so the rest is offered again. On an error,
    // actual still tells how much went out before it.
    while (done < len) {
      ssize_t n = ::write(fd_, p + done, len - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        *actual = done;
        return errno == EPIPE ? ERROR_BROKEN_PIPE : ERROR_INVALID_HANDLE;
      }
      done += static_cast<uint32_t>(n);
    }
    *actual = done;
    return NO_ERROR;
  }
  int native_fd() const override { return fd_; }

 private:
  int fd_;
};

// The search stops before this number, so with three standard handles the slots 3 to 254 remain,
// 252 in all.
constexpr size_t kMaxHandles = 255;

struct Table {
  std::mutex lock;
  std::vector<std::shared_ptr<HandleObject>> slots;
  Table() {
    slots.resize(3);
    for (int fd = 0; fd < 3; ++fd) slots[fd] = std::make_shared<StdHandle>(fd);
  }
};

Table& table() {
  static Table* t = new Table;  // outlives exit-list routines
  return *t;
}

}  // namespace

APIRET handle_install(std::unique_ptr<HandleObject> obj, HFILE* out) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // The lowest free slot wins, so a closed number is soon used again. If none is free, obj is
  // destroyed on return.
  for (size_t i = 3; i < kMaxHandles; ++i) {
    if (i >= t.slots.size()) t.slots.resize(i + 1);
    if (!t.slots[i]) {
      t.slots[i] = std::shared_ptr<HandleObject>(std::move(obj));
      *out = static_cast<HFILE>(i);
      return NO_ERROR;
    }
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

std::shared_ptr<HandleObject> handle_get(HFILE h) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (h >= t.slots.size()) return nullptr;
  return t.slots[h];
}

APIRET sys_read(HFILE h, void* buf, uint32_t len, uint32_t* actual) {
  *actual = 0;
  auto obj = handle_get(h);
  return obj ? obj->read(buf, len, actual) : ERROR_INVALID_HANDLE;
}

APIRET sys_write(HFILE h, const void* buf, uint32_t len, uint32_t* actual) {
  *actual = 0;
  auto obj = handle_get(h);
  return obj ? obj->write(buf, len, actual) : ERROR_INVALID_HANDLE;
}

APIRET sys_seek(HFILE h, int64_t distance, int method, int64_t* new_pos) {
  auto obj = handle_get(h);
  return obj ? obj->seek(distance, method, new_pos) : ERROR_INVALID_HANDLE;
}

APIRET sys_close(HFILE h) {
  std::shared_ptr<HandleObject> obj;
  {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (h < 3 || h >= t.slots.size() || !t.slots[h]) return ERROR_INVALID_HANDLE;
    // Moving the pointer out empties the slot under the lock, so a second close of the same number
    // fails. The object's own close() then runs without holding up the table.
    obj = std::move(t.slots[h]);
  }
  return obj->close();
}
