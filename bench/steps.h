// The step log of a pass, read back and split into the steps of each read
// and write a program made.
#pragma once
#include <string>
#include <vector>

#include "meridol/steps.h"

namespace bench {

// Where one request's time went, in microseconds. The driver hands a
// request on in pieces; each step sums its pieces.
struct RequestSteps {
  double to_host = 0;       // program to host
  double to_driver = 0;     // host to driver (and between pieces)
  double to_daemon = 0;     // driver to daemon
  double daemon_work = 0;   // the daemon's own work
  double calls = 0;         // its NFS calls and pump rounds
  double back_driver = 0;   // daemon to driver
  double back_host = 0;     // driver to host
  double back_program = 0;  // host to program
  double whole = 0;
};

struct StepSplit {
  std::vector<RequestSteps> reads, writes;
  size_t dropped = 0;  // requests whose stamps did not make the whole road
};

// The records of a log file; false, with why, when it cannot be read.
bool read_step_log(const std::string& path, std::vector<StepRecord>* out, std::string* why);

// Pairs the stamps of each request (one request on the road at a time, as
// the driver keeps it): from the program's stamp out to its stamp back,
// the host's, then the driver's and the daemon's of every piece, with the
// serving thread's calls and rounds inside them.
StepSplit split_steps(std::vector<StepRecord> records);

// How the time of a pass of one kind (reads or writes) divides: from the
// first request's stamp out to the last one's back, and of that the time
// inside the program's requests. The rest is the program's own work
// between them, and for the view the kernel's, which hands the view its
// requests.
struct PassShare {
  double span_us = 0;
  double in_requests_us = 0;
  size_t requests = 0;
  double between_percent() const {
    return span_us > 0 ? 100.0 * (span_us - in_requests_us) / span_us : 0;
  }
};
PassShare share_of_requests(std::vector<StepRecord> records, StepOp op);

}  // namespace bench
