// kvhenter: logs this machine's user id in at a mainframe NFS server with a
// host user name and password, changing the password when asked to.
#include <string.h>

#include <cstdio>
#include <cstring>

#include "hostlogin.h"
#include "meridol/keyboard.h"
#include "meridol/process.h"

using namespace hostlogin;

namespace {

constexpr std::size_t kHiddenRoom = 251;  // 250 keys and the NUL

const char* g_prog = "kvhenter";
LoginArgs g_args;
char g_line[kHiddenRoom], g_again[kHiddenRoom];

// No password outlives the program, in whatever way it ends.
void wipe_secrets() {
  explicit_bzero(&g_args, sizeof g_args);
  explicit_bzero(g_line, sizeof g_line);
  explicit_bzero(g_again, sizeof g_again);
}

int usage() {
  std::fprintf(stderr,
               "KXTB956I usage: %s [-pn] [-g group] [-a account] hostname [halcor_username]\n",
               g_prog);
  return 1;
}

// Copies an argument into its field; false (after a message) when it does
// not fit.
bool set_field(char* field, const char* value, const char* what) {
  if (std::strlen(value) > kFieldMax) {
    std::fprintf(stderr, "%s: %s is longer than %u characters.\n", g_prog, what, kFieldMax);
    return false;
  }
  std::snprintf(field, kFieldRoom, "%s", value);
  return true;
}

// A hidden answer into line; false when the input has ended.
bool read_hidden_line(const char* prompt, char* line) {
  std::fflush(stderr);
  uint32_t len = 0;
  // The prompt goes out once echo is off, so a quick answer never shows.
  const APIRET rc = kbd_read_hidden_line(std::span<char>(line, kHiddenRoom), &len, prompt);
  std::fputs("\n", stderr);
  return rc == NO_ERROR;
}

int end_of_input() {
  std::fprintf(stderr, "%s: no more input.\n", g_prog);
  return 1;
}

int henter(int argc, char** argv) {
  if (argc > 0 && argv[0]) g_prog = argv[0];
  bool ask_password = false, ask_new = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    for (const char* f = argv[i] + 1; *f; ++f) {
      switch (*f) {
        case 'p': ask_password = true; break;
        case 'n': ask_new = true; break;
        case 'g':
        case 'a':
          if (i + 1 >= argc) return usage();
          if (!set_field(*f == 'g' ? g_args.group : g_args.account, argv[++i],
                         *f == 'g' ? "the group" : "the account"))
            return 1;
          break;
        default: std::fprintf(stderr, "KXTB950I Unknown flag '-%c'.\n", *f); return usage();
      }
    }
  }
  const int left = argc - i;
  if (left != 1 && left != 2) return usage();
  const char* host = argv[i];
  const int32_t uid = login_uid(g_prog);
  if (uid < 0) return 1;
  if (left == 1) {
    std::fprintf(stderr, "KXTB951I %s: can't find name for uid %d.\n", g_prog, int(uid));
    return usage();
  }
  const char* user = argv[i + 1];
  if (!set_field(g_args.user, user, "the user name")) return 1;
  g_args.uid = uid;
  scramble_field(g_args.user, kFieldRoom);
  scramble_field(g_args.group, kFieldRoom);
  scramble_field(g_args.account, kFieldRoom);
  const LoginClient login = create_login_client(g_prog, host);
  CLIENT* client = login.get();
  if (!client) return 1;

  for (bool password_step = true;;) {
    if (password_step && ask_password) {
      if (!read_hidden_line("KXTB973A Enter Halcor password: ", g_line)) return end_of_input();
      if (g_line[0] != '\0') {
        std::memcpy(g_args.password, g_line, kHiddenRoom);
        scramble_field(g_args.password, kFieldRoom);
      }
      explicit_bzero(g_line, sizeof g_line);
    }
    if (ask_new && g_args.new_password[0] == '\0') {
      if (!read_hidden_line("KXTB974A Enter new Halcor password: ", g_line)) return end_of_input();
      if (g_line[0] != '\0') {
        if (!read_hidden_line("KXTB975A Retype new Halcor password: ", g_again))
          return end_of_input();
        const bool same = std::strcmp(g_line, g_again) == 0;
        explicit_bzero(g_again, sizeof g_again);
        if (!same) {
          std::fprintf(stderr, "KXTB952I Retyped password does not match\n");
          return 1;
        }
        std::memcpy(g_args.new_password, g_line, kHiddenRoom);
        scramble_field(g_args.new_password, kFieldRoom);
      }
      explicit_bzero(g_line, sizeof g_line);
    }

    const HostReply* reply = hostlogin_login(client, &g_args);
    if (!reply) {
      std::fprintf(stderr, "KXTB977I ");
      clnt_perror(client, g_prog);
      return 1;
    }
    if (reply->status == HOST_PASSWORD && g_args.password[0] == '\0') {
      if (reply->message[0]) std::fprintf(stderr, "%s\n", reply->message);
      ask_password = password_step = true;
      continue;
    }
    if (reply->status == HOST_NEW_PASSWORD && g_args.new_password[0] == '\0') {
      if (reply->message[0]) std::fprintf(stderr, "%s\n", reply->message);
      else std::fprintf(stderr, "KXTB953A Password change required by host.\n");
      ask_new = true;
      password_step = false;
      continue;
    }
    if (reply->status != HOST_OK) {
      std::fprintf(stderr, "KXTB954I Host %s returned error %d: %s\n", host, int(reply->status),
                   strerror(int(reply->status)));
      if (reply->message[0]) std::fprintf(stderr, "%s.\n", reply->message);
      return host_exit_code(reply->status);
    }
    if (reply->message[0]) std::printf("%s.\n", reply->message);
    else std::printf("KXTB955I %s logged in ok.\n", user);
    return 0;
  }
}

}  // namespace

int henter_main(int argc, char** argv) {
  const int code = henter(argc, argv);
  wipe_secrets();
  return code;
}

int main(int argc, char** argv) {
  const int code = henter_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
