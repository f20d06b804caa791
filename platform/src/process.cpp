// Starting programs, waiting for them and killing them.
#include "meridol/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "meridol/env.h"
#include "meridol/root.h"
#include "process_result.h"
#include "text_copy.h"

extern char** environ;

namespace {

// A child started with START_ASYNC and not yet collected. Copying a row copies the descriptor
// numbers only; whoever takes the row out of the table has to close them, which collect() does.
struct Child {
  PID pid;
  int pidfd;      // readable when the child has ended; -1 when unavailable
  int result_fd;  // our end of the child's result channel
  bool waitable;  // found by proc_wait with pid 0
};

// Never destroyed: a session's watcher thread may still use them while the
// process exits.
std::mutex& g_lock = *new std::mutex;
// Every access holds g_lock. spawn() adds rows and take_if_ended() removes them; synchronous and
// detached starts never get one.
std::vector<Child>& g_children = *new std::vector<Child>;

// Owns a descriptor.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  // Two owners would close the same number twice, and by then it may belong to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int f = -1) {
    if (fd >= 0) close(fd);
    fd = f;
  }
  // Gives the descriptor up without closing it, as when spawn() hands the result channel to the
  // table.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// "name\0arguments\0\0", bounded by the span.
APIRET parse_block(std::span<const char> block, std::string* name, std::string* args) {
  name->clear();
  args->clear();
  // No block at all is valid and leaves both strings empty.
  if (block.empty()) return NO_ERROR;
  const char* b = block.data();
  const size_t n = block.size();
  const char* nul = static_cast<const char*>(std::memchr(b, 0, n));
  if (!nul) return ERROR_INVALID_PARAMETER;
  size_t pos = static_cast<size_t>(nul - b);
  name->assign(b, pos);
  ++pos;
  // The name's NUL must be followed by another byte: "ab\0" is refused, while "ab\0\0" means no
  // arguments.
  if (pos >= n) return ERROR_INVALID_PARAMETER;
  if (b[pos] == '\0') return NO_ERROR;
  const char* end = static_cast<const char*>(std::memchr(b + pos, 0, n - pos));
  if (!end) return ERROR_INVALID_PARAMETER;
  const size_t stop = static_cast<size_t>(end - b);
  // Both closing NULs have to lie inside the span. For "cc\0-c x\0\0", 9 bytes, pos is 3 and stop
  // is 7; byte 8 is the second NUL, and the arguments are "-c x".
  if (stop + 1 >= n || b[stop + 1] != '\0') return ERROR_INVALID_PARAMETER;
  args->assign(b + pos, stop - pos);
  return NO_ERROR;
}

// "NAME=value\0...\0\0", bounded by the span.
APIRET parse_env(std::span<const char> block, std::vector<std::string>* out) {
  const char* b = block.data();
  const size_t n = block.size();
  size_t pos = 0;
  for (;;) {
    if (pos >= n) return ERROR_INVALID_PARAMETER;
    // An empty entry ends the block, so a block of one NUL is valid and sets no variables.
    if (b[pos] == '\0') return NO_ERROR;
    const char* end = static_cast<const char*>(std::memchr(b + pos, 0, n - pos));
    if (!end) return ERROR_INVALID_PARAMETER;
    std::string entry(b + pos, static_cast<size_t>(end - b) - pos);
    const size_t eq = entry.find('=');
    // Refuses an entry without a name ("=x") or without '='. Only the first '=' counts, so "A=b=c"
    // is kept whole.
    if (eq == 0 || eq == std::string::npos) return ERROR_INVALID_PARAMETER;
    out->push_back(std::move(entry));
    // For "A=1\0B=2\0\0", pos goes 0, 4, 8 and finds the closing NUL there.
    pos = static_cast<size_t>(end - b) + 1;
    if (pos >= n) return NO_ERROR;  // a block ended by a single NUL
  }
}

bool starts_with_var(std::string_view entry, std::string_view var) {
  // The '=' check keeps PATH from matching PATHEXT=..., and the size check keeps the index in
  // range.
  return entry.size() > var.size() && entry.starts_with(var) && entry[var.size()] == '=';
}

