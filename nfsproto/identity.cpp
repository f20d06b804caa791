// Machine name and Unix ids of the credentials.
#include "nfsproto/identity.h"

#include <cstring>

#include "meridol/env.h"
#include "meridol/segment.h"

namespace {

constexpr const char* DEFAULT_HOST_NAME = "quorvan-pc";
constexpr int32_t ID_UNSET = -1;

const char* env_text(const char* name) {
  const char* value = nullptr;
  return env_scan(name, &value) == NO_ERROR ? value : nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first 16-bit word of a named segment that someone else made; false when
// there is none (it is neither created nor kept open here).
bool segment_word(const char* name, uint16_t* word) {
  SEL sel = 0;
  if (shared_seg_open(name, &sel) != NO_ERROR) return false;
  const void* p = far_to_ptr(make_far(sel, 0), sizeof(uint16_t));
  const bool ok = p != nullptr;
  if (ok) memcpy(word, p, sizeof *word);
  (void)shared_seg_close(sel);
  return ok;
}

int32_t unix_id(const char* env_name, const char* segment_name) {
  uint16_t word = 0;
  if (segment_word(segment_name, &word)) return word;
  return parse_unix_id(env_text(env_name));
}

}  // namespace

int get_host_name(char* buf, uint16_t size) {
  const char* name = env_text("HOSTNAME");
  if (name == nullptr) name = DEFAULT_HOST_NAME;
  const size_t len = strlen(name);
  if (buf == nullptr || len >= size) return -1;
  memcpy(buf, name, len + 1);
  return 0;
}

int32_t parse_unix_id(const char* text) {
  if (text == nullptr) return ID_UNSET;
  const char* p = text;
  while (is_blank(*p)) ++p;
  if (*p == '+') ++p;
  int32_t value = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > 0xFFFF) return ID_UNSET;
    ++p;
  }
  if (p == digits) return ID_UNSET;
  while (is_blank(*p)) ++p;
  return *p == '\0' ? value : ID_UNSET;
}

int32_t get_unix_uid() { return unix_id("UNIX.UID", "\\SHAREMEM\\uid\\00000000"); }

int32_t get_unix_gid() { return unix_id("UNIX.GID", "\\SHAREMEM\\gid\\00000000"); }
