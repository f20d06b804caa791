// nfstestd --export DIR[@GROUP,...] [--export ...] [--log FILE] [options]
// [fault switches]: serves each DIR over UDP on 127.0.0.1, registered with
// the rpcbind there, until SIGTERM or SIGINT; then it unregisters.
#include <arpa/inet.h>
#include <fcntl.h>
#include <rpc/pmap_clnt.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testd.h"

namespace testd {

// Turns the command line into an export table and options, binds one UDP socket on the loopback
// address and feeds its datagrams to serve_datagram from detached worker threads. The order in
// main matters: exports are added before a worker starts, signals are blocked before the first
// thread is made, and rpcbind knows the programs before readiness is announced. An optional Unix
// socket applies fault switches at run time through the same apply_switch as the command line. The
// main thread then waits for a signal, unregisters and leaves with _exit while the workers still
// run.
std::vector<Export>& export_table() {
  static std::vector<Export> e;
  return e;
}

namespace {

// 4 << 20 is 4194304 bytes, asked for once for receiving and once for sending.
constexpr int kSocketRoom = 4 << 20;
// A worker polls this long for the next call before it sleeps: waking a
// sleeping CPU costs more than a call takes.
constexpr std::chrono::microseconds kPollFor{300};

// An empty path or a ready_fd of -1 turns that feature off. Port 0 lets the kernel choose, and
// main reads the real port back.
struct Options {
  std::string log_path, ready_file, control_path;
  int ready_fd = -1;
  int port = 0;
  int threads = 4;
  int latency_us = 0;
};

const char kUsage[] =
    "usage: nfstestd --export DIR[@GROUP,...] [--export ...] [options] [fault switches]\n"
    "Serves NFS version 2, MOUNT version 1 and lock manager version 3 over UDP on\n"
    "127.0.0.1, registered with rpcbind, until SIGTERM or SIGINT.\n"
    "options:\n"
    "  --export DIR[@G,...] serve DIR (clients mount it by this path); EXPORT lists the groups\n"
    "  --log FILE          append a line per call: procedure, credentials, source port\n"
    "  --port N            UDP port (default: any free one)\n"
    "  --threads N         worker threads (default 4)\n"
    "  --latency US        answer every call US microseconds after it arrived, as a network\n"
    "                      would (no worker is held meanwhile; default 0)\n"
    "  --ready-file F      write the port to F once registered\n"
    "  --ready-fd N        write \"ready PORT\\n\" to descriptor N once registered, then close it\n"
    "  --control PATH      Unix socket taking fault switches at run time, one per line\n"
    "                      (\"--drop nfs.READ:1\"); each line is answered \"ok\" or \"error: ...\"\n"
    "  --help              this text\n"
    "fault switches (PROC is prog.NAME: nfs.READ, mount.MNT, nlm.LOCK, ...):\n";

// The same path gives the same tag in every run. Unsigned overflow wraps, and the unsigned char
// keeps bytes above 127 from being sign-extended.
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ull;
  return h;
}

// Splits at the first '@', so an exported path cannot hold one. "/srv/a/@x,,y" gives the path
// "/srv/a" and the groups x and y. On failure *err is set and the table is left as it was.
bool add_export(const std::string& arg, std::string* err) {
  Export e;
  const std::size_t at = arg.find('@');
  e.path = arg.substr(0, at);
  while (e.path.size() > 1 && e.path.back() == '/') e.path.pop_back();
  if (at != std::string::npos) {
    std::string groups = arg.substr(at + 1);
    std::size_t pos = 0;
    // For "a,,b" pos goes 0, 2, 3, 5: the empty group at 2 is skipped, and 5 is past the size of
    // 4, which ends the loop.
    while (pos <= groups.size()) {
      std::size_t comma = groups.find(',', pos);
      if (comma == std::string::npos) comma = groups.size();
      if (comma > pos) e.groups.push_back(groups.substr(pos, comma - pos));
      pos = comma + 1;
    }
  }
  struct stat st;
  if (e.path.empty() || e.path[0] != '/' || stat(e.path.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    *err = "--export: not an absolute path of a directory: " + e.path;
    return false;
  }
  // Read once at startup. fill_fattr reports this device as the fsid of every node in the export.
  e.dev = st.st_dev;
  e.root_ino = st.st_ino;
  e.tag = fnv1a(e.path);
  export_table().push_back(e);
  return true;
}

// The whole string must be a number. Text too large for a long is clamped by strtol and then fails
// the range check; *out changes only on success.
bool parse_number(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Returns 0 to go on, or 2 as the exit code for a usage error. Arguments take effect from left to
// right, so a later --log replaces an earlier one while each --export adds a directory.
int parse_args(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(fault_help().c_str(), stdout);
      std::exit(0);
    }
    const bool fault = is_fault_switch(a);
    const bool needs =
        fault ? switch_takes_value(a)
              : (a == "--export" || a == "--log" || a == "--port" || a == "--threads" ||
                 a == "--latency" || a == "--ready-file" || a == "--ready-fd" || a == "--control");
    if (!fault && !needs) {
      std::fprintf(stderr, "nfstestd: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
    if (needs && i + 1 >= argc) {
      std::fprintf(stderr, "nfstestd: %s needs a value\n", a.c_str());
      return 2;
    }
    // The next argument is taken as the value whatever it looks like: "--log --port" logs to a
    // file named "--port".
    const std::string v = needs ? argv[++i] : "";
    std::string err;
    bool ok = true;
    // In the number branches the part after || runs only if parse_number fails; it sets the
    // message and yields false.
    if (fault) ok = apply_switch(a, v, &err);
    else if (a == "--export") ok = add_export(v, &err);
    else if (a == "--log") o->log_path = v;
    else if (a == "--ready-file") o->ready_file = v;
    else if (a == "--control") o->control_path = v;
    else if (a == "--port")
      ok = parse_number(v.c_str(), 0, 65535, &o->port) || (err = "--port: bad port", false);
    else if (a == "--threads")
      ok = parse_number(v.c_str(), 1, 64, &o->threads) || (err = "--threads: 1 to 64", false);
    else if (a == "--latency")
      ok = parse_number(v.c_str(), 0, 10000000, &o->latency_us) ||
           (err = "--latency: 0 to 10000000 microseconds", false);
    else if (a == "--ready-fd")
      ok = parse_number(v.c_str(), 0, 1 << 20, &o->ready_fd) ||
           (err = "--ready-fd: bad descriptor", false);
    if (!ok) {
      std::fprintf(stderr, "nfstestd: %s\n", err.c_str());
      return 2;
    }
  }
  if (export_table().empty()) {
    std::fprintf(stderr, "nfstestd: at least one --export DIR is needed (see --help)\n");
    return 2;
  }
  return 0;
}

struct Registration {
  std::uint32_t prog, vers;
};

// One entry per program and version. Registering and unregistering both walk this list, so they
// cover the same pairs.
std::vector<Registration> registrations() {
  std::vector<Registration> out;
  for (const Program* p : {&nfs_program(), &mount_program(), &nlm_program()})
    for (std::uint32_t v : p->versions) out.push_back({p->number, v});
  return out;
}

// Results are ignored, which lets main call this when only some of the pairs were registered.
void unregister_all() {
  for (const Registration& r : registrations()) pmap_unset(r.prog, r.vers);
}

// All workers read the same socket, and the kernel gives each datagram to one of them. The buffer
// is per thread and off the stack, and is larger than any UDP payload over IPv4.
void worker(int sock) {
  static thread_local std::uint8_t buf[65536];
  for (;;) {
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    ssize_t n = -1;
    // Polled first, as the client's waits are: see kPollFor.
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0;; ++i) {
      // recvfrom overwrites plen with the length it stored, so it is set again before each try.
      plen = sizeof peer;
      n = recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &plen);
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
      // Yields on every fourth try (i = 3, 7, 11) and reads the clock only on every eighth (i = 7,
      // 15), which keeps the polling cheap.
      if ((i & 3) == 3) sched_yield();
      if ((i & 7) == 7 && std::chrono::steady_clock::now() - start > kPollFor) break;
    }
    // The polling time ran out with nothing received, so this call blocks until a datagram comes.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      plen = sizeof peer;
      n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &plen);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The arrival time is taken after the receive, so time spent queued in the socket buffer is
    // not part of it.
    serve_datagram(sock, buf, std::size_t(n), peer, std::chrono::steady_clock::now());
  }
}

