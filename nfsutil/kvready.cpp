// kvready: waits until the NFS client daemon has finished its start-up, for
// start-up command files. The daemon creates its readiness semaphore once its
// block-I/O daemons run.
#include <cstdio>

#include "meridol/process.h"
#include "meridol/sem.h"
#include "toolsupport.h"

namespace {

constexpr const char* kReadySem = "\\SEM\\nfsready";
constexpr int32_t kDefaultWait = 30;
constexpr int64_t kStep = 5;  // seconds between attempts

void ready_usage() {
  std::printf("Usage: KVREADY [maxwait]\n");
  std::printf("  Waits for NFS to complete startup. Maxwait is the maximum time (in seconds)\n");
  std::printf("  to wait.  Supplied values are rounded up to the nearest 5 second interval.\n");
  std::printf("  If not specified, the interval defaults to 30 seconds.\n");
  std::printf("  KVREADY returns 0 if NFS available, 1 if not.\n");
}

}  // namespace

int ready_main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '?')) {
    ready_usage();
    return 0;
  }
  const int32_t wait = argc == 2 ? read_decimal(argv[1]) : kDefaultWait;
  std::printf("KVREADY: Waiting for NFS - maximum wait = %d seconds\n", int(wait));
  std::fflush(stdout);
  for (int64_t budget = ready_budget(wait); budget > 0; budget -= kStep) {
    HSYSSEM sem = 0;
    // The handle stays open until the process ends.
    if (sys_sem_open(kReadySem, &sem) == NO_ERROR) return 0;
    proc_sleep(uint32_t(kStep * 1000));
  }
  std::printf("KVREADY: Unable to access NFS shared segment\n");
  return 1;
}

int main(int argc, char** argv) {
  const int code = ready_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
