// The settings screens driven by key scripts over setup_settings and a kit
// list: slots, the checks and their questions, Esc, long settings.
#include <cstring>
#include <string>
#include <vector>

#include "engine/setup.h"
#include "frontend.h"
#include "testing/textwin_kit.h"

namespace {

using fstest::row_text;
using fstest::ScreensAtKeys;

// The text of a message-box row (code page 437 bytes): its interior,
// columns 20 to 60, without blanks at either end.
std::string row_text_of(const std::string& raw) {
  // Offsets count as columns only because a raw row has one byte per cell; the other form of the
  // rows holds box characters of several bytes. A row with nothing but blanks here comes back
  // empty, which box_was_shown takes as the end of the message.
  std::string inner = raw.substr(20, 41);
  while (!inner.empty() && inner.back() == ' ') inner.pop_back();
  while (!inner.empty() && inner.front() == ' ') inner.erase(0, 1);
  return inner;
}

// The fixture owns the kits as a vector and hangs them as a linked list into the global
// setup_settings. Tests with a table of cases call SetUp again for each case, so it has to reset
// everything a former case may have left.
class Settings : public fstest::ScreenTest {
 protected:
  void SetUp() override {
    ui_init();
    // A fresh value also drops the old kit pointer, before kits_ is emptied below.
    setup_settings = SetupSettings{};
    setup_settings.attended = 1;
    std::strcpy(setup_settings.target_path, "C:\\TCPIP");
    setup_settings.configsys = 1;
    // A negative flag counts as not set: the form shows it as N, and an F10 stores it back as 0.
    setup_settings.install_netprep = -1;
    setup_settings.configure_tcpip = 0;
    setup_settings.boot_drive = 'C';
    kits_.clear();
  }
  void TearDown() override {
    fstest::ScreenTest::TearDown();
    // The list points into kits_, which goes with the fixture, while setup_settings outlives it.
    setup_settings.kits = nullptr;
  }
  void make_kits(int n, const std::string& description = "Kit ") {
    // Size the vector before linking: growing it can move the elements and would leave earlier
    // next pointers dangling. A second call in one test rewrites all the fields set here, so no
    // selection is carried over.
    kits_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      kits_[size_t(i)].name = "kit" + std::to_string(i);
      kits_[size_t(i)].description = description + std::to_string(i + 1);
      kits_[size_t(i)].selected = 1;
      kits_[size_t(i)].next = i + 1 < n ? &kits_[size_t(i) + 1] : nullptr;
    }
    setup_settings.kits = n ? &kits_[0] : nullptr;
  }
  std::vector<KitEntry> kits_;
};

// Whether some screen showed a message box with this title and text: the
// box's text rows (columns 21 to 57) joined with single blanks.
bool box_was_shown(const ScreensAtKeys& seen, const std::string& title, const std::string& text) {
  // Searches the screens of all the key reads, since a box may be gone again by the last one.
  for (const auto& rows : seen.raw) {
    int title_row = -1;
    for (int r = 0; r < SCREEN_HEIGHT && title_row < 0; ++r)
      if (rows[size_t(r)].find(title) != std::string::npos) title_row = r;
    if (title_row < 0) continue;
    std::string joined;
    // The text begins two rows below the title and ends at the first blank row. Joining the rows
    // lets a wrapped message match: "If you need to configure LAN 0, you must enter" has 46
    // characters and cannot stand in one row of the box.
    for (int r = title_row + 2; r < SCREEN_HEIGHT; ++r) {
      const std::string line = row_text_of(rows[size_t(r)]);
      if (line.empty()) break;
      if (!joined.empty()) joined += ' ';
      joined += line;
    }
    if (joined.find(text) != std::string::npos) return true;
  }
  return false;
}

// Tab from the base directory to the first kit field.
constexpr const char* kToKits = "Tab Tab Tab Tab Tab Tab Tab Tab ";

