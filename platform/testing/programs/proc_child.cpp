// A child program for the process tests; the first argument picks what it
// does. Files it writes are named by the test.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "meridol/env.h"
#include "meridol/process.h"
#include "meridol/sem.h"
#include "meridol/session.h"

namespace {

// Path of the log, shared by everything that calls log_line. The run functions fill it before they
// register a handler or exit routine, so those never see it empty. A path over 511 characters is
// cut.
char g_log[512];
bool g_exit_in_handler = false;

// Async-signal-safe: the handler and exit routines log through this.
void log_line(const char* text) {
  // Opened anew for each line; O_APPEND puts each line after those already there. If the open
  // fails, the line is dropped silently.
  const int fd = open(g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, text, strlen(text));
  close(fd);
}

void on_break(uint16_t, uint16_t num) {
  sig_set_handler(on_break, nullptr, nullptr, SIGACT_ACCEPT, num);
  char line[32];
  std::snprintf(line, sizeof line, "handler %u\n", num);
  log_line(line);
  // Code 42 means the process ended inside the handler: the line about the interrupted wait is
  // then never logged, and the 43 at the end of run_break is not reached.
  if (g_exit_in_handler) proc_exit(42);
}

void on_exit_list(uint32_t how) {
  char line[32];
  std::snprintf(line, sizeof line, "exitlist %u\n", how);
  log_line(line);
  exit_list_done();
}

// The empty file's existence is the whole message. Callers create it after registering their
// routines, so a test that has seen it knows they are in place.
void mark_ready(const std::string& dir) {
  const std::string path = dir + "/ready";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

void write_file(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "w");
  if (!f) std::exit(90);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// break DIR exit|return read|sleep|sem: waits blocked until a break arrives.
int run_break(const std::string& dir, const std::string& how, const std::string& wait) {
  std::snprintf(g_log, sizeof g_log, "%s/log", dir.c_str());
  g_exit_in_handler = how == "exit";
  exit_list_add(on_exit_list);
  sig_set_handler(on_break, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_C);
  sig_set_handler(on_break, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_BREAK);
  // The write end stays open and nothing writes to it, so the read blocks. Were it closed, the
  // read would return 0 at once and log "other".
  int p[2];
  if (pipe(p) != 0) return 91;
  mark_ready(dir);
  char line[64];
  if (wait == "read") {
    char c;
    const ssize_t n = read(p[0], &c, 1);
    std::snprintf(line, sizeof line, "read %s\n",
                  n < 0 && errno == EINTR ? "interrupted" : "other");
  } else if (wait == "sem") {
    static RamSem sem = 0;
    // Set first so that the wait blocks; nothing in this program clears it.
    ram_sem_set(&sem);
    std::snprintf(line, sizeof line, "sem %u\n", ram_sem_wait(&sem, -1));
  } else {
    std::snprintf(line, sizeof line, "sleep %u\n", proc_sleep(600000));
  }
  log_line(line);
  proc_exit(43);
}

// term DIR: waits until it is ended.
int run_term(const std::string& dir) {
  std::snprintf(g_log, sizeof g_log, "%s/log", dir.c_str());
  exit_list_add(on_exit_list);
  mark_ready(dir);
  // A sleep that returns early starts again, so this function never returns to main.
  for (;;) proc_sleep(600000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  const std::string mode = argv[1];
  // The cast keeps 16 bits: 65537 becomes 1.
  if (mode == "exit" && argc > 2) proc_exit(static_cast<uint16_t>(std::atoi(argv[2])));
  // Leaves through main's return instead of proc_exit; Linux keeps the low 8 bits, so 256 is seen
  // as 0.
  if (mode == "return" && argc > 2) return std::atoi(argv[2]);
  if (mode == "argv" && argc > 2) {
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
    write_file(argv[2], text);
    return 0;
  }
  if (mode == "env" && argc > 2) {
    std::string text;
    for (int i = 3; i < argc; ++i) {
      const char* v = nullptr;
      // A variable set to nothing gives "NAME=", which differs from "NAME unset".
      text += env_scan(argv[i], &v) == NO_ERROR ? std::string(argv[i]) + "=" + v
                                                : std::string(argv[i]) + " unset";
      text += "\n";
    }
    write_file(argv[2], text);
    return 0;
  }
  if (mode == "info" && argc > 2) {
    const GlobalInfoSeg* g = nullptr;
    const LocalInfoSeg* l = nullptr;
    info_seg_get(&g, &l);
    char buf[256];
    // The system's own pids come last, for comparison with the segment's.
    std::snprintf(buf, sizeof buf, "%u %u %u %u %d %d\n", l->pid, l->parent_pid, g->major_version,
                  g->minor_version, static_cast<int>(getpid()), static_cast<int>(getppid()));
    write_file(argv[2], buf);
    return 0;
  }
  if (mode == "started-as" && argc > 2) {
    write_file(argv[2], std::string(proc_started_as()) + "\n");
    return 0;
  }
  if (mode == "queue" && argc > 3) {
    HQUEUE q = 0;
    if (APIRET rc = que_open(nullptr, &q, argv[2])) return rc;
    const std::string value = argv[3];
    // The value goes without its NUL: "abc" is 3 bytes. The return code becomes the exit code.
    return que_write(q, 7, std::span<const char>(value.data(), value.size()), 0);
  }
  if (mode == "break" && argc > 4) return run_break(argv[2], argv[3], argv[4]);
  if (mode == "term" && argc > 2) return run_term(argv[2]);
  // Unknown mode, or too few arguments for a known one.
  return 98;
}
