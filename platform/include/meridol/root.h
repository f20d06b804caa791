// The system root: one Meridol machine on this host. A directory holds a
// folder per local drive letter (C/, ...) and a private run folder (0700)
// where sockets, segments and named objects live.
#pragma once
#include <string>

// The root this process belongs to: --root given to set_root_dir(), else
// MERIDOL_ROOT, else empty (no root).
const std::string& root_dir();
void set_root_dir(const std::string& dir);   // also exports MERIDOL_ROOT

// <root>/.run, created 0700 on first use. Empty when there is no root.
const std::string& run_dir();

// The host folder of local drive letter L ('A'..'Z'): <root>/L. Empty when
// the letter is out of range or there is no root.
std::string drive_dir(char letter);
