// One datagram: the call header and AUTH_UNIX credentials, the procedure
// through its generated coders, the fault switches, the reply (when the
// network's latency says) and the log.
#include <arpa/inet.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "testd.h"

namespace testd {
namespace {

constexpr std::size_t kReplyRoom = 70000;

const Program* const kPrograms[] = {&nfs_program(), &mount_program(), &nlm_program()};

void read_credentials(const rpc_msg& msg, Call* c) {
  const opaque_auth& cred = msg.rm_call.cb_cred;
  if (cred.oa_flavor != AUTH_UNIX) return;
  XDR x;
  xdrmem_create(&x, cred.oa_base, cred.oa_length, XDR_DECODE);
  authunix_parms p{};
  if (xdr_authunix_parms(&x, &p)) {
    c->unix_auth = true;
    c->machine = p.aup_machname ? p.aup_machname : "";
    c->uid = p.aup_uid;
    c->gid = p.aup_gid;
  }
  xdr_destroy(&x);
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_authunix_parms), reinterpret_cast<char*>(&p));
}

// The reply's bytes (empty when it could not be encoded).
std::string encode_reply(rpc_msg* reply) {
  static thread_local char out[kReplyRoom];
  XDR x;
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  std::string bytes;
  if (xdr_replymsg(&x, reply)) bytes.assign(out, xdr_getpos(&x));
  xdr_destroy(&x);
  return bytes;
}

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_latency_us{0};

// Replies that are not due yet, sent at their time by a thread of their own:
// no worker waits for the network, so calls in flight each see the latency
// instead of queueing behind one another.
class Outbox {
 public:
  void post(Clock::time_point due, int sock, const sockaddr_in& peer, std::string bytes) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
      }
      const bool sooner = heap_.empty() || due < heap_.front().due;
      heap_.push_back(Item{due, next_++, sock, peer, std::move(bytes)});
      std::push_heap(heap_.begin(), heap_.end(), later);
      if (!sooner) return;
    }
    wake_.notify_one();
  }

 private:
  struct Item {
    Clock::time_point due;
    std::uint64_t order;  // replies due at once leave as they came
    int sock;
    sockaddr_in peer;
    std::string bytes;
  };
  static bool later(const Item& a, const Item& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }

  void run() {
    // The default timer slack (50 us) is a quarter of a switched LAN's
    // round trip: this thread's waits end within a microsecond.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      if (heap_.empty()) {
        wake_.wait(g);
        continue;
      }
      const Clock::time_point due = heap_.front().due;
      if (Clock::now() < due) {
        wake_.wait_until(g, due);
        continue;
      }
      std::pop_heap(heap_.begin(), heap_.end(), later);
      Item it = std::move(heap_.back());
      heap_.pop_back();
      g.unlock();
      sendto(it.sock, it.bytes.data(), it.bytes.size(), 0,
             reinterpret_cast<const sockaddr*>(&it.peer), sizeof it.peer);
      g.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Item> heap_;
  std::uint64_t next_ = 0;
  bool started_ = false;
};

Outbox& outbox() {
  static Outbox* box = new Outbox;  // its thread outlives every static
  return *box;
}

// Where a call's reply goes, and when it is due.
struct Route {
  int sock;
  sockaddr_in peer;
  Clock::time_point due;

  // The reply's bytes, at once when they are due, else through the outbox.
  void send(std::string bytes) const {
    if (bytes.empty()) return;
    if (due <= Clock::now())
      sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
             sizeof peer);
    else outbox().post(due, sock, peer, std::move(bytes));
  }
  // The copies of a reply that a duplicating network delivers late, each ms
  // after the one before; the server goes on answering meanwhile.
  void send_copies(const std::string& bytes, int copies, int ms) const {
    if (bytes.empty()) return;
    const Clock::time_point first = std::max(due, Clock::now());
    for (int i = 1; i <= copies; ++i)
      outbox().post(first + std::chrono::milliseconds(ms) * i, sock, peer, bytes);
  }
};

// The duplicate-request cache of a real server: the replies of calls that
// change something, kept a while by transaction id and client, so that a
// retry of a call already carried out (its reply lost on the way) gets the
// first reply instead of being done again. A retry that comes while the
// first is still being worked on is dropped.
class ReplyCache {
 public:
  enum class Seen { first, in_progress, done };

  static bool wanted(const Program& prog, const char* proc) {
    if (&prog != &nfs_program()) return false;
    for (const char* p :
         {"SETATTR", "WRITE", "CREATE", "REMOVE", "RENAME", "LINK", "SYMLINK", "MKDIR", "RMDIR"})
      if (std::strcmp(p, proc) == 0) return true;
    return false;
  }

