// The one routing hook for drives a driver serves.
#include <atomic>

#include "remote_fs.h"

namespace {
std::atomic<RemoteFs*> g_remote{nullptr};
}

void remote_fs_install(RemoteFs* fs) { g_remote.store(fs); }

RemoteFs* remote_fs() { return g_remote.load(); }

DriveKind drive_kind(char d) {
  if (drive_is_local(d)) return DriveKind::local;
  RemoteFs* remote = remote_fs();
  if (remote && remote->serves(d)) return DriveKind::remote;
  return DriveKind::invalid;
}
