#include "testsupport/host_root.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

pid_t spawn(const std::string& root, const std::vector<std::string>& argv, int* out_fd) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("MERIDOL_", 0) != 0) env.emplace_back(*e);
  env.push_back("MERIDOL_ROOT=" + root);
  std::vector<char*> args, envp;
  std::vector<std::string> a = argv;
  for (auto& s : a) args.push_back(s.data());
  args.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::dup2(p[1], 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(p[1]);
  *out_fd = p[0];
  return pid;
}

int status_of(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

}  // namespace

namespace testsupport {

std::string bin(const std::string& name) { return std::string(MERIDOL_BIN_DIR) + "/" + name; }

RunResult run_program(const std::string& root, const std::vector<std::string>& argv) {
  RunResult r;
  int fd;
  pid_t pid = spawn(root, argv, &fd);
  if (pid < 0) return r;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, size_t(n));
  }
  ::close(fd);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = status_of(st);
  return r;
}

PipedChild start_program(const std::string& root, const std::vector<std::string>& argv) {
  PipedChild c;
  c.pid = spawn(root, argv, &c.out);
  return c;
}

bool PipedChild::wait_for(const std::string& text, std::string* seen) {
  std::string got;
  char ch;
  for (;;) {
    ssize_t n = ::read(out, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += ch;
    if (seen) *seen = got;
    if (ch == '\n' && got.find(text) != std::string::npos) return true;
  }
}

int PipedChild::finish() {
  int st = 0;
  if (pid > 0) ::waitpid(pid, &st, 0);
  pid = -1;
  return status_of(st);
}

PipedChild::~PipedChild() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (out >= 0) ::close(out);
}

void HostRoot::SetUp() {
  char tmpl[] = "/tmp/mh.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  root = tmpl;
}

void HostRoot::TearDown() {
  if (booted) meridol({"shutdown"});
  if (!root.empty()) ::nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void HostRoot::make_root() {
  ::mkdir((root + "/C").c_str(), 0755);
  ::mkdir((root + "/C/DRV").c_str(), 0755);
  const std::string link = root + "/C/DRV/TESTDRV.IFS";
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(bin("TESTDRV.IFS").c_str(), link.c_str()), 0);
}

void HostRoot::write_config(const std::vector<std::string>& lines) {
  make_root();
  std::ofstream out(root + "/C/CONFIG.SYS", std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

RunResult HostRoot::meridol(const std::vector<std::string>& args) {
  std::vector<std::string> argv{bin("meridol"), "--root", root};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(root, argv);
}

RunResult HostRoot::boot() {
  RunResult r = meridol({"boot"});
  if (r.status == 0) booted = true;
  return r;
}

RunResult HostRoot::call(const std::vector<std::string>& args) {
  std::vector<std::string> argv{bin("mtp_host_call")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(root, argv);
}

}  // namespace testsupport
