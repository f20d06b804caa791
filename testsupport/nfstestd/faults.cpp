// Fault switches, set on the command line or at run time through the
// control socket, and the call log.
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "testd.h"

namespace testd {
namespace {

// Keeps the faults a test has asked for and hands them to the code that answers calls.
// apply_switch parses one switch and changes the shared Faults object under its lock; plan_reply,
// forced_status and bad_type look up a "prog.PROC" key there and use up one count when they find
// it, while the remaining getters copy a setting out. The object is built at first use with no
// fault set. The call log is separate state with its own lock, and nothing is written until
// log_open has succeeded.
struct Counted {
  int count = 0;  // replies still to affect; -1: every one
  int value = 0;  // delay in ms, or the status
};

// Read and written only with lock held. A field added here also needs its line under --reset in
// apply_switch, which clears field by field.
struct Faults {
  std::mutex lock;
  std::map<std::string, Counted> drop, delay, status, bad_type;  // key "prog.PROC"
  int drop_rate = 0;                                             // percent of all replies
  std::uint32_t short_read = 0, oversized_read = 0;
  bool nocase = false;
  bool refuse = false;
  std::int32_t refuse_status = 0;
  int duplicate_left = 0;  // replies still to send more than once
  int duplicate_copies = 0, duplicate_ms = 0;
  Listing listing = Listing::normal;
  std::vector<std::string> odd_names;
  bool reply_cache = true;
  bool exclusive_create = false;
  // The fixed seed makes --drop-rate draw the same sequence of numbers in each run.
  std::mt19937 rng{12345};
};

Faults& faults() {
  static Faults f;
  return f;
}

std::mutex g_log_lock;
std::FILE* g_log = nullptr;
// Tells whether g_log is open, so that log_on can answer without taking g_log_lock.
std::atomic<bool> g_log_on{false};

std::string key_of(std::string_view prog, std::string_view proc) {
  return std::string(prog) + "." + std::string(proc);
}

const Program* const kPrograms[] = {&nfs_program(), &mount_program(), &nlm_program()};

// "nfs.READ" (any case) to its canonical key; false for an unknown procedure.
bool canonical_proc(const std::string& text, std::string* key) {
  // The first dot parts program from procedure: "NFS.read" gives "NFS" and "read". The key is then
  // built from the tables' own spelling, because the maps compare keys exactly.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const std::string prog = text.substr(0, dot), proc = text.substr(dot + 1);
  for (const Program* p : kPrograms) {
    if (strcasecmp(p->tag, prog.c_str()) != 0) continue;
    for (std::size_t i = 0; i < p->nprocs; ++i) {
      if (strcasecmp(p->procs[i].name, proc.c_str()) == 0) {
        *key = key_of(p->tag, p->procs[i].name);
        return true;
      }
    }
  }
  return false;
}

// The whole string must be a decimal number within lo to hi: "12x" fails because end stops at the
// x. A number too large for long comes back from strtol as the largest long and so fails the range
// check. *out is left alone on failure.
bool parse_int(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The digits are checked first because strtol alone would also take " 7" or "+7" as a number.
bool parse_hex_byte(const std::string& s, long* out) {
  if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
      !std::isxdigit(static_cast<unsigned char>(s[1])))
    return false;
  *out = std::strtol(s.c_str(), nullptr, 16);
  return true;
}

// An empty string gives no parts at all, and a separator at the end adds no empty part, so callers
// must check the size before they index.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// Uses up one count of the key's entry; the caller holds the lock. With count 2 the first call
// leaves 1, the second erases the entry, and the third returns false. A count of -1 is never
// lowered, so that entry stays until it is replaced or reset.
bool take(std::map<std::string, Counted>& table, const std::string& key, int* value) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  *value = it->second.value;
  if (it->second.count > 0 && --it->second.count == 0) table.erase(it);
  return true;
}

struct SwitchInfo {
  const char* name;
  // Empty for a switch without a value; switch_takes_value relies on that.
  const char* arg;
  const char* help;
};

// Decides which names count as switches and what the help prints. A name added here also needs a
// branch in apply_switch, or it ends there as unknown.
const SwitchInfo kSwitches[] = {
    {"--drop", "PROC:N", "drop the next N replies of PROC (N 0: all of them)"},
    {"--delay", "PROC:N:MS", "delay the next N replies of PROC by MS milliseconds"},
    {"--drop-rate", "PCT", "drop PCT percent of all replies"},
    {"--duplicate", "N:K:MS",
     "send each of the next N replies K times more, MS milliseconds apart"},
    {"--status", "PROC:STAT[:N]",
     "answer PROC with status STAT without doing it (N times; all by default)"},
    {"--bad-type", "PROC:N", "the attributes in the next N replies of PROC carry file type 99"},
    {"--readdir", "MODE",
     "READDIR lists normal, endless (new entries, never the end) or cycling (cookies 1, 2, 1, 2...)"},
    {"--odd-name", "HEX",
     "READDIR lists one more entry at the end, named by these bytes (so '/' or a zero byte)"},
    {"--reply-cache", "on|off",
     "answer retries of changing calls from the cache of their first reply"},
    {"--create", "MODE",
     "CREATE of a name that exists: truncate (the default) or exclusive (already exists)"},
    {"--short-read", "N", "READ replies carry at most N bytes (0: off)"},
    {"--oversized-read", "N", "READ replies carry N bytes more than asked (0: off)"},
    {"--nocase", "", "match names without regard to case"},
    {"--case", "", "match names exactly (the default)"},
    {"--refuse-mnt", "STAT", "refuse every MNT with STAT"},
    {"--accept-mnt", "", "answer MNT again"},
    {"--reset", "", "clear every fault switch"},
};

}  // namespace

