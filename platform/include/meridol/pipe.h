// Named pipes "\PIPE\...": byte streams between a server, which creates the
// pipe and waits for a client, and a client, which opens it by name. Both
// ends are handles of the process's handle table, so sys_read, sys_write and
// sys_close work on them.
//
// Reads fill the whole buffer unless the other end closes first: a read
// returns fewer bytes only at the end of the stream, and 0 bytes once the
// other end has closed. Writes write the whole buffer, or fail with
// ERROR_BROKEN_PIPE when the other end is gone.
//
// Only processes of the same user can meet on a pipe; a client of another
// user is refused by the server (it sees the stream end at once).
#pragma once
#include <cstdint>
#include <string_view>

#include "meridol/errors.h"
#include "meridol/handle.h"

// The longest pipe name, "\PIPE\" included.
constexpr size_t PIPE_MAX_NAME = 80;

enum : uint16_t {
  PIPE_INBOUND = 0,   // the server only reads
  PIPE_OUTBOUND = 1,  // the server only writes
  PIPE_DUPLEX = 2,
};

struct PipeParams {
  uint16_t direction = PIPE_DUPLEX;
  uint16_t instances = 1;    // 1..255; one server owns a name at a time
  uint32_t out_size = 4096;  // buffer sizes of the server's end
  uint32_t in_size = 4096;
  uint32_t timeout_ms = 50;  // the pipe's default time-out, kept for clients
};

// True when name starts with "\PIPE\" (any case, '/' for '\'): the file open
// call hands such names to pipe_open_client.
bool is_pipe_name(std::string_view name);

// Creates the server end of a byte-mode, blocking pipe, listening at once.
// Errors: 123 malformed name, 206 name longer than PIPE_MAX_NAME, 87 bad
// parameters, 231 the name belongs to a live server (a dead server's pipe is
// replaced), 3 no system root.
APIRET pipe_create(const char* name, const PipeParams& params, HFILE* server);
// Waits for a client of the same user and connects it to the server handle;
// clients of other users are dropped and the wait goes on. NO_ERROR at once
// when a client is connected already. 95 when a signal interrupts the wait.
APIRET pipe_connect(HFILE server);
// Drops the connected client (it reads the end of the stream); the server may
// then wait for the next one.
APIRET pipe_disconnect(HFILE server);
// The pipe's default time-out as given at create.
APIRET pipe_query_timeout(HFILE server, uint32_t* timeout_ms);

// Opens the client end of a pipe by name. Errors: 123, 206 as above, 3 no
// server listens on the name, 231 the server's queue is full, 5 the pipe
// belongs to another user.
APIRET pipe_open_client(const char* name, HFILE* client);
