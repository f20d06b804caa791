// Hidden line input. The terminal is put into a mode without echo and
// without line editing (keys arrive one by one, so the editing is done here),
// and put back however the read ends: normally, or by a signal that ends the
// program, whose handler restores the terminal and then lets the signal take
// its earlier course.
#include "meridol/keyboard.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// Only what a signal handler may touch.
volatile sig_atomic_t g_saved = 0;
termios g_saved_mode, g_hidden_mode;
struct sigaction g_previous[kSignalCount];

void restore_terminal() {
  if (g_saved) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
    g_saved = 0;
  }
}

// Back to hidden mode when a handler let the program go on reading.
void hide_again() {
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &g_hidden_mode) == 0) g_saved = 1;
}

void on_end_signal(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kEndSignals[i] != sig) continue;
    // Hand the signal on: to the handler that was there, or to the default
    // action, which ends the program.
    const struct sigaction& prev = g_previous[i];
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) return;
    restore_terminal();
    if (prev.sa_flags & SA_SIGINFO) {
      siginfo_t info{};
      info.si_signo = sig;
      prev.sa_sigaction(sig, &info, nullptr);
    } else if (prev.sa_handler == SIG_DFL) {
      // Delivered as soon as it is unblocked here: the program ends now,
      // with the terminal as it was.
      signal(sig, SIG_DFL);
      raise(sig);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, sig);
      sigprocmask(SIG_UNBLOCK, &set, nullptr);
    } else {
      prev.sa_handler(sig);
    }
    hide_again();
    return;
  }
}

// Hidden mode for the length of one read.
class HiddenMode {
 public:
  HiddenMode() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kEndSignals[i], &sa, &g_previous[i]);
    handlers_ = true;
    termios& mode = g_hidden_mode;
    mode = g_saved_mode;
    mode.c_lflag &= tcflag_t(~(ECHO | ECHOE | ECHOK | ECHONL | ICANON));
    mode.c_iflag &= tcflag_t(~ICRNL);  // CR comes as CR, and ends the line as LF does
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    g_saved = 1;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0) g_saved = 0;
  }
  ~HiddenMode() {
    restore_terminal();
    if (handlers_)
      for (int i = 0; i < kSignalCount; ++i) sigaction(kEndSignals[i], &g_previous[i], nullptr);
  }
  HiddenMode(const HiddenMode&) = delete;
  HiddenMode& operator=(const HiddenMode&) = delete;

 private:
  bool handlers_ = false;
};

// One key; false at the end of the input (or when it fails).
bool read_key(char* key) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, key, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

APIRET kbd_read_hidden_line(std::span<char> line, uint32_t* len, std::string_view prompt) {
  if (len) *len = 0;
  if (line.size() < 2) {
    if (!line.empty()) line[0] = '\0';
    return ERROR_INVALID_PARAMETER;
  }
  explicit_bzero(line.data(), line.size());
  const std::size_t room = line.size() - 1;
  std::size_t n = 0;
  HiddenMode hidden;
  for (std::size_t done = 0; done < prompt.size();) {
    const ssize_t w = write(STDERR_FILENO, prompt.data() + done, prompt.size() - done);
    if (w > 0) done += std::size_t(w);
    else if (w < 0 && errno != EINTR) break;
  }
  for (;;) {
    char key = 0;
    if (!read_key(&key)) {
      explicit_bzero(line.data(), line.size());
      return ERROR_HANDLE_EOF;
    }
    if (key == '\r' || key == '\n') break;
    if (key == 8 || key == 127) {
      if (n > 0) line[--n] = '\0';
      continue;
    }
    line[n++] = key;
    if (n == room) break;
  }
  line[n] = '\0';
  if (len) *len = uint32_t(n);
  return NO_ERROR;
}
