// 32-bit handles to the daemon's own records. The driver keeps per-drive,
// per-file and per-search areas opaque and hands them back with later
// requests; the daemon stores a handle there, never an address of its own.
// A handle is never 0 and a stale one (of a dropped record) finds nothing.
#pragma once
#include <cstdint>

enum RecordKind : uint8_t {
  RECORD_MOUNT = 1,
  RECORD_FILE = 2,
  RECORD_SEARCH = 3,
  RECORD_TEST = 0xFF,
};

constexpr uint32_t RECORD_TABLE_SIZE = 4096;

// A handle for rec, 0 when the table is full or rec is null.
uint32_t record_keep(RecordKind kind, void* rec);
// The record of a live handle of that kind, else null.
void* record_find(RecordKind kind, uint32_t handle);
// Forgets the handle; the caller frees the record itself.
void record_drop(uint32_t handle);

// The one guard against areas that an earlier daemon filled, whose handles
// may name records of this daemon by chance: a stamp drawn once per daemon
// start, never 0 and with bit 15 set. An area with room for it carries the
// stamp beside its handles; an area that holds a handle alone holds it
// sealed with the stamp (0 stays 0), and an earlier daemon's seal opens to
// a handle that no slot has (bit 15 is never set in a handle).
uint32_t record_stamp();
uint32_t record_seal(uint32_t handle);
uint32_t record_unseal(uint32_t word);
