// The notebook's own settings: the host name of its host-name page, read
// from CONFIG.SYS and written to CONFIG.SYS (or TMP\CONFIG.ADD),
// SENDMAIL.CF and the mail client's profile PTX.INI.
#pragma once
#include <string>

#include "meridol/gui_profile.h"
#include "notebook/cfgutil.h"

inline constexpr size_t HOST_NAME_MAX_CHARS = 75;

// The services record of the host-name page.
struct ServicesData {
  bool changed = false;        // the host name differs from the one read
  std::string host_name;       // SET HOSTNAME=, at most 75 characters
  std::string display_suffix;  // SET DISPLAY= from its first ':' on (":0")
  std::string domain;          // the mail domain for SENDMAIL.CF's DD line
};

// The notebook's settings record: only the services record is used.
struct TcpData {
  ServicesData services;
};

// The record, or null before the host-name page exists and after Discard.
extern TcpData* tcp_data;
// The X-window display library gave its pages: SET DISPLAY= follows the
// host name.
extern bool xdisp_installed;

// Frees any record, makes a new one and fills it from CONFIG.SYS.
void cfg_init_tcpip_data(CfgWindow owner, const char* base);
void free_tcpip_data();
// The host name and display suffix from the boot drive's CONFIG.SYS.
void read_config_file(CfgWindow owner, TcpData* settings);

// The host-name field's text taken into the record: leading white space
// dropped; when it differs from the record's host name, the record takes it
// (at most 75 characters) and is marked changed.
void cfg_services_take_host_name(ServicesData* record, const std::string& field_text);

// The save after the closing dialog's Save: nothing unless the host name
// changed. 1 when the user cancelled a write, else 0.
int cfg_write_tcpip_data(CfgWindow owner, const char* base);
int write_sendmail_cf_file(CfgWindow owner, const char* etc, ServicesData* record);
int write_config_file(CfgWindow owner, TcpData* settings);
int write_temp_config_file(CfgWindow owner, const char* base, TcpData* settings);

// The mail client's node name (key NODE of section PTX in ETC\PTX.INI).
// 0 when the profile does not open, else 1.
int cfg_update_ptxini(const char* etc, const char* host);
// Writes prefix (none when null) and value as the text of key in section
// PTX; false when the profile could not be written.
bool SetPtxini(GwProfile profile, const char* prefix, const char* key, const char* value);
// The mail client's profile after an installation: its directories under
// the base directory.
void inst_update_ptxini(const char* base);
