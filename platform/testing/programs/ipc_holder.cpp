// Holds system semaphores and named shared segments, for the tests of their
// lifetime. Runs its steps in order, prints "ready" and then holds on until
// its standard input ends (or it is killed):
//   csem NAME          create a system semaphore
//   osem NAME          open one
//   wait               wait (10 s at most) for the last semaphore to clear,
//                      print "cleared" or "wait RC"
//   cshm NAME SIZE W   create a named shared segment, word 0 := W
//   oshm NAME          open one, print "word W"
//   exit               end at once after the steps (exit 0)
// A failing step prints "fail STEP RC" and ends with exit code 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "meridol/segment.h"
#include "meridol/sem.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  HSYSSEM sem = 0;
  bool hold = true;
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    APIRET rc = NO_ERROR;
    if (!std::strcmp(step, "csem") && i + 1 < argc) {
      rc = sys_sem_create(argv[++i], &sem);
    } else if (!std::strcmp(step, "osem") && i + 1 < argc) {
      rc = sys_sem_open(argv[++i], &sem);
    } else if (!std::strcmp(step, "wait")) {
      rc = sys_sem_wait(sem, 10000);
      if (rc == NO_ERROR) std::printf("cleared\n");
    } else if (!std::strcmp(step, "cshm") && i + 3 < argc) {
      SEL sel = 0;
      const char* name = argv[++i];
      const auto size = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
      const auto w = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 0));
      rc = shared_seg_create(name, size, &sel);
      if (rc == NO_ERROR) {
        auto* p = static_cast<uint16_t*>(far_to_ptr(make_far(sel, 0), 2));
        if (p) *p = w;
      }
    } else if (!std::strcmp(step, "oshm") && i + 1 < argc) {
      SEL sel = 0;
      rc = shared_seg_open(argv[++i], &sel);
      if (rc == NO_ERROR) {
        auto* p = static_cast<uint16_t*>(far_to_ptr(make_far(sel, 0), 2));
        std::printf("word %u\n", p ? *p : 0xFFFFFu);
      }
    } else if (!std::strcmp(step, "exit")) {
      hold = false;
    } else {
      std::printf("fail %s bad-step\n", step);
      return 1;
    }
    if (rc != NO_ERROR) {
      std::printf("fail %s %u\n", step, rc);
      return 1;
    }
  }
  if (!hold) return 0;
  std::printf("ready\n");
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