// The child's environment. An explicit block replaces the variables of
// the program, not those of the platform (MERIDOL_*) nor the Linux PATH;
// it cannot bring in LD_* variables.
std::vector<std::string> child_env(const std::vector<std::string>* block,
                                   const std::string& started_as, int result_fd) {
  std::vector<std::string> env;
  // These two variables describe one start only. They are dropped from what is inherited, so that
  // a child does not get the values this process was started with.
  auto ours = [](std::string_view e) {
    return starts_with_var(e, kResultFdVar) || starts_with_var(e, kStartedAsVar);
  };
  if (!block) {
    for (char** e = environ; e && *e; ++e)
      if (!ours(*e)) env.emplace_back(*e);
  } else {
    // With a block, only the platform's variables and PATH come from this process. The loop after
    // it skips the same names in the block, so the block cannot override or repeat them.
    for (char** e = environ; e && *e; ++e) {
      const std::string_view v = *e;
      if ((v.starts_with("MERIDOL_") || starts_with_var(v, "PATH")) && !ours(v))
        env.emplace_back(v);
    }
    for (const std::string& v : *block) {
      if (v.starts_with("MERIDOL_") || starts_with_var(v, "PATH") || v.starts_with("LD_")) continue;
      env.push_back(v);
    }
  }
  // The order matters: spawn() looks for the id digits at the end of env.back(), so the result
  // entry has to come last, with its digits as the last characters.
  env.push_back(std::string(kStartedAsVar) + "=" + started_as);
  // The child writes its own id into the digits after fork, so that a
  // process it starts without exec knows the channel is not its own.
  if (result_fd >= 0)
    env.push_back(std::string(kResultFdVar) + "=" + std::to_string(result_fd) + ":" +
                  std::string(kResultPidDigits, '0'));
  return env;
}

// Serves both errors met in this process, such as a failed pipe2 or fork, and the exec error that
// the child sends back.
APIRET from_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_INVALID_EXE_SIGNATURE;
    case E2BIG: return ERROR_INVALID_PARAMETER;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return ERROR_OPEN_FAILED;
  }
}

// What the start pipe carries back from the child before its exec.
struct StartNote {
  int32_t kind;  // 1: the detached process's id; 2: exec failed, value = errno
  int32_t value;
};

[[noreturn]] void child_fail(int pipe_fd) {
  // errno is taken before the write can change it. _exit then skips the exit handlers and the
  // buffered output copied from the parent.
  StartNote note{2, errno};
  (void)!write(pipe_fd, &note, sizeof note);
  _exit(127);
}

// Runs in the new process between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_exec(const char* path, char* const* argv, char* const* envp, int start_fd,
                             int result_fd, char* pid_digits, bool detached) {
  // The signal mask is lifted before execve, so handlers for these signals go back to the default
  // first. An ignored signal stays ignored, and exec passes that on.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) {
    struct sigaction sa {};
    if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN) {
      sa.sa_handler = SIG_DFL;
      sa.sa_flags = 0;
      sigaction(sig, &sa, nullptr);
    }
  }
  // The first child leads a new session and forks again, so the program itself is no session
  // leader. The go-between exits at once; the program is then not a child of the caller, who need
  // not reap it.
  if (detached) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild < 0) child_fail(start_fd);
    if (grandchild > 0) {
      StartNote note{1, static_cast<int32_t>(grandchild)};
      (void)!write(start_fd, &note, sizeof note);
      _exit(0);
    }
  }
  // fork copied the fully blocked mask set by spawn(), and exec would keep it, leaving the program
  // deaf to most signals.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (result_fd >= 0) {
    // The descriptor is created close-on-exec and opened up only in this child, so programs
    // started by other threads do not inherit it. start_fd keeps the flag, because its closing
    // tells spawn() that the exec worked.
    if (fcntl(result_fd, F_SETFD, 0) != 0) child_fail(start_fd);
    unsigned long id = static_cast<unsigned long>(getpid());
    // Fills the digits from the right: for id 4321 the last becomes 1, the one before it 2, and
    // the unused places on the left '0'. This changes only the child's copy of the environment.
    for (size_t i = kResultPidDigits; i-- > 0; id /= 10)
      pid_digits[i] = static_cast<char>('0' + id % 10);
  }
  // execve returns only on failure, so errno is still its own when child_fail() reads it.
  execve(path, argv, envp);
  child_fail(start_fd);
}

