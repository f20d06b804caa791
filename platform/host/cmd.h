// The meridol command's pieces: one file per group of subcommands.
#pragma once
#include <string>
#include <vector>

using Args = std::vector<std::string>;

// Each returns the exit status; a failure prints one line on stderr.
int cmd_boot(const Args& a);
int cmd_shutdown(const Args& a);
int cmd_run(const Args& a);
int cmd_attach(const Args& a);
int cmd_detach(const Args& a);
int cmd_query(const Args& a);
int cmd_fuse(const Args& a);
int cmd_copy(const Args& a);
int cmd_type(const Args& a);
int cmd_dir(const Args& a);
int cmd_del(const Args& a);
int cmd_mkdir(const Args& a);
int cmd_rmdir(const Args& a);
int cmd_move(const Args& a);

// "meridol: what" on stderr; returns 1.
int fail(const std::string& what);
// "meridol: cmd name: error N (what it means)" on stderr; returns 1.
int fail_rc(const std::string& cmd, const std::string& name, unsigned rc);
