// Block-I/O daemons: kvmaster's side of the byte protocol with its kvpump
// processes (nfsproto/pump_orders.h): start, announce mounts, hand out the
// chunks of one read or write round robin, collect the replies, kill.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/errors.h"
#include "kvmaster/mount.h"
#include "nfsproto/pump_orders.h"
#include "nfsproto/xdr_nfs.h"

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
// The block-I/O id of a mount made when no pump was left to announce it to.
constexpr uint16_t BIOD_NO_MOUNT = 0xFFFF;
// Whether some pump's pipe is still open and its process alive.
bool biod_pumps_alive();
// Whether the chunks of the mount's requests can go to a pump: it has an id
// and some pump is still alive. Otherwise they go inline.
bool biod_road_open(uint16_t mount_id);
// Withdraws a mount from every pump; its id may be handed out again later.
void biod_send_unmount(uint16_t mount_id);

// One READ order, chunk numbers counting from 1 within one request; after
// sending, res is preset as a fully read chunk (status 0, data_len =
// args->count) so that the caller moves on. Gives 0.
uint16_t biod_send_read(nfsproto::readres* res, const nfsproto::readargs* args, uint16_t mount_id,
                        uint16_t chunk);
// The replies of the n READ orders just sent: the count of the unbroken
// prefix of chunks that arrived whole (a short chunk counts and ends it).
// *error: 0, or the last error code of a chunk (50 when a pump was gone).
uint16_t biod_collect_reads(uint16_t n, uint16_t* error);
// One WRITE order, likewise; gives 0.
uint16_t biod_send_write(const nfsproto::writeargs* args, uint16_t mount_id, uint16_t chunk);
// The replies of the n WRITE orders just sent: 0, or the largest error code
// among the chunks (50 when a pump was gone).
APIRET biod_collect_writes(uint16_t n);
