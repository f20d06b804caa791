#include "testsupport/testd_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

constexpr int kReadyTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 10000;

int remaining_ms(std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// Waits for the child to end, bounded; true with *status when it did.
bool wait_child(pid_t pid, int timeout_ms, int* status) {
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, timeout_ms);
    close(pidfd);
  }
  return waitpid(pid, status, pidfd >= 0 ? WNOHANG : 0) == pid;
}

}  // namespace

TempDir::TempDir() {
  char tmpl[] = "/tmp/mrdXXXXXX";
  if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return bool(out);
}

TestdProcess::~TestdProcess() { stop(); }

bool TestdProcess::start(const std::vector<std::string>& args, std::string* err) {
  log_path_ = dir_.sub("testd.log");
  control_path_ = dir_.sub("ctl");
  stderr_path_ = dir_.sub("stderr");
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return *err = "pipe failed", false;
  std::vector<std::string> argv_s = {std::string(MERIDOL_BIN_DIR) + "/nfstestd", "--control",
                                     control_path_, "--ready-fd", "3"};
  if (logged_) argv_s.insert(argv_s.begin() + 1, {"--log", log_path_});
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return *err = "fork failed", false;
  if (pid == 0) {
    // The server must not outlive a test that dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(ready[1], 3);
    const int e = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e >= 0) dup2(e, 2);
    std::vector<char*> argv;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  close(ready[1]);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  for (;;) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, remaining_ms(end)) <= 0) break;
    char buf[64];
    const ssize_t n = read(ready[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, std::size_t(n));
    if (got.find('\n') != std::string::npos) break;
  }
  close(ready[0]);
  if (got.rfind("ready ", 0) != 0) {
    stop();
    *err = "nfstestd did not get ready: " + read_file(stderr_path_);
    return false;
  }
  port_ = std::atoi(got.c_str() + 6);
  return true;
}

bool TestdProcess::stop() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  bool clean = wait_child(pid_, kStopTimeoutMs, &status);
  if (!clean) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TestdProcess::wait_log(const std::string& needle, int timeout_ms) const {
  const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in < 0) return log().find(needle) != std::string::npos;
  inotify_add_watch(in, log_path_.c_str(), IN_MODIFY);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool found = false;
  for (;;) {
    if (log().find(needle) != std::string::npos) {
      found = true;
      break;
    }
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, remaining_ms(end)) <= 0) break;
    char buf[4096];
    while (read(in, buf, sizeof buf) > 0) {
    }
  }
  close(in);
  return found;
}

std::string TestdProcess::control(const std::string& line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, control_path_.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return "error: no control socket";
  }
  const std::string msg = line + "\n";
  std::string answer;
  if (write(fd, msg.data(), msg.size()) == ssize_t(msg.size())) {
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    while (answer.find('\n') == std::string::npos && poll(&p, 1, kReadyTimeoutMs) > 0) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, std::size_t(n));
    }
  }
  close(fd);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

}  // namespace testsupport