// Goes on after a signal interrupts the wait. With WNOHANG, 0 means the child still runs; -1 means
// there is no such child to wait for.
pid_t wait_exact(pid_t pid, int* status, int flags) {
  for (;;) {
    const pid_t r = waitpid(pid, status, flags);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Turns a wait status into result codes. A signal comes first: SIGSEGV (11) gives END_TRAP with
// code 11, SIGTERM (15) END_KILLED with code 15, and any record is ignored. Otherwise the exit
// status stands unless the child left a record.
ResultCodes decode(pid_t pid, int status, int result_fd) {
  ResultCodes rc{END_NORMAL, 0};
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const bool trap = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE ||
                      sig == SIGABRT || sig == SIGSYS || sig == SIGTRAP;
    rc.how = trap ? END_TRAP : END_KILLED;
    rc.code = static_cast<uint16_t>(sig);
    return rc;
  }
  rc.code = static_cast<uint16_t>(WEXITSTATUS(status));
  if (result_fd < 0) return rc;
  // The child wrote its record before it ended; take the one it wrote
  // itself, not one of a process it started without exec.
  ChildResult rec{};
  // Reads until the channel is empty, so the last matching record wins. MSG_DONTWAIT is needed
  // because a child may have written nothing while a process it started still holds the other end
  // open.
  for (;;) {
    const ssize_t n = recv(result_fd, &rec, sizeof rec, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof rec)) break;
    if (rec.pid == static_cast<uint32_t>(pid)) {
      rc.how = rec.how;
      rc.code = rec.code;
    }
  }
  return rc;
}

// Forks and execs host, and learns through a pipe whether the exec worked. After that a detached
// start returns at once, a synchronous one waits and decodes, and an asynchronous one adds a row
// for proc_wait() to find.
APIRET spawn(const std::string& host, const std::string& started_as,
             const std::vector<std::string>& args, const std::vector<std::string>* env_block,
             uint16_t mode, ResultCodes* result, PID* out_pid) {
  const bool detached = (mode & 0xFF) == START_DETACHED;
  int sp[2];
  if (pipe2(sp, O_CLOEXEC) != 0) return from_errno(errno);
  Fd start_read(sp[0]), start_write(sp[1]);
  Fd result_read, result_write;
  if (!detached) {
    // A datagram pair, so that a child whose parent has gone writes without
    // being killed by SIGPIPE.
    int rp[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, rp) != 0) return from_errno(errno);
    result_read.reset(rp[0]);
    result_write.reset(rp[1]);
  }
  const std::vector<std::string> env = child_env(env_block, started_as, result_write.fd);
  // The pointers lead into args and env, which must not change from here on. All of this is built
  // before the fork, since the child of a threaded process must not allocate memory.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Points into the result entry, the last one before the closing null pointer, at its final
  // kResultPidDigits characters.
  char* pid_digits =
      result_write.fd >= 0 ? envp[env.size() - 1] + env.back().size() - kResultPidDigits : nullptr;

  // No handler of this process may run in the child before its exec.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0)
    child_exec(host.c_str(), argv.data(), envp.data(), start_write.fd, result_write.fd, pid_digits,
               detached);
  // Kept before another call can change errno.
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return from_errno(fork_errno);
  // This copy has to be closed, or the read below would never see the end of the pipe.
  start_write.reset();
  result_write.reset();

  pid_t started = pid;
  int exec_errno = 0;
  StartNote note{};
  // The pipe ends when a successful exec closes the write end, or when the child exits. A detached
  // start can send two notes, the id from the go-between and an exec error from the program, in
  // either order, hence the loop.
  for (;;) {
    const ssize_t n = read(start_read.fd, &note, sizeof note);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof note)) break;
    if (note.kind == 1) started = note.value;
    if (note.kind == 2) exec_errno = note.value;
  }
  if (detached) {
    int status = 0;
    wait_exact(pid, &status, 0);  // the go-between, gone at once
  }
  if (exec_errno != 0) {
    // The failed child is reaped here, as it never enters the table. In the detached case the
    // go-between is already reaped, and the failed process is not our child.
    if (!detached) {
      int status = 0;
      wait_exact(pid, &status, 0);
    }
    return from_errno(exec_errno);
  }
  // Set only after a good exec; a synchronous caller's variable is filled before the wait begins.
  if (out_pid) *out_pid = static_cast<PID>(started);
  if (detached) return NO_ERROR;

  if ((mode & 0xFF) == START_SYNC) {
    int status = 0;
    // With SIGCHLD ignored the child is reaped for us: its record remains.
    if (wait_exact(pid, &status, 0) < 0) status = 0;
    const ResultCodes rc = decode(pid, status, result_read.fd);
    if (result) *result = rc;
    return NO_ERROR;
  }
  // May fail, for example on a kernel without this call. The child is still tracked then, with -1,
  // and proc_wait() looks at it by timer.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  std::lock_guard<std::mutex> guard(g_lock);
  // The row takes over the result descriptor; without release() it would be closed on return and
  // the child's record lost.
  g_children.push_back(
      Child{static_cast<PID>(pid), pidfd, result_read.release(), !(mode & START_UNWAITED)});
  return NO_ERROR;
}

