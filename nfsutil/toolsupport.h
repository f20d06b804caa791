// Small pieces of the NFS tools that their tests pin down on their own: the
// command-line number reader, kvready's wait budget and the server address
// of a host entry.
#pragma once
#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <string>
#include <string_view>

#include "nfsproto/far_heap.h"

// A decimal integer as the runtime reads one: leading blanks skipped, an
// optional sign, then digits up to the first other character; text without
// digits reads as 0. A value past the 32-bit range is held at its end, so a
// huge number never wraps round to a small or negative one.
int32_t read_decimal(const char* text);

// kvready's budget of seconds: the wait brought up to a multiple of 5 (the
// remainder of a truncating division, so it has the sign of the value).
// Computed wide, so that the largest wait cannot overflow.
int64_t ready_budget(int32_t wait_seconds);

// Puts the first address of a host entry into *to. Only an Internet address
// of exactly 4 bytes fits there; anything else is refused (false) and *to is
// left alone.
bool take_inet_address(const hostent* entry, sockaddr_in* to);

// Text that came from outside (a server's names, a directory's entries) as
// it may be shown: each control character becomes '?', byte for byte, so that
// no name can drive the terminal and every column stays where it belongs.
std::string printable(std::string_view text);

// A string the protocol layer decoded, bounded by its block and made
// printable; empty for a null or unknown pointer.
std::string far_text(nfsproto::FarPtr p);

// xdr_void as an XDR routine for a call without arguments.
xdrproc_t void_args();
