// The machine facts of a configuration program: screen, country, boot
// drive, the ETC, base and BIN directories and the DOS-box support.
#include <cstdlib>

#include "meridol/env.h"
#include "meridol/gui.h"
#include "meridol/path.h"
#include "meridol/process.h"
#include "meridol/root.h"
#include "notebook/cfgutil.h"

uint8_t AdapterType = 0;
uint8_t DisplayType = 0;
char chBootDrive = 'C';
std::string etc_directory;
std::string bin_directory;
std::string base_directory;
bool dosbox_installed = false;
std::string dosbox_directory;
bool hra_display = false;
#ifdef KVCFG_LIBRARY
std::string resource_dir;
#else
bool apps_installed = false;
#endif

std::string cfg_parent_dir(const std::string& path) {
  if (path.size() == 2 && path[1] == ':') return path;  // a drive's root has no parent
  MeridolPath mp;
  if (path_split(path, 0, &mp) != NO_ERROR || mp.parts.empty()) return {};
  mp.parts.pop_back();
  if (mp.parts.empty()) return std::string{mp.drive, ':'};
  return mp.text();
}

std::string cfg_search_path(const char* name) {
  const std::string path = config_sys_value(root_dir(), "PATH", true);
  std::string host, meridol;
  if (locate_file(name, path, "", &host, &meridol) != NO_ERROR) return {};
  return meridol;
}

void get_general_info() {
  // A failed query leaves the codes as they were.
  GwScreenConfig screen;
  if (gw_query_screen_config(&screen)) {
    AdapterType = static_cast<uint8_t>(screen.adapter);
    DisplayType = static_cast<uint8_t>(screen.display);
  }
  uint16_t country = 0;
  if (gw_query_country(&country) &&
      (country == 81 || country == 82 || country == 86 || country == 88 || country == 99))
    AdapterType = 81;

  if (BOOT_DRIVE >= 1 && BOOT_DRIVE <= 26) chBootDrive = static_cast<char>('A' + BOOT_DRIVE - 1);
  const char* etc = std::getenv("ETC");
  etc_directory = etc ? etc : "";

  // The directories are taken by path components, whatever the length of
  // the names found.
#ifdef KVCFG_LIBRARY
  const std::string nfsd = cfg_search_path("nfsd.exe");
  bin_directory = nfsd.empty() ? "" : cfg_parent_dir(nfsd);
  base_directory = bin_directory.empty() ? "" : cfg_parent_dir(bin_directory);
  resource_dir = base_directory.empty() ? "" : base_directory + "\\DLL\\KVLEAF.DLL";
#else
  const std::string telnet = apps_installed ? cfg_search_path("telnet.exe") : std::string{};
  bin_directory = telnet.empty() ? "" : cfg_parent_dir(telnet);
  base_directory = bin_directory.empty() ? "" : cfg_parent_dir(bin_directory);
#endif
  // Without another source the product's base directory is the one that
  // holds ETC, so its files (TMP\CONFIG.ADD) land in the product's tree.
  if (base_directory.empty() && !etc_directory.empty())
    base_directory = cfg_parent_dir(etc_directory);

  const std::string vdd = cfg_search_path("vnetbox.vdd");
  dosbox_installed = !vdd.empty();
  dosbox_directory = dosbox_installed ? cfg_parent_dir(cfg_parent_dir(vdd)) + "\\dos" : "";

#ifndef KVCFG_LIBRARY
  hra_display = gw_large_display();
#endif
}
