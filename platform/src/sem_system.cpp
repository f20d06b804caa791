// System semaphores "\SEM\...": a RAM semaphore word in a file of the run
// folder that every holder maps, kept alive by the holders' locks (see
// named_store.h), so it vanishes with its last holder however that ends.
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <vector>

#include "meridol/sem.h"
#include "named_store.h"

namespace {

using ipc::UniqueFd;

// The mapped word; shared so that a wait in one thread keeps it mapped while
// another thread closes the handle.
struct SemWord {
  RamSem* word;
  explicit SemWord(RamSem* w) : word(w) {}
  SemWord(const SemWord&) = delete;
  SemWord& operator=(const SemWord&) = delete;
  ~SemWord() { munmap(word, sizeof(RamSem)); }
};

struct SysSem {
  bool used = false;
  std::string path;
  UniqueFd held;
  std::shared_ptr<SemWord> word;
};

struct SemTable {
  std::mutex lock;
  std::vector<SysSem> slots;
};

SemTable& table() {
  static SemTable* t = new SemTable;  // outlives exit-list routines
  return *t;
}

// Handles are slot + 1, so that 0 never names a semaphore.
constexpr size_t kMaxSems = 1024;

APIRET sem_path(const char* name, std::string* path) {
  return ipc::named_path(name, "\\SEM\\", "sem.", path);
}

APIRET install(std::string path, UniqueFd held, HSYSSEM* out) {
  void* map = mmap(nullptr, sizeof(RamSem), PROT_READ | PROT_WRITE, MAP_SHARED, held.get(), 0);
  if (map == MAP_FAILED) {
    ipc::RunLock lock;
    ipc::holder_release(path, std::move(held), nullptr);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  SemTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  size_t i = 0;
  while (i < t.slots.size() && t.slots[i].used) ++i;
  if (i == kMaxSems) {
    munmap(map, sizeof(RamSem));
    ipc::RunLock lock;
    ipc::holder_release(path, std::move(held), nullptr);
    return ERROR_TOO_MANY_SEMAPHORES;
  }
  if (i == t.slots.size()) t.slots.emplace_back();
  SysSem& s = t.slots[i];
  s.used = true;
  s.path = std::move(path);
  s.held = std::move(held);
  s.word = std::make_shared<SemWord>(static_cast<RamSem*>(map));
  *out = static_cast<HSYSSEM>(i + 1);
  return NO_ERROR;
}

std::shared_ptr<SemWord> word_of(HSYSSEM h) {
  SemTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (h == 0 || h > t.slots.size() || !t.slots[h - 1].used) return nullptr;
  return t.slots[h - 1].word;
}

// Creates (create) or opens the semaphore and installs a handle for it.
APIRET obtain(const char* name, bool create, HSYSSEM* sem) {
  if (!sem) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (APIRET rc = sem_path(name, &path); rc != NO_ERROR) return rc;
  UniqueFd held;
  {
    ipc::RunLock lock;
    if (!lock.ok()) return create ? ERROR_PATH_NOT_FOUND : ERROR_SEM_NOT_FOUND;
    const uint8_t clear[sizeof(RamSem)] = {};
    const APIRET rc = create ? ipc::holder_create(path, clear, nullptr, &held)
                             : ipc::holder_open(path, nullptr, &held);
    if (rc != NO_ERROR) return create ? rc : ERROR_SEM_NOT_FOUND;
  }
  return install(std::move(path), std::move(held), sem);
}

}  // namespace

APIRET sys_sem_create(const char* name, HSYSSEM* sem) { return obtain(name, true, sem); }

APIRET sys_sem_open(const char* name, HSYSSEM* sem) { return obtain(name, false, sem); }

APIRET sys_sem_close(HSYSSEM sem) {
  SysSem gone;
  {
    SemTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (sem == 0 || sem > t.slots.size() || !t.slots[sem - 1].used) return ERROR_INVALID_HANDLE;
    gone = std::move(t.slots[sem - 1]);
    t.slots[sem - 1] = SysSem{};
  }
  gone.word.reset();
  ipc::RunLock lock;
  ipc::holder_release(gone.path, std::move(gone.held), nullptr);
  return NO_ERROR;
}

APIRET sys_sem_set(HSYSSEM sem) {
  auto w = word_of(sem);
  if (!w) return ERROR_INVALID_HANDLE;
  return ram_sem_set(w->word);
}

APIRET sys_sem_clear(HSYSSEM sem) {
  auto w = word_of(sem);
  if (!w) return ERROR_INVALID_HANDLE;
  return ram_sem_clear(w->word);
}

APIRET sys_sem_wait(HSYSSEM sem, int32_t timeout_ms) {
  auto w = word_of(sem);
  if (!w) return ERROR_INVALID_HANDLE;
  return ram_sem_wait(w->word, timeout_ms);
}

APIRET sys_sem_request(HSYSSEM sem, int32_t timeout_ms) {
  auto w = word_of(sem);
  if (!w) return ERROR_INVALID_HANDLE;
  return ram_sem_request(w->word, timeout_ms);
}
