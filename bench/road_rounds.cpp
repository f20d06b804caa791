// The attribute call and the pump round, timed in a program of a booted
// root with pumps of its own (kvmaster's are never touched).
#include "road_rounds.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "meridol/handle.h"
#include "meridol/pipe.h"
#include "meridol/segment.h"
#include "nfsproto/far_heap.h"
#include "nfsproto/nfscall.h"
#include "nfsproto/pump_orders.h"
#include "nfsproto/xdr_mount.h"
#include "testsupport/export_handle.h"
#include "testsupport/programs.h"
#include "testsupport/pump_link.h"

namespace bench {
namespace {

using namespace nfsproto;
using Clock = std::chrono::steady_clock;

constexpr int kPumps = 4;
// Four of these make a round of 32 KiB, the amount kvbench's ceilings are worked out for.
constexpr uint32_t kChunk = 8192;
constexpr int kCalls = 400;   // attribute calls timed
constexpr int kRounds = 200;  // pump rounds timed, each way
// Leading passes of each series that run but are not recorded; for the direct calls, eight is also
// one full cycle of the offsets used.
constexpr int kWarmUp = 8;
constexpr uint16_t kMountId = 3;

double us_since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// Takes a copy, so the caller's samples keep their order. With an even count it picks the upper
// middle one: of 400 sorted samples, index 200.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The result travels as text: "ok" and five medians, or a message starting with "error:".
// measure_rounds parses it, so the order of the figures is a contract between the two.
std::string measure(const std::string& exp, const std::string& name) {
  RpcClient nfs;
  fhandle fh{};
  if (!testsupport::export_file_handle(exp, name, "kvbench", &nfs, &fh))
    return "error: no handle of " + name;
  const FarPtr chunk = far_alloc(kChunk);
  std::memset(far_addr(chunk, kChunk), 'c', kChunk);
  std::vector<double> calls[3];  // GETATTR, READ, WRITE
  for (int i = 0; i < kWarmUp + kCalls; ++i) {
    // Cycles through the first 64 KiB of the file, from offset 0 to 57344, so the file must be at
    // least that long for full reads.
    const uint32_t offset = uint32_t(i % 8) * kChunk;
    const Clock::time_point t0 = Clock::now();
    attrstat a{};
    if (nfs_getattr(nfs.get(), fh, &a) != 0) return "error: GETATTR failed";
    // Each stamp ends one call and starts the next, so filling in the arguments of READ and WRITE
    // counts towards their times.
    const Clock::time_point t1 = Clock::now();
    readargs ra{};
    ra.file = fh;
    ra.offset = offset;
    ra.count = kChunk;
    readres rr{};
    readres_prepare(&rr, chunk, kChunk);
    if (nfs_read(nfs.get(), ra, &rr) != 0) return "error: READ failed";
    const Clock::time_point t2 = Clock::now();
    writeargs wa{};
    wa.file = fh;
    wa.offset = offset;
    wa.data_len = kChunk;
    wa.data = chunk;
    if (nfs_write(nfs.get(), wa) != 0) return "error: WRITE failed";
    if (i < kWarmUp) continue;
    calls[0].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    calls[1].push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    calls[2].push_back(us_since(t2));
  }
  far_free(chunk);

  // One segment is shared by all pumps; the orders carry far pointers into it instead of the data
  // itself.
  SEL sel = 0;
  if (seg_alloc(BIOD_DATA_BUFFER_SIZE, &sel) != NO_ERROR) return "error: no segment";
  std::memset(far_to_ptr(make_far(sel, 0), BIOD_DATA_BUFFER_SIZE), 'w', BIOD_DATA_BUFFER_SIZE);
  testsupport::Child pumps[kPumps];
  testsupport::PumpLink pipes[kPumps];
  const char host[] = "127.0.0.1";
  const BiodMountHead head{BIOD_MOUNT, sizeof host};
  const BiodMountTail tail{1, 1, kMountId, 0, 0};
  for (int i = 0; i < kPumps; ++i) {
    char pipe_name[32];
    std::snprintf(pipe_name, sizeof pipe_name, "\\pipe\\nfs\\%08d", i + 1);
    // The pump is started with the pipe's name before that pipe is opened here.
    if (!pumps[i].start("kvpump", {pipe_name})) return "error: no kvpump";
    if (!pipes[i].open(pipe_name)) return "error: no pipe " + std::string(pipe_name);
    if (!pipes[i].send(&head, sizeof head) || !pipes[i].send(host, sizeof host) ||
        !pipes[i].send(&tail, sizeof tail))
      return "error: MOUNT order not taken";
  }

  // One round as kvmaster makes it: every order out, then every answer.
  auto round = [&](bool write, int r) {
    for (int i = 0; i < kPumps; ++i) {
      // Successive rounds move on through the file: round 2, pump 3 gets piece 11, offset 90112.
      // The 208 rounds cover 6.5 MiB, so the wrap at 64 MiB is not reached.
      const uint32_t offset = uint32_t((r * kPumps + i) * kChunk % (64u << 10 << 10));
      // Each pump has its own 8 KiB slot, at 0, 8192, 16384 and 24576, so orders in flight
      // together never share a buffer.
      const FarPtr at = make_far(sel, uint16_t(i * kChunk));
      bool sent;
      if (write) {
        BiodWriteOrder o{};
        o.action = BIOD_WRITE;
        o.args.file = fh;
        o.args.offset = offset;
        o.args.data_len = kChunk;
        o.args.data = at;
        o.mount_id = kMountId;
        sent = pipes[i].send(&o, sizeof o);
      } else {
        BiodReadOrder o{};
        o.action = BIOD_READ;
        o.args.file = fh;
        o.args.offset = offset;
        o.args.count = kChunk;
        o.res.ok.data = at;
        o.mount_id = kMountId;
        sent = pipes[i].send(&o, sizeof o);
      }
      if (!sent) return false;
    }
    // ok stands last in each condition so that receive still runs after an earlier pump has
    // failed, and every pipe is asked for its answer. The round therefore lasts as long as its
    // slowest pump.
    bool ok = true;
    for (int i = 0; i < kPumps; ++i) {
      if (write) {
        uint16_t code = 1;
        ok = pipes[i].receive(&code, sizeof code) && code == 0 && ok;
      } else {
        uint32_t count = 0;
        ok = pipes[i].receive(&count, sizeof count) && count != BIOD_READ_FAILED && ok;
      }
    }
    return ok;
  };
  std::vector<double> times[2];
  // Reads come first, so times[0] holds reads and times[1] writes, and both use the same offsets.
  for (int write = 0; write < 2; ++write)
    for (int r = 0; r < kWarmUp + kRounds; ++r) {
      const Clock::time_point t = Clock::now();
      if (!round(write != 0, r))
        return write ? "error: a pump round of writes failed"
                     : "error: a pump round of reads failed";
      if (r >= kWarmUp) times[write].push_back(us_since(t));
    }
  // Each pipe is closed before its pump is waited for, so the wait does not begin with this end
  // still open.
  for (int i = 0; i < kPumps; ++i) {
    pipes[i].close();
    pumps[i].wait(20000);
  }
  std::ostringstream out;
  out << "ok " << median(calls[0]) << " " << median(calls[1]) << " " << median(calls[2]) << " "
      << median(times[0]) << " " << median(times[1]);
  return out.str();
}

}  // namespace

bool measure_rounds(const std::string& root, const std::string& export_path,
                    const std::string& name, RoundTimes* out, std::string* why) {
  const std::string answer = testsupport::in_root(root, [&] { return measure(export_path, name); });
  std::istringstream in(answer);
  std::string word;
  // The figures are read in the order measure prints them, reads before writes. On false, out may
  // be partly filled and only why is meant for use; an empty answer gets a message of its own.
  if (!(in >> word) || word != "ok" ||
      !(in >> out->attr_us >> out->read_us >> out->write_us >> out->pump_read_us >>
        out->pump_write_us)) {
    *why = answer.empty() ? "the measuring program ended without an answer" : answer;
    return false;
  }
  return true;
}

}  // namespace bench