// The child a (possibly 16-bit) id names: an exact match first, else a
// child whose id has that low word. Caller holds g_lock.
Child* find_child(PID pid) {
  // Child 70000 has the low word 4464, so asking for 4464 finds it unless a child with exactly
  // that id exists. The pointer is valid only while g_lock is held, because adding or erasing rows
  // can move them.
  for (Child& c : g_children)
    if (c.pid == pid) return &c;
  if (pid <= 0xFFFF)
    for (Child& c : g_children)
      if ((c.pid & 0xFFFF) == pid) return &c;
  return nullptr;
}

// Takes an ended child out of the table with its result.
ResultCodes collect(Child c, int status) {
  // The record has to be read before its descriptor is closed.
  const ResultCodes rc = decode(static_cast<pid_t>(c.pid), status, c.result_fd);
  if (c.pidfd >= 0) close(c.pidfd);
  if (c.result_fd >= 0) close(c.result_fd);
  return rc;
}

// Collects the child without blocking. False means that it still runs or that another thread has
// already taken its row.
bool take_if_ended(PID pid, ResultCodes* result) {
  int status = 0;
  const pid_t r = wait_exact(static_cast<pid_t>(pid), &status, WNOHANG);
  if (r == 0) return false;
  Child c{};
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = std::find_if(g_children.begin(), g_children.end(),
                           [&](const Child& x) { return x.pid == pid; });
    if (it == g_children.end()) return false;
    // Once the row is erased, c alone holds the descriptors, so collect() can work on them without
    // the lock.
    c = *it;
    g_children.erase(it);
  }
  if (r < 0) status = 0;  // reaped elsewhere: no status to give
  const ResultCodes rc = collect(c, status);
  if (result) *result = rc;
  return true;
}

}  // namespace

// Checks the arguments, finds the program file, builds its argument list and hands over to
// spawn(). fail_name receives the program name when the name, the file or the start is at fault;
// it stays empty on success and for a bad mode or block.
APIRET proc_start(const char* program, std::span<const char> arg_block,
                  std::span<const char> env_block, uint16_t mode, ResultCodes* result, PID* pid,
                  std::span<char> fail_name) {
  copy_text(fail_name, "");
  if (!program) return ERROR_INVALID_PARAMETER;
  // Reads at most one character past the limit, which is enough to tell that the name is too long.
  const size_t len = strnlen(program, PROGRAM_NAME_MAX + 1);
  const std::string_view prog(program, len);
  auto fail = [&](APIRET rc) {
    copy_text(fail_name, prog);
    return rc;
  };
  if (len > PROGRAM_NAME_MAX) return fail(ERROR_FILENAME_EXCED_RANGE);
  const uint16_t kind = mode & 0xFF;
  const uint16_t flags = mode & 0xFF00;
  // START_UNWAITED goes with START_ASYNC only, and any other bit in the high byte is refused.
  if ((kind != START_SYNC && kind != START_ASYNC && kind != START_DETACHED) ||
      (flags & ~START_UNWAITED) || ((flags & START_UNWAITED) && kind != START_ASYNC))
    return ERROR_INVALID_PARAMETER;
  std::string name, args;
  if (APIRET rc = parse_block(arg_block, &name, &args)) return rc;
  std::vector<std::string> env_entries;
  // An empty span means that the child inherits the environment; a block of one NUL means that it
  // gets no variables of its own.
  const bool has_env = !env_block.empty();
  if (has_env)
    if (APIRET rc = parse_env(env_block, &env_entries)) return rc;
  std::string host, started_as;
  const std::string path = config_sys_value(root_dir(), "PATH", true);
  if (APIRET rc = locate_file(prog, path, ".EXE", &host, &started_as)) return fail(rc);
  // Tested before the fork, so that a file without execute permission is reported without starting
  // a process.
  if (access(host.c_str(), X_OK) != 0) return fail(ERROR_ACCESS_DENIED);
  std::vector<std::string> argv;
  // The name in the argument block becomes argv[0]; without one, the program name as the caller
  // wrote it is used.
  argv.push_back(name.empty() ? std::string(prog) : name);
  for (std::string& a : proc_split_args(args)) argv.push_back(std::move(a));
  const APIRET rc =
      spawn(host, started_as, argv, has_env ? &env_entries : nullptr, mode, result, pid);
  return rc ? fail(rc) : NO_ERROR;
}

