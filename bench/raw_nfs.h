// Raw NFS transfer loops for the benchmark.
#pragma once
#include <cstdint>
#include <string>

namespace bench {

// Reads or writes the first size bytes of name in the export with 8 KiB
// NFS calls, callers of them at a time (each its own client, each a run of
// the file); false when a call failed.
bool raw_nfs_loop(const std::string& export_path, const std::string& name, uint64_t size,
                  bool write, int callers);

}  // namespace bench
