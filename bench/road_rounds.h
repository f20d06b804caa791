// The figures the road's ceilings are computed from, measured as kvmaster
// meets them.
#pragma once
#include <string>

namespace bench {

// Microseconds, medians of many: one call through the system's own
// protocol layer, one at a time (GETATTR, and READ and WRITE of 8 KiB), and
// one round of four pump orders (four kvpump processes, a chunk of 8 KiB
// each, every order out before the first answer is read), reading and
// writing.
struct RoundTimes {
  double attr_us = 0, read_us = 0, write_us = 0, pump_read_us = 0, pump_write_us = 0;
};

// Measures them in a program of the booted root, on name in the export
// (at least 64 KiB long; the writes overwrite it); false with *why when a
// step failed.
bool measure_rounds(const std::string& root, const std::string& export_path,
                    const std::string& name, RoundTimes* out, std::string* why);

}  // namespace bench
