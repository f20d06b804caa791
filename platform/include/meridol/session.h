// Sessions and queues. A named queue "\QUEUES\..." belongs to the process
// that created it: only it reads; any process of the root may open it and
// write. A program started in a session of its own can report its end to
// such a queue.
#pragma once
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/process.h"

using HQUEUE = uint32_t;

enum : uint16_t { QUE_FIFO = 0, QUE_LIFO = 1, QUE_PRIORITY = 2 };
constexpr uint32_t QUEUE_ELEMENT_MAX = 65536;

struct QueueRequest {
  PID sender;
  uint32_t request;
};

// 332 when a live queue has the name, 335 for a name that is not
// "\QUEUES\...", 3 when the process has no system root.
APIRET que_create(HQUEUE* queue, uint16_t order, const char* name);
// 343 when no live queue has the name; owner may be null.
APIRET que_open(PID* owner, HQUEUE* queue, const char* name);
// priority 0..15 counts for QUE_PRIORITY queues only.
APIRET que_write(HQUEUE queue, uint32_t request, std::span<const char> data, uint8_t priority);
// Takes the next element (by the queue's order) into buf; *length gets its
// size. 342 empty (nowait), 111 buf too small (the element stays), 330 the
// caller does not own the queue, 95 a break interrupted the wait.
APIRET que_read(HQUEUE queue, QueueRequest* request, std::span<char> buf, uint32_t* length,
                bool wait);
// Elements waiting in the queue (owner only).
APIRET que_query(HQUEUE queue, uint32_t* count);
// The owner's close removes the queue's name.
APIRET que_close(HQUEUE queue);

// Start data of a session, as the caller fills it. length is 24 for the
// fields up to term_queue.
struct SessionStart {
  uint16_t length;
  uint16_t related;     // 1: a child session; its end goes to term_queue
  uint16_t background;  // 0 foreground (no difference here)
  uint16_t trace;
  const char* title;
  const char* program;  // as proc_start takes it
  const char* args;     // the argument string (may be null)
  const char* term_queue;
};
constexpr uint16_t SESSION_START_LENGTH = 24;

// The element that a child session's end writes to its termination queue:
// request 0 and these four bytes.
struct SessionEnd {
  uint16_t session_id;
  uint16_t result;  // the program's exit code
};
static_assert(sizeof(SessionEnd) == 4);

// Starts program in a session of its own. 87 bad start data, else what
// proc_start answers; 343 when term_queue names no live queue.
APIRET session_start(const SessionStart* data, uint32_t* session_id, PID* pid);
