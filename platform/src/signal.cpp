// Break signals 1 (Ctrl-C, SIGINT) and 4 (Ctrl-Break, SIGQUIT) and the
// termination signal 3 (SIGTERM). Handlers are installed without
// SA_RESTART so that a call blocked when a break arrives returns.
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "meridol/handover.h"
#include "meridol/process.h"

namespace {

struct SignalState {
  int linux_sig;
  uint16_t num;
  std::atomic<uint16_t> action{SIGACT_DEFAULT};
  std::atomic<SignalHandler> handler{nullptr};
  // An accepted signal holds later ones until the handler accepts again or
  // acknowledges; one held signal is kept and delivered then.
  std::atomic<bool> held{false};
  std::atomic<bool> pending{false};
};

std::array<SignalState, 3> g_signals{
    {{SIGINT, SIGNAL_CTRL_C}, {SIGTERM, SIGNAL_KILL}, {SIGQUIT, SIGNAL_CTRL_BREAK}}};
std::atomic<uint32_t> g_break_count{0};
// Signals handled on this thread, for the waits that poll before they block:
// a signal that lands while they poll would not end the blocking call after.
__attribute__((tls_model("initial-exec"))) thread_local volatile uint32_t t_signals_here = 0;

SignalState* by_linux(int sig) {
  for (SignalState& s : g_signals)
    if (s.linux_sig == sig) return &s;
  return nullptr;
}

SignalState* by_num(uint16_t num) {
  for (SignalState& s : g_signals)
    if (s.num == num) return &s;
  return nullptr;
}

// The default action: the process ends as killed by the signal, after its
// exit list has run.
[[noreturn]] void end_by(int sig) {
  exit_list_run(END_KILLED);
  std::fflush(nullptr);
  if (sig == SIGQUIT) {
    // Linux would dump core here; the system just ends the process.
    struct rlimit none {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &none);
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void on_signal(int sig) {
  SignalState* s = by_linux(sig);
  if (!s) return;
  const int saved_errno = errno;  // the interrupted call's EINTR must survive
  t_signals_here = t_signals_here + 1;
  if (s->action.load() == SIGACT_ACCEPT) {
    if (s->held.exchange(true)) {
      s->pending.store(true);
    } else {
      g_break_count.fetch_add(1);
      if (SignalHandler h = s->handler.load()) h(0, s->num);
    }
  } else {
    end_by(sig);
  }
  errno = saved_errno;
}

int install(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  return sigaction(sig, &sa, nullptr);
}

void release_held(SignalState* s) {
  s->held.store(false);
  if (s->pending.exchange(false)) raise(s->linux_sig);
}

__attribute__((constructor)) void take_default_signals() {
  for (SignalState& s : g_signals) {
    struct sigaction old {};
    if (sigaction(s.linux_sig, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN) {
      s.action.store(SIGACT_IGNORE);  // as the parent left it
    } else if (old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
      install(s.linux_sig, on_signal);
    }
  }
}

}  // namespace

APIRET sig_set_handler(SignalHandler handler, SignalHandler* prev_handler, uint16_t* prev_action,
                       uint16_t action, uint16_t sig_num) {
  SignalState* s = by_num(sig_num);
  if (!s) return ERROR_INVALID_SIGNAL_NUMBER;
  if (action > SIGACT_ACKNOWLEDGE || action == SIGACT_ERROR) return ERROR_INVALID_PARAMETER;
  if (action == SIGACT_ACCEPT && !handler) return ERROR_INVALID_PARAMETER;
  if (action == SIGACT_ACKNOWLEDGE && s->action.load() != SIGACT_ACCEPT)
    return ERROR_INVALID_FUNCTION;
  if (prev_handler) *prev_handler = s->handler.load();
  if (prev_action) *prev_action = s->action.load();
  switch (action) {
    case SIGACT_ACKNOWLEDGE: release_held(s); return NO_ERROR;
    case SIGACT_IGNORE:
      s->action.store(SIGACT_IGNORE);
      s->handler.store(nullptr);
      install(s->linux_sig, SIG_IGN);
      s->pending.store(false);
      s->held.store(false);
      return NO_ERROR;
    case SIGACT_DEFAULT:
      s->action.store(SIGACT_DEFAULT);
      s->handler.store(nullptr);
      install(s->linux_sig, on_signal);
      s->pending.store(false);
      s->held.store(false);
      return NO_ERROR;
    default:  // accept
      s->handler.store(handler);
      s->action.store(SIGACT_ACCEPT);
      install(s->linux_sig, on_signal);
      release_held(s);
      return NO_ERROR;
  }
}

uint32_t sig_break_count() { return g_break_count.load(); }

uint32_t handover_detail::breaks_in_thread() { return t_signals_here; }

void sig_block_breaks_in_thread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
