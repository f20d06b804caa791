// Segments with selectors. A selector is index << 3 | 7 (the shape of a
// ring-3 selector); segment index n is the file "sel.NNNN" of the run folder,
// and every process of the root maps it MAP_SHARED on first use, so a word
// in it is one word for all of them (futex waits included).
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_store.h"
#include "seg_store.h"

namespace {

using ipc::UniqueFd;

constexpr SEL kSelBits = 7;  // local table, privilege 3
constexpr uint16_t kMaxIndex = 8191;

bool sel_index(SEL sel, uint16_t* index) {
  if ((sel & kSelBits) != kSelBits) return false;
  const uint16_t i = static_cast<uint16_t>(sel >> 3);
  if (i == 0) return false;
  *index = i;
  return true;
}

SEL sel_of(uint16_t index) { return static_cast<SEL>((index << 3) | kSelBits); }

std::string seg_path(uint16_t index) {
  char file[16];
  std::snprintf(file, sizeof file, "sel.%04u", index);
  return ipc::run_path(file);
}

struct Mapping {
  uint8_t* base = nullptr;
  uint32_t size = 0;
};

struct MapTable {
  std::mutex lock;
  std::map<uint16_t, Mapping> maps;
};

MapTable& maps() {
  static MapTable* t = new MapTable;  // outlives exit-list routines
  return *t;
}

// This process's mapping of index; maps the segment on first use.
Mapping mapping_of(uint16_t index) {
  MapTable& t = maps();
  std::lock_guard<std::mutex> guard(t.lock);
  if (auto it = t.maps.find(index); it != t.maps.end()) return it->second;
  const std::string path = seg_path(index);
  if (path.empty()) return {};
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size > static_cast<off_t>(ipc::SEG_MAX_SIZE))
    return {};
  const uint32_t size = static_cast<uint32_t>(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return {};
  Mapping m{static_cast<uint8_t*>(p), size};
  t.maps[index] = m;
  return m;
}

void forget_mapping(uint16_t index) {
  MapTable& t = maps();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.maps.find(index);
  if (it == t.maps.end()) return;
  munmap(it->second.base, it->second.size);
  t.maps.erase(it);
}

// Indices are handed out round the table from a counter in the run folder,
// so a freed index comes back only after all the others: a process that still
// maps a freed segment does not see a new one under the old selector soon.
uint16_t next_index_locked() {
  const std::string path = ipc::run_path("sel.next");
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return 0;
  uint16_t start = 1;
  if (pread(fd.get(), &start, sizeof start, 0) != sizeof start || start == 0 || start > kMaxIndex)
    start = 1;
  for (uint32_t n = 0; n < kMaxIndex; ++n) {
    const uint16_t i = static_cast<uint16_t>((start - 1 + n) % kMaxIndex + 1);
    if (access(seg_path(i).c_str(), F_OK) != 0 && errno == ENOENT) {
      const uint16_t next = static_cast<uint16_t>(i % kMaxIndex + 1);
      if (pwrite(fd.get(), &next, sizeof next, 0) != sizeof next) return 0;
      return i;
    }
  }
  return 0;
}

}  // namespace

namespace ipc {

APIRET seg_alloc_locked(uint32_t size, SEL* sel) {
  if (size == 0 || size > SEG_MAX_SIZE) return ERROR_INVALID_PARAMETER;
  const uint16_t index = next_index_locked();
  if (index == 0) return ERROR_NOT_ENOUGH_MEMORY;
  const std::string path = seg_path(index);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return ERROR_NOT_ENOUGH_MEMORY;
  if (ftruncate(fd.get(), size) != 0) {
    ::unlink(path.c_str());
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  forget_mapping(index);  // a mapping left from an earlier segment of this index
  *sel = sel_of(index);
  return NO_ERROR;
}

APIRET seg_free_locked(SEL sel) {
  uint16_t index = 0;
  if (!sel_index(sel, &index)) return ERROR_INVALID_SEGMENT_NUMBER;
  forget_mapping(index);
  const std::string path = seg_path(index);
  if (path.empty() || ::unlink(path.c_str()) != 0) return ERROR_INVALID_SEGMENT_NUMBER;
  return NO_ERROR;
}

}  // namespace ipc

APIRET seg_alloc(uint32_t size, SEL* sel) {
  if (!sel) return ERROR_INVALID_PARAMETER;
  if (size == 0 || size > ipc::SEG_MAX_SIZE) return ERROR_INVALID_PARAMETER;
  ipc::RunLock lock;
  if (!lock.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  return ipc::seg_alloc_locked(size, sel);
}

APIRET seg_free(SEL sel) {
  ipc::RunLock lock;
  if (!lock.ok()) return ERROR_INVALID_SEGMENT_NUMBER;
  return ipc::seg_free_locked(sel);
}

uint32_t seg_size(SEL sel) {
  uint16_t index = 0;
  if (!sel_index(sel, &index)) return 0;
  return mapping_of(index).size;
}

void* far_to_ptr(FarPtr p) { return far_to_ptr(p, 1); }

void* far_to_ptr(FarPtr p, uint32_t len) {
  uint16_t index = 0;
  if (!sel_index(far_sel(p), &index)) return nullptr;
  const Mapping m = mapping_of(index);
  const uint32_t off = far_off(p);
  if (!m.base || off >= m.size || len > m.size - off) return nullptr;
  return m.base + off;
}

FarPtr ptr_to_far(const void* addr) {
  const auto* a = static_cast<const uint8_t*>(addr);
  MapTable& t = maps();
  std::lock_guard<std::mutex> guard(t.lock);
  for (const auto& [index, m] : t.maps) {
    // Compared as integers: the address may belong to no mapping at all.
    const auto base = reinterpret_cast<uintptr_t>(m.base);
    const auto at = reinterpret_cast<uintptr_t>(a);
    if (at >= base && at - base < m.size)
      return make_far(sel_of(index), static_cast<uint16_t>(at - base));
  }
  return 0;
}
