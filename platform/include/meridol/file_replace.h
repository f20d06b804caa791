// Rewriting a file whole. The new content goes to a temporary file of its
// own beside the target, which takes the target's place in one step once it
// is complete: until then, and after any failure, the target stays whole
// under its own name, and no other file is touched.
#pragma once
#include <string>

#include "meridol/errors.h"
#include "meridol/handle.h"

// Creates, for writing, a new file beside target under a name that no file
// held at that moment (so no existing file is ever overwritten or
// consumed); its name in *temp. Errors are those of creating a file there.
APIRET replace_open_temp(const char* target, HFILE* h, std::string* temp);
// Puts the (closed) temporary file in target's place; a target that exists
// lends it its mode first, so a rewrite keeps who may read the file.
APIRET replace_commit(const std::string& temp, const std::string& target);
// Gives to the mode of from (both on local drives; else nothing is done).
void file_keep_mode(const char* from, const char* to);
