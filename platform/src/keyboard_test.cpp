// The hidden line on a pseudo-terminal (no echo, editing keys, the terminal
// put back also when a signal ends the reader) and from a pipe.
#include "meridol/keyboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Reads everything a descriptor gives until it ends or waits past the bound.
std::string drain(int fd, int timeout_ms = 5000) {
  std::string out;
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// A child reading one hidden line with room bytes from stdin; it writes
// "rc len line" to the result pipe and prints "after" on the terminal.
pid_t start_reader(int stdin_fd, int result_fd, size_t room, int ready_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(stdin_fd, 0);
  if (isatty(stdin_fd)) {
    dup2(stdin_fd, 1);
    dup2(stdin_fd, 2);
  }
  if (ready_fd >= 0 && write(ready_fd, "r", 1) != 1) _exit(2);
  char line[300];
  std::memset(line, 'z', sizeof line);
  line[sizeof line - 1] = '\0';
  uint32_t len = 99;
  const APIRET rc = kbd_read_hidden_line(std::span<char>(line, room), &len);
  const std::string answer =
      std::to_string(rc) + " " + std::to_string(len) + " " + std::string(line);
  if (write(result_fd, answer.data(), answer.size()) < 0) _exit(3);
  _exit(0);
}

struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  bool echo_on() const {
    termios t{};
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
  }
};

TEST(PlatformKeyboard, TypedLineIsNotEchoedAndEditingKeysWork) {
  struct Case {
    const char* typed;
    const char* line;
  };
  const Case cases[] = {
      {"secret\r", "secret"},
      {"sec\x7fXret\n", "seXret"},
      {"\b\bab\bc\r", "ac"},
      {"\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Pty pty;
    ASSERT_TRUE(pty.echo_on());
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t pid = start_reader(pty.slave, result[1], 251);
    close(result[1]);
    // Typed once the reader has the terminal in hidden mode.
    for (int i = 0; i < 500 && pty.echo_on(); ++i) poll(nullptr, 0, 10);
    EXPECT_FALSE(pty.echo_on());
    ASSERT_EQ(write(pty.master, c.typed, strlen(c.typed)), ssize_t(strlen(c.typed)));
    const std::string answer = drain(result[0]);
    close(result[0]);
    int status = 0;
    kill(pid, SIGKILL);  // only when it did not end by itself
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(answer, "0 " + std::to_string(strlen(c.line)) + " " + c.line);
    // Nothing of what was typed came back on the terminal, and it is
    // in line mode with echo again.
    const std::string shown = drain(pty.master, 200);
    EXPECT_EQ(shown.find("ret"), std::string::npos) << shown;
    EXPECT_TRUE(pty.echo_on());
  }
}

TEST(PlatformKeyboard, ASignalDuringTheReadLeavesTheTerminalAsItWas) {
  Pty pty;
  int result[2], ready[2];
  ASSERT_EQ(pipe(result), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = start_reader(pty.slave, result[1], 251, ready[1]);
  close(result[1]);
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  for (int i = 0; i < 500 && pty.echo_on(); ++i) poll(nullptr, 0, 10);
  EXPECT_FALSE(pty.echo_on());
  ASSERT_EQ(write(pty.master, "x", 1), 1);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(pty.echo_on());
  EXPECT_EQ(drain(result[0], 100), "");
  close(result[0]);
}

TEST(PlatformKeyboard, FromAPipe) {
  struct Case {
    std::string input;
    size_t room;
    std::string answer;
  };
  const Case cases[] = {
      {"abc\ndef\n", 251, "0 3 abc"},
      {"pass\r", 251, "0 4 pass"},
      {"abcdefgh\n", 5, "0 4 abcd"},  // the line ends when its room is full
      {"partial", 251, "38 0 "},      // input ended before the line did
      {"", 251, "38 0 "},
      {"x\n", 1, "87 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    int in[2], result[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(result), 0);
    ASSERT_EQ(write(in[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
    close(in[1]);
    const pid_t pid = start_reader(in[0], result[1], c.room);
    close(in[0]);
    close(result[1]);
    EXPECT_EQ(drain(result[0]), c.answer);
    close(result[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
}

}  // namespace
