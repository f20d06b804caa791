// The exit list, the end of a process, and handing its 16-bit exit code to
// the parent that started it (Linux keeps only 8 bits of it).
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "meridol/process.h"
#include "process_result.h"

namespace {

constexpr size_t kMaxRoutines = 64;
// Lock-free, since the list also runs from the termination signal.
std::array<std::atomic<ExitRoutine>, kMaxRoutines> g_routines{};
std::atomic<size_t> g_count{0};
std::atomic<bool> g_ran{false};
std::atomic<bool> g_running{false};
std::atomic<bool> g_hooked{false};

int g_result_fd = -1;
char g_started_as[PROGRAM_NAME_MAX + 1];

void write_result(uint16_t how, uint16_t code) {
  if (g_result_fd < 0) return;
  ChildResult rec{static_cast<uint32_t>(getpid()), how, code};
  ssize_t n;
  do {
    n = send(g_result_fd, &rec, sizeof rec, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
}

// Registered at the first exit_list_add, after the program's own statics
// were made, so that the list runs before they are destroyed.
void exit_hook(int, void*) { exit_list_run(END_NORMAL); }

// Registered before anything else of the program: runs last, with the full
// code given to exit() or returned from main.
void result_hook(int status, void*) { write_result(END_NORMAL, static_cast<uint16_t>(status)); }

__attribute__((constructor)) void take_start_data() {
  if (const char* text = std::getenv(kResultFdVar)) {
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    const long pid = *end == ':' ? std::strtol(end + 1, &end, 10) : 0;
    struct stat st {};
    // Only the process the channel was made for takes it: a program that a
    // script of the system starts sees the script's variable too.
    if (*end == '\0' && pid == static_cast<long>(getpid()) && fd > 2 && fd < 65536 &&
        fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode)) {
      g_result_fd = static_cast<int>(fd);
      // Programs this one starts get channels of their own.
      fcntl(g_result_fd, F_SETFD, FD_CLOEXEC);
    }
    unsetenv(kResultFdVar);
  }
  if (const char* name = std::getenv(kStartedAsVar)) {
    std::snprintf(g_started_as, sizeof g_started_as, "%s", name);
    unsetenv(kStartedAsVar);
  }
  on_exit(result_hook, nullptr);
}

}  // namespace

const char* proc_started_as() { return g_started_as; }

APIRET exit_list_add(ExitRoutine routine) {
  if (!routine) return ERROR_INVALID_PARAMETER;
  if (!g_hooked.exchange(true)) on_exit(exit_hook, nullptr);
  const size_t n = g_count.load();
  for (size_t i = 0; i < n; ++i)
    if (g_routines[i].load() == routine) return NO_ERROR;
  for (;;) {
    size_t slot = g_count.load();
    if (slot >= kMaxRoutines) return ERROR_NOT_ENOUGH_MEMORY;
    if (g_count.compare_exchange_weak(slot, slot + 1)) {
      g_routines[slot].store(routine);
      return NO_ERROR;
    }
  }
}

APIRET exit_list_remove(ExitRoutine routine) {
  const size_t n = g_count.load();
  for (size_t i = 0; i < n; ++i) {
    ExitRoutine expected = routine;
    if (routine && g_routines[i].compare_exchange_strong(expected, nullptr)) return NO_ERROR;
  }
  return ERROR_INVALID_PARAMETER;
}

APIRET exit_list_done() { return NO_ERROR; }

void exit_list_run(uint32_t how) {
  if (g_ran.exchange(true)) return;
  g_running.store(true);
  for (size_t i = g_count.load(); i-- > 0;) {
    ExitRoutine r = g_routines[i].exchange(nullptr);
    if (r) r(how);
  }
  g_running.store(false);
}

void proc_exit(uint16_t code) {
  if (g_running.load()) {
    // Called from an exit routine: the list and exit() are already under
    // way, so end here.
    write_result(END_NORMAL, code);
    std::fflush(nullptr);
    _exit(code & 0xFF);
  }
  exit_list_run(END_NORMAL);
  std::exit(code);
}