// Expected rows are the window's top plus the label's y: the window opens at row 4, so the label
// at y 1 is in rows[5] and the first kit row, y 12, in rows[16]. Sixteen kits are one more than
// the screen has slots.
TEST_F(Settings, ScreenLayoutAndKitSlots) {
  make_kits(16);
  kits_[1].description = "A description of 24 chrs";
  keys("F10");
  ScreensAtKeys seen;
  EXPECT_EQ(ui_edit_settings(), 0);
  ASSERT_EQ(seen.rows.size(), 1u);
  const auto& rows = seen.rows[0];
  EXPECT_NE(rows[2].find("Install TCP/IP 2.0 for Meridol"), std::string::npos);
  // The interior is 74 columns, 3 to 76: two blanks, the label of 15, a blank, the path of 8 and
  // 48 blanks up to the border.
  EXPECT_EQ(rows[5].find("  │  Base directory: C:\\TCPIP" + std::string(48, ' ') + "│"), 0u)
      << rows[5];
  EXPECT_NE(rows[7].find("│  [Y] Update CONFIG.SYS"), std::string::npos);
  EXPECT_NE(rows[8].find("│  [N] Install/Run Network Preparation Program"), std::string::npos);
  EXPECT_NE(rows[10].find("┌───LAN 0 Configuration───"), std::string::npos);
  EXPECT_NE(rows[11].find("│ [N] Configure LAN 0"), std::string::npos);
  EXPECT_NE(rows[12].find("Hostname:"), std::string::npos);
  EXPECT_NE(rows[12].find("Subnet mask:"), std::string::npos);
  EXPECT_NE(rows[15].find("┌───Kit Installation───"), std::string::npos);
  // Slots column by column: kit 1 at column 10, row 16; kit 6 at 30; kit 11 at 51.
  EXPECT_NE(rows[16].find("│    [Y] Kit 1"), std::string::npos);
  EXPECT_NE(rows[17].find("[Y] A description "), std::string::npos) << "15 characters";
  // The description starts right after the four characters of "[Y] ", and its 15th character is
  // the "o" of "of".
  EXPECT_EQ(rows[17].find("A description o"), rows[17].find("[Y] A") + 4);
  EXPECT_EQ(rows[17].find("A description of"), std::string::npos);
  EXPECT_NE(rows[20].find("[Y] Kit 5"), std::string::npos);
  // Slot 5 * column + row: kit 6 is slot 5, so column 1, row 0, beside kit 1. Kit 15 is slot 14,
  // the bottom of the third column, and kit 16 gets no slot.
  EXPECT_NE(rows[16].find("[Y] Kit 6"), std::string::npos);
  EXPECT_NE(rows[20].find("[Y] Kit 15"), std::string::npos);
  EXPECT_EQ(rows[16].find("Kit 16"), std::string::npos);
  EXPECT_NE(rows[23].find("F10 - Install" + std::string(36, ' ') + "Esc - Cancel"),
            std::string::npos);
  EXPECT_EQ(open_window_count(), 1) << "closed again";
}

TEST_F(Settings, KitFlagsPastTheSlotsKeepTheirSelection) {
  make_kits(16);
  kits_[15].selected = 0;
  // Kit 1 off; kit 15, the last slot, off; then F10.
  const std::string script =
      std::string(kToKits) + "\"n\" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab \"n\" F10";
  // Typing Y or N moves on to the next field by itself. After "n" on kit 1 the cursor is on kit 2,
  // so 13 Tabs, not 14, lead to kit 15.
  keys(script.c_str());
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(kits_[0].selected, 0);
  for (int i = 1; i < 14; ++i) EXPECT_EQ(kits_[size_t(i)].selected, 1) << i;
  EXPECT_EQ(kits_[14].selected, 0);
  EXPECT_EQ(kits_[15].selected, 0) << "not on the screen: unchanged";
  kits_[15].selected = 1;
  keys("F10");
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(kits_[15].selected, 1);
  // More kits than the record holds: the same.
  make_kits(35);
  // Every second kit from index 15 on is switched off, so that a store past the 15 slots would
  // show, whichever value it wrote. With 35 kits the list is also longer than the 30 flags of the
  // record.
  for (size_t i = 15; i < 35; i += 2) kits_[i].selected = 0;
  keys((std::string(kToKits) + "\"n\" F10").c_str());
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(kits_[0].selected, 0);
  for (size_t i = 1; i < 35; ++i) EXPECT_EQ(kits_[i].selected, i < 15 || i % 2 == 0 ? 1 : 0) << i;
}

// Slots without a kit get position 0, 0, which ends the form's field list; with one kit the list
// stops right after its field.
TEST_F(Settings, OneKitEndsTheFieldList) {
  make_kits(1);
  // Tab on the kit field, the last one, stays there: "n" then "y" both land on it.
  keys((std::string(kToKits) + "Tab Tab \"n\" \"y\" \"n\" F10").c_str());
  ScreensAtKeys seen;
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(kits_[0].selected, 0);
  // The first screen was taken before any key took effect, so it still shows Y.
  EXPECT_NE(seen.rows[0][16].find("[Y] Kit 1"), std::string::npos);
  // The search starts past kit 1's own bracket, at byte 14 of the row; a slot in the second column
  // would be found further right.
  EXPECT_EQ(seen.rows[0][16].find("[", 20), std::string::npos);
  EXPECT_EQ(seen.rows[0][17].find("["), std::string::npos);
}

