// The step log: opened at the first stamp of a process, when the
// environment asks for one.
#include "meridol/steps.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char* log_path() {
  const char* p = std::getenv("MERIDOL_STEPS");
  return p != nullptr && *p != 0 ? p : nullptr;
}

// The mapped log, or null: a path that is a link, or a file that is not
// the user's alone, is not written to. Its room is taken on the disk at
// once, so a full disk refuses the log instead of ending the process at a
// stamp.
StepLogHead* open_log() {
  const char* path = log_path();
  if (path == nullptr) return nullptr;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* at = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0 &&
      (size_t(st.st_size) >= STEP_LOG_BYTES ||
       ::posix_fallocate(fd, 0, off_t(STEP_LOG_BYTES)) == 0))
    at = ::mmap(nullptr, STEP_LOG_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return nullptr;
  auto* head = static_cast<StepLogHead*>(at);
  // The first to come writes the head; the rest see it or write the same.
  head->magic = STEP_LOG_MAGIC;
  head->capacity = STEP_LOG_CAPACITY;
  return head;
}

}  // namespace

const bool steps_detail::g_on = log_path() != nullptr;

void steps_detail::record(StepMark mark, StepOp op) {
  static StepLogHead* const head = open_log();
  if (head == nullptr) return;
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint32_t place = __atomic_fetch_add(&head->count, 1, __ATOMIC_RELAXED);
  if (place >= STEP_LOG_CAPACITY) return;
  StepRecord* r = reinterpret_cast<StepRecord*>(head + 1) + place;
  r->ns = uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
  r->tid = uint32_t(::syscall(SYS_gettid));
  r->mark = mark;
  r->op = op;
}
