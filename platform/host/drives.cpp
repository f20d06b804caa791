// The drive table: which driver serves each attached letter, and the
// kernel's per-drive and volume areas of that drive.
#include <array>
#include <cstring>

#include "host.h"

namespace {

std::mutex g_lock;
std::array<std::shared_ptr<Drive>, 26> g_table;
// Detached drives stay allocated: a driver may still hold the volume
// pointers that fsh_volume_params gave it during a call in flight.
std::vector<std::shared_ptr<Drive>> g_retired;

int index_of(char letter) { return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1; }

APIRET lookup_volume(uint16_t volume, FsVolData** vol_data, FsVolArea** vol_area) {
  if (volume < 1 || volume > 26) return ERROR_INVALID_DRIVE;
  std::lock_guard<std::mutex> guard(g_lock);
  auto& d = g_table[volume - 1];
  if (!d) return ERROR_INVALID_DRIVE;
  *vol_data = &d->vol;
  *vol_area = &d->vol_area;
  return NO_ERROR;
}

}  // namespace

std::shared_ptr<Drive> drive_get(char letter) {
  int i = index_of(letter);
  if (i < 0) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  return g_table[i];
}

bool drive_add(const std::shared_ptr<Drive>& d) {
  int i = index_of(d->letter);
  if (i < 0) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_table[i]) return false;
  g_table[i] = d;
  return true;
}

void drive_remove(char letter) {
  int i = index_of(letter);
  if (i < 0) return;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_table[i]) g_retired.push_back(g_table[i]);
  g_table[i].reset();
}

uint32_t drive_map() {
  std::lock_guard<std::mutex> guard(g_lock);
  uint32_t map = 0;
  for (int i = 0; i < 26; ++i)
    if (g_table[i]) map |= 1u << i;
  return map;
}

uint16_t volume_of(char letter) { return uint16_t(index_of(letter) + 1); }

void drives_install_volume_lookup() { fsh_set_volume_lookup(lookup_volume); }

DriveAreas drive_areas_take(Drive& d) {
  std::lock_guard<std::mutex> guard(d.lock);
  return DriveAreas{d.area, d.vol_area};
}

void drive_areas_put(Drive& d, const DriveAreas& a) {
  std::lock_guard<std::mutex> guard(d.lock);
  d.area = a.area;
  d.vol_area = a.vol_area;
}

FsCurDir curdir_for(const Drive& d) {
  FsCurDir cd{};
  cd.volume = volume_of(d.letter);
  cd.flags = FSCD_VALID;
  cd.dir[0] = d.letter;
  cd.dir[1] = ':';
  cd.dir[2] = '\\';
  return cd;
}
