// The identity of every RPC call: the machine name of the AUTH_UNIX
// credentials and the Unix user and group ids, taken from the machine's
// configuration (environment settings and two override segments), never from
// a user database.
#pragma once
#include <cstdint>

// The machine name: HOSTNAME, else "quorvan-pc". 0 when it was copied with its
// zero byte into buf, -1 (nothing copied) when it does not fit in size bytes.
int get_host_name(char* buf, uint16_t size);

// The user id: the first word of "\SHAREMEM\uid\00000000" when that segment
// exists, else UNIX.UID, else -1. An environment value that is not a decimal
// number of 0 to 65535 counts as unset.
int32_t get_unix_uid();
// The group id, the same with UNIX.GID and "\SHAREMEM\gid\00000000".
int32_t get_unix_gid();

// The rule for one environment text: a decimal number of 0 to 65535 between
// optional blanks and tabs (a '+' allowed), else -1; null gives -1.
int32_t parse_unix_id(const char* text);