  // Looks the call up; a first call is entered as being worked on. *bytes:
  // the reply of one done.
  Seen begin(const Call& c, std::string* bytes) {
    std::lock_guard<std::mutex> g(lock_);
    expire();
    const Key k = key(c);
    auto it = entries_.find(k);
    if (it != entries_.end()) {
      if (!it->second.done) return Seen::in_progress;
      *bytes = it->second.bytes;
      return Seen::done;
    }
    entries_[k] = Entry{false, {}, std::chrono::steady_clock::now()};
    order_.push_back(k);
    return Seen::first;
  }

  void finish(const Call& c, const std::string& bytes) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(key(c));
    if (it == entries_.end()) return;
    it->second.done = true;
    it->second.bytes = bytes;
  }

 private:
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t, std::uint32_t>;
  struct Entry {
    bool done;
    std::string bytes;
    std::chrono::steady_clock::time_point at;
  };
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::chrono::seconds kKeep{120};

  static Key key(const Call& c) {
    return {c.xid, c.peer.sin_addr.s_addr, c.peer.sin_port, c.prog, c.proc};
  }
  void expire() {
    const auto now = std::chrono::steady_clock::now();
    while (!order_.empty()) {
      auto it = entries_.find(order_.front());
      if (it != entries_.end() && order_.size() <= kMaxEntries && now - it->second.at < kKeep)
        break;
      if (it != entries_.end()) entries_.erase(it);
      order_.pop_front();
    }
  }

  std::mutex lock_;
  std::map<Key, Entry> entries_;
  std::deque<Key> order_;
};

ReplyCache& reply_cache() {
  static ReplyCache cache;
  return cache;
}

void log_call(const Call& c, const char* prog, const char* proc, const std::string& outcome) {
  if (!log_on()) return;
  std::string line = std::string("call ") + prog + " " + proc + " xid=" + std::to_string(c.xid);
  line += c.unix_auth ? " auth=unix machine=" + printable(c.machine) +
                            " uid=" + std::to_string(c.uid) + " gid=" + std::to_string(c.gid)
                      : std::string(" auth=none");
  line += " port=" + std::to_string(ntohs(c.peer.sin_port));
  if (!c.detail.empty()) line += " " + c.detail;
  if (!outcome.empty()) line += " " + outcome;
  log_line(line);
}

}  // namespace

void set_latency(std::chrono::microseconds latency) { g_latency_us.store(latency.count()); }

std::string Call::host() const {
  if (unix_auth && !machine.empty()) return machine;
  char buf[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, buf, sizeof buf);
  return buf;
}