bool is_fault_switch(const std::string& name) {
  for (const SwitchInfo& s : kSwitches)
    if (name == s.name) return true;
  return false;
}

// An unknown name gives false as well, so ask is_fault_switch first to tell the two apart.
bool switch_takes_value(const std::string& name) {
  for (const SwitchInfo& s : kSwitches)
    if (name == s.name) return *s.arg != 0;
  return false;
}

std::string fault_help() {
  std::string out;
  for (const SwitchInfo& s : kSwitches) {
    // snprintf cuts a longer line and its line feed with it. With name and arg inside their
    // columns, 124 characters are left for the help.
    char line[160];
    std::snprintf(line, sizeof line, "  %-16s %-14s %s\n", s.name, s.arg, s.help);
    out += line;
  }
  return out;
}

// Each branch checks its whole value before it stores anything, so a refused switch leaves the
// faults as they were. The lock is held throughout, so a reply never sees a switch half applied.
bool apply_switch(const std::string& name, const std::string& value, std::string* err) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.lock);
  const std::vector<std::string> parts = split(value, ':');
  std::string key;
  long n = 0, v = 0;
  if (name == "--drop" || name == "--delay" || name == "--status" || name == "--bad-type") {
    const std::size_t want = name == "--delay" ? 3 : 2;
    const bool ok_shape = parts.size() == want || (name == "--status" && parts.size() == 3);
    // The shape is tested first, since parts[0] does not exist for an empty value.
    if (!ok_shape || !canonical_proc(parts[0], &key)) {
      *err = name + ": expected " +
             (name == "--delay"    ? "PROC:N:MS"
              : name == "--status" ? "PROC:STAT[:N]"
                                   : "PROC:N") +
             " with PROC such as nfs.READ, mount.MNT or nlm.LOCK";
      return false;
    }
    // N 0 is stored as -1, so "nfs.READ:0" affects every reply and "nfs.READ:3" the next three. A
    // later switch for the same procedure replaces the entry and does not add to it.
    if (name == "--drop" || name == "--bad-type") {
      // The comma operator sets *err first and then makes the returned value false; the other
      // one-line refusals work the same way.
      if (!parse_int(parts[1], 0, 1000000, &n)) return *err = name + ": bad count", false;
      (name == "--drop" ? f.drop : f.bad_type)[key] = Counted{n == 0 ? -1 : int(n), 0};
    } else if (name == "--delay") {
      if (!parse_int(parts[1], 0, 1000000, &n) || !parse_int(parts[2], 0, 600000, &v))
        return *err = "--delay: bad count or time", false;
      f.delay[key] = Counted{n == 0 ? -1 : int(n), int(v)};
    } else {
      // Any 32-bit word, as a hostile server may send one (0x10000: 65536).
      if (!parse_int(parts[1], -2147483647L, 4294967295L, &v))
        return *err = "--status: bad status", false;
      // Folds the upper half of the unsigned range onto negative numbers: 4294967295 becomes -1,
      // while 65536 stays as it is.
      v = long(std::int32_t(std::uint32_t(v)));
      // Stays 0, meaning every call, when N is left out. An N that is given must be at least 1.
      n = 0;
      if (parts.size() == 3 && !parse_int(parts[2], 1, 1000000, &n))
        return *err = "--status: bad count", false;
      f.status[key] = Counted{n == 0 ? -1 : int(n), int(v)};
    }
    return true;
  }
  if (name == "--drop-rate") {
    if (!parse_int(value, 0, 100, &v)) return *err = "--drop-rate: expected 0 to 100", false;
    f.drop_rate = int(v);
  } else if (name == "--duplicate") {
    long k = 0;
    if (parts.size() != 3 || !parse_int(parts[0], 0, 1000000, &n) ||
        !parse_int(parts[1], 1, 100, &k) || !parse_int(parts[2], 0, 60000, &v))
      return *err = "--duplicate: expected N:K:MS", false;
    // N 0 is accepted and ends the duplicates.
    f.duplicate_left = int(n);
    f.duplicate_copies = int(k);
    f.duplicate_ms = int(v);
  } else if (name == "--readdir") {
    if (value == "normal") f.listing = Listing::normal;
    else if (value == "endless") f.listing = Listing::endless;
    else if (value == "cycling") f.listing = Listing::cycling;
    else return *err = "--readdir: expected normal, endless or cycling", false;
  } else if (name == "--odd-name") {
    std::string bytes;
    // Two digits make one byte: "2F00" gives '/' and a zero byte. A single digit left over is not
    // read here; the size check below refuses it.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      long b = 0;
      if (!parse_hex_byte(value.substr(i, 2), &b))
        return *err = "--odd-name: expected hex bytes", false;
      bytes += char(b);
    }
    if (value.empty() || value.size() % 2 != 0 || bytes.size() > 8000)
      return *err = "--odd-name: expected hex bytes", false;
    // Each switch adds one more name; only --reset takes them away.
    f.odd_names.push_back(bytes);
  } else if (name == "--reply-cache") {
    if (value != "on" && value != "off") return *err = "--reply-cache: expected on or off", false;
    f.reply_cache = value == "on";
  } else if (name == "--create") {
    if (value != "truncate" && value != "exclusive")
      return *err = "--create: expected truncate or exclusive", false;
    f.exclusive_create = value == "exclusive";
  } else if (name == "--short-read" || name == "--oversized-read") {
    if (!parse_int(value, 0, 65000 - 8192, &v)) return *err = name + ": bad byte count", false;
    (name == "--short-read" ? f.short_read : f.oversized_read) = std::uint32_t(v);
  } else if (name == "--nocase" || name == "--case") {
    f.nocase = name == "--nocase";
  } else if (name == "--refuse-mnt") {
    // Any 32-bit word, as a hostile server may send one.
    if (!parse_int(value, 1, 4294967295L, &v)) return *err = "--refuse-mnt: bad status", false;
    f.refuse = true;
    f.refuse_status = std::int32_t(std::uint32_t(v));
  } else if (name == "--accept-mnt") {
    // refuse_status keeps its old value, which has no meaning while refuse is false.
    f.refuse = false;
  } else if (name == "--reset") {
    // duplicate_copies, duplicate_ms and refuse_status may stay, as they count only while
    // duplicate_left or refuse is set. The random numbers run on from where they were.
    f.drop.clear();
    f.delay.clear();
    f.status.clear();
    f.bad_type.clear();
    f.drop_rate = 0;
    f.duplicate_left = 0;
    f.listing = Listing::normal;
    f.odd_names.clear();
    f.reply_cache = true;
    f.exclusive_create = false;
    f.short_read = f.oversized_read = 0;
    f.nocase = false;
    f.refuse = false;
  } else {
    *err = "unknown switch " + name;
    return false;
  }
  return true;
}

