// A text into a caller's fixed buffer (private to libmeridol).
#pragma once
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

// s into out, cut to fit and always ended by a NUL; nothing for an empty out.
inline void copy_text(std::span<char> out, std::string_view s) {
  if (out.empty()) return;
  const size_t n = std::min(out.size() - 1, s.size());
  std::memcpy(out.data(), s.data(), n);
  out[n] = '\0';
}
