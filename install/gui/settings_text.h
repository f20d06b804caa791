// Texts and small rules of the graphical installer's dialogs.
#pragma once
#include <string>
#include <string_view>

// "(%5.2f MBytes) %s": the kit's size text read as a number, 99.99 when it
// is larger, and its description.
std::string kit_line(const char* size_text, const char* description);

// The first blank-separated word of an entry, leading blanks skipped; empty
// when the entry holds none.
std::string first_word(std::string_view entry);
std::string strip_leading_blanks(std::string_view text);
bool only_blanks(std::string_view text);

// Letters and digits only (an empty name passes).
bool host_name_valid(std::string_view text);

// String 707, need, string 708, the free megabytes, string 709, run together.
std::string disk_space_question(std::string_view s707, double need, std::string_view s708,
                                double free_mb, std::string_view s709);

// The slider arm's distance from the start of the shaft for done of total
// bytes: done / total of the shaft, truncated.
int arm_position(int done, int total, int shaft_length);