void serve_datagram(int sock, const std::uint8_t* buf, std::size_t len, const sockaddr_in& peer,
                    Clock::time_point arrived) {
  Route route{sock, peer,
              arrived + std::chrono::microseconds(g_latency_us.load(std::memory_order_relaxed))};
  XDR in;
  xdrmem_create(&in, reinterpret_cast<char*>(const_cast<std::uint8_t*>(buf)), unsigned(len),
                XDR_DECODE);
  rpc_msg msg{};
  char credbuf[MAX_AUTH_BYTES], verfbuf[MAX_AUTH_BYTES];
  msg.rm_call.cb_cred.oa_base = credbuf;
  msg.rm_call.cb_verf.oa_base = verfbuf;
  if (!xdr_callmsg(&in, &msg) || msg.rm_direction != CALL) {
    log_line("garbage datagram of " + std::to_string(len) + " bytes");
    xdr_destroy(&in);
    return;
  }
  Call c;
  c.xid = msg.rm_xid;
  c.prog = std::uint32_t(msg.rm_call.cb_prog);
  c.vers = std::uint32_t(msg.rm_call.cb_vers);
  c.proc = std::uint32_t(msg.rm_call.cb_proc);
  c.peer = peer;
  read_credentials(msg, &c);

  rpc_msg reply{};
  reply.rm_xid = msg.rm_xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  reply.rm_reply.rp_acpt.ar_verf = _null_auth;

  const Program* prog = nullptr;
  for (const Program* p : kPrograms)
    if (p->number == c.prog) prog = p;
  const ProcEntry* entry = nullptr;
  if (!prog) {
    reply.rm_reply.rp_acpt.ar_stat = PROG_UNAVAIL;
  } else if (std::find(prog->versions.begin(), prog->versions.end(), c.vers) ==
             prog->versions.end()) {
    reply.rm_reply.rp_acpt.ar_stat = PROG_MISMATCH;
    reply.rm_reply.rp_acpt.ar_vers.low = prog->versions.front();
    reply.rm_reply.rp_acpt.ar_vers.high = prog->versions.back();
  } else {
    for (std::size_t i = 0; i < prog->nprocs; ++i)
      if (prog->procs[i].number == c.proc) entry = &prog->procs[i];
    if (!entry) reply.rm_reply.rp_acpt.ar_stat = PROC_UNAVAIL;
  }
  const char* prog_tag = prog ? prog->tag : "?";
  if (!entry) {
    log_call(c, prog_tag, ("#" + std::to_string(c.proc)).c_str(), "unavailable");
    route.send(encode_reply(&reply));
    xdr_destroy(&in);
    return;
  }

  const bool cached = reply_cache_on() && ReplyCache::wanted(*prog, entry->name);
  if (cached) {
    std::string bytes;
    const ReplyCache::Seen seen = reply_cache().begin(c, &bytes);
    if (seen != ReplyCache::Seen::first) {
      xdr_destroy(&in);
      const bool lost =
          seen == ReplyCache::Seen::in_progress || plan_reply(prog_tag, entry->name).drop;
      log_call(c, prog_tag, entry->name,
               seen == ReplyCache::Seen::in_progress ? "in-progress dropped"
               : lost                                ? "replayed dropped"
                                                     : "replayed");
      if (!lost) route.send(std::move(bytes));
      return;
    }
  }

  char* args = c.arena.zalloc(entry->args_size);
  char* res = c.arena.zalloc(entry->res_size);
  if (!entry->xargs(&in, args)) {
    xdr_free(entry->xargs, args);
    xdr_destroy(&in);
    log_call(c, prog_tag, entry->name, "garbage-args");
    reply.rm_reply.rp_acpt.ar_stat = GARBAGE_ARGS;
    const std::string bytes = encode_reply(&reply);
    if (cached) reply_cache().finish(c, bytes);
    route.send(bytes);
    return;
  }
  xdr_destroy(&in);

  std::string outcome;
  std::int32_t status;
  if (entry->status_at != StatusAt::none && forced_status(prog_tag, entry->name, &status)) {
    // A forced status answers without doing the work.
    if (entry->status_at == StatusAt::first_word) {
      std::memcpy(res, &status, sizeof status);
    } else {
      const netobj* cookie = reinterpret_cast<const netobj*>(args);
      netobj* out = reinterpret_cast<netobj*>(res);
      out->n_len = cookie->n_len;
      out->n_bytes = c.arena.zalloc(cookie->n_len);
      if (cookie->n_len) std::memcpy(out->n_bytes, cookie->n_bytes, cookie->n_len);
      std::memcpy(res + entry->status_offset, &status, sizeof status);
    }
    outcome = "forced-status=" + std::to_string(status);
  } else {
    entry->fn(c, args, res);
  }
  xdr_free(entry->xargs, args);

  if (entry->status_at != StatusAt::none && outcome.empty() && log_on()) {
    std::int32_t answered;
    std::memcpy(&answered, res + (entry->status_at == StatusAt::nlm ? entry->status_offset : 0),
                sizeof answered);
    outcome = "status=" + std::to_string(answered);
  }
  reply.rm_reply.rp_acpt.ar_stat = SUCCESS;
  reply.rm_reply.rp_acpt.ar_results.where = res;
  reply.rm_reply.rp_acpt.ar_results.proc = entry->xres;
  std::string bytes = encode_reply(&reply);
  if (cached) reply_cache().finish(c, bytes);
  const ReplyPlan plan = plan_reply(prog_tag, entry->name);
  if (plan.drop) {
    log_call(c, prog_tag, entry->name, outcome + (outcome.empty() ? "" : " ") + "dropped");
    return;
  }
  if (plan.delay_ms > 0) {
    log_call(c, prog_tag, entry->name,
             outcome + (outcome.empty() ? "" : " ") + "delayed=" + std::to_string(plan.delay_ms));
    // A slow server: the worker is held, and the network's latency comes on top.
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.delay_ms));
    route.due += std::chrono::milliseconds(plan.delay_ms);
  } else {
    log_call(c, prog_tag, entry->name,
             plan.copies > 0 ? outcome + " duplicated=" + std::to_string(plan.copies) : outcome);
  }
  route.send(bytes);
  route.send_copies(bytes, plan.copies, plan.copies_ms);
}

}  // namespace testd