// Each message belongs to the first check that fails: target path, netmask, IP address, then host
// name and address together. In the warning box Enter takes OK and returns to the form, while
// Right Enter takes the other button and ends with 1. Esc in the form gives -1.
TEST_F(Settings, Checks) {
  struct Case {
    const char* name;
    int configure, transport;
    const char *ip, *netmask, *host;
    const char* script;
    int result;
    const char* message;  // shown in the warning box, or null
  };
  // An empty netmask is let through, so "no IP address" gets as far as the address check. NFS asks
  // for host name and address even with LAN 0 off. The eight Dels empty the eight characters of
  // C:\TCPIP.
  const Case cases[] = {
      {"no LAN 0, no NFS", 0, TRANSPORT_NONE, "", "", "", "F10", 0, nullptr},
      {"NFS without a host", 0, TRANSPORT_NFS, "10.0.0.2", "", "", "F10 Enter Esc", -1,
       "If you need to configure LAN 0, you must enter"},
      {"netmask with a gap", 1, TRANSPORT_NONE, "10.0.0.2", "255.0.255.0", "pc", "F10 Right Enter",
       1, "The netmask is invalid."},
      {"no IP address", 1, TRANSPORT_NONE, "", "", "pc", "F10 Right Enter", 1,
       "The IP address is invalid."},
      {"all good", 1, TRANSPORT_NONE, "10.0.0.2", "255.255.255.0", "pc", "F10", 0, nullptr},
      {"no target", 0, TRANSPORT_NONE, "", "", "",
       "Del Del Del Del Del Del Del Del F10 Right Enter", 1, "You must define the target path."},
  };
  for (const Case& c : cases) {
    SetUp();
    make_kits(2);
    setup_settings.configure_tcpip = c.configure;
    setup_settings.remote_transport = c.transport;
    std::strcpy(setup_settings.ip_address, c.ip);
    std::strcpy(setup_settings.netmask, c.netmask);
    std::strcpy(setup_settings.host_name, c.host);
    keys(c.script);
    ScreensAtKeys seen;
    EXPECT_EQ(ui_edit_settings(), c.result) << c.name;
    // A script used up to its last key shows that the form did not end early.
    EXPECT_EQ(scr_keys_left(), 0u) << c.name;
    EXPECT_EQ(open_window_count(), 1) << c.name;
    if (c.message) {
      EXPECT_TRUE(box_was_shown(seen, "WARNING", c.message)) << c.name;
    }
  }
  // OK after a failed check edits again from the first field: the base
  // directory typed then is stored.
  SetUp();
  make_kits(1);
  // NFS with no host name makes every F10 below fail its check, but only after the values were
  // stored.
  setup_settings.remote_transport = TRANSPORT_NFS;
  keys("F10 Enter End \"X\" Esc");
  EXPECT_EQ(ui_edit_settings(), -1);
  EXPECT_STREQ(setup_settings.target_path, "C:\\TCPIP") << "Esc stores nothing of its pass";
  // The form is filled from the settings again, so the X typed before Esc is gone and the 2
  // follows C:\TCPIP.
  keys("End \"2\" F10 Right Enter");
  EXPECT_EQ(ui_edit_settings(), 1);
  EXPECT_STREQ(setup_settings.target_path, "C:\\TCPIP2") << "stored before the checks";
}

TEST_F(Settings, EscRestoresTheProgressWindow) {
  make_kits(3);
  ui_status("Reading response file...");
  const std::string before = fstest::snapshot();
  // Both edits reach only the form's record; Esc returns before anything is copied to the
  // settings.
  keys("\"D\" Tab \"n\" Esc");
  EXPECT_EQ(ui_edit_settings(), -1);
  EXPECT_EQ(fstest::snapshot(), before);
  EXPECT_STREQ(setup_settings.target_path, "C:\\TCPIP");
  EXPECT_EQ(setup_settings.configsys, 1);
}

// With an empty list the message box comes instead of the form, and the result is the same -1 as
// for Esc.
TEST_F(Settings, NoKits) {
  keys("Enter");
  ScreensAtKeys seen;
  EXPECT_EQ(ui_edit_settings(), -1);
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_NE(seen.rows[0][8].find("FATAL ERROR"), std::string::npos);
  EXPECT_NE(seen.rows[0][10].find("No kits to install."), std::string::npos);
}

