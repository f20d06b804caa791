// The two settings screens of kvsetupt: forms in a window over the progress
// window, filled from setup_settings, stored back at F10 and checked.
//
// The forms' string fields are narrower than the settings. A setting that
// does not fit its field is shown cut; it is stored back only when the
// user changed the field, so a long value is never cut behind their back.
#include <algorithm>
#include <cstring>

#include "engine/setup.h"
#include "frontend.h"
#include "kvsetupt/textwin.h"

namespace {

constexpr const char* kFooter = "F10 - Install                                    Esc - Cancel";
constexpr int kEsc = 27, kF10 = 68;

SettingsRecord settings_rec;
RemoteRecord remote_rec;

FormField settings_fields[28] = {
    {18, 1, FIELD_STRING, 45},  // base directory
    {3, 3, FIELD_YES_NO, 0},    // CONFIGSYS
    {3, 4, FIELD_YES_NO, 0},    // INSTALL_NETPREP
    {5, 7, FIELD_YES_NO, 0},    // CONFIGURE
    {14, 8, FIELD_STRING, 22},  // host name
    {51, 8, FIELD_STRING, 16},  // netmask
    {16, 9, FIELD_STRING, 16},  // IP address
    {49, 9, FIELD_STRING, 16},  // router
    // Fields 9 to 23: the kit slots, placed when the screen is drawn.
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    // Never used: the list ends here at the latest.
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
    {0, 0, FIELD_YES_NO, 0},
};
constexpr int kFirstKitField = 8;

const FormField remote_fields[] = {
    {15, 1, FIELD_STRING, 16},  // IP address
    {45, 1, FIELD_STRING, 16},  // netmask
    {21, 2, FIELD_STRING, 16},  // router
    {15, 3, FIELD_STRING, 55},  // host name
    {15, 5, FIELD_STRING, 3},   // boot drive
    {15, 7, FIELD_STRING, 55},  // source path
    {23, 9, FIELD_STRING, 45},  // mount parameters
    {0, 0, 0, 0},
};

// One string field over one setting: copied in cut to the field, stored
// back only when it no longer shows the cut value.
struct TextSetting {
  char* place;
  size_t size;
  char* setting;
  size_t width;
  const char* name;
  bool cut;

  void copy_in() {
    const size_t n = strnlen(setting, width);
    cut = n > size - 1;
    const size_t shown = std::min(n, size - 1);
    std::memcpy(place, setting, shown);
    std::memset(place + shown, 0, size - shown);
  }
  void copy_back() const {
    const size_t n = strnlen(place, size);
    if (cut && n == size - 1 && std::strncmp(place, setting, n) == 0) return;
    setting_store(setting, width, std::string_view(place, n), name);
  }
};

template <size_t P, size_t W>
TextSetting text_setting(char (&place)[P], char (&setting)[W], const char* name) {
  return {place, P, setting, W, name, false};
}

SetupSettings& S = setup_settings;

struct Label {
  int x, y;
  const char* text;
};

template <size_t N>
void write_labels(const Label (&labels)[N]) {
  for (const Label& l : labels) {
    set_cursor(l.x, l.y);
    print_text(l.text);
  }
}

int flag_in(int value) { return value < 0 ? 0 : value; }

bool empty(const char* text) { return text[0] == 0; }

// Shows the form until Esc, or F10 with values that pass the checks.
// check stores the values and answers the first failed check's message.
int edit_until_done(const FormField* fields, void* record, const char* (*check)()) {
  for (;;) {
    show_form(fields, record);
    const int key = run_form(fields, record, form_key_hook);
    if (key == kEsc) return -1;
    if (key != kF10) continue;
    const char* message = check();
    if (!message) return 0;
    if (ui_warning_box(message)) return 1;
  }
}

int kit_count_shown = 0;

TextSetting settings_texts[5];

const char* store_and_check_settings() {
  for (const TextSetting& t : settings_texts) t.copy_back();
  S.configsys = settings_rec.configsys != 0;
  S.install_netprep = settings_rec.install_netprep != 0;
  S.configure_tcpip = settings_rec.configure != 0;
  int k = 0;
  for (KitEntry* kit = S.kits; kit && k < kit_count_shown; kit = kit->next, ++k)
    kit->selected = settings_rec.kit_flags[k] != 0;

  if (empty(S.target_path)) return "You must define the target path.";
  if (S.configure_tcpip && !empty(S.netmask) && !check_ip_address(S.netmask, 1))
    return "The netmask is invalid.";
  if (S.configure_tcpip && !check_ip_address(S.ip_address, 0)) return "The IP address is invalid.";
  if ((S.configure_tcpip || S.remote_transport == TRANSPORT_NFS) &&
      (empty(S.host_name) || empty(S.ip_address)))
    return "If you need to configure LAN 0, you must enter the hostname and ip address.";
  return nullptr;
}

TextSetting remote_texts[6];

const char* store_and_check_remote() {
  for (const TextSetting& t : remote_texts) t.copy_back();
  // A drive is a letter; anything else leaves the boot drive as it was.
  const unsigned char drive = static_cast<unsigned char>(remote_rec.boot_drive[0]);
  if ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) S.boot_drive = drive;

