// Programs started in a session of their own. A watcher thread waits for
// the program and, for a child session, writes its end to the termination
// queue.
#include <atomic>
#include <cstring>
#include <thread>

#include "meridol/session.h"

namespace {

std::atomic<uint16_t> g_last_session{0};

uint16_t next_session_id() {
  for (;;) {
    uint16_t id = static_cast<uint16_t>(g_last_session.fetch_add(1) + 1);
    if (id != 0) return id;
  }
}

void watch(PID pid, uint16_t session_id, HQUEUE queue, bool report) {
  sig_block_breaks_in_thread();
  ResultCodes rc{};
  APIRET r;
  do {
    r = proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, nullptr, pid);
  } while (r == ERROR_INTERRUPT);
  if (!report) return;
  const SessionEnd end{session_id, r == NO_ERROR ? rc.code : static_cast<uint16_t>(r)};
  char data[sizeof end];
  std::memcpy(data, &end, sizeof end);
  que_write(queue, 0, data, 0);
  que_close(queue);
}

}  // namespace

APIRET session_start(const SessionStart* data, uint32_t* session_id, PID* pid) {
  if (!data || data->length < SESSION_START_LENGTH || !data->program || data->related > 1)
    return ERROR_INVALID_PARAMETER;
  const bool report = data->related == 1 && data->term_queue;
  HQUEUE queue = 0;
  if (report)
    if (APIRET rc = que_open(nullptr, &queue, data->term_queue)) return rc;
  // The argument block: program, NUL, arguments, NUL, NUL.
  std::string block(data->program);
  block += '\0';
  if (data->args && *data->args) {
    block += data->args;
    block += '\0';
  }
  block += '\0';
  PID child = 0;
  char fail[PROGRAM_NAME_MAX + 1];
  const APIRET rc =
      proc_start(data->program, block, {}, START_ASYNC | START_UNWAITED, nullptr, &child, fail);
  if (rc) {
    if (report) que_close(queue);
    return rc;
  }
  const uint16_t id = next_session_id();
  std::thread(watch, child, id, queue, report).detach();
  if (session_id) *session_id = id;
  if (pid) *pid = child;
  return NO_ERROR;
}