APIRET proc_wait(uint16_t scope, uint16_t option, ResultCodes* result, PID* ended, PID pid) {
  if (scope > PROC_WAIT_TREE || option > PROC_WAIT_NOWAIT) return ERROR_INVALID_PARAMETER;
  if (ended) *ended = 0;
  // Each round lists the children afresh, since other threads may start or collect some during the
  // poll. The lock is held only for the listing, never while waiting.
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<PID> pids;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      if (pid != 0) {
        Child* c = find_child(pid);
        // With no children at all the answer is ERROR_WAIT_NO_CHILDREN; if there are others, the
        // id is what is wrong.
        if (!c) return g_children.empty() ? ERROR_WAIT_NO_CHILDREN : ERROR_INVALID_PROCID;
        pids.push_back(c->pid);
        fds.push_back(pollfd{c->pidfd, POLLIN, 0});
      } else {
        for (const Child& c : g_children) {
          // Children started with START_UNWAITED are skipped here and can be waited for only by
          // their id.
          if (!c.waitable) continue;
          pids.push_back(c.pid);
          fds.push_back(pollfd{c.pidfd, POLLIN, 0});
        }
        if (pids.empty()) return ERROR_WAIT_NO_CHILDREN;
      }
    }
    // Looking before polling also catches children that ended earlier. If several have ended, the
    // one first in the table is reported, and the others stay for later calls.
    for (PID p : pids) {
      if (take_if_ended(p, result)) {
        if (ended) *ended = p;
        return NO_ERROR;
      }
    }
    if (option == PROC_WAIT_NOWAIT) return ERROR_CHILD_NOT_COMPLETE;
    // Children without a pidfd are looked at again every 50 ms.
    const bool all_fds =
        std::all_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.fd >= 0; });
    const uint32_t breaks = sig_break_count();
    const int r = poll(fds.data(), fds.size(), all_fds ? -1 : 50);
    // Other signals interrupt poll too. Only a changed break count ends the wait; otherwise the
    // loop starts again.
    if (r < 0 && errno == EINTR && sig_break_count() != breaks) return ERROR_INTERRUPT;
  }
}

APIRET proc_kill(uint16_t action, PID pid) {
  if (action > KILL_PROCESS) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Turns a 16-bit id into the full one. An id that matches no child is kept, so other processes
    // can be named as well.
    if (Child* c = find_child(pid)) pid = c->pid;
  }
  // To kill(), 0 would mean the caller's own process group, and an id above INT_MAX would turn
  // negative and name a group; 1 is the init process.
  if (pid <= 1 || pid > static_cast<PID>(INT_MAX)) return ERROR_INVALID_PROCID;
  std::vector<pid_t> targets{static_cast<pid_t>(pid)};
  if (action == KILL_TREE) {
    // Descendants, found by walking the parent links of every process.
    std::vector<std::pair<pid_t, pid_t>> links;
    if (DIR* d = opendir("/proc")) {
      while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const long p = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not process ids, such as "self".
        if (*end != '\0' || p <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", p);
        FILE* f = std::fopen(path, "r");
        // The process may have ended since the folder was listed.
        if (!f) continue;
        char buf[512];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = '\0';
        // The command name stands in parentheses and may itself hold spaces or ')', so reading
        // resumes after the last one: "42 (a) b) S 7" gives state S and parent 7.
        const char* close_paren = std::strrchr(buf, ')');
        int ppid = 0;
        char state = 0;
        if (close_paren && std::sscanf(close_paren + 1, " %c %d", &state, &ppid) == 2)
          links.emplace_back(static_cast<pid_t>(p), static_cast<pid_t>(ppid));
      }
      closedir(d);
    }
    // targets grows while it is walked, so children of children are found too: with links 20 to 10
    // and 30 to 20, killing 10 gives 10, 20, 30. An index is used because push_back can invalidate
    // iterators, and the search for duplicates keeps the walk finite.
    for (size_t i = 0; i < targets.size(); ++i)
      for (const auto& [child, parent] : links)
        if (parent == targets[i] &&
            std::find(targets.begin(), targets.end(), child) == targets.end())
          targets.push_back(child);
  }
  // Only the named process decides the result. The signals to its descendants are sent without
  // checking, as some may have ended meanwhile.
  if (kill(targets[0], SIGTERM) != 0)
    return errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PROCID;
  for (size_t i = 1; i < targets.size(); ++i) kill(targets[i], SIGTERM);
  return NO_ERROR;
}
