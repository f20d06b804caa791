// Far pointers of the protocol records. Every string, chain link and data
// pointer inside a protocol record is a 32-bit far pointer (selector in the
// high word, offset in the low word), never a Linux pointer, so the records
// keep their fixed layouts and may travel between programs as byte images.
//
// Two kinds of far pointer meet here:
//  - blocks of this process's own far heap (selectors with bit 15 set), which
//    the XDR decoders use for what they allocate and callers may use for
//    their own strings and buffers;
//  - everything else (the transfer segments), which a resolver installed by
//    the program turns into an address.
#pragma once
#include <cstdint>
#include <string_view>

namespace nfsproto {

using FarPtr = std::uint32_t;

constexpr FarPtr FAR_NULL = 0;

// Largest block the far heap hands out (one block never spans a selector).
constexpr std::uint32_t FAR_BLOCK_MAX = 65536 - 16;

// A zero-filled block of size bytes owned by the caller; FAR_NULL when size is
// 0, above FAR_BLOCK_MAX, or the heap is exhausted.
FarPtr far_alloc(std::uint32_t size);
// The same block, marked as made by a decoder: the routines' free mode
// releases only such blocks, never the caller's own.
FarPtr far_alloc_decoded(std::uint32_t size);
// Releases a far-heap block; anything else (null, a segment) is left alone.
void far_free(FarPtr p);
// True when p is the start of a live block that a decoder allocated.
bool far_is_decoded(FarPtr p);
// A caller-owned copy of s with its zero byte; FAR_NULL on failure.
FarPtr far_strdup(std::string_view s);

// The address of p and the bytes from there to the end of its block or
// segment (*avail); null when p is null, unknown or past its end.
void* far_addr(FarPtr p, std::uint32_t* avail);
// The address of p when len bytes from p lie inside its block or segment.
void* far_addr(FarPtr p, std::uint32_t len);

// Resolver for far pointers that are not of the far heap: the address and
// the bytes available from it, or null. Programs that hand segment pointers
// (the transfer buffers) to the protocol layer install one at start-up.
using FarResolver = void* (*)(FarPtr p, std::uint32_t* avail);
void far_set_resolver(FarResolver r);

// Live blocks of the far heap (tests use it to see that nothing leaks).
std::uint32_t far_live_blocks();

}  // namespace nfsproto
