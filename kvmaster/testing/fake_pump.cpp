// A stand-in for kvpump in the tests of kvmaster's side: it serves its pipe
// like a pump, logs each order to "orders" in the folder BIOD_FAKE_LOG names,
// and answers as the order's own fields ask:
//   READ:  totalcount 0 -> the count in offset; 0xFFFF -> ends without a
//          reply; else the error form with totalcount as the code
//   WRITE: the code in offset
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "meridol/pipe.h"
#include "meridol/process.h"
#include "meridol/segment.h"
#include "nfsproto/pump_orders.h"

namespace {

HFILE pipe_h = HFILE_NONE;
char own = '?';

bool take(void* b, uint32_t n) {
  uint32_t got = 0;
  return sys_read(pipe_h, b, n, &got) == NO_ERROR && got == n;
}

void give(const void* b, uint32_t n) {
  uint32_t done = 0;
  (void)sys_write(pipe_h, b, n, &done);
}

void log_line(const std::string& text) {
  const char* dir = getenv("BIOD_FAKE_LOG");
  if (dir == nullptr) return;
  const std::string line = std::string(1, own) + " " + text + "\n";
  const int fd = open((std::string(dir) + "/orders").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argv[argc - 1];
  own = name[strlen(name) - 1];
  if (argc < 2 || pipe_create(name, PipeParams{}, &pipe_h) != NO_ERROR) return 2;
  if (pipe_connect(pipe_h) != NO_ERROR) return 2;
  for (;;) {
    uint16_t action = 0;
    if (!take(&action, sizeof action)) return 0;
    if (action == BIOD_MOUNT) {
      BiodMountHead head{BIOD_MOUNT, 0};
      if (!take(&head.name_len, 2) || head.name_len > 256) return 1;
      char host[256];
      BiodMountTail tail{};
      if (!take(host, head.name_len) || !take(&tail, sizeof tail)) return 1;
      host[head.name_len - 1] = '\0';
      log_line("MOUNT " + std::to_string(tail.mount_id) + " " + host + " " +
               std::to_string(tail.uid) + " " + std::to_string(tail.gid));
    } else if (action == BIOD_UNMOUNT) {
      uint16_t id = 0;
      if (!take(&id, sizeof id)) return 1;
      log_line("UNMOUNT " + std::to_string(id));
    } else if (action == BIOD_READ) {
      BiodReadOrder o{};
      if (!take(reinterpret_cast<uint8_t*>(&o) + 2, sizeof o - 2)) return 1;
      log_line("READ " + std::to_string(o.args.offset) + " at " +
               std::to_string(far_off(o.res.ok.data)));
      if (o.args.totalcount == 0xFFFF) return 3;
      if (o.args.totalcount == 0) {
        give(&o.args.offset, 4);
      } else {
        const BiodReadFailure f{BIOD_READ_FAILED, uint16_t(o.args.totalcount)};
        give(&f, sizeof f);
      }
    } else if (action == BIOD_WRITE) {
      BiodWriteOrder o{};
      if (!take(reinterpret_cast<uint8_t*>(&o) + 2, sizeof o - 2)) return 1;
      log_line("WRITE " + std::to_string(o.args.offset));
      const uint16_t code = uint16_t(o.args.offset);
      give(&code, sizeof code);
    } else {
      return 1;
    }
  }
}
