// Named shared segments "\SHAREMEM\...". The segment itself is a selector
// segment; the name is the file "shm.<key>" of the run folder, holding the
// selector, and its holders' locks keep both alive (see named_store.h).
#include <mutex>
#include <unistd.h>
#include <vector>

#include "meridol/segment.h"
#include "named_store.h"
#include "seg_store.h"

namespace {

using ipc::UniqueFd;

// One successful create or open in this process. A selector may stand in several entries, each
// with its own descriptor, and each entry needs its own close.
struct Holding {
  SEL sel;
  std::string path;
  UniqueFd held;
};

struct HoldTable {
  std::mutex lock;
  std::vector<Holding> holds;
};

HoldTable& holds() {
  static HoldTable* t = new HoldTable;  // outlives exit-list routines
  return *t;
}

// Reads the selector low byte first, as create writes it: bytes 0F 00 give 0x000F, index 1. A file
// shorter than two bytes gives false.
bool read_sel(int fd, SEL* sel) {
  uint8_t b[2];
  if (pread(fd, b, sizeof b, 0) != sizeof b) return false;
  *sel = static_cast<SEL>(b[0] | (b[1] << 8));
  return true;
}

// A name file nobody holds: its segment goes with it.
void reap_segment(int fd) {
  SEL sel = 0;
  if (read_sel(fd, &sel)) ipc::seg_free_locked(sel);
}

APIRET shm_path(const char* name, std::string* path) {
  return ipc::named_path(name, "\\SHAREMEM\\", "shm.", path);
}

void remember(SEL sel, std::string path, UniqueFd held) {
  HoldTable& t = holds();
  std::lock_guard<std::mutex> guard(t.lock);
  t.holds.push_back(Holding{sel, std::move(path), std::move(held)});
}

}  // namespace

APIRET shared_seg_create(const char* name, uint32_t size, SEL* sel) {
  if (!sel) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (APIRET rc = shm_path(name, &path); rc != NO_ERROR) return rc;
  if (size == 0 || size > ipc::SEG_MAX_SIZE) return ERROR_INVALID_PARAMETER;
  ipc::RunLock lock;
  if (!lock.ok()) return ERROR_PATH_NOT_FOUND;
  // Probed before the allocation, so a name in use costs no segment and no index.
  if (ipc::holder_probe(path, reap_segment) == ipc::HolderState::live) return ERROR_ALREADY_EXISTS;
  SEL s = 0;
  if (APIRET rc = ipc::seg_alloc_locked(size, &s); rc != NO_ERROR) return rc;
  const uint8_t bytes[2] = {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>(s >> 8)};
  UniqueFd held;
  if (APIRET rc = ipc::holder_create(path, bytes, reap_segment, &held); rc != NO_ERROR) {
    // No name file refers to the new segment, so it has to be freed here or its file would stay
    // behind.
    ipc::seg_free_locked(s);
    return rc;
  }
  remember(s, std::move(path), std::move(held));
  *sel = s;
  return NO_ERROR;
}

APIRET shared_seg_open(const char* name, SEL* sel) {
  if (!sel) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (APIRET rc = shm_path(name, &path); rc != NO_ERROR) return rc;
  ipc::RunLock lock;
  if (!lock.ok()) return ERROR_FILE_NOT_FOUND;
  UniqueFd held;
  if (APIRET rc = ipc::holder_open(path, reap_segment, &held); rc != NO_ERROR) return rc;
  SEL s = 0;
  // seg_size also maps the segment into this process; 0 means it cannot be used, and the new hold
  // is given back.
  if (!read_sel(held.get(), &s) || seg_size(s) == 0) {
    ipc::holder_release(path, std::move(held), reap_segment);
    return ERROR_FILE_NOT_FOUND;
  }
  remember(s, std::move(path), std::move(held));
  *sel = s;
  return NO_ERROR;
}

APIRET shared_seg_close(SEL sel) {
  // The entry leaves the table in a block of its own, so that the table lock is dropped before the
  // run lock is taken. Create and open take the table lock under the run lock; holding both here
  // in the opposite order could deadlock.
  Holding gone{};
  {
    HoldTable& t = holds();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.holds.begin();
    while (it != t.holds.end() && it->sel != sel) ++it;
    if (it == t.holds.end()) return ERROR_INVALID_SEGMENT_NUMBER;
    gone = std::move(*it);
    t.holds.erase(it);
  }
  ipc::RunLock lock;
  ipc::holder_release(gone.path, std::move(gone.held), reap_segment);
  return NO_ERROR;
}