// One line in, one answer out, per connection until it closes.
void control_client(int fd) {
  // Holds an unfinished line between reads, since one read may end inside a line or bring several.
  // Text without a final newline is dropped when the connection closes.
  std::string pending;
  char buf[1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, std::size_t(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t sp = line.find(' ');
      // Only the first space splits: "--drop nfs.READ:1" gives "--drop" and "nfs.READ:1". Without
      // a space the whole line is the name and the value is empty.
      const std::string name = line.substr(0, sp);
      const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
      std::string err;
      std::string answer = "ok\n";
      if (!is_fault_switch(name)) answer = "error: not a fault switch: " + printable(name) + "\n";
      else if (!apply_switch(name, value, &err)) answer = "error: " + err + "\n";
      else log_line("control " + printable(line));
      if (write(fd, answer.data(), answer.size()) < 0) break;
    }
  }
  close(fd);
}

void control_loop(int listener) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A thread per connection, so a client that stays connected does not keep others waiting.
    std::thread(control_client, fd).detach();
  }
}

int open_control(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal length is refused too, because the zeroed address must keep one byte to end the path.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails if the path exists, so a socket file left by an earlier run is removed first.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes beside the target and renames, so that a reader waiting for the file never finds it empty
// or half written. fclose is checked because buffered output may fail only there.
bool write_ready_file(const std::string& path, int port) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "%d\n", port);
  if (std::fclose(f) != 0) return false;
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace
}  // namespace testd

