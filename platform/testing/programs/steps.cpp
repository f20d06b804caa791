// A program that stamps the road's steps for the step log's tests:
//   mtp_steps N     (N pairs of call stamps from each of two threads)
#include <cstdlib>
#include <thread>

#include "meridol/steps.h"

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 0;
  auto stamps = [n] {
    for (long i = 0; i < n; ++i) {
      step_stamp(STEP_CALL_BEGIN);
      step_stamp(STEP_CALL_END);
    }
  };
  std::thread other(stamps);
  stamps();
  other.join();
  return 0;
}
