// Block-I/O daemons: the byte protocol between kvmaster and its kvpump
// processes, and kvmaster's side of it (start, announce mounts, hand out the
// chunks of one read or write round robin, collect the replies, kill).
//
// Every order and reply is little-endian and begins, for orders, with a
// 16-bit action. File data never travels on the pipes: READ and WRITE orders
// carry 32-bit far pointers (selector:offset) into DataBuffer, where kvpump
// decodes the data to and encodes it from.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/errors.h"
#include "nfsbase/mount.h"
#include "nfsbase/xdr_nfs.h"

// ---- the orders and replies ---------------------------------------------------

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
  uint16_t action;  // BIOD_WRITE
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
                  offsetof(nfsproto::readokres, data) == 118);
static_assert(sizeof(BiodUnmountOrder) == 4);
static_assert(sizeof(BiodWriteOrder) == 56 && offsetof(BiodWriteOrder, args) == 2 &&
              offsetof(BiodWriteOrder, mount_id) == 54);
static_assert(offsetof(BiodWriteOrder, args) + offsetof(nfsproto::writeargs, data) == 50);
static_assert(sizeof(BiodReadFailure) == 6);

// The pipe of pump i (1..99): "\pipe\nfs\00000000" with i added to its last
// character. buf holds at least BIOD_PIPE_NAME_SIZE bytes.
constexpr size_t BIOD_PIPE_NAME_SIZE = 20;
void biod_pipe_name(uint16_t i, char* buf);

// ---- kvmaster's side ----------------------------------------------------------

// Starts Settings.biod_count pumps, each on its own pipe, with -d when the
// trace goes to the trace file. A pump that cannot be started ends the daemon
// (exit code 1).
void BiodStart();
// Kills the pumps BiodStart started (those processes alone).
void kill_biods();

// Announces a new mount to every pump (opening the pipes at the first one):
// 0 with the mount's block-I/O id in *mount_id, or 50 when no pump took the
// order or every id of the pumps' slots belongs to a drive still attached.
APIRET biod_connect_mount(const AttachParms& parms, uint16_t* mount_id);
// Withdraws a mount from every pump; its id may be handed out again later.
void biod_send_unmount(uint16_t mount_id);

// One READ order, chunk numbers counting from 1 within one request; after
// sending, res is preset as a fully read chunk (status 0, data_len =
// args->count) so that the caller moves on. Gives 0.
uint16_t biod_send_read(nfsproto::readres* res, const nfsproto::readargs* args,
                        uint16_t mount_id, uint16_t chunk);
// The replies of the n READ orders just sent: the count of the unbroken
// prefix of chunks that arrived whole (a short chunk counts and ends it).
// *error: 0, or the last error code of a chunk (50 when a pump was gone).
uint16_t biod_collect_reads(uint16_t n, uint16_t* error);
// One WRITE order, likewise; gives 0.
uint16_t biod_send_write(const nfsproto::writeargs* args, uint16_t mount_id, uint16_t chunk);
// The replies of the n WRITE orders just sent: 0, or the largest error code
// among the chunks (50 when a pump was gone).
APIRET biod_collect_writes(uint16_t n);