int main(int argc, char** argv) {
  using namespace testd;
  Options o;
  if (int rc = parse_args(argc, argv, &o)) return rc;
  if (!o.log_path.empty() && !log_open(o.log_path)) {
    std::fprintf(stderr, "nfstestd: cannot open the log %s: %s\n", o.log_path.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // Signals go to the main thread's sigwait only.
  sigset_t stop;
  // Threads inherit this mask, so it must be set before the first one starts. SIGHUP is included
  // so that the wait at the end can swallow it.
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Writing to a control client or ready descriptor whose reader has gone then returns an error
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(o.port));
  socklen_t alen = sizeof addr;
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
    std::fprintf(stderr, "nfstestd: cannot bind UDP port %d on 127.0.0.1: %s\n", o.port,
                 std::strerror(errno));
    return 1;
  }
  const int port = ntohs(addr.sin_port);
  // Room for sixteen full writes in flight and more: a datagram that finds
  // the buffer full is lost, and costs its client a whole time-out.
  const int room = kSocketRoom;
  // The FORCE form may exceed the system's limit but needs privilege; otherwise the plain form
  // gets what the limit allows.
  if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (setsockopt(sock, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room) != 0)
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);

  int control = -1;
  if (!o.control_path.empty() && (control = open_control(o.control_path)) < 0) {
    std::fprintf(stderr, "nfstestd: cannot listen on %s\n", o.control_path.c_str());
    return 1;
  }

  set_latency(std::chrono::microseconds(o.latency_us));
  // Workers run before registration, so a client that finds the port through rpcbind is served at
  // once.
  for (int i = 0; i < o.threads; ++i) std::thread(worker, sock).detach();
  if (control >= 0) std::thread(control_loop, control).detach();

  for (const auto& r : registrations()) {
    // pmap_set fails while another mapping for the pair exists, for example one left by a killed
    // process.
    pmap_unset(r.prog, r.vers);
    if (!pmap_set(r.prog, r.vers, IPPROTO_UDP, std::uint16_t(port))) {
      std::fprintf(stderr, "nfstestd: cannot register program %u version %u with rpcbind\n", r.prog,
                   r.vers);
      unregister_all();
      return 1;
    }
  }
  log_line("ready port=" + std::to_string(port));
  if (!o.ready_file.empty() && !write_ready_file(o.ready_file, port)) {
    std::fprintf(stderr, "nfstestd: cannot write %s\n", o.ready_file.c_str());
    unregister_all();
    return 1;
  }
  if (o.ready_fd >= 0) {
    const std::string line = "ready " + std::to_string(port) + "\n";
    if (write(o.ready_fd, line.data(), line.size()) < 0) {
      unregister_all();
      return 1;
    }
    // Closing gives the reader end of file after the line.
    close(o.ready_fd);
  }

  int sig = 0;
  // Waits again after a sigwait error or a SIGHUP; SIGTERM or SIGINT ends the loop.
  while (sigwait(&stop, &sig) != 0 || sig == SIGHUP) {
  }
  unregister_all();
  log_line("stop signal=" + std::to_string(sig));
  if (!o.control_path.empty()) unlink(o.control_path.c_str());
  // _exit does not flush stdio, hence this call. It also skips static destructors, which would
  // destroy the export table under running workers.
  std::fflush(nullptr);
  _exit(0);
}
