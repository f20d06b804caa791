// What the text front end's two files share, and the records of the
// settings screens that their tests pin.
#pragma once
#include <cstddef>
#include <cstdint>

// The settings screen's packed record (247 bytes), field by field.
#pragma pack(push, 1)
struct SettingsRecord {
  char base_directory[45];
  int32_t configsys;
  int32_t install_netprep;
  int32_t configure;
  char host_name[22];
  char netmask[16];
  char ip_address[16];
  char router[16];
  int32_t kit_flags[30];
};
// The remote settings screen's packed record (206 bytes).
struct RemoteRecord {
  char ip_address[16];
  char netmask[16];
  char router[16];
  char host_name[55];
  char boot_drive[3];
  char source_path[55];
  char mount_parameters[45];
};
#pragma pack(pop)
static_assert(sizeof(SettingsRecord) == 247);
static_assert(offsetof(SettingsRecord, configsys) == 45);
static_assert(offsetof(SettingsRecord, host_name) == 57);
static_assert(offsetof(SettingsRecord, netmask) == 79);
static_assert(offsetof(SettingsRecord, ip_address) == 95);
static_assert(offsetof(SettingsRecord, router) == 111);
static_assert(offsetof(SettingsRecord, kit_flags) == 127);
static_assert(sizeof(RemoteRecord) == 206);
static_assert(offsetof(RemoteRecord, host_name) == 48);
static_assert(offsetof(RemoteRecord, boot_drive) == 103);
static_assert(offsetof(RemoteRecord, source_path) == 106);
static_assert(offsetof(RemoteRecord, mount_parameters) == 161);

// Kits the settings screen has slots for, and kits its record holds.
inline constexpr int KIT_SLOTS = 15;
inline constexpr int KIT_RECORD_SLOTS = 30;

// Zeroes both records (ui_init).
void clear_settings_records();
// The records as the last screen left them, for tests.
const SettingsRecord& settings_record();
const RemoteRecord& remote_record();

void draw_settings_screen(const char* const* descriptions, int count);
void draw_remote_screen();
