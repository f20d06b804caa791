// Control functions and sizes of the tests' driver "TESTFS".
#pragma once
#include <cstdint>

enum : uint16_t {
  TESTFS_ECHO = 0x100,         // data out: TestfsEcho; parm reversed in place
  TESTFS_TOO_LONG = 0x101,     // answers a data length 50 past the buffer
  TESTFS_PROBE_PAST = 0x102,   // probes one byte past the data buffer
  TESTFS_EXITS = 0x103,        // parm: pid (32); data out: FS_EXIT count for it (32)
  TESTFS_BLOCK = 0x104,        // waits until the call is interrupted
  TESTFS_INTERRUPTED = 0x105,  // data out: interrupted waits so far (32)
  TESTFS_PARMS = 0x106,        // data out: the IFS= parameter string and its NUL
  TESTFS_WAITING = 0x107,      // data out: callers waiting in TESTFS_BLOCK now (32)
  TESTFS_SEGMENT = 0x108,  // data out: the selector (16) of a new segment holding "segment text"
  TESTFS_VERSION = 0x109,  // data out: the system's major version (16)
  TESTFS_RELEASE = 0x10A,  // ends every TESTFS_BLOCK wait with 0
  TESTFS_SHORT_READS = 0x10B,  // parm: most bytes one FS_READ answers (32; 0: as asked)
};

// TESTFS_ECHO's data answer: caller pid (32), argument type, parm length in,
// data length in, parm buffer length, data buffer length, argument seen (1 a
// path's current directory, 2 an open file's areas).
constexpr uint16_t TESTFS_ECHO_SIZE = 16;
// The attach parameters it takes: host 128, path 128, uid 32, gid 32, flags 8.
constexpr uint16_t TESTFS_PARMS_SIZE = 265;
