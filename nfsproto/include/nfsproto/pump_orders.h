// The byte protocol between kvmaster and its block-I/O daemons kvpump: the
// orders kvmaster writes on a pump's pipe and the replies it reads back.
//
// Every order and reply is little-endian and begins, for orders, with a
// 16-bit action. File data never travels on the pipes: READ and WRITE orders
// carry 32-bit far pointers (selector:offset) into DataBuffer, where kvpump
// decodes the data to and encodes it from.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nfsproto/xdr_nfs.h"

enum : uint16_t {
  BIOD_MOUNT = 1,
  BIOD_MOUNT_TOO = 2,  // never sent; served as a MOUNT
  BIOD_READ = 3,
  BIOD_UNMOUNT = 4,
  BIOD_WRITE = 5,
};

// Each pump keeps a client for mount ids 0 .. BIOD_MOUNT_SLOTS - 1 only.
constexpr uint16_t BIOD_MOUNT_SLOTS = 40;
// The pump's host buffer, zero byte included.
constexpr uint16_t BIOD_HOST_MAX = 256;
// Where the data pointers of READ and WRITE orders must point, with the
// chunk inside: one DataBuffer.
constexpr uint32_t BIOD_DATA_BUFFER_SIZE = 65536;
// A READ reply of this count is the error form; a 16-bit code follows.
constexpr uint32_t BIOD_READ_FAILED = 0xFFFFFFFFu;

#pragma pack(push, 1)
// MOUNT: this head, then name_len bytes of host name with its zero byte,
// then BiodMountTail. 18 + name_len bytes in all.
struct BiodMountHead {
  uint16_t action;    // BIOD_MOUNT
  uint16_t name_len;  // strlen(host) + 1
};
struct BiodMountTail {
  uint16_t rpc_wait;  // seconds
  uint16_t rpc_retries;
  uint16_t mount_id;
  uint32_t uid;
  uint32_t gid;
};
struct BiodReadOrder {
  uint16_t action;  // BIOD_READ
  nfsproto::readargs args;
  nfsproto::readres res;  // only res.ok.data counts: where the chunk goes
  uint16_t mount_id;
};
struct BiodUnmountOrder {
  uint16_t action;  // BIOD_UNMOUNT
  uint16_t mount_id;
};
struct BiodWriteOrder {
  uint16_t action;           // BIOD_WRITE
  nfsproto::writeargs args;  // args.data: the chunk in DataBuffer
  uint16_t mount_id;
};
// READ reply: count (the bytes the server returned), or BIOD_READ_FAILED
// followed by the error code.
struct BiodReadFailure {
  uint32_t marker;  // BIOD_READ_FAILED
  uint16_t code;
};
// WRITE reply: one 16-bit error code, 0 on success.
#pragma pack(pop)

static_assert(sizeof(BiodMountHead) == 4);
static_assert(sizeof(BiodMountTail) == 14 && offsetof(BiodMountTail, mount_id) == 4 &&
              offsetof(BiodMountTail, uid) == 6 && offsetof(BiodMountTail, gid) == 10);
static_assert(sizeof(BiodReadOrder) == 124 && offsetof(BiodReadOrder, args) == 2 &&
              offsetof(BiodReadOrder, res) == 46 && offsetof(BiodReadOrder, mount_id) == 122);
static_assert(offsetof(BiodReadOrder, res) + offsetof(nfsproto::readres, ok) +
                  offsetof(nfsproto::readokres, data) ==
              118);
static_assert(sizeof(BiodUnmountOrder) == 4);
static_assert(sizeof(BiodWriteOrder) == 56 && offsetof(BiodWriteOrder, args) == 2 &&
              offsetof(BiodWriteOrder, mount_id) == 54);
static_assert(offsetof(BiodWriteOrder, args) + offsetof(nfsproto::writeargs, data) == 50);
static_assert(sizeof(BiodReadFailure) == 6);
