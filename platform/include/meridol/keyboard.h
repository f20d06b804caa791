// The keyboard as the console programs read it: a line typed without echo,
// for passwords. Standard input is the keyboard; when it is no terminal (a
// pipe, a file) the same line is read from it, so scripted runs work too.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "meridol/errors.h"

// Reads keys from standard input without showing them until CR or LF. A
// backspace (8) or DEL (127) takes back the last key; at most line.size() - 1
// keys are kept and the line ends when they fill it. The line is always
// NUL-terminated in line (when it has a byte at all) and *len gets its
// length.
// The terminal's echo and line mode are restored before the call returns,
// and also when a signal ends the program in the middle of it.
// Answers 0 for a line ended by CR or LF; ERROR_HANDLE_EOF when the input
// ended first (what was typed is wiped, *len is 0); ERROR_INVALID_PARAMETER
// for a line without room for one key and its NUL.
// A prompt, when given, is written to standard error once echo is off, so
// that nothing typed in answer to it can show.
APIRET kbd_read_hidden_line(std::span<char> line, uint32_t* len, std::string_view prompt = {});
