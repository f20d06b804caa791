// The drive and volume areas' words for attached drives: each holds its
// mount handle sealed (record_seal), so that an area an earlier daemon
// filled finds nothing.
#include <cstring>

#include "nfsproto/far_heap.h"
#include "fsrequest/fsctrl.h"
#include "kvmaster/mount.h"
#include "kvmaster/records.h"

namespace {

// An area too short to hold the word gives 0, which mount_of_handle answers with nullptr, so
// callers may pass an empty span.
uint32_t unseal(std::span<const uint8_t> area, size_t off) {
  if (area.size() < off + 4) return 0;
  return record_unseal(get_le32(area, off));
}

}  // namespace

uint32_t mount_area_word(uint32_t handle) { return record_seal(handle); }

MountRecord* mount_of_handle(uint32_t handle) {
  if (handle == 0) return nullptr;
  return static_cast<MountRecord*>(record_find(RECORD_MOUNT, handle));
}

uint32_t mount_handle_of_drive_area(std::span<const uint8_t> drive_area) {
  const uint32_t h = unseal(drive_area, DRIVE_AREA_MOUNT);
  // The handle goes out only while its mount record can still be found; a word left from a mount
  // since gone gives 0, just like an empty area.
  return mount_of_handle(h) != nullptr ? h : 0;
}

uint32_t mount_handle_of_volume_area(std::span<const uint8_t> volume_area) {
  const uint32_t h = unseal(volume_area, VOLUME_AREA_MOUNT);
  return mount_of_handle(h) != nullptr ? h : 0;
}

MountRecord* mount_of_drive_area(std::span<const uint8_t> drive_area) {
  return mount_of_handle(unseal(drive_area, DRIVE_AREA_MOUNT));
}

MountRecord* mount_of_volume_area(std::span<const uint8_t> volume_area) {
  return mount_of_handle(unseal(volume_area, VOLUME_AREA_MOUNT));
}

const char* drive_server_text(std::span<const uint8_t> drive_area) {
  // The mount is checked first, so the text address is followed only in an area whose sealed
  // handle finds a mount here.
  if (mount_of_drive_area(drive_area) == nullptr) return nullptr;
  uint32_t avail = 0;
  const char* text =
      static_cast<const char*>(nfsproto::far_addr(get_le32(drive_area, DRIVE_AREA_TEXT), &avail));
  // A length equal to avail means no terminator within reach: with avail 5, "abcd" and its null
  // pass, "abcde" gives nullptr.
  if (text == nullptr || strnlen(text, avail) == avail) return nullptr;
  return text;
}
