// The far heap: 64 KB arenas, each under a selector of its own, carved into
// blocks from the front. An arena is reset once its last block is released,
// which suits the protocol layer's pattern: a reply's elements are allocated
// together and released together.
#include "nfsproto/far_heap.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace nfsproto {
namespace {

constexpr std::uint32_t kArenaSize = 65536;
constexpr std::uint32_t kMaxArenas = 8192;  // selector bits 2..14
// Marks a selector as the heap's own. Selectors without it go to the resolver, so a resolver's
// selectors must keep this bit clear.
constexpr std::uint16_t kHeapSelBit = 0x8000;
constexpr std::uint16_t kMagic = 0xFA12;

// Sits directly before each block's data. Released blocks keep their header, because find_block
// steps from one to the next by size.
struct BlockHeader {
  std::uint32_t size;  // bytes usable after the header
  std::uint16_t magic;
  std::uint8_t decoded;
  std::uint8_t live;
};
static_assert(sizeof(BlockHeader) == 8);

struct Arena {
  std::unique_ptr<std::uint8_t[]> mem;
  // Grows until the arena is reset; releasing a single block does not give its space back.
  std::uint32_t used = 0;  // bump offset
  std::uint32_t live = 0;  // live blocks
};

struct Heap {
  std::mutex lock;
  // Slots are never erased, since a slot's index is part of its selector. Growth may move the
  // Arena objects but not the memory they own, so addresses already handed out stay valid.
  std::vector<Arena> arenas;
  std::uint32_t live_blocks = 0;
  FarResolver resolver = nullptr;
};

Heap& heap() {
  static Heap h;
  return h;
}

// Index 0 gives 0x8003, and the largest index, 8191, gives 0xFFFF, filling the 16 bits exactly.
// arena_of undoes this by dropping the top bit and shifting right by two.
constexpr std::uint16_t sel_of(std::uint32_t index) {
  return std::uint16_t(kHeapSelBit | (index << 2) | 3);
}

bool is_heap_sel(std::uint16_t sel) { return (sel & kHeapSelBit) != 0; }

constexpr std::uint32_t round8(std::uint32_t n) { return (n + 7u) & ~7u; }

FarPtr alloc_block(std::uint32_t size, bool decoded) {
  if (size == 0 || size > FAR_BLOCK_MAX) return FAR_NULL;
  // Header plus data rounded up to 8, so headers stay on multiples of 8: a request for 5 bytes
  // takes 16.
  const std::uint32_t need = sizeof(BlockHeader) + round8(size);
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  std::uint32_t pick = kMaxArenas;
  // Newest arenas first: they are the ones still being filled.
  for (std::uint32_t i = std::uint32_t(h.arenas.size()); i-- > 0;) {
    Arena& a = h.arenas[i];
    if (a.mem && kArenaSize - a.used >= need) {
      pick = i;
      break;
    }
  }
  if (pick == kMaxArenas) {
    // Slots emptied by far_free are reused before the table grows, so a selector can come back for
    // a new arena.
    for (std::uint32_t i = 0; i < h.arenas.size(); ++i) {
      if (!h.arenas[i].mem) {
        pick = i;
        break;
      }
    }
    if (pick == kMaxArenas) {
      if (h.arenas.size() >= kMaxArenas) return FAR_NULL;
      h.arenas.emplace_back();
      pick = std::uint32_t(h.arenas.size() - 1);
    }
    Arena& a = h.arenas[pick];
    a.mem.reset(new (std::nothrow) std::uint8_t[kArenaSize]);
    // The slot stays in the table without memory, and a later call can pick it again.
    if (!a.mem) return FAR_NULL;
    a.used = 0;
    a.live = 0;
  }
  Arena& a = h.arenas[pick];
  const std::uint32_t off = a.used;
  // The rounded size is recorded, not the requested one, so that the walk lands on the next
  // header.
  BlockHeader hdr{round8(size), kMagic, std::uint8_t(decoded ? 1 : 0), 1};
  std::memcpy(a.mem.get() + off, &hdr, sizeof hdr);
  // Callers get zeroed data; far_strdup relies on this for its terminator.
  std::memset(a.mem.get() + off + sizeof hdr, 0, hdr.size);
  a.used += need;
  a.live += 1;
  h.live_blocks += 1;
  // The pointer names the data, just past the header, so the first block of arena 0 is 0x80030008.
  return (FarPtr(sel_of(pick)) << 16) | (off + sizeof(BlockHeader));
}

// The live block that holds offset off of arena a: its header offset, or -1.
long find_block(const Arena& a, std::uint32_t off) {
  std::uint32_t pos = 0;
  while (pos + sizeof(BlockHeader) <= a.used) {
    BlockHeader hdr;
    std::memcpy(&hdr, a.mem.get() + pos, sizeof hdr);
    if (hdr.magic != kMagic) return -1;
    const std::uint32_t start = pos + sizeof hdr;
    if (off < start) return -1;  // inside a header
    // Any offset within the data matches, not just its start. A released block gives -1.
    if (off < start + hdr.size) return hdr.live ? long(pos) : -1;
    pos = start + hdr.size;
  }
  return -1;
}

Arena* arena_of(Heap& h, FarPtr p) {
  const std::uint16_t sel = std::uint16_t(p >> 16);
  if (!is_heap_sel(sel)) return nullptr;
  const std::uint32_t index = (sel & ~kHeapSelBit) >> 2;
  if (index >= h.arenas.size() || !h.arenas[index].mem) return nullptr;
  return &h.arenas[index];
}

// Header offset of the live block that starts at p, or -1.
long block_start(const Arena& a, FarPtr p) {
  const std::uint32_t off = p & 0xFFFF;
  // Keeps the header read below inside the used part of the arena.
  if (off < sizeof(BlockHeader) || off > a.used) return -1;
  BlockHeader hdr;
  std::memcpy(&hdr, a.mem.get() + off - sizeof hdr, sizeof hdr);
  if (hdr.magic != kMagic || !hdr.live) return -1;
  // A stray offset could fake a header inside a block's data: confirm by walking.
  return find_block(a, off) == long(off - sizeof hdr) ? long(off - sizeof hdr) : -1;
}

}  // namespace

