// A system root for the installation engine's tests: the installer
// (kvsetupfe, or another program) with UNZIP.DLL in C:\INSTALL, the
// stand-ins of the outside programs on its PATH, kits made as real zip
// archives, and runs of the installer with the full 16-bit exit code.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/testd_process.h"

namespace setuptest {

// One entry of a zip archive made by a test.
struct ZipEntry {
  std::string name;  // as stored, unchecked ("BIN/X.EXE", "../evil", "/abs")
  std::string data;
  bool link = false;  // stored as a symbolic link to data
  unsigned mode = 0644;
  bool stored = false;  // kept uncompressed
};
// Writes a zip archive to the host path; false when libzip failed.
bool make_zip(const std::string& host_path, const std::vector<ZipEntry>& entries);

// The host path of a program or module of the build (build/bin/NAME).
std::string built(const std::string& name);

struct RunResult {
  int code = -1;                      // the 16-bit exit code; -1: did not end in time
  std::vector<std::string> calls;     // the front end's log
  std::vector<std::string> programs;  // the stand-ins' log
};

class InstallRoot {
 public:
  InstallRoot();
  ~InstallRoot();
  InstallRoot(const InstallRoot&) = delete;
  InstallRoot& operator=(const InstallRoot&) = delete;

  const std::string& root() const { return dir_.path(); }
  // The host path of a Meridol path of this root ("C:\\A\\B" or "C/A/B").
  std::string host(const std::string& path) const;
  void write(const std::string& path, const std::string& data) const;
  std::string read(const std::string& path) const;
  bool exists(const std::string& path) const;
  void copy_in(const std::string& host_file, const std::string& path) const;

  // The installer program (default kvsetupfe) and UNZIP.DLL into C:\INSTALL.
  void put_installer(const std::string& program = "kvsetupfe", bool with_unzip = true) const;
  // Stand-ins named IFCONFIG, ROUTE, MOUNT, KVMASTER, ICONMAKR into
  // C:\TCPIP\BIN, NETPREP into C:\NETPREP with VGATE\VELDGATE.SYS and .EXE.
  void put_standins() const;
  // The stand-ins' log as it stands now (a program started in the
  // background may write after the installer ended).
  std::vector<std::string> programs_log() const;
  // The graphical interface's ten modules into C:\GUI (name CONFIG.SYS's
  // LIBPATH there to make it present).
  void put_gui() const;
  // The lock driver already in C:\MRD\INSTALL.
  void put_lock_driver() const;

  // Runs C:\INSTALL\<program>.EXE with args; env adds NAME=VALUE settings
  // for the run; script answers its questions (script_fe.h). A file size
  // limit (bytes) makes every larger write of the run fail, as on a full
  // disk.
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& script = {},
                const std::map<std::string, std::string>& env = {},
                const std::string& program = "C:\\INSTALL\\KVSETUPFE.EXE",
                long file_size_limit = 0) const;

 private:
  testsupport::TempDir dir_;
};

// Runs body in a child process with a mount namespace of its own, so that
// the mounts it makes (a small tmpfs for a full disk, a read-only bind)
// go with it. Returns what body returned, or "skip: ..." where no mount
// namespace can be made.
std::string in_private_mounts(const std::function<std::string()>& body);
// Mounts a tmpfs of size bytes over the host directory dir, with the
// files dir held before; "" or what failed.
std::string mount_small_disk(const std::string& dir, long size);

// Lines of a file, without their CR LF.
std::vector<std::string> lines_of(const std::string& text);
// True when want appears in have in this order (other lines between).
bool in_order(const std::vector<std::string>& have, const std::vector<std::string>& want,
              std::string* missing);

}  // namespace setuptest
