// A scripted front end of the installation engine for the tests: every
// ui_* operation is recorded as one line, and the questions (boxes of type
// 1 and 2, warnings, the two settings screens) are answered from a script.
//
// Script lines: "<kind> <answer> [action ...]", kind one of box, warn,
// settings, remote; the next question takes the next line. A question of
// another kind, or one after the script ran out, is logged as UNEXPECTED
// and answered 1 (stop). Actions, carried out before the answer returns:
//   swap=HOSTDIR      the root's drive A: gets the files of HOSTDIR
//                     (a diskette change)
//   set:FIELD=VALUE   a text or flag of the settings (target_path,
//                     source_path, host_name, ip_address, netmask, router,
//                     mount_string, boot_drive, configsys, configure_tcpip,
//                     install_netprep)
//   select:KIT=0|1    a kit's selected flag
//
// Log lines: init, finish, status T, substatus T, box TYPE TITLE: T = A,
// error T, warn T = A, unzip LINE, progress DONE TOTAL, settings = A,
// remote = A.
#pragma once
#include <string>
#include <vector>

namespace setupfe {

// In-process use: the script, and the calls recorded so far.
void set_script(const std::vector<std::string>& lines);
const std::vector<std::string>& calls();
void clear_calls();
// The n-th progress call (from 1) asks the unpacker to stop; 0 never.
void stop_progress_at(int n);

// For the program kvsetupfe: the script from the host file named by
// SETUPFE_SCRIPT, the log appended to the host file named by SETUPFE_LOG,
// SETUPFE_STOP_PROGRESS for stop_progress_at.
void load_from_environment();

}  // namespace setupfe
