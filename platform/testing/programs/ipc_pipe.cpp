// Both ends of a named pipe, for the pipe tests:
//   mtp_ipc_pipe serve NAME    creates the pipe as the block-I/O daemons do,
//                              prints "listening", waits for a client, then
//                              answers orders until the client closes:
//                              action 3 + 32-bit value -> 32-bit value * 2;
//                              any other action is dropped. Exit 0 at the end.
//   mtp_ipc_pipe client NAME N sends N orders (action 3, value i) and checks
//                              each answer; exit 0 when all were right.
//   mtp_ipc_pipe probe NAME    opens the pipe and reads one byte; prints
//                              "open RC" when the open fails, else "read RC N".
// "--uid U" before the role runs it as user U (from root).
// Exit 1 on bad arguments, 2 on a failed step, 3 on a wrong answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <unistd.h>

#include "meridol/pipe.h"

namespace {

bool read_exact(HFILE h, void* buf, uint32_t len) {
  uint32_t got = 0;
  return sys_read(h, buf, len, &got) == NO_ERROR && got == len;
}

bool write_exact(HFILE h, const void* buf, uint32_t len) {
  uint32_t put = 0;
  return sys_write(h, buf, len, &put) == NO_ERROR && put == len;
}

int serve(const char* name) {
  PipeParams params;
  params.direction = PIPE_DUPLEX;
  params.instances = 5;
  params.out_size = 0xD800;
  params.in_size = 0xD800;
  params.timeout_ms = 80;
  HFILE h = HFILE_NONE;
  if (APIRET rc = pipe_create(name, params, &h); rc != NO_ERROR) {
    std::printf("create %u\n", rc);
    return 2;
  }
  std::printf("listening\n");
  if (pipe_connect(h) != NO_ERROR) return 2;
  for (;;) {
    uint16_t action = 0;
    uint32_t got = 0;
    if (sys_read(h, &action, 2, &got) != NO_ERROR) return 2;
    if (got == 0) return 0;
    if (action != 3) continue;
    uint32_t value = 0;
    if (!read_exact(h, &value, 4)) return 2;
    const uint32_t answer = value * 2;
    if (!write_exact(h, &answer, 4)) return 2;
  }
}

int client(const char* name, long n) {
  HFILE h = HFILE_NONE;
  if (APIRET rc = pipe_open_client(name, &h); rc != NO_ERROR) {
    std::printf("open %u\n", rc);
    return 2;
  }
  for (long i = 0; i < n; ++i) {
    const uint16_t action = 3;
    const auto value = static_cast<uint32_t>(i);
    uint32_t answer = 0;
    if (!write_exact(h, &action, 2) || !write_exact(h, &value, 4) || !read_exact(h, &answer, 4))
      return 2;
    if (answer != value * 2) return 3;
  }
  sys_close(h);
  return 0;
}

int probe(const char* name) {
  HFILE h = HFILE_NONE;
  if (APIRET rc = pipe_open_client(name, &h); rc != NO_ERROR) {
    std::printf("open %u\n", rc);
    return 0;
  }
  char c = 0;
  uint32_t got = 0;
  const APIRET rc = sys_read(h, &c, 1, &got);
  std::printf("read %u %u\n", rc, got);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  int a = 1;
  if (a + 1 < argc && !std::strcmp(argv[a], "--uid")) {
    const auto uid = static_cast<uid_t>(std::strtoul(argv[a + 1], nullptr, 0));
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 2;
    a += 2;
  }
  if (a + 1 >= argc) return 1;
  const char* role = argv[a];
  const char* name = argv[a + 1];
  if (!std::strcmp(role, "serve")) return serve(name);
  if (!std::strcmp(role, "probe")) return probe(name);
  if (!std::strcmp(role, "client") && a + 2 < argc)
    return client(name, std::strtol(argv[a + 2], nullptr, 0));
  return 1;
}
