// The lock manager client: share reservations at open and close and
// byte-range locks, on drives attached with file locking. Nothing is kept
// here but the cookie counter: the server holds every lock and share, keyed
// by the caller name (the daemon's machine name) and the owner text.
//
// Every call goes through call_with_retry on the drive's lock manager client
// and answers a system error number.
#pragma once
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "nfsproto/xdr_nfs.h"

// Exclusive, non-blocking lock of length bytes from offset: 0 granted; 33
// denied, no locks left or grace period; 50 blocked, any other status or RPC
// failure.
uint16_t nlm_lock(const nfsproto::fhandle& fh, uint32_t offset, uint32_t length, uint16_t pid,
                  CLIENT* client);
// 0 granted; 33 grace period; 50 any other status or RPC failure.
uint16_t nlm_unlock(const nfsproto::fhandle& fh, uint32_t offset, uint32_t length, uint16_t pid,
                    CLIENT* client);
// The share reservation of an open with open_mode (the system's open mode:
// access bits 0..2, sharing bits 0x10..0x40): 0 granted; 32 denied; 36 no
// locks left; 50 any other status, an open mode with no share meaning, or
// RPC failure.
uint16_t nlm_share(const nfsproto::fhandle& fh, uint16_t open_mode, uint16_t pid, CLIENT* client);
// Drops the reservation: 0 whatever the server says; 50 on RPC failure.
uint16_t nlm_unshare(const nfsproto::fhandle& fh, uint16_t open_mode, uint16_t pid, CLIENT* client);
// The server drops every lock and share of this machine name: 0, or 50 on
// RPC failure.
uint16_t nlm_free_all(CLIENT* client);

// ---- pieces, for their own tests --------------------------------------------

// The owner text of a process on this machine: the machine name, ':' and
// the decimal process id, without an end byte, so two (name, id) pairs never
// give the same text. Its length, or 0 when it does not fit out.
size_t nlm_owner_text(const char* machine, uint16_t pid, std::span<char> out);
// The share mode (0..3) of an open mode's sharing bits, -1 when they have no
// meaning; the access (1..3) of its access bits, -1 likewise.
int nlm_share_mode_of(uint16_t open_mode);
int nlm_share_access_of(uint16_t open_mode);
