#include "steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bench {

bool read_step_log(const std::string& path, std::vector<StepRecord>* out, std::string* why) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  StepLogHead head{};
  bool ok = ::pread(fd, &head, sizeof head, 0) == ssize_t(sizeof head) &&
            head.magic == STEP_LOG_MAGIC && head.capacity <= STEP_LOG_CAPACITY;
  if (ok) {
    out->resize(std::min(head.count, head.capacity));
    const ssize_t want = ssize_t(out->size() * sizeof(StepRecord));
    ok = ::pread(fd, out->data(), size_t(want), sizeof head) == want;
  }
  ::close(fd);
  if (!ok) *why = path + ": not a whole step log";
  return ok;
}

namespace {

double us(uint64_t from, uint64_t to) { return to >= from ? double(to - from) / 1e3 : 0; }

// The time the thread spent in its calls and rounds between from and to
// (those it stamped at those ends included), nested ones counted once.
double calls_within(const std::vector<StepRecord>& r, size_t from, size_t to, uint32_t tid) {
  double total = 0;
  int depth = 0;
  uint64_t began = 0;
  for (size_t i = from; i < to; ++i) {
    if (r[i].tid != tid) continue;
    const bool begin = r[i].mark == STEP_CALL_BEGIN || r[i].mark == STEP_ROUND_BEGIN;
    const bool end = r[i].mark == STEP_CALL_END || r[i].mark == STEP_ROUND_END;
    if (begin && depth++ == 0) began = r[i].ns;
    if (end && depth > 0 && --depth == 0) total += us(began, r[i].ns);
  }
  return total;
}

// The next stamp after at with mark, before end; end when there is none.
size_t next_mark(const std::vector<StepRecord>& r, size_t at, size_t end, uint16_t mark) {
  while (at < end && r[at].mark != mark) ++at;
  return at < end ? at : end;
}

// One request's steps from its program stamps at out and back.
// The log holds records in the order their places were taken.
void in_time_order(std::vector<StepRecord>* r) {
  std::stable_sort(r->begin(), r->end(),
                   [](const StepRecord& a, const StepRecord& b) { return a.ns < b.ns; });
}

// The program's next stamp after its stamp out at i (time-sorted): its
// stamp back, a new stamp out when this one never came back, or r.size().
size_t back_of(const std::vector<StepRecord>& r, size_t i) {
  size_t back = i + 1;
  while (back < r.size() && !(r[back].tid == r[i].tid && (r[back].mark == STEP_PROGRAM_BACK ||
                                                          r[back].mark == STEP_PROGRAM_OUT)))
    ++back;
  return back;
}

bool pair_request(const std::vector<StepRecord>& r, size_t out, size_t back, RequestSteps* s) {
  const uint16_t op = r[out].op;
  const size_t host_in = next_mark(r, out + 1, back, STEP_HOST_IN);
  if (host_in == back || r[host_in].op != op) return false;
  // The host's answer is the last one before the program's stamp back.
  size_t host_out = back;
  for (size_t i = back; i-- > host_in;)
    if (r[i].mark == STEP_HOST_OUT) {
      host_out = i;
      break;
    }
  if (host_out == back || r[host_out].op != op) return false;
  s->to_host = us(r[out].ns, r[host_in].ns);
  s->back_program = us(r[host_out].ns, r[back].ns);
  s->whole = us(r[out].ns, r[back].ns);
  uint64_t last = r[host_in].ns;
  size_t at = host_in + 1;
  int pieces = 0;
  for (;;) {
    const size_t d_out = next_mark(r, at, host_out, STEP_DRIVER_OUT);
    if (d_out == host_out) break;
    const size_t k_in = next_mark(r, d_out + 1, host_out, STEP_DAEMON_IN);
    const size_t k_out = next_mark(r, k_in + 1, host_out, STEP_DAEMON_OUT);
    const size_t d_in = next_mark(r, k_out + 1, host_out, STEP_DRIVER_IN);
    if (d_in == host_out || r[k_out].tid != r[k_in].tid || r[d_in].tid != r[d_out].tid)
      return false;
    // A second request would show a second driver stamp inside this one.
    if (next_mark(r, d_out + 1, d_in, STEP_DRIVER_OUT) != d_in) return false;
    const double calls = calls_within(r, k_in, k_out + 1, r[k_in].tid);
    s->to_driver += us(last, r[d_out].ns);
    s->to_daemon += us(r[d_out].ns, r[k_in].ns);
    s->calls += calls;
    s->daemon_work += std::max(0.0, us(r[k_in].ns, r[k_out].ns) - calls);
    s->back_driver += us(r[k_out].ns, r[d_in].ns);
    last = r[d_in].ns;
    at = d_in + 1;
    ++pieces;
  }
  if (pieces == 0) return false;
  s->back_host = us(last, r[host_out].ns);
  return true;
}

}  // namespace

StepSplit split_steps(std::vector<StepRecord> r) {
  in_time_order(&r);
  StepSplit out;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].mark != STEP_PROGRAM_OUT) continue;
    const size_t back = back_of(r, i);
    RequestSteps s;
    if (back < r.size() && r[back].mark == STEP_PROGRAM_BACK && r[back].op == r[i].op &&
        pair_request(r, i, back, &s))
      (r[i].op == STEP_OP_READ ? out.reads : out.writes).push_back(s);
    else ++out.dropped;
  }
  return out;
}

PassShare share_of_requests(std::vector<StepRecord> r, StepOp op) {
  in_time_order(&r);
  PassShare out;
  uint64_t first = 0, last = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].mark != STEP_PROGRAM_OUT || r[i].op != op) continue;
    const size_t back = back_of(r, i);
    if (back == r.size() || r[back].mark != STEP_PROGRAM_BACK) continue;
    if (out.requests++ == 0) first = r[i].ns;
    last = r[back].ns;
    out.in_requests_us += us(r[i].ns, r[back].ns);
  }
  out.span_us = us(first, last);
  return out;
}

}  // namespace bench
