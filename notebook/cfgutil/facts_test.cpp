/*
 * Checks how parent directories are cut and how the machine facts follow from them. Each case
 * builds a fresh root and sets the environment before get_general_info fills the globals that are
 * compared.
 */
#include <stdlib.h>

#include "testsupport/cfg_root.h"

// A bare drive is its own parent, and forward slashes come back as backslashes.
TEST(ParentDir, ByPathComponents) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {{"C:\\TCPIP\\BIN\\nfsd.exe", "C:\\TCPIP\\BIN"},
               {"C:\\TCPIP\\BIN", "C:\\TCPIP"},
               {"C:\\nfsd.exe", "C:"},
               {"C:\\X", "C:"},
               {"C:", "C:"},
               {"D:/a/b/c.vdd", "D:\\a\\b"}};
  for (const auto& c : cases) EXPECT_EQ(cfg_parent_dir(c.path), c.parent) << c.path;
}

// The facts from a real root: PATH of its CONFIG.SYS, ETC and the screen
// and country codes of its environment.
TEST(MachineFacts, FromTheRoot) {
  // Country 81 or 99 overrides the adapter code 3 from the environment; 1 and 49 leave it.
  struct Case {
    const char* name;
    const char* path;  // SET PATH= of CONFIG.SYS
    const char* etc;
    const char* country;
    uint8_t adapter;
    std::string base, bin, dosbox;
    bool dos;
  } cases[] = {
#ifdef KVCFG_LIBRARY
      {"found", "C:\\TCPIP\\BIN;D:\\TCPIP\\BIN", "C:\\TCPIP\\ETC", "81", 81, "C:\\TCPIP",
       "C:\\TCPIP\\BIN", "D:\\TCPIP\\dos", true},
      {"short path", "C:\\", "C:\\ETC", "1", 3, "C:", "C:", "", false},
      {"absent", "C:\\OS", "C:\\TCPIP\\ETC", "49", 3, "C:\\TCPIP", "", "", false},
#else
      {"found", "C:\\TCPIP\\BIN;D:\\TCPIP\\BIN", "C:\\TCPIP\\ETC", "81", 81, "C:\\TCPIP", "",
       "D:\\TCPIP\\dos", true},
      {"root etc", "C:\\", "C:\\ETC", "1", 3, "C:", "", "", false},
      {"absent", "C:\\OS", "C:\\TCPIP\\ETC", "99", 81, "C:\\TCPIP", "", "", false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CfgRoot root;
    root.mkdirs("C/TCPIP/BIN");
    root.mkdirs("D/TCPIP/BIN");
    root.write("C/TCPIP/BIN/nfsd.exe", "");
    // Without KVCFG_LIBRARY, telnet.exe is searched for only when apps_installed is set; it is
    // false by default, so bin stays empty although the file exists.
    root.write(std::string(c.name) == "short path" ? "C/nfsd.exe" : "C/TCPIP/BIN/telnet.exe", "");
    root.write("D/TCPIP/BIN/VNETBOX.VDD", "");
    root.write("C/CONFIG.SYS", std::string("SET PATH=") + c.path + "\r\n");
    setenv("ETC", c.etc, 1);
    setenv("MERIDOL_ADAPTER_TYPE", "3", 1);
    setenv("MERIDOL_DISPLAY_TYPE", "9", 1);
    setenv("MERIDOL_COUNTRY", c.country, 1);
    // The globals outlive a case, so an 81 left from the one before must not pass for a fresh
    // result.
    AdapterType = 0;
    get_general_info();
    EXPECT_EQ(AdapterType, c.adapter);
    EXPECT_EQ(DisplayType, 9);
    EXPECT_EQ(chBootDrive, 'C');
    EXPECT_EQ(etc_directory, c.etc);
    EXPECT_EQ(base_directory, c.base);
    EXPECT_EQ(bin_directory, c.bin);
    EXPECT_EQ(dosbox_installed, c.dos);
    EXPECT_EQ(dosbox_directory, c.dosbox);
    unsetenv("MERIDOL_ADAPTER_TYPE");
    unsetenv("MERIDOL_DISPLAY_TYPE");
    unsetenv("MERIDOL_COUNTRY");
#ifdef KVCFG_LIBRARY
    // Tested by bin, not base: in "absent" base is filled from the parent of ETC only after
    // resource_dir was left empty.
    EXPECT_EQ(resource_dir, c.bin.empty() ? "" : c.base + "\\DLL\\KVLEAF.DLL");
#endif
  }
}
