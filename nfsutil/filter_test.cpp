#include "filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs one of the real programs with input on its standard input; returns
// its standard output and exit code.
std::string run(const char* program, const std::string& input, int* code) {
  char in_path[] = "/tmp/kvfilter.in.XXXXXX";
  char out_path[] = "/tmp/kvfilter.out.XXXXXX";
  int in_fd = mkstemp(in_path);
  int out_fd = mkstemp(out_path);
  EXPECT_EQ(write(in_fd, input.data(), input.size()), ssize_t(input.size()));
  lseek(in_fd, 0, SEEK_SET);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    std::string path = std::string(MERIDOL_BIN_DIR) + "/" + program;
    execl(path.c_str(), program, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string out;
  char buf[65536];
  lseek(out_fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(out_fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(in_fd);
  close(out_fd);
  unlink(in_path);
  unlink(out_path);
  return out;
}

struct Case {
  const char* name;
  std::string input;
  std::string to_lf;
  std::string to_crlf;
};

TEST(LineEnds, BothProgramsAsATable) {
  // A CR LF split by the 10000-byte chunk boundary is converted like any
  // other bytes: each chunk alone.
  std::string split = std::string(9999, 'a') + "\r\nb";
  std::string many_lf(10000, '\n');
  std::string doubled;
  for (int i = 0; i < 10000; ++i) doubled += "\r\n";
  const Case cases[] = {
      {"empty", "", "", ""},
      {"crlf", "one\r\ntwo\r\n", "one\ntwo\n", "one\r\r\ntwo\r\r\n"},
      {"lf", "one\ntwo", "one\ntwo", "one\r\ntwo"},
      {"lone cr", "a\rb", "ab", "a\rb"},
      {"ctrl-z inside and at the end",
       "a\x1a"
       "b\r\n\x1a",
       "ab\n",
       "a\x1a"
       "b\r\r\n\x1a"},
      {"chunk boundary", split, std::string(9999, 'a') + "\nb", std::string(9999, 'a') + "\r\r\nb"},
      {"10000 line feeds", many_lf, many_lf, doubled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int code = -1;
    EXPECT_EQ(run("kvtolf", c.input, &code), c.to_lf);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run("kvtocrlf", c.input, &code), c.to_crlf);
    EXPECT_EQ(code, 0);
  }
}

TEST(LineEnds, AWriteThatFailsExits1) {
  // Standard output closed for writing: the converter reports failure.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads: the write fails with a broken pipe
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    int in = open("/dev/zero", O_RDONLY);
    dup2(in, 0);
    dup2(fds[1], 1);
    std::string path = std::string(MERIDOL_BIN_DIR) + "/kvtocrlf";
    execl(path.c_str(), "kvtocrlf", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
