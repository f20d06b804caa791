// The wildcard matcher of directory search. A name without a dot (and the
// names "." and "..") is matched with a dot appended, so '*.' finds the
// names without an extension. '*' takes any run of characters, a run of k
// '?' takes 0 to k of them, and any other character takes itself; letters
// fold when the case-blind setting is on, in every comparison.
//
// The pattern is compiled into tokens and matched by one backward pass over
// the tokens, so a pattern costs at most tokens x name length steps whatever
// its stars.
#include <array>
#include <cstring>

#include "kvmaster/pathwalk.h"
#include "kvmaster/settings.h"

namespace {

enum TokenKind : uint8_t { TOK_STAR, TOK_QUESTIONS, TOK_LITERAL };

struct Token {
  TokenKind kind;
  char literal;
  uint16_t max;  // characters a question-mark run may take
};

constexpr size_t MAX_TOKENS = 263;  // the search's pattern room, less start and end
constexpr size_t MAX_NAME = 255;
constexpr size_t MATCH_ROOM = MAX_NAME + 2;  // the appended dot and the end

char fold(char c, bool case_blind) {
  return case_blind && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The tokens of pattern; -1 when it has more than MAX_TOKENS.
int compile(const char* pattern, std::array<Token, MAX_TOKENS>& tokens) {
  size_t n = 0;
  for (const char* p = pattern; *p != '\0';) {
    if (n == MAX_TOKENS) return -1;
    if (*p == '?') {
      const char* q = p;
      while (*q == '?') ++q;
      if (*q != '*') {
        tokens[n++] = {TOK_QUESTIONS, 0, uint16_t(q - p)};
        p = q;
        continue;
      }
      p = q;  // a run of '?' before a star adds nothing to the star
    }
    if (*p == '*') {
      while (*p == '*' || *p == '?') ++p;
      tokens[n++] = {TOK_STAR, 0, 0};
      continue;
    }
    tokens[n++] = {TOK_LITERAL, *p, 0};
    ++p;
  }
  return int(n);
}

}  // namespace

int match_name_mode(const char* name, const char* pattern, bool case_blind) {
  if (name == nullptr || pattern == nullptr) return 0;
  const size_t name_len = strnlen(name, MAX_NAME + 1);
  if (name_len == 0 || name_len > MAX_NAME) return 0;

  char text[MATCH_ROOM];
  memcpy(text, name, name_len);
  size_t len = name_len;
  const bool dotless = memchr(name, '.', name_len) == nullptr;
  if (dotless || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) text[len++] = '.';

  std::array<Token, MAX_TOKENS> tokens;
  const int count = compile(pattern, tokens);
  if (count < 0) return 0;

  // next[i]: the tokens after the current one match text from i on. Filled
  // from the end token backwards.
  std::array<bool, MATCH_ROOM + 1> next{}, cur{};
  next[len] = true;
  for (int t = count - 1; t >= 0; --t) {
    const Token& k = tokens[size_t(t)];
    for (size_t i = len + 1; i-- > 0;) {
      bool ok = false;
      switch (k.kind) {
        case TOK_STAR: ok = next[i] || (i < len && cur[i + 1]); break;
        case TOK_QUESTIONS:
          for (size_t j = 0; j <= k.max && i + j <= len && !ok; ++j) ok = next[i + j];
          break;
        case TOK_LITERAL:
          ok = i < len && fold(text[i], case_blind) == fold(k.literal, case_blind) && next[i + 1];
          break;
      }
      cur[i] = ok;
    }
    next = cur;
  }
  return next[0] ? int(name_len) : 0;
}

int match_name(const char* name, const char* pattern) {
  return match_name_mode(name, pattern, Settings.case_blind);
}
