// The line-end converters' shared loop: standard input to standard output,
// 10000 bytes at a time, each chunk converted on its own.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t FILTER_CHUNK = 10000;
// kvtocrlf may double every byte of a chunk.
constexpr size_t FILTER_OUT_SIZE = 2 * FILTER_CHUNK;

// A conversion: count bytes of in to out (room for FILTER_OUT_SIZE bytes);
// returns the bytes placed in out.
using Conversion = size_t (*)(const uint8_t* in, uint8_t* out, size_t count);

// kvtolf: every CR and every Ctrl-Z dropped.
size_t strip_cr(const uint8_t* in, uint8_t* out, size_t count);
// kvtocrlf: a CR before every LF.
size_t add_cr(const uint8_t* in, uint8_t* out, size_t count);

// Runs the filter; returns the exit code: 0 after the end of the input, 1
// when a read or a write fails.
int filter_main(Conversion convert);