TEST_F(Settings, FlagsAndTextsAreStoredBack) {
  // At least one kit is needed, or the form would not open at all.
  make_kits(1);
  // CONFIG.SYS off, NETPREP on, LAN 0 on with its values.
  keys("Tab \"n\" \"y\" \"y\" \"pc1\" Tab \"255.255.0.0\" Tab \"10.1.2.3\" Tab \"10.1.0.1\" F10");
  // The three letters fill the three flags and move on to the host name without a Tab; text fields
  // need one.
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(setup_settings.configsys, 0);
  EXPECT_EQ(setup_settings.install_netprep, 1);
  EXPECT_EQ(setup_settings.configure_tcpip, 1);
  EXPECT_STREQ(setup_settings.host_name, "pc1");
  EXPECT_STREQ(setup_settings.netmask, "255.255.0.0");
  EXPECT_STREQ(setup_settings.ip_address, "10.1.2.3");
  EXPECT_STREQ(setup_settings.router, "10.1.0.1");
  // The record is static and keeps the values of the last form after its window has closed.
  const SettingsRecord& rec = settings_record();
  EXPECT_EQ(+rec.install_netprep, 1);  // a packed field, read as a value
  EXPECT_STREQ(rec.router, "10.1.0.1");
}

TEST_F(Settings, LongSettingsAreShownCutAndKeptUnlessEdited) {
  make_kits(1);
  const std::string long_path = "C:\\" + std::string(120, 'P');
  std::strcpy(setup_settings.target_path, long_path.c_str());
  const std::string long_host(60, 'h');
  std::strcpy(setup_settings.host_name, long_host.c_str());
  keys("F10");
  ScreensAtKeys seen;
  EXPECT_EQ(ui_edit_settings(), 0);
  EXPECT_EQ(setup_settings.target_path, long_path) << "unchanged";
  EXPECT_EQ(setup_settings.host_name, long_host);
  // The field of 45 holds 44 characters and the terminating null: "C:\" and 41 of the 120 P.
  EXPECT_NE(seen.rows[0][5].find("C:\\" + std::string(41, 'P') + " "), std::string::npos)
      << seen.rows[0][5];
  EXPECT_EQ(seen.rows[0][5].find(std::string(42, 'P')), std::string::npos);
  // Edited: what the field holds is stored.
  keys("End Backspace F10");
  EXPECT_EQ(ui_edit_settings(), 0);
  // Backspace leaves 43 of the 44 characters shown. The field no longer equals the cut value, so
  // it replaces the whole setting and the hidden rest is dropped.
  EXPECT_EQ(std::string(setup_settings.target_path), long_path.substr(0, 43));
}

// The same fixture under another name; the remote form does not use the kit list.
class Remote : public Settings {};

