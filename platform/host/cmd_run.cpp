// meridol run: a program of the system, started in the root with the
// environment of its CONFIG.SYS.
#include <csignal>
#include <cstdlib>
#include <signal.h>

#include "cmd.h"
#include "meridol/env.h"
#include "meridol/hostcall.h"
#include "meridol/process.h"
#include "meridol/root.h"

namespace {

// The program's Linux id, for the handler that hands a signal on to it.
volatile sig_atomic_t g_program = 0;

void hand_on(int sig) {
  if (g_program > 0) ::kill(pid_t(g_program), sig);
}

}  // namespace

int cmd_run(const Args& a) {
  size_t i = 0;
  std::vector<std::string> extra;
  for (; i < a.size() && a[i] == "--env"; i += 2) {
    if (i + 1 >= a.size() || a[i + 1].find('=') == std::string::npos || a[i + 1][0] == '=')
      return fail("run: --env wants NAME=VALUE");
    extra.push_back(a[i + 1]);
  }
  if (i >= a.size()) return fail("usage: run [--env NAME=VALUE]... PROGRAM [ARGS...]");
  const std::string& program = a[i];

  env_apply_config_sys(root_dir());
  for (const std::string& kv : extra) {
    const size_t eq = kv.find('=');
    ::setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
  }
  // Programs of this boot carry its mark, so the shutdown finds them all.
  HostMsg ping(HOP_PING);
  HostReply r;
  const bool booted = host_call(ping, &r) == NO_ERROR;
  const std::string mark = booted ? r.str(field::ping::reply::BOOT_MARK) : "";
  if (const size_t eq = mark.find('='); eq != std::string::npos && eq > 0)
    ::setenv(mark.substr(0, eq).c_str(), mark.substr(eq + 1).c_str(), 1);

  std::string block = program + '\0';
  for (size_t k = i + 1; k < a.size(); ++k) block += (k > i + 1 ? " " : "") + proc_quote_arg(a[k]);
  block += '\0';
  block += '\0';
  PID pid = 0;
  char failed[260] = {};
  APIRET rc = proc_start(program.c_str(), std::span<const char>(block.data(), block.size()), {},
                         START_ASYNC, nullptr, &pid, failed);
  if (rc) return fail_rc("run", failed[0] ? failed : program, rc);
  if (booted) {
    HostMsg w(HOP_WATCH);
    w.u32(field::watch::PID, pid);
    host_call(w, &r);
  }
  // The program owns the terminal's break keys; we only wait for it. A
  // request to end this command goes to the program, as a wrapper hands it
  // on, and the command ends when the program does.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  g_program = sig_atomic_t(pid);
  struct sigaction sa {};
  sa.sa_handler = hand_on;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ResultCodes res{};
  PID ended = 0;
  do rc = proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &res, &ended, pid);
  while (rc == ERROR_INTERRUPT);
  if (rc) return fail_rc("run", program, rc);
  if (res.how == END_NORMAL) return res.code & 0xFF;
  return 128 + (res.code & 0x7F);
}
