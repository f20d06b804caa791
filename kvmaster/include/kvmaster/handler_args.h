// Reading a request's arguments as the driver packed them: slot k holds the
// offset of argument k in the argument data. Every reader stays inside the
// argument data whatever the slots hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "meridol/segment.h"
#include "fsrequest/fsctrl.h"

// Argument k as a record of n bytes, empty when the argument data cannot
// hold it.
inline std::span<uint8_t> arg_record(const FsCtrl& c, size_t k, size_t n) {
  std::span<uint8_t> a = c.arg(k);
  return a.size() >= n ? a.first(n) : std::span<uint8_t>();
}

inline uint16_t arg16(const FsCtrl& c, size_t k) { return get_le16(c.arg(k), 0); }
inline uint32_t arg32(const FsCtrl& c, size_t k) { return get_le32(c.arg(k), 0); }

// A name argument: null unless it ends inside the argument data.
inline const char* arg_text(const FsCtrl& c, size_t k) {
  std::span<uint8_t> a = c.arg(k);
  if (a.empty() || std::memchr(a.data(), 0, a.size()) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(a.data());
}

// A set or create that carries extended attributes: the value list the
// driver staged begins with its own length; 4 is an empty list.
inline bool has_ea_values(const FsCtrl& c) {
  if (c.haseaop() == 0) return false;
  const void* p = far_to_ptr(c.ea_values(), 4);
  uint32_t len = 0;
  if (p != nullptr) std::memcpy(&len, p, 4);
  return len > 4;
}

// The path of a full name "X:\..." after its drive prefix ("" for "X:" or
// "X:\"); null when the name does not start with a letter and a colon, or
// the third character is not a separator.
inline const char* path_after_drive(const char* name) {
  if (name == nullptr || name[0] == 0 || name[1] != ':') return nullptr;
  if (name[2] == 0) return name + 2;
  if (name[2] != '\\' && name[2] != '/') return nullptr;
  return name + 3;
}
