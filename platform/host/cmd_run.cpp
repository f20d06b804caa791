// meridol run: a program of the system, started in the root with the
// environment of its CONFIG.SYS.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cmd.h"
#include "host.h"
#include "meridol/path.h"
#include "meridol/root.h"

extern char** environ;

namespace {

bool is_program(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
}

// A Meridol path, with ".EXE" tried first when the name has no extension.
std::string find_meridol(const std::string& name) {
  const size_t slash = name.find_last_of("\\/:");
  const bool has_ext = name.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
  for (const std::string& cand : has_ext ? Args{name} : Args{name + ".EXE", name}) {
    MeridolPath mp;
    HostPath hp;
    if (path_resolve(cand, 0, &mp, &hp) == NO_ERROR && hp.exists && is_program(hp.host)) return hp.host;
  }
  return {};
}

std::string find_program(const std::string& name, const std::string& search_path) {
  if (!name.empty() && name[0] == '/') return is_program(name) ? name : std::string();
  if (name.find_first_of("\\/:") != std::string::npos) return find_meridol(name);
  size_t at = 0;
  while (at <= search_path.size()) {
    size_t semi = search_path.find(';', at);
    std::string dir = search_path.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    at = semi == std::string::npos ? search_path.size() + 1 : semi + 1;
    if (dir.empty()) continue;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    std::string host = find_meridol(dir + name);
    if (!host.empty()) return host;
  }
  return {};
}

bool skipped(const std::string& name) {
  // These would change how Linux finds and loads programs, or which root
  // and boot a program belongs to.
  return name == "PATH" || name.rfind("LD_", 0) == 0 || name.rfind("MERIDOL_", 0) == 0;
}

}  // namespace

int cmd_run(const Args& a) {
  std::vector<std::string> extra;
  size_t i = 0;
  for (; i < a.size() && a[i] == "--env"; i += 2) {
    if (i + 1 >= a.size() || a[i + 1].find('=') == std::string::npos || a[i + 1][0] == '=')
      return fail("run: --env wants NAME=VALUE");
    extra.push_back(a[i + 1]);
  }
  if (i >= a.size()) return fail("usage: run [--env NAME=VALUE]... PROGRAM [ARGS...]");
  const std::string program = a[i];

  ConfigSys cfg;
  config_read(drive_dir('C') + "/CONFIG.SYS", &cfg);
  std::string search_path;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  auto put = [&](const std::string& kv) {
    const std::string name = kv.substr(0, kv.find('='));
    std::erase_if(env, [&](const std::string& x) { return x.compare(0, name.size() + 1, name + "=") == 0; });
    env.push_back(kv);
  };
  for (auto& [name, value] : cfg.set) {
    if (name == "PATH") search_path = value;
    if (!skipped(name)) put(name + "=" + value);
  }
  for (const std::string& kv : extra) put(kv);
  put("MERIDOL_ROOT=" + root_dir());
  HostMsg ping(HOP_PING);
  std::vector<uint8_t> st;
  HostMsgReader r;
  const bool booted = host_call(ping, &st, &r) == NO_ERROR;
  if (booted && r.str(1).find('=') != std::string::npos) put(r.str(1));

  const std::string host = find_program(program, search_path);
  if (host.empty()) return fail("run: " + program + ": program not found");

  std::vector<char*> argv, envp;
  std::vector<std::string> args(a.begin() + long(i), a.end());
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return fail("run: cannot start " + program);
  if (pid == 0) {
    ::execve(host.c_str(), argv.data(), envp.data());
    std::fprintf(stderr, "meridol: run: %s: %s\n", program.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  if (booted) {
    HostMsg w(HOP_WATCH);
    w.u32(uint32_t(pid));
    host_call(w, &st, &r);
  }
  // The program owns the terminal's break keys; we only wait for it.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
