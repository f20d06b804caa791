// The mail client's profile PTX.INI: its node name follows the host name.
// inst_update_ptxini, the profile's full set-up after an installation, is
// kept for the installers; the notebook itself only writes NODE.
#include <string>

#include "meridol/gui.h"
#include "tcpdata.h"

namespace {

// Keys an older mail client kept elsewhere; this release keeps them as
// they stand.
constexpr const char* kConvertedKeys[] = {
    "ADDENDA", "AUTOSAVE",  "AddAddr",      "AddPhone",  "FASTBROWSE",    "FOLDER",
    "FONTCX",  "FONTCY",    "FdrNB",        "KEEPRATIO", "PTXFOLDERSKEY", "PTXPOSKEY",
    "MARGINS", "MARKCOLOR", "MESSAGECOLOR", "NOBEEP",    "NOTECFG",       "NOTEFMT",
    "NOTESIG", "NTBKVIEW",  "REPLYTO",      "REPWIN",    "STATUSCOLOR",   "SUBJDFLT",
    "TABS",    "TEXTCOLOR", "USERID",       "ZONE",
};

void PtxConvertKey(GwProfile, const char*) {}

// The desktop's own profile would take the path of PTX.INI; this system
// keeps none.
void SetMRDini(const char* prefix, const char*, const char* value) {
  const std::string path = std::string(prefix ? prefix : "") + value;
  (void)path;
}

}  // namespace

bool SetPtxini(GwProfile profile, const char* prefix, const char* key, const char* value) {
  const std::string text = std::string(prefix ? prefix : "") + (value ? value : "");
  return gw_profile_write(profile, "PTX", key, text.c_str());
}

int cfg_update_ptxini(const char* etc, const char* host) {
  const std::string name = std::string(etc) + "\\PTX.INI";
  const GwProfile profile = gw_profile_open(0, name.c_str());
  if (!profile) return 0;
  // The profile is replaced whole or not at all; a failure (a full disk)
  // leaves it as it was, and the user is told.
  if (!SetPtxini(profile, "", "NODE", host))
    cfg_not_saved(hwndWriteWindow, "Mail Client Profile Data");
  gw_profile_close(profile);
  return 1;
}

void inst_update_ptxini(const char* base) {
  const std::string name = std::string(base) + "\\ETC\\PTX.INI";
  const GwProfile profile = gw_profile_open(0, name.c_str());
  if (!profile) return;
  for (const char* key : kConvertedKeys) PtxConvertKey(profile, key);
  SetMRDini(base, "PTXIniPath", "\\ETC\\PTX.INI");
  SetPtxini(profile, base, "AUTOSPATH", "\\TMP");
  SetPtxini(profile, base, "CfgDir", "\\POSTIX");
  SetPtxini(profile, base, "DICTIONARY", "\\BIN");
  SetPtxini(profile, base, "ExPath", "\\BIN");
  SetPtxini(profile, base, "FoldersDir", "\\POSTIX");
  SetPtxini(profile, base, "InboxDir", "\\ETC\\MAIL");
  SetPtxini(profile, base, "NAMES", "\\POSTIX\\NICKNAME.NAM");
  SetPtxini(profile, base, "TEMPPATH", "\\TMP");
  gw_profile_close(profile);
}
