// The machine around the product: the network and the mount of a remote
// NFS source, the lock, temporary and target directories with the lock
// driver staged, the network preparation program, the ETC files, and the
// temporary directory's removal.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/lines.h"
#include "meridol/file.h"
#include "meridol/path.h"
#include "meridol/session.h"
#include "steps.h"

namespace {

SetupSettings& S = setup_settings;

constexpr const char* kSessionQueue = "\\QUEUES\\KVSETUP\\SPECIAL";

// The outside programs get only addresses that are addresses: a value of
// the settings never reaches them as anything else.
bool check_network_values() {
  if (!check_ip_address(S.ip_address, 0)) {
    msg_fail("The IP address [%s] is not valid.", S.ip_address);
    return false;
  }
  if (S.netmask[0] && !check_ip_address(S.netmask, 1)) {
    msg_fail("The netmask [%s] is not valid.", S.netmask);
    return false;
  }
  if (S.router[0] && !check_ip_address(S.router, 0)) {
    msg_fail("The router address [%s] is not valid.", S.router);
    return false;
  }
  return true;
}

// The address alone: check_ip_address lets blanks follow it.
std::string address(const char* text) {
  std::string a = text;
  a.erase(a.find_last_not_of(" \t") + 1);
  return a;
}

int remote_steps() {
  if (const int answer = ui_edit_remote_settings()) return answer;
  if (const int answer = prompt_diskette("Boot Disk 2", "a:\\disknum.2")) return answer;
  if (!check_network_values()) return -1;

  ui_substatus("Running IFCONFIG");
  std::string args = "lan0 " + address(S.ip_address);
  if (S.netmask[0]) args += " netmask " + address(S.netmask);
  if (const int rc = run_program("ifconfig.exe", args.c_str())) {
    msg_fail("ifconfig failed");
    return rc;
  }
  // No router: no default route, the network is reached directly.
  if (S.router[0]) {
    ui_substatus("Running ROUTE");
    args = "add default " + address(S.router) + " 1";
    if (const int rc = run_program("route.exe", args.c_str())) {
      msg_fail("route failed");
      return rc;
    }
  }
  ui_substatus("Detaching the NFS client");
  if (const int rc = start_program("KVMASTER.EXE", "-s0")) {
    msg_fail("Couldn't start the NFS client.");
    return rc;
  }
  ui_substatus("Mounting the NFS Server");
  // The ids default before the mount, so that it never gets -1.
  if (S.nfs_uid == -1) S.nfs_uid = 0;
  if (S.nfs_gid == -1) S.nfs_gid = 0;
  char ids[48];
  std::snprintf(ids, sizeof ids, "-u%d -g%d ", S.nfs_uid, S.nfs_gid);
  args = std::string(ids) + S.mount_string;
  if (const int rc = run_program("mount.exe", args.c_str())) {
    msg_fail("Mount failed");
    return rc;
  }
  return 0;
}

// The same directory, however it is spelled: same device and inode.
bool same_directory(const char* a, const char* b) {
  MeridolPath ma, mb;
  HostPath ha, hb;
  if (path_resolve(a, 0, &ma, &ha) != NO_ERROR || path_resolve(b, 0, &mb, &hb) != NO_ERROR)
    return ::strcasecmp(a, b) == 0;
  if (!ha.exists || !hb.exists) return ma.text() == mb.text();
  struct stat sa {
  }, sb{};
  if (stat(ha.host.c_str(), &sa) != 0 || stat(hb.host.c_str(), &sb) != 0)
    return ma.text() == mb.text();
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int setup_remote_nfs() {
  if (!S.attended || S.no_remote_screen) return 0;
  const int result = remote_steps();
  ui_substatus("");
  return result;
}

int prepare_directories() {
  int result = 0;
  // A dry run makes only the temporary directory.
  const bool dry = S.no_unpack != 0;
  std::snprintf(S.lock_dir, sizeof S.lock_dir, "%c:\\VGATE", S.boot_drive);
  if (!dry && !dir_exists(S.lock_dir)) {
    if (const unsigned rc = make_dir(S.lock_dir)) {
      msg_error("Couldn't make directory (%s), rc == %d.", S.lock_dir, int(rc));
      result = int(rc);
    }
  }
  ensure_trailing_backslash(S.lock_dir);
  std::snprintf(S.temp_dir, sizeof S.temp_dir, "%c:\\$rdxtmp$", S.boot_drive);
  if (result == 0 && !dir_exists(S.temp_dir)) {
    if (const unsigned rc = make_dir(S.temp_dir)) {
      msg_error("Couldn't make directory (%s), rc == %d.", S.temp_dir, int(rc));
      result = int(rc);
    }
  }
  const std::string prepresp = std::string(S.source_path) + "prepresp.rsp";
  if (result == 0 && file_exists(prepresp.c_str())) {
    if (const unsigned rc = copy_files(prepresp.c_str(), S.temp_dir)) {
      msg_error("Couldn't install prepresp.rsp to %s, rc = %u.", S.temp_dir, rc);
      result = int(rc);
    }
  }
  ensure_trailing_backslash(S.target_path);
  if (!dry && !dir_exists(S.target_path)) make_dir(S.target_path);
  if (result == 0 && dir_exists(S.etc_dir))
    result = msg_ask(
        "An ETC subdirectory exists under %s.  Most configuration files are placed in ETC.  If you haven't backed up configuration files, your changes may be lost.  Do you wish to continue installing?",
        S.target_path);
  if (!dry) test_long_names();
  if (result || dry) return result;

  char lock_driver_dir[32], sys_file[64], exe_file[64];
  std::snprintf(lock_driver_dir, sizeof lock_driver_dir, "%c:\\MRD\\INSTALL", S.boot_drive);
  std::snprintf(sys_file, sizeof sys_file, "%s\\VELDGATE.SYS", lock_driver_dir);
  std::snprintf(exe_file, sizeof exe_file, "%s\\VELDGATE.EXE", lock_driver_dir);
  if (file_exists(sys_file) && file_exists(exe_file)) return 0;

  ensure_trailing_backslash(S.netprep_path);
  // From diskettes the lock driver comes from the VGATE directory of the
  // network preparation diskette, in the source drive.
  std::string from = std::string(S.netprep_path);
  if (S.source_mode == SOURCE_DISKETTE) {
    if (const int answer = prompt_diskette("NETPREPDISK", "a:\\netprep.exe")) return answer;
    from = std::string(1, S.source_path[0]) + ":\\";
  }
  const std::string vgate = from + "VGATE\\";
  const auto refuse = [&] {
    msg_error("Can't install VELDGATE.SYS and VELDGATE.EXE from %sVGATE.", from.c_str());
    return -1;
  };
  if (!file_exists((vgate + "VELDGATE.SYS").c_str()) ||
      !file_exists((vgate + "VELDGATE.EXE").c_str()))
    return refuse();
  // The lock driver's directory may not exist yet on a fresh system.
  char mrd[16];
  std::snprintf(mrd, sizeof mrd, "%c:\\MRD", S.boot_drive);
  if (!dir_exists(mrd)) make_dir(mrd);
  if (!dir_exists(lock_driver_dir)) make_dir(lock_driver_dir);
  // CONFIG.SYS will name both files: they must be there.
  if (copy_files((vgate + "*.*").c_str(), lock_driver_dir) != 0 || !file_exists(sys_file) ||
      !file_exists(exe_file))
    return refuse();
  return 0;
}

int run_in_session(const char* program, const char* args) {
  if (!S.gui_present) return run_program(program, args);
  HQUEUE queue = 0;
  if (que_create(&queue, QUE_FIFO, kSessionQueue) != NO_ERROR) return -1;
  SessionStart start{};
  start.length = SESSION_START_LENGTH;
  start.related = 1;
  start.background = 0;
  start.trace = 0;
  start.title = nullptr;
  start.program = program;
  start.args = args;
  start.term_queue = kSessionQueue;
  uint32_t session = 0;
  PID pid = 0;
  int result;
  if (const APIRET started = session_start(&start, &session, &pid)) {
    result = int(started);
  } else {
    QueueRequest request{};
    char data[QUEUE_ELEMENT_MAX];
    uint32_t length = 0;
    APIRET rc;
    do {
      rc = que_read(queue, &request, std::span<char>(data, sizeof data), &length, true);
    } while (rc == ERROR_INTERRUPT);
    if (rc == NO_ERROR && length >= sizeof(SessionEnd)) {
      SessionEnd end;
      std::memcpy(&end, data, sizeof end);
      result = int(end.result);
    } else {
      result = rc ? int(rc) : -1;
    }
  }
  que_close(queue);
  return result;
}

int run_netprep() {
  if (S.no_unpack) {
    trace_box("Running: (%snetprep.exe)", S.netprep_path);
    return 0;
  }
  if (S.source_mode == SOURCE_DISKETTE)
    if (const int answer = prompt_diskette("NETPREP1", "a:\\netprep.exe")) return answer;
  ensure_trailing_backslash(S.netprep_path);
  const std::string program = std::string(S.netprep_path) + "netprep.exe";
  std::string args;
  if (S.source_mode == SOURCE_REMOTE || !S.attended) {
    const std::string drive(1, char(S.boot_drive));
    args = std::string("/e:maint /s:") + S.netprep_path + " /t:" + drive +
           ":\\ /r:" + S.netprep_response + " /tu:" + drive + ":\\";
    if (S.netprep_log[0]) args += std::string(" /l:") + S.netprep_log;
  }
  const int rc = run_in_session(program.c_str(), args.c_str());
  const unsigned code = unsigned(rc) & 0xFFFF;
  if (rc >= 0 && (code == 0 || code == 0xFE00)) return 0;
  if (rc >= 0 && (code == 0xFE04 || code == 0xFE08 || code == 0xFE12)) {
    msg_ask(
        "NETPREP ended with a return code of %X.  Check your configuration.  You may need to run NETPREP again.",
        code);
    return 0;
  }
  return msg_ask(
      "NETPREP ended with a return code of %X.  NETPREP installation may not have been successful.  Do you wish to continue installing?",
      unsigned(rc));
}

int move_etc_files() {
  if (S.no_unpack) return 0;
  if (config_facts.etc_state == 1) {
    std::string from = S.etc_dir, to = config_facts.set_etc_dir;
    // A value may carry blanks around it; the directory does not.
    const auto trim = [](std::string& t) {
      t.erase(0, t.find_first_not_of(" \t"));
      t.erase(t.find_last_not_of(" \t") + 1);
    };
    trim(to);
    while (from.size() > 3 && from.back() == '\\') from.pop_back();
    while (to.size() > 3 && to.back() == '\\') to.pop_back();
    // The same directory however it is spelled (case, ".", a link) is left
    // alone; another one must exist. The files are deleted only once every
    // one of them has been copied. A file the user already has there is
    // the user's: it is kept, and the kit's copy stays where it was
    // unpacked.
    if (!to.empty() && dir_exists(from.c_str()) && ::strcasecmp(from.c_str(), to.c_str()) != 0 &&
        !same_directory(from.c_str(), to.c_str())) {
      if (!dir_exists(to.c_str())) return msg_ask("Failed to copy ETC\\*.* to [%s].", to.c_str());
      std::vector<std::string> files, copied;
      list_files((from + "\\*.*").c_str(), &files);
      for (const std::string& f : files) {
        const std::string dest = to + "\\" + std::string(file_name_part(f));
        if (file_exists(dest.c_str())) continue;
        if (sys_copy(f.c_str(), dest.c_str(), 0) != NO_ERROR)
          return msg_ask("Failed to copy ETC\\*.* to [%s].", to.c_str());
        copied.push_back(f);
      }
      for (const std::string& f : copied) {
        sys_set_file_attr(f.c_str(), FATTR_NORMAL);
        sys_delete(f.c_str());
      }
      if (copied.size() == files.size()) {
        remove_dir(from.c_str());
      } else {
        msg_error(
            "The files that [%s] already held were kept; the installed copies of them are in [%s].",
            to.c_str(), from.c_str());
      }
    }
  }
  if (config_facts.tmp_state == LIST_APPENDED && !dir_exists(S.tmp_dir)) make_dir(S.tmp_dir);
  return 0;
}

int remove_temp_dir() {
  if (S.temp_dir[0]) {
    delete_files((std::string(S.temp_dir) + "\\*.*").c_str());
    char root[4];
    std::snprintf(root, sizeof root, "%c:\\", S.boot_drive);
    set_current_dir(root);
    remove_dir(S.temp_dir);
  }
  return 0;
}
