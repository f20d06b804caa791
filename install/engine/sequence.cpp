// The installation sequence: one pass from the settings to the installed
// boot configuration; after a failure only the clean-up, ui_finish and the
// exit run.
#include "engine/lines.h"
#include "engine/files.h"
#include "meridol/process.h"
#include "steps.h"

namespace {

SetupSettings& S = setup_settings;

bool any_kit_failed() {
  for (const KitEntry* k = S.kits; k; k = k->next)
    if (k->failed) return true;
  return false;
}

// The final word of a run in which a chosen kit failed: which kits were
// installed and which were not.
std::string kit_report() {
  std::string installed, failed;
  for (const KitEntry* k = S.kits; k; k = k->next) {
    std::string& list = k->failed ? failed : installed;
    if (!k->failed && !k->selected) continue;
    list += (list.empty() ? "" : ", ") + k->description;
  }
  std::string text;
  if (S.kits_installed == 0) {
    text = "No kit was installed.";
  } else {
    text = S.unpack_error ? "Installation completed with an unpacking error."
                          : "Installation completed with errors.";
    text += "  TCP/IP may not work properly until the installation succeeds without an error.";
    text += "  Installed: " + (installed.empty() ? std::string("none") : installed) + ".";
  }
  text += "  Failed: " + failed + ".";
  return text;
}

}  // namespace

void setup_main(int argc, char** argv) {
  int failed = 0;
  bool unpacked_ok = false;
  // A step runs only while nothing failed; its status text comes first.
  const auto step = [&](const char* status, auto run) {
    if (failed) return;
    if (status) ui_status(status);
    failed = run();
  };

  S.attended = 1;
  ui_init();
  clear_kits();
  alloc_tokens();

  ui_status("Loading UNZIP...");
  if (const int rc = load_unzip()) {
    msg_error("Unable to load UNZIP.DLL (rc = %d).", rc);
    failed = rc;
  } else {
    init_unzip();
  }

  step("Initializing...", [&] { return init_settings(argc, argv); });
  if (S.remote_transport == TRANSPORT_NFS)
    step("Configuring NFS...", [&] {
      const int rc = setup_remote_nfs();
      if (rc) msg_error("Unable to configure NFS for RDX install.  Install aborting.");
      return rc;
    });
  step("Reading response file...", [&] { return read_response_file(); });
  step(nullptr, [&] { return parse_options(argc, argv); });
  if (S.attended) step(nullptr, [&] { return ui_edit_settings(); });
  step(nullptr, [&] { return validate_settings(); });
  step("Preparing the target directories", [&] { return prepare_directories(); });
  if (S.install_netprep != 0) step("Running NETPREP...", [&] { return run_netprep(); });
  step("Backing up CONFIG.SYS...", [&] { return backup_config_sys(); });
  step("Installing Selected Kits...", [&] {
    if (!S.attended) select_all_kits();
    int rc = drop_tallfs_kits();
    if (rc == 0) rc = unpack_kits();
    unpacked_ok = rc == 0;
    return rc;
  });
  if (S.kits_installed > 0) {
    step("Writing CONFIG.TCP...", [&] { return write_config_tcp() ? -1 : 0; });
    step("Running the kit exits", [&] { return run_kit_exits(); });
  }
  if (!failed) {
    ui_status("Processing ETC directory...");
    move_etc_files();
  }
  if (!failed && S.kits_installed > 0) {
    failed = install_config_sys();
    // The desktop only for a boot configuration that changed.
    const bool installed = !failed && !S.no_unpack;
    if (installed && S.gui_present) {
      ui_status("Creating TCP/IP Desktop");
      ensure_trailing_backslash(S.bin_dir);
      const std::string program = std::string(S.bin_dir) + "ICONMAKR.EXE";
      run_program(program.c_str(), nullptr);
    } else if (installed && S.attended) {
      ui_message_box(
          BOX_OK, "Warning",
          "Without GX, it is not possible for the installation program to create the QDS TCP/IP desktop.  After rebooting, run the ICONMAKR command to create the QDS TCP/IP desktop.");
    }
  }
  remove_temp_dir();
  // A chosen kit that failed fails the run, whatever the user answered.
  const bool kit_failed = any_kit_failed();
  if (!failed && S.attended && (S.kits_installed > 0 || kit_failed)) {
    if (kit_failed)
      ui_message_box(BOX_OK,
                     S.kits_installed > 0 ? "Installation Complete" : "Installation Failure",
                     kit_report().c_str());
    else if (S.no_unpack)
      ui_message_box(
          BOX_OK, "Installation Complete",
          "The dry run is complete.  Nothing was unpacked, and no file outside the temporary directory was changed.");
    else if (unpacked_ok)
      ui_message_box(
          BOX_OK, "Installation Complete",
          "Installation completed successfully.  Please shutdown your system and reboot for TCP/IP.  After rebooting, you will find a TCP/IP Configuration icon in the TCP/IP folder on your desktop.  Select the TCP/IP Configuration icon to configure TCP/IP.");
  }
  ui_finish();
  proc_exit(failed || kit_failed ? EXIT_INSTALL_FAILED : 0);
}
