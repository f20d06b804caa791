// The table behind the record handles: the low 16 bits are the slot number
// plus one, the high 16 bits the slot's generation, counted up at each drop
// so that a handle left in an area after its record was dropped is refused.
#include "kvmaster/records.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <array>

namespace {

struct Slot {
  void* rec = nullptr;
  uint16_t generation = 1;
  RecordKind kind{};
};

std::array<Slot, RECORD_TABLE_SIZE> slots;
static_assert(RECORD_TABLE_SIZE < 0x8000, "a handle never has bit 15 set");

Slot* slot_of(uint32_t handle) {
  uint32_t index = (handle & 0xFFFF);
  if (index == 0 || index > RECORD_TABLE_SIZE) return nullptr;
  Slot& s = slots[index - 1];
  if (s.rec == nullptr || s.generation != uint16_t(handle >> 16)) return nullptr;
  return &s;
}

}  // namespace

uint32_t record_keep(RecordKind kind, void* rec) {
  if (rec == nullptr) return 0;
  for (uint32_t i = 0; i < RECORD_TABLE_SIZE; ++i) {
    Slot& s = slots[i];
    if (s.rec != nullptr) continue;
    s.rec = rec;
    s.kind = kind;
    return (uint32_t(s.generation) << 16) | (i + 1);
  }
  return 0;
}

void* record_find(RecordKind kind, uint32_t handle) {
  Slot* s = slot_of(handle);
  return s != nullptr && s->kind == kind ? s->rec : nullptr;
}

void record_drop(uint32_t handle) {
  Slot* s = slot_of(handle);
  if (s == nullptr) return;
  s->rec = nullptr;
  if (++s->generation == 0) s->generation = 1;  // 0 would make a null far pointer
}

uint32_t record_stamp() {
  static const uint32_t stamp = [] {
    uint32_t k = 0;
    if (getrandom(&k, sizeof k, GRND_NONBLOCK) != ssize_t(sizeof k))
      k = uint32_t(getpid()) * 2654435761u ^ uint32_t(time(nullptr));
    return k | 0x8000u;
  }();
  return stamp;
}

uint32_t record_seal(uint32_t handle) { return handle == 0 ? 0 : handle ^ record_stamp(); }

uint32_t record_unseal(uint32_t word) { return word == 0 ? 0 : word ^ record_stamp(); }
