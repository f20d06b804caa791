// The line-pattern matcher, the line reader and the path-list helpers that
// the installers and the NFS kit's exit (kvhook) share.
//
// Patterns: "%s" copies a word into the next token (up to the character
// after it in the pattern, '_' standing for any white space; at the end of
// the pattern the rest of the line); '_' needs white space in the line; a
// blank skips any white space; '\' takes the next character literally; other
// characters compare without regard to case.
#pragma once
#include <array>
#include <string>
#include <string_view>

struct Stream;

constexpr int TOKEN_COUNT = 10;

// Token i holds the text of the i-th "%s" of the last match; tokens the last
// match did not reach are empty, so a line that ends before a value gives
// an empty value, never one left over from an earlier line.
extern std::array<std::string, TOKEN_COUNT> tokens;
// The number of tokens the last match filled.
extern int token_count;

// Makes the token buffers ready; on failure prints "Couldn't allocate
// tokens!\n" and ends the program with code 1.
void alloc_tokens();

// Reads one whole line, of any length, into line without its line end. On
// a binary stream a CR before the LF belongs to the line end too, and a
// Ctrl-Z ends the file as it does for a text stream. ending (may be null)
// gets the line end as it stood: "\r\n", "\n", or "" for a last line
// without one. False at the end of the file.
bool read_line(std::string& line, Stream* s, std::string* ending = nullptr);

// The number of tokens filled (0 or more) when line matches pattern, -1
// when it does not. The rest of the line after the pattern is ignored; a
// line that ends before the pattern matches with the tokens filled so far.
int match_line(std::string_view pattern, std::string_view line);

// Path-list states of a setting.
enum : int {
  LIST_UNHANDLED = 0,  // not seen yet
  LIST_PRESENT = 1,    // present, nothing to change
  LIST_REWRITTEN = 2,  // rewritten in place
  LIST_APPENDED = 3,   // written by write_unless_handled
};

// For a line just matched with the setting's value in token 0: LIST_PRESENT
// when dir already begins one of its entries; otherwise line becomes
// "<name>=<value without one trailing ';'>;<dir>;" and LIST_REWRITTEN.
int add_to_path_setting(const char* name, std::string_view dir, std::string& line);

// 1 when dir is the beginning of one of list's ';'-separated entries
// (compared without regard to case), else 0.
int dir_in_list(std::string_view list, std::string_view dir);

// Writes lines to a stream so that a copied line keeps its own line end:
// the end of each line is held back until the next line comes, and a last
// line that had none gets none, so a file the engine does not change comes
// out byte for byte. Lines the engine makes, and a line that had no end
// when one follows, get the file's own line end (line_end_of).
// Write errors stay in the stream's error state (stream_close reports them).
class LineOut {
 public:
  explicit LineOut(Stream* s, std::string_view line_end = "\r\n") : s_(s), line_end_(line_end) {}
  // A copied line and the end it had.
  void put(std::string_view text, std::string_view ending);
  // A line the engine makes.
  void put(std::string_view text) { put(text, line_end_); }
  // Writes the held-back end of the last line.
  void finish();

 private:
  Stream* s_;
  std::string line_end_;
  std::string held_;
  bool holding_ = false;
};

// The end of the first line of a file read from its start ("\n" or
// "\r\n"; "\r\n" for a file without one); the stream is rewound.
std::string line_end_of(Stream* s);

// When state > 0 nothing is written and state is returned; otherwise the
// line is written and LIST_APPENDED returned.
int write_unless_handled(LineOut& out, int state, std::string_view line);

// Case-blind search that changes neither argument: the position of part in
// text, or std::string_view::npos.
size_t contains_nocase(std::string_view text, std::string_view part);
