// meridol: boots and shuts down a system root, runs its programs, attaches
// drives, and serves as the system's small command processor.
//
//   meridol [--root DIR] COMMAND [ARGS...]
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"
#include "meridol/root.h"

namespace {

// Runs one command of the program: main reads the options ahead of the command word, settles the
// root folder, finds the word in kCommands and returns what that row's function returns. The root
// has to be known, made absolute and checked before the function is called, since that call is
// given only the words after the command. An exit status of 2 means the command line was not
// understood; fail and fail_rc report other trouble and give 1.
struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;
};

// A new command needs only a row here: main matches the first column exactly, and usage prints the
// third in this order.
const Command kCommands[] = {
    {"boot", cmd_boot, "boot"},
    {"shutdown", cmd_shutdown, "shutdown"},
    {"run", cmd_run, "run [--env NAME=VALUE]... PROGRAM [ARGS...]"},
    {"attach", cmd_attach,
     "attach X: HOST:/PATH [--uid N] [--gid N] [--unix-text] [--blank-text] [--archive] [--lock] [--fs NAME]"},
    {"detach", cmd_detach, "detach X:"},
    {"query", cmd_query, "query X:"},
    {"fuse", cmd_fuse, "fuse X: MOUNTPOINT"},
    {"copy", cmd_copy, "copy SRC DST"},
    {"type", cmd_type, "type FILE"},
    {"dir", cmd_dir, "dir [PATTERN]"},
    {"del", cmd_del, "del FILE"},
    {"mkdir", cmd_mkdir, "mkdir DIR"},
    {"rmdir", cmd_rmdir, "rmdir DIR"},
    {"move", cmd_move, "move SRC DST"},
};

void usage(FILE* to) {
  std::fprintf(to, "usage: meridol [--root DIR] COMMAND [ARGS...]\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
}

}  // namespace

int fail(const std::string& what) {
  std::fprintf(stderr, "meridol: %s\n", what.c_str());
  return 1;
}

// The status is 1 whatever rc was. A number without a text in the table is still printed, just
// without the words in brackets.
int fail_rc(const std::string& cmd, const std::string& name, unsigned rc) {
  static const struct {
    unsigned rc;
    const char* text;
  } kTexts[] = {
      {2, "file not found"},      {3, "path not found"},        {5, "access denied"},
      {15, "drive not attached"}, {18, "no more files"},        {32, "sharing violation"},
      {50, "not supported"},      {80, "file exists"},          {85, "drive letter in use"},
      {87, "invalid parameter"},  {110, "open failed"},         {111, "answer too long"},
      {112, "disk full"},         {123, "invalid name"},        {145, "directory not empty"},
      {206, "name too long"},     {252, "no such file system"},
  };
  // A drive name ends in its own colon already.
  const bool colon = !name.empty() && name.back() == ':';
  // For "del", "C:\X" and 2 this gives "del C:\X: error 2 (file not found)"; for "detach", "N:"
  // and 15 it gives "detach N: error 15 (drive not attached)".
  std::string what = cmd + " " + name + (colon ? " " : ": ") + "error " + std::to_string(rc);
  for (const auto& t : kTexts)
    if (t.rc == rc) what += std::string(" (") + t.text + ")";
  return fail(what);
}

int main(int argc, char** argv) {
  int i = 1;
  // Stops at the first word that does not begin with two dashes, so options after the command
  // word, such as --env of run, are left for the command itself.
  while (i < argc && argv[i][0] == '-' && argv[i][1] == '-') {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      set_root_dir(argv[i + 1]);
      i += 2;
    } else if (a == "--help") {
      usage(stdout);
      return 0;
    } else {
      // A --root with no word after it ends up here too.
      usage(stderr);
      return 2;
    }
  }
  if (i >= argc) {
    usage(stderr);
    return 2;
  }
  const std::string name = argv[i];
  Args args(argv + i + 1, argv + argc);
  for (const Command& c : kCommands)
    if (name == c.name) {
      if (root_dir().empty()) return fail("no system root: give --root DIR or set MERIDOL_ROOT");
      // Programs started elsewhere must find the same root.
      if (root_dir()[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return fail("cannot tell the current directory");
        set_root_dir(std::string(cwd) + "/" + root_dir());
      }
      // Boot says why it refuses a root by itself; every other command
      // says it before it would connect to whatever listens there.
      struct stat st;
      // A root that does not exist is passed on without this check, and the command itself meets
      // the missing folder.
      if (name != "boot" && ::lstat(root_dir().c_str(), &st) == 0)
        if (const std::string why = host_refusal(); !why.empty()) return fail(name + ": " + why);
      return c.run(args);
    }
  // Reached without looking at the root, so a mistyped command is reported as such even when no
  // root is set.
  std::fprintf(stderr, "meridol: unknown command '%s'\n", name.c_str());
  usage(stderr);
  return 2;
}
