// The system root: one Meridol machine on this host. A directory holds a
// folder per local drive letter (C/, ...) and a private run folder (0700)
// where sockets, segments and named objects live.
#pragma once
#include <string>

// The root this process belongs to: --root given to set_root_dir(), else
// MERIDOL_ROOT, else empty (no root).
const std::string& root_dir();
void set_root_dir(const std::string& dir);  // also exports MERIDOL_ROOT

// <root>/.run, created 0700 on first use, never through a symbolic link.
// Empty when there is no root, or when what stands there is a link or no
// folder.
const std::string& run_dir();

// Why a host of this user must not serve the root: the root or its run
// folder belongs to another user, is open for every user to change, or the
// run folder is a link or no folder. Empty when the host may serve it.
std::string host_refusal();

// The host folder of local drive letter L ('A'..'Z'): <root>/L. Empty when
// the letter is out of range or there is no root.
std::string drive_dir(char letter);
