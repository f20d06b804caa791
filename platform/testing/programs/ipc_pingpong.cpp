// The daemon's half of a request hand-over, for the semaphore tests:
//   mtp_ipc_pingpong SEL COUNT
// The segment SEL holds the request semaphore (word 0), the reply semaphore
// (word 1), the answer (word 2) and the order (word 3). COUNT times: wait
// for the request semaphore to clear, answer order + 1, set the request
// semaphore again, clear the reply semaphore. Exit 0, or 2 on a bad segment,
// 3 when a wait runs out (a lost wake-up).
#include <cstdio>
#include <cstdlib>

#include "meridol/segment.h"
#include "meridol/sem.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const SEL sel = static_cast<SEL>(std::strtoul(argv[1], nullptr, 0));
  const long count = std::strtol(argv[2], nullptr, 0);
  auto* words = static_cast<volatile uint32_t*>(far_to_ptr(make_far(sel, 0), 16));
  if (!words) return 2;
  for (long i = 0; i < count; ++i) {
    APIRET rc;
    do {
      rc = ram_sem_wait(&words[0], 10000);
    } while (rc == ERROR_INTERRUPT);
    if (rc != NO_ERROR) {
      std::fprintf(stderr, "request wait %ld: %u\n", i, rc);
      return 3;
    }
    words[2] = words[3] + 1;
    ram_sem_set(&words[0]);
    ram_sem_clear(&words[1]);
  }
  return 0;
}