TEST_F(Remote, ScreenAndChecks) {
  struct Case {
    const char* name;
    const char *ip, *netmask, *router, *mount;
    const char* script;
    int result;
    const char* message;
  };
  // The address is checked in every case, netmask and router only when filled in, and the mount
  // parameters must not be empty. "fixed after OK" has to stay last: its typed ".2" completes
  // 10.0.0, and the check after the loop reads the result.
  const Case cases[] = {
      {"empty router", "10.0.0.2", "", "", "srv:/kits", "F10", 0, nullptr},
      {"bad address", "10.0.0", "", "", "srv:/kits", "F10 Right Enter", 1,
       "The IP address is invalid."},
      {"bad netmask", "10.0.0.2", "255.0.255.0", "", "srv:/kits", "F10 Right Enter", 1,
       "The netmask is invalid."},
      {"bad router", "10.0.0.2", "", "10.0.0.300", "srv:/kits", "F10 Right Enter", 1,
       "The router IP address is invalid."},
      {"no mount", "10.0.0.2", "", "", "", "F10 Right Enter", 1,
       "You must specify the parameters to KVMASTER."},
      {"esc", "10.0.0.2", "", "", "srv:/kits", "Esc", -1, nullptr},
      {"fixed after OK", "10.0.0", "", "", "srv:/kits", "F10 Enter End \".2\" F10", 0, nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    std::strcpy(setup_settings.ip_address, c.ip);
    std::strcpy(setup_settings.netmask, c.netmask);
    std::strcpy(setup_settings.router, c.router);
    std::strcpy(setup_settings.mount_string, c.mount);
    std::strcpy(setup_settings.source_path, "X:\\KITS\\");
    const std::string before = fstest::snapshot();
    keys(c.script);
    ScreensAtKeys seen;
    EXPECT_EQ(ui_edit_remote_settings(), c.result) << c.name;
    EXPECT_EQ(scr_keys_left(), 0u) << c.name;
    // Whatever the outcome, the form and a warning box over it must leave the screen as it was.
    EXPECT_EQ(fstest::snapshot(), before) << c.name;
    ASSERT_GE(seen.rows.size(), 1u);
    EXPECT_NE(seen.rows[0][8].find("Configure NFS for Remote Install"), std::string::npos);
    EXPECT_NE(seen.rows[0][11].find("│  IP address : " + std::string(c.ip)), std::string::npos)
        << seen.rows[0][11];
    EXPECT_NE(seen.rows[0][15].find("│   Boot drive: C:"), std::string::npos);
    EXPECT_NE(seen.rows[0][17].find("│  Source path: X:\\KITS\\"), std::string::npos);
    EXPECT_NE(seen.rows[0][19].find("│  Parameters to MOUNT:"), std::string::npos);
    if (c.message) {
      EXPECT_TRUE(box_was_shown(seen, "WARNING", c.message)) << c.name;
    }
  }
  EXPECT_STREQ(setup_settings.ip_address, "10.0.0.2") << "the last case typed at the end";
}

TEST_F(Remote, BootDriveAndTexts) {
  std::strcpy(setup_settings.ip_address, "10.0.0.2");
  std::strcpy(setup_settings.mount_string, "srv:/kits");
  // To the boot drive field: D over C.
  keys("Tab Tab Tab Tab \"D\" Tab End \"X:\\\\SRC\" Tab End \" -o ro\" F10");
  EXPECT_EQ(ui_edit_remote_settings(), 0);
  // 68 is the letter D; only the first character of the field counts.
  EXPECT_EQ(setup_settings.boot_drive, 68);
  // The script needs a doubled backslash for one typed, and the C++ literal doubles each again.
  EXPECT_STREQ(setup_settings.source_path, "X:\\SRC");
  EXPECT_STREQ(setup_settings.mount_string, "srv:/kits -o ro");
  // A field that begins with no letter leaves the boot drive as it was.
  keys("Tab Tab Tab Tab Del Del F10");
  EXPECT_EQ(ui_edit_remote_settings(), 0);
  // The form opened with C: once more and the two Dels emptied it, so the D of the first pass
  // stays.
  EXPECT_EQ(setup_settings.boot_drive, 68);
  EXPECT_STREQ(remote_record().boot_drive, "");
}

TEST_F(Remote, LongSettingsAreShownCutAndKeptUnlessEdited) {
  std::strcpy(setup_settings.ip_address, "10.0.0.2");
  const std::string mount = "srv:/exports/kits " + std::string(70, 'm');  // 88 characters, field 45
  const std::string source = "X:\\" + std::string(200, 's');              // 203, field 55
  std::strcpy(setup_settings.mount_string, mount.c_str());
  std::strcpy(setup_settings.source_path, source.c_str());
  keys("F10");
  ScreensAtKeys seen;
  EXPECT_EQ(ui_edit_remote_settings(), 0);
  EXPECT_EQ(setup_settings.mount_string, mount) << "unchanged";
  EXPECT_EQ(setup_settings.source_path, source);
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_NE(seen.rows[0][17].find("Source path: X:\\" + std::string(51, 's') + " "),
            std::string::npos)
      << seen.rows[0][17];
  EXPECT_EQ(seen.rows[0][17].find(std::string(52, 's')), std::string::npos);
  // Again one less than the field's size: 44 of the 88 characters are shown.
  EXPECT_NE(seen.rows[0][19].find(mount.substr(0, 44) + " "), std::string::npos)
      << seen.rows[0][19];
  EXPECT_EQ(seen.rows[0][19].find(mount.substr(0, 45)), std::string::npos);
  // Edited: the field's text is stored.
  keys("Tab Tab Tab Tab Tab Tab End Backspace F10");
  EXPECT_EQ(ui_edit_remote_settings(), 0);
  EXPECT_EQ(std::string(setup_settings.mount_string), mount.substr(0, 43));
  // Both fields were shown cut, but only the mount parameters were edited; the source path still
  // equals its cut value and is not stored.
  EXPECT_EQ(setup_settings.source_path, source);
}

}  // namespace