  if (!check_ip_address(S.ip_address, 0)) return "The IP address is invalid.";
  if (!empty(S.netmask) && !check_ip_address(S.netmask, 1)) return "The netmask is invalid.";
  if (!empty(S.router) && !check_ip_address(S.router, 0))
    return "The router IP address is invalid.";
  if (empty(S.mount_string)) return "You must specify the parameters to KVMASTER.";
  return nullptr;
}

}  // namespace

void clear_settings_records() {
  settings_rec = SettingsRecord{};
  remote_rec = RemoteRecord{};
}

const SettingsRecord& settings_record() { return settings_rec; }
const RemoteRecord& remote_record() { return remote_rec; }

void draw_settings_screen(const char* const* descriptions, int count) {
  open_window(3, 4, 76, 21, "Install TCP/IP 2.0 for Meridol", kFooter);
  static constexpr Label kLabels[] = {
      {2, 1, "Base directory:"},
      {2, 3, "[ ] Update CONFIG.SYS"},
      {2, 4, "[ ] Install/Run Network Preparation Program"},
  };
  write_labels(kLabels);
  draw_box(2, 6, 3, "LAN 0 Configuration");
  static constexpr Label kLanLabels[] = {
      {4, 7, "[ ] Configure LAN 0"}, {4, 8, "Hostname:"},   {38, 8, "Subnet mask:"},
      {4, 9, "IP address:"},         {38, 9, "Router IP:"},
  };
  write_labels(kLanLabels);
  draw_box(2, 11, 5, "Kit Installation");
  static constexpr int kColumns[] = {7, 27, 48};
  for (int col = 0; col < 3; ++col)
    for (int i = 0; i < 5; ++i) {
      const int s = 5 * col + i;
      FormField& f = settings_fields[kFirstKitField + s];
      if (s < count) {
        set_cursor(kColumns[col], 12 + i);
        print_text("[ ] ");
        print_text_n(descriptions[s], 15);
        f.x = kColumns[col] + 1;
        f.y = 12 + i;
      } else {
        f.x = f.y = 0;
      }
    }
}

void draw_remote_screen() {
  open_window(3, 10, 76, 20, "Configure NFS for Remote Install", kFooter);
  static constexpr Label kLabels[] = {
      {2, 1, "IP address :"},         {32, 1, "Subnet mask:"}, {2, 2, "Router IP address:"},
      {2, 3, "   Hostname:"},         {2, 5, " Boot drive:"},  {2, 7, "Source path:"},
      {2, 9, "Parameters to MOUNT:"},
  };
  write_labels(kLabels);
}

int ui_edit_settings() {
  settings_texts[0] = text_setting(settings_rec.base_directory, S.target_path, "TARGET_PATH");
  settings_texts[1] = text_setting(settings_rec.host_name, S.host_name, "HOSTNAME");
  settings_texts[2] = text_setting(settings_rec.netmask, S.netmask, "NETMASK");
  settings_texts[3] = text_setting(settings_rec.ip_address, S.ip_address, "IPADDR");
  settings_texts[4] = text_setting(settings_rec.router, S.router, "ROUTE");
  for (TextSetting& t : settings_texts) t.copy_in();
  settings_rec.configsys = flag_in(S.configsys);
  settings_rec.install_netprep = flag_in(S.install_netprep);
  settings_rec.configure = flag_in(S.configure_tcpip);

  // The record and the table hold 30 kits, the screen shows 15; the kits
  // past the screen keep their selection.
  const char* descriptions[KIT_RECORD_SLOTS];
  int count = 0;
  for (KitEntry* kit = S.kits; kit; kit = kit->next, ++count)
    if (count < KIT_RECORD_SLOTS) {
      settings_rec.kit_flags[count] = kit->selected;
      descriptions[count] = kit->description.c_str();
    }
  if (count == 0) {
    ui_message_box(BOX_OK, "FATAL ERROR", "No kits to install.");
    return -1;
  }
  kit_count_shown = std::min(count, KIT_SLOTS);
  draw_settings_screen(descriptions, kit_count_shown);
  const int result = edit_until_done(settings_fields, &settings_rec, store_and_check_settings);
  close_window();
  return result;
}

int ui_edit_remote_settings() {
  remote_texts[0] = text_setting(remote_rec.ip_address, S.ip_address, "IPADDR");
  remote_texts[1] = text_setting(remote_rec.netmask, S.netmask, "NETMASK");
  remote_texts[2] = text_setting(remote_rec.router, S.router, "ROUTE");
  remote_texts[3] = text_setting(remote_rec.host_name, S.host_name, "HOSTNAME");
  remote_texts[4] = text_setting(remote_rec.mount_parameters, S.mount_string, "MOUNT_STRING");
  remote_texts[5] = text_setting(remote_rec.source_path, S.source_path, "SOURCE_PATH");
  for (TextSetting& t : remote_texts) t.copy_in();
  std::memcpy(remote_rec.boot_drive, "C:", 3);
  draw_remote_screen();
  const int result = edit_until_done(remote_fields, &remote_rec, store_and_check_remote);
  close_window();
  return result;
}