FarPtr far_alloc(std::uint32_t size) { return alloc_block(size, false); }

FarPtr far_alloc_decoded(std::uint32_t size) { return alloc_block(size, true); }

// A pointer that is not the start of a live heap block, null included, is ignored and leaves the
// counts alone.
void far_free(FarPtr p) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  Arena* a = arena_of(h, p);
  if (!a) return;
  const long pos = block_start(*a, p);
  if (pos < 0) return;
  a->mem[std::size_t(pos) + offsetof(BlockHeader, live)] = 0;
  a->live -= 1;
  h.live_blocks -= 1;
  // With no live block left the whole 64 KB goes back and the slot becomes free for reuse.
  if (a->live == 0) {
    a->mem.reset();
    a->used = 0;
  }
}

// True just for the exact start of a live block made by far_alloc_decoded; a pointer into its
// middle gives false.
bool far_is_decoded(FarPtr p) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  Arena* a = arena_of(h, p);
  if (!a) return false;
  const long pos = block_start(*a, p);
  return pos >= 0 && a->mem[std::size_t(pos) + offsetof(BlockHeader, decoded)] != 0;
}

FarPtr far_strdup(std::string_view s) {
  // Leaves room for the terminator, and comes before the length is narrowed to 32 bits.
  if (s.size() >= FAR_BLOCK_MAX) return FAR_NULL;
  const FarPtr p = far_alloc(std::uint32_t(s.size() + 1));
  if (p == FAR_NULL) return FAR_NULL;
  std::memcpy(far_addr(p, std::uint32_t(s.size() + 1)), s.data(), s.size());
  return p;
}

void* far_addr(FarPtr p, std::uint32_t* avail) {
  *avail = 0;
  if (p == FAR_NULL) return nullptr;
  Heap& h = heap();
  FarResolver resolver;
  {
    std::lock_guard<std::mutex> g(h.lock);
    if (is_heap_sel(std::uint16_t(p >> 16))) {
      Arena* a = arena_of(h, p);
      if (!a) return nullptr;
      const std::uint32_t off = p & 0xFFFF;
      // The pointer may lie inside a block, and avail then counts from there to the rounded end: 3
      // bytes into a 5-byte request leaves 5. The address is good just as long as the block stays
      // live, since the lock is released on return.
      const long pos = find_block(*a, off);
      if (pos < 0) return nullptr;
      BlockHeader hdr;
      std::memcpy(&hdr, a->mem.get() + pos, sizeof hdr);
      *avail = std::uint32_t(pos) + sizeof hdr + hdr.size - off;
      return a->mem.get() + off;
    }
    // Copied under the lock but called after it is released, so a resolver may use the heap itself
    // without deadlock.
    resolver = h.resolver;
  }
  if (!resolver) return nullptr;
  void* addr = resolver(p, avail);
  if (!addr) *avail = 0;
  return addr;
}

// Null unless len bytes lie within the one block or resolved range, so a caller need not check the
// length again.
void* far_addr(FarPtr p, std::uint32_t len) {
  std::uint32_t avail = 0;
  void* addr = far_addr(p, &avail);
  return addr && avail >= len ? addr : nullptr;
}

void far_set_resolver(FarResolver r) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  h.resolver = r;
}

std::uint32_t far_live_blocks() {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  return h.live_blocks;
}

}  // namespace nfsproto