// Call it once for each reply, because asking uses up the counts.
ReplyPlan plan_reply(std::string_view prog, std::string_view proc) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.lock);
  ReplyPlan plan;
  const std::string key = key_of(prog, proc);
  int unused;
  // A dropped reply uses up neither a delay nor a duplicate. With one drop and one delay set for
  // nfs.READ, the first reply is dropped and the second delayed. For the rate, the draw is 0 to
  // 99, so 30 drops on 0 to 29 and 100 drops everything.
  if (take(f.drop, key, &unused)) plan.drop = true;
  else if (f.drop_rate > 0 && int(f.rng() % 100) < f.drop_rate) plan.drop = true;
  else take(f.delay, key, &plan.delay_ms);
  // This count is shared by all procedures, unlike the keyed tables.
  if (!plan.drop && f.duplicate_left > 0) {
    --f.duplicate_left;
    plan.copies = f.duplicate_copies;
    plan.copies_ms = f.duplicate_ms;
  }
  return plan;
}

// A true answer uses up one count; *status is written only then.
bool forced_status(std::string_view prog, std::string_view proc, std::int32_t* status) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.lock);
  int v;
  if (!take(f.status, key_of(prog, proc), &v)) return false;
  *status = v;
  return true;
}

bool bad_type(std::string_view prog, std::string_view proc) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.lock);
  int unused;
  return take(f.bad_type, key_of(prog, proc), &unused);
}

