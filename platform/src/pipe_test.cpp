/*
 * Drives the pipe calls end to end, with one end in this process and the other either here too or
 * in a helper program started as a child. A server goes through pipe_create, pipe_connect, traffic
 * and sys_close; a client through pipe_open_client, traffic and sys_close. The tests begin with a
 * TempRoot, and several check that no files stay in the run folder. Where the helper serves, the
 * test reads its "listening" line before it opens the pipe. Where both ends share one thread, the
 * client opens before the server connects, because pipe_connect waits for a client.
 */
#include "meridol/pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "testing/named_kit.h"

namespace {

using namespace std::chrono_literals;
using ipctest::Child;
using ipctest::TempRoot;

// Some tests spell this name in other cases and mean the same pipe. ClientOfAnotherUserIsRefused
// finds its socket as pipe.NFS|00000001: upper case, with the inner backslash turned into a bar.
constexpr const char* kBiodPipe = "\\pipe\\nfs\\00000001";

// A short write counts as failure; the rest is not sent again.
bool write_all(HFILE h, const void* buf, uint32_t len) {
  uint32_t put = 0;
  return sys_write(h, buf, len, &put) == NO_ERROR && put == len;
}

// One order of the test server: action 3 and a value; the answer is 2 * value.
uint32_t ask(HFILE h, uint32_t value) {
  const uint16_t action = 3;
  uint32_t answer = 0, got = 0;
  // 0xDEAD is odd and a right answer is 2 * value, hence even, so a failure cannot pass for an
  // answer.
  if (!write_all(h, &action, 2) || !write_all(h, &value, 4)) return 0xDEAD;
  if (sys_read(h, &answer, 4, &got) != NO_ERROR || got != 4) return 0xDEAD;
  return answer;
}

// 0xD800 is 55296 bytes, below the 0x10000 that BadParametersAndHandles expects to be refused.
// ServerSideInThisProcess reads the 80 ms back.
PipeParams biod_params() {
  PipeParams p;
  p.instances = 5;
  p.out_size = 0xD800;
  p.in_size = 0xD800;
  p.timeout_ms = 80;
  return p;
}

// A server in this process and a client meet on the block-I/O pipe name and
// a byte crosses; both ends are closed after.
void expect_a_byte_crosses(char byte) {
  // A failed ASSERT leaves only this function, not the test that called it.
  HFILE s = HFILE_NONE, h = HFILE_NONE;
  ASSERT_EQ(pipe_create(kBiodPipe, biod_params(), &s), NO_ERROR);
  // The open succeeds before the server accepts, so pipe_connect below finds a client waiting and
  // this single thread does not block.
  ASSERT_EQ(pipe_open_client(kBiodPipe, &h), NO_ERROR);
  ASSERT_EQ(pipe_connect(s), NO_ERROR);
  ASSERT_TRUE(write_all(h, &byte, 1));
  char c = 0;
  uint32_t got = 0;
  EXPECT_EQ(sys_read(s, &c, 1, &got), NO_ERROR);
  EXPECT_EQ(c, byte);
  EXPECT_EQ(sys_close(h), NO_ERROR);
  EXPECT_EQ(sys_close(s), NO_ERROR);
}

TEST(PlatformPipe, OrdersAndRepliesCrossBetweenProcesses) {
  TempRoot root;
  Child server("mtp_ipc_pipe", {"serve", kBiodPipe});
  ASSERT_EQ(server.read_line(), "listening");
  HFILE h = HFILE_NONE;
  ASSERT_EQ(pipe_open_client("\\PIPE\\NFS\\00000001", &h), NO_ERROR);  // any case
  const uint16_t dropped = 7;
  // Two bytes go out and no value. If the server skipped a value as well, it would read the orders
  // that follow out of step.
  ASSERT_TRUE(write_all(h, &dropped, 2));  // an unknown action is dropped alone
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(ask(h, i), 2 * i) << i;
  // A large order written in one piece arrives whole.
  std::vector<uint8_t> big(3 * 0xD800);
  // 3 * 0xD800 is 165888 bytes, three times the buffer size in biod_params, and holds exactly
  // 27648 orders of 6 bytes. The order at i = 6 carries the value 6 and is answered by 12, which
  // is 2 * 6 * k for k = 1.
  for (size_t i = 0; i < big.size(); i += 6) {
    const uint16_t a = 3;
    const uint32_t v = static_cast<uint32_t>(i);
    // Copied bytewise because the value is not always aligned: at i = 0 it begins at offset 2.
    std::memcpy(&big[i], &a, 2);
    std::memcpy(&big[i + 2], &v, 4);
  }
  ASSERT_TRUE(write_all(h, big.data(), static_cast<uint32_t>(big.size())));
  std::vector<uint32_t> answers(big.size() / 6);
  uint32_t got = 0;
  // One read has to bring all 27648 answers, 110592 bytes, although the server may have written
  // them piece by piece.
  ASSERT_EQ(sys_read(h, answers.data(), static_cast<uint32_t>(answers.size() * 4), &got), NO_ERROR);
  ASSERT_EQ(got, answers.size() * 4);
  for (size_t k = 0; k < answers.size(); ++k) ASSERT_EQ(answers[k], 2 * 6 * k);
  // The close has to come before wait_exit: it is what ends the stream for the server.
  EXPECT_EQ(sys_close(h), NO_ERROR);
  EXPECT_EQ(server.wait_exit(), 0);  // the server read the end of the stream
}

TEST(PlatformPipe, ServerSideInThisProcess) {
  TempRoot root;
  HFILE s = HFILE_NONE;
  ASSERT_EQ(pipe_create(kBiodPipe, biod_params(), &s), NO_ERROR);
  uint32_t t = 0;
  EXPECT_EQ(pipe_query_timeout(s, &t), NO_ERROR);
  EXPECT_EQ(t, 80u);
  char c = 0;
  uint32_t got = 0;
  // A created pipe with no client yet refuses both directions at once instead of waiting.
  EXPECT_EQ(sys_read(s, &c, 1, &got), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(sys_write(s, "x", 1, &got), ERROR_PIPE_NOT_CONNECTED);
  Child client("mtp_ipc_pipe", {"client", kBiodPipe, "500"});
  // Waits here until the child has opened the pipe. The child is told to send 500 orders, which
  // the loop below must match or one side would wait for the other.
  ASSERT_EQ(pipe_connect(s), NO_ERROR);
  EXPECT_EQ(pipe_connect(s), NO_ERROR);  // connected already
  for (int i = 0; i < 500; ++i) {
    uint8_t order[6];
    ASSERT_EQ(sys_read(s, order, 6, &got), NO_ERROR);
    ASSERT_EQ(got, 6u);
    uint32_t v = 0;
    // The value follows the 2-byte action, the same layout that ask() sends.
    std::memcpy(&v, order + 2, 4);
    const uint32_t a = 2 * v;
    ASSERT_TRUE(write_all(s, &a, 4));
  }
  EXPECT_EQ(client.wait_exit(), 0);
  // The end of the stream is not an error: the read succeeds with a count of 0.
  EXPECT_EQ(sys_read(s, &c, 1, &got), NO_ERROR);
  EXPECT_EQ(got, 0u);  // the client closed
  // Disconnect and serve the next client on the same handle.
  EXPECT_EQ(pipe_disconnect(s), NO_ERROR);
  Child second("mtp_ipc_pipe", {"client", kBiodPipe, "1"});
  ASSERT_EQ(pipe_connect(s), NO_ERROR);
  uint8_t order[6];
  ASSERT_EQ(sys_read(s, order, 6, &got), NO_ERROR);
  const uint32_t zero = 0;
  ASSERT_TRUE(write_all(s, &zero, 4));
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(sys_close(s), NO_ERROR);
  // Closing the server's handle also removes the file behind the name, so a later open reports the
  // path as missing.
  EXPECT_TRUE(ipctest::run_files().empty());
  HFILE h = HFILE_NONE;
  EXPECT_EQ(pipe_open_client(kBiodPipe, &h), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformPipe, ClientSeesDisconnectAndBrokenPipe) {
  TempRoot root;
  HFILE s = HFILE_NONE, h = HFILE_NONE;
  ASSERT_EQ(pipe_create(kBiodPipe, biod_params(), &s), NO_ERROR);
  ASSERT_EQ(pipe_open_client(kBiodPipe, &h), NO_ERROR);
  ASSERT_EQ(pipe_connect(s), NO_ERROR);
  ASSERT_TRUE(write_all(s, "abc", 3));
  ASSERT_EQ(pipe_disconnect(s), NO_ERROR);
  char buf[8] = {};
  uint32_t got = 0;
  // What was written before the disconnect arrives; then the stream ends.
  EXPECT_EQ(sys_read(h, buf, sizeof buf, &got), NO_ERROR);
  EXPECT_EQ(std::string(buf, got), "abc");
  EXPECT_EQ(sys_read(h, buf, sizeof buf, &got), NO_ERROR);
  EXPECT_EQ(got, 0u);
  // The client gets ERROR_BROKEN_PIPE after the stream has ended, whereas a server with no client
  // gets ERROR_PIPE_NOT_CONNECTED.
  EXPECT_EQ(sys_write(h, "x", 1, &got), ERROR_BROKEN_PIPE);
  EXPECT_EQ(sys_close(h), NO_ERROR);
  EXPECT_EQ(sys_close(s), NO_ERROR);
}

TEST(PlatformPipe, NameOfALiveServerIsRefusedAndADeadOnesReplaced) {
  TempRoot root;
  Child server("mtp_ipc_pipe", {"serve", kBiodPipe});
  ASSERT_EQ(server.read_line(), "listening");
  HFILE s = HFILE_NONE;
  // biod_params allows five instances, yet a create from a second process is refused while the
  // first one serves the name.
  EXPECT_EQ(pipe_create("\\PIPE\\nfs\\00000001", biod_params(), &s), ERROR_PIPE_BUSY);
  // The refusal changed nothing: the live server still answers.
  HFILE h = HFILE_NONE;
  ASSERT_EQ(pipe_open_client(kBiodPipe, &h), NO_ERROR);
  EXPECT_EQ(ask(h, 21), 42u);
  sys_close(h);
  EXPECT_EQ(server.wait_exit(), 0);

  Child doomed("mtp_ipc_pipe", {"serve", kBiodPipe});
  ASSERT_EQ(doomed.read_line(), "listening");
  doomed.kill9();
  EXPECT_FALSE(ipctest::run_files().empty());  // its socket file is left
  // A leftover file with no server behind it looks to a client like a pipe that does not exist.
  // The create inside expect_a_byte_crosses must then take over the same name.
  EXPECT_EQ(pipe_open_client(kBiodPipe, &h), ERROR_PATH_NOT_FOUND);
  expect_a_byte_crosses('z');
}

TEST(PlatformPipe, OneWayPipes) {
  TempRoot root;
  // The direction is seen from the server: on an inbound pipe the client writes and the server
  // reads.
  struct Case {
    uint16_t direction;
    bool server_reads;
    bool server_writes;
  };
  const Case cases[] = {{PIPE_INBOUND, true, false}, {PIPE_OUTBOUND, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    PipeParams p;
    p.direction = c.direction;
    HFILE s = HFILE_NONE, h = HFILE_NONE;
    ASSERT_EQ(pipe_create("\\PIPE\\oneway", p, &s), NO_ERROR);
    ASSERT_EQ(pipe_open_client("\\PIPE\\oneway", &h), NO_ERROR);
    ASSERT_EQ(pipe_connect(s), NO_ERROR);
    uint32_t got = 0;
    char ch = 0;
    if (c.server_reads) {
      // The server's call against the direction is refused by ERROR_ACCESS_DENIED. The client sees
      // the same limit as a stream that has ended: its read gives 0 bytes, its write
      // ERROR_BROKEN_PIPE.
      EXPECT_EQ(sys_write(s, "x", 1, &got), ERROR_ACCESS_DENIED);
      ASSERT_TRUE(write_all(h, "y", 1));
      EXPECT_EQ(sys_read(s, &ch, 1, &got), NO_ERROR);
      EXPECT_EQ(ch, 'y');
      EXPECT_EQ(sys_read(h, &ch, 1, &got), NO_ERROR);
      EXPECT_EQ(got, 0u);  // nothing ever comes the other way
    } else {
      EXPECT_EQ(sys_read(s, &ch, 1, &got), ERROR_ACCESS_DENIED);
      ASSERT_TRUE(write_all(s, "w", 1));
      EXPECT_EQ(sys_read(h, &ch, 1, &got), NO_ERROR);
      EXPECT_EQ(ch, 'w');
      EXPECT_EQ(sys_write(h, "v", 1, &got), ERROR_BROKEN_PIPE);
    }
    // The next round creates the same name again, so both ends have to be closed first.
    sys_close(h);
    sys_close(s);
  }
}

TEST(PlatformPipe, BadParametersAndHandles) {
  TempRoot root;
  HFILE s = HFILE_NONE;
  PipeParams p;
  // The accepted range is 1 to 255: 0 and 256 fail here, and FullHandleTableLeavesNothingBehind
  // creates a pipe with 255.
  p.instances = 0;
  EXPECT_EQ(pipe_create(kBiodPipe, p, &s), ERROR_INVALID_PARAMETER);
  p.instances = 256;
  EXPECT_EQ(pipe_create(kBiodPipe, p, &s), ERROR_INVALID_PARAMETER);
  // Back to the defaults, so that each create below has a single bad field to be refused for.
  p = PipeParams{};
  p.direction = 3;
  EXPECT_EQ(pipe_create(kBiodPipe, p, &s), ERROR_INVALID_PARAMETER);
  p = PipeParams{};
  p.out_size = 0x10000;
  EXPECT_EQ(pipe_create(kBiodPipe, p, &s), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(pipe_create(kBiodPipe, PipeParams{}, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ipctest::run_files().empty());
  EXPECT_EQ(pipe_connect(1), ERROR_INVALID_HANDLE);  // standard output is no pipe
  EXPECT_EQ(pipe_connect(250), ERROR_INVALID_HANDLE);
  EXPECT_EQ(pipe_disconnect(250), ERROR_INVALID_HANDLE);
  uint32_t t = 0;
  EXPECT_EQ(pipe_query_timeout(250, &t), ERROR_INVALID_HANDLE);
}

TEST(PlatformPipe, FullHandleTableLeavesNothingBehind) {
  TempRoot root;
  PipeParams p;
  p.instances = 255;
  HFILE s = HFILE_NONE;
  ASSERT_EQ(pipe_create("\\PIPE\\many", p, &s), NO_ERROR);
  std::vector<HFILE> clients;
  APIRET rc = NO_ERROR;
  // The clients are never accepted; each open only uses up a handle. The bound of 300 ends the
  // loop should the table not fill.
  while (rc == NO_ERROR && clients.size() < 300) {
    HFILE h = HFILE_NONE;
    rc = pipe_open_client("\\PIPE\\many", &h);
    if (rc == NO_ERROR) clients.push_back(h);
  }
  EXPECT_EQ(rc, ERROR_TOO_MANY_OPEN_FILES);
  HFILE other = HFILE_NONE;
  // This create fails for want of a handle. The check at the end shows that it left no file for
  // its name either.
  EXPECT_EQ(pipe_create("\\PIPE\\other", p, &other), ERROR_TOO_MANY_OPEN_FILES);
  for (HFILE h : clients) sys_close(h);
  sys_close(s);
  EXPECT_TRUE(ipctest::run_files().empty());
}

// Does nothing, but it has to be installed: the default action of SIGUSR1 would end the process.
void on_signal(int) {}

TEST(PlatformPipe, InterruptedConnectWaitReports95) {
  TempRoot root;
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART;  // the wait is not restarted behind the caller's back
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  HFILE s = HFILE_NONE;
  ASSERT_EQ(pipe_create(kBiodPipe, biod_params(), &s), NO_ERROR);
  std::atomic<pid_t> tid{0};
  std::atomic<pthread_t> self{};
  auto result = std::async(std::launch::async, [&] {
    // self is stored before tid, so once the main thread reads a tid other than 0, self is valid
    // too.
    self = pthread_self();
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    return pipe_connect(s);
  });
  while (tid.load() == 0) std::this_thread::yield();
  // Wait until the thread sleeps waiting for a client.
  const std::string path = "/proc/self/task/" + std::to_string(tid.load()) + "/syscall";
  const auto until = std::chrono::steady_clock::now() + 10s;
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < until) {
    // The kernel puts the number of the call a thread sleeps in first in this file, and the word
    // "running" when it is not blocked. That word does not parse as a number, so the loop tries
    // again.
    std::ifstream f(path);
    long nr = -1;
    waiting = (f >> nr) && (nr == SYS_poll || nr == SYS_ppoll);
    std::this_thread::yield();
  }
  ASSERT_TRUE(waiting);
  // Sent to the one thread: a signal to the whole process could be handled by another thread and
  // leave the wait undisturbed.
  pthread_kill(self.load(), SIGUSR1);
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), ERROR_INTERRUPT);
  sigaction(SIGUSR1, &old, nullptr);
  sys_close(s);
}

TEST(PlatformPipe, RunFolderTooLongForASocketAddress) {
  TempRoot base;
  std::string deep = base.dir();
  // A Unix socket address on Linux has room for a path of 108 bytes. Each round adds 17 characters
  // until the folder alone exceeds that.
  while (deep.size() < 150) {
    deep += "/deep-folder-name";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  set_root_dir(deep);
  expect_a_byte_crosses('q');
  EXPECT_TRUE(ipctest::run_files().empty());
}

// A client of another user: the run folder keeps it out, and when the folder
// is opened up, the server's check of the peer still refuses it.
TEST(PlatformPipe, ClientOfAnotherUserIsRefused) {
  // Only root can switch a child to another user id.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  TempRoot root;
  HFILE s = HFILE_NONE;
  ASSERT_EQ(pipe_create(kBiodPipe, biod_params(), &s), NO_ERROR);
  {
    Child other("mtp_ipc_pipe", {"--uid", "65534", "probe", kBiodPipe});
    EXPECT_EQ(other.read_line(), "open 5");
    EXPECT_EQ(other.wait_exit(), 0);
  }
  // Open the folders and the socket to everybody.
  ASSERT_EQ(chmod(root.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(run_dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod((run_dir() + "/pipe.NFS|00000001").c_str(), 0777), 0);
  // pipe_connect blocks, so it runs on its own thread while this one starts the probe and later
  // opens the real client.
  auto served = std::async(std::launch::async, [&] {
    if (pipe_connect(s) != NO_ERROR) return std::string("connect failed");
    char buf[4] = {};
    uint32_t got = 0;
    sys_read(s, buf, 4, &got);
    return std::string(buf, got);
  });
  {
    Child other("mtp_ipc_pipe", {"--uid", "65534", "probe", kBiodPipe});
    const std::string line = other.read_line();
    // Either end may notice first; the other user never gets a stream.
    EXPECT_TRUE(line == "open 5" || line == "read 0 0") << line;
    EXPECT_EQ(other.wait_exit(), 0);
  }
  // The server is still waiting: the next client of the same user is its first.
  HFILE h = HFILE_NONE;
  // Had the probe been accepted, served would have finished with its data or with none, and not
  // with "ping".
  ASSERT_EQ(pipe_open_client(kBiodPipe, &h), NO_ERROR);
  ASSERT_TRUE(write_all(h, "ping", 4));
  ASSERT_EQ(served.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(served.get(), "ping");
  sys_close(h);
  sys_close(s);
}

}  // namespace
