// Unix modes <-> the system's attribute bits, and the modes of new objects.
#include "nfsproto/attrmap.h"

#include <cstdio>

// While this is null the mapping functions skip tracing. The text they pass lives in a stack
// buffer, so a hook that keeps it must copy it before returning.
AttrTraceFn AttrTrace = nullptr;

namespace {

constexpr uint32_t NEW_FILE_MODE = 0775;
constexpr uint32_t NEW_DIR_MODE = 040775;

// An octal number of at most 16 bits between optional blanks; false for
// anything else.
bool parse_octal(const char* text, uint32_t* value) {
  if (text == nullptr) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p;
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '7'; ++p) {
    v = v * 8 + uint32_t(*p - '0');
    // Checked after every digit, so v cannot wrap however long the text is: "177777" gives 0xFFFF
    // and passes, "200000" fails at its last digit.
    if (v > 0xFFFF) return false;
  }
  if (p == digits) return false;
  while (*p == ' ' || *p == '\t') ++p;
  // Trailing text spoils the whole number: "648" stops at the 8 and is refused, not read as 064.
  if (*p != '\0') return false;
  *value = v;
  return true;
}

// Text that does not parse leaves *mode as it was, so an unset or malformed setting falls through
// to the earlier value.
void apply_setting(const char* text, uint32_t or_bits, uint32_t* mode) {
  uint32_t v = 0;
  if (parse_octal(text, &v)) *mode = v | or_bits;
}

}  // namespace

uint16_t mode_to_attributes(const nfsproto::fattr& attrs, uint32_t uid, uint32_t gid,
                            bool archive_mapping) {
  uint16_t result = attrs.type == nfsproto::NFDIR ? ATTR_DIRECTORY : 0;
  if (archive_mapping && (attrs.mode & MODE_GROUP_EXEC) != 0) result |= ATTR_ARCHIVE;
  // The first matching class decides alone, as in Unix permission checks: an owner without the
  // write bit gets read-only even when the group may write.
  const uint32_t write_bit = attrs.uid == uid   ? MODE_OWNER_WRITE
                             : attrs.gid == gid ? MODE_GROUP_WRITE
                                                : MODE_OTHER_WRITE;
  if ((attrs.mode & write_bit) == 0) result |= ATTR_READONLY;
  if (AttrTrace != nullptr) {
    char line[80];
    snprintf(line, sizeof line, "Remote mode(%lo) -> local attributes(%x)",
             static_cast<unsigned long>(attrs.mode), result);
    AttrTrace(line);
  }
  return result;
}

uint32_t attributes_to_mode(uint32_t mode, uint16_t attributes, bool archive_mapping) {
  if (archive_mapping) {
    if ((attributes & ATTR_ARCHIVE) != 0) mode |= MODE_GROUP_EXEC;
    else mode &= ~MODE_GROUP_EXEC;
  }
  // Not symmetric: read-only strips every write bit, but its absence restores just the owner's, so
  // 0666 becomes 0444 and then 0644.
  if ((attributes & ATTR_READONLY) != 0) mode &= ~MODE_ALL_WRITE;
  else mode |= MODE_OWNER_WRITE;
  if (AttrTrace != nullptr) {
    char line[80];
    snprintf(line, sizeof line, "Local attributes(%x) -> remote mode(%lo)", attributes,
             static_cast<unsigned long>(mode));
    AttrTrace(line);
  }
  return mode;
}

uint32_t new_file_mode(const char* umask_text, const char* bits_text) {
  uint32_t mode = NEW_FILE_MODE;
  apply_setting(umask_text, 0, &mode);
  apply_setting(bits_text, 0, &mode);
  return mode;
}

// The last setting that parses wins, since each replaces the mode instead of masking it. The
// directory bit is put back each time because a text like "755" lacks it.
uint32_t new_dir_mode(const char* umask_text, const char* bits_text, const char* dbits_text) {
  uint32_t mode = NEW_DIR_MODE;
  apply_setting(umask_text, MODE_DIRECTORY, &mode);
  apply_setting(bits_text, MODE_DIRECTORY, &mode);
  apply_setting(dbits_text, MODE_DIRECTORY, &mode);
  return mode;
}