std::vector<std::string> odd_names() {
  std::lock_guard<std::mutex> g(faults().lock);
  // The copy is made before the guard lets go, so the caller can go through the list without the
  // lock.
  return faults().odd_names;
}

Listing readdir_listing() {
  std::lock_guard<std::mutex> g(faults().lock);
  return faults().listing;
}

bool reply_cache_on() {
  std::lock_guard<std::mutex> g(faults().lock);
  return faults().reply_cache;
}

bool create_exclusive() {
  std::lock_guard<std::mutex> g(faults().lock);
  return faults().exclusive_create;
}

std::uint32_t short_read_limit() {
  std::lock_guard<std::mutex> g(faults().lock);
  return faults().short_read;
}

std::uint32_t oversized_read_extra() {
  std::lock_guard<std::mutex> g(faults().lock);
  return faults().oversized_read;
}

bool names_nocase() {
  std::lock_guard<std::mutex> g(faults().lock);
  return faults().nocase;
}

// *status is written even when the answer is false, so look at the result first.
bool refuse_mnt(std::int32_t* status) {
  std::lock_guard<std::mutex> g(faults().lock);
  *status = faults().refuse_status;
  return faults().refuse;
}

// Appends, so lines of an earlier run in the same file are kept. When the file cannot be opened
// the log stays off.
bool log_open(const std::string& path) {
  std::lock_guard<std::mutex> g(g_log_lock);
  g_log = std::fopen(path.c_str(), "a");
  g_log_on.store(g_log != nullptr);
  return g_log != nullptr;
}

// Only a quick hint without the lock; log_line looks at g_log again under it.
bool log_on() { return g_log_on.load(std::memory_order_relaxed); }

void log_line(const std::string& line) {
  std::lock_guard<std::mutex> g(g_log_lock);
  if (!g_log) return;
  std::fputs(line.c_str(), g_log);
  std::fputc('\n', g_log);
  // Flushed line by line so that another process waiting for a text in the file sees it at once.
  std::fflush(g_log);
}

// Space is replaced too, so a name stays one word in the log: "a b" becomes "a?b". The length in
// bytes does not change.
std::string printable(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 0x21 || static_cast<unsigned char>(ch) > 0x7E) ch = '?';
  return out;
}

}  // namespace testd
