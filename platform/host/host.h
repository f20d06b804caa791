// The kernel host's own pieces, shared between its source files.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "meridol/hostcall.h"
#include "meridol/ifs.h"

// ---- CONFIG.SYS (config.cpp) ----
struct ConfigIfs {
  int line;           // line number, from 1
  std::string file;   // the Meridol path of the driver file
  std::string parms;  // the rest of the line after the file name
};
struct ConfigSys {
  std::vector<ConfigIfs> ifs;
  std::vector<std::pair<std::string, std::string>> set;  // SET NAME=VALUE, in order
  std::vector<std::string> problems;                     // "CONFIG.SYS line N: ..." texts
};
// Reads the CONFIG.SYS at host_path; false when the file cannot be read.
bool config_read(const std::string& host_path, ConfigSys* out);
// Parses CONFIG.SYS text (for tests and for the reader).
void config_parse(std::string_view text, ConfigSys* out);

// ---- drivers (drivers.cpp) ----
using FsInitFn = decltype(&FS_INIT);
struct DriverEntries {
  decltype(&FS_ATTACH) attach;
  decltype(&FS_CHDIR) chdir;
  decltype(&FS_CHGFILEPTR) chgfileptr;
  decltype(&FS_CLOSE) close;
  decltype(&FS_COMMIT) commit;
  decltype(&FS_DELETE) del;
  decltype(&FS_EXIT) exit;
  decltype(&FS_FILEATTRIBUTE) fileattribute;
  decltype(&FS_FILEINFO) fileinfo;
  decltype(&FS_FILELOCKS) filelocks;
  decltype(&FS_FINDCLOSE) findclose;
  decltype(&FS_FINDFIRST) findfirst;
  decltype(&FS_FINDNEXT) findnext;
  decltype(&FS_FLUSHBUF) flushbuf;
  decltype(&FS_FSCTL) fsctl;
  decltype(&FS_FSINFO) fsinfo;
  decltype(&FS_MKDIR) mkdir;
  decltype(&FS_MOVE) move;
  decltype(&FS_NEWSIZE) newsize;
  decltype(&FS_OPENCREATE) opencreate;
  decltype(&FS_PATHINFO) pathinfo;
  decltype(&FS_READ) read;
  decltype(&FS_RMDIR) rmdir;
  decltype(&FS_SHUTDOWN) shutdown;
  decltype(&FS_WRITE) write;
};
struct Driver {
  std::string file;  // Meridol path as CONFIG.SYS named it
  std::string name;  // FS_NAME
  uint32_t attribute = 0;
  void* handle = nullptr;
  DriverEntries e{};
};
// Loads the driver of one IFS= line and calls its FS_INIT; on failure a
// message for the line. Drivers stay loaded until the host ends.
bool driver_load(const ConfigIfs& line, std::string* problem);
Driver* driver_by_name(std::string_view name);
std::vector<Driver*> drivers_all();

// ---- drive table (drives.cpp) ----
struct Drive {
  char letter = 0;
  Driver* drv = nullptr;
  std::mutex lock;  // guards the areas below between calls
  FsDriveArea area{};
  FsVolData vol{};
  FsVolArea vol_area{};
};
// The drive a driver serves at letter ('A'..'Z'), or null.
std::shared_ptr<Drive> drive_get(char letter);
// Adds a drive for letter; false when the letter is taken.
bool drive_add(const std::shared_ptr<Drive>& d);
void drive_remove(char letter);
uint32_t drive_map();
uint16_t volume_of(char letter);
void drives_install_volume_lookup();

// A private copy of a drive's areas for one call, written back after it.
struct DriveAreas {
  FsDriveArea area;
  FsVolArea vol_area;
};
DriveAreas drive_areas_take(Drive& d);
void drive_areas_put(Drive& d, const DriveAreas& a);
// Current-directory data for a path call on drive d.
FsCurDir curdir_for(const Drive& d);

// ---- processes (procwatch.cpp) ----
// A process of the root whose end the host watches; FS_EXIT goes to every
// driver once it has ended and none of its connections is open any more.
void proc_watch(pid_t pid);
void proc_conn_open(pid_t pid);
void proc_conn_closed(pid_t pid);
void procwatch_start();
// Every process the host knows of, and those carrying this boot's mark.
std::vector<pid_t> proc_known();
// The environment mark that programs of this boot carry.
std::string boot_mark();
// True when pid was started with that mark in its environment.
bool proc_carries_boot_mark(pid_t pid);

// ---- connections (conn.cpp) ----
struct OpenFile {
  std::shared_ptr<Drive> drive;
  FsFileInst inst{};
  FsFileArea area{};
};
struct Search {
  std::shared_ptr<Drive> drive;
  FsSearchInst inst{};
  FsSearchArea area{};
};
struct Conn {
  int fd = -1;
  pid_t pid = 0;
  std::map<uint32_t, std::unique_ptr<OpenFile>> files;
  std::map<uint32_t, std::unique_ptr<Search>> searches;
};
// Accepts connections on listen_fd until the host shuts down.
void conn_serve(int listen_fd);
// Marks the calling connection thread as inside a driver call, so that its
// caller's going away interrupts the driver's waits.
class InCall {
 public:
  explicit InCall(Conn& c);
  ~InCall();
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  int fd_;
};
void conn_pids(std::vector<pid_t>* out);
// The signal that interrupts a driver's waits on a thread whose caller has
// gone (a view's threads get it when the kernel interrupts a request).
int conn_interrupt_signal();

// ---- routing (route.cpp, route_files.cpp) ----
// Serves one request of connection c; fills the reply.
HostMsg route_request(Conn& c, const HostMsgReader& req);
HostMsg route_files(Conn& c, const HostMsgReader& req);
// Closes every open file and search of c (its process has gone).
void route_drop_all(Conn& c);
// Calls FS_EXIT of every driver for pid.
void route_exit(pid_t pid);

// Whether a read that got fewer bytes than it asked for has reached the end
// of the file: a count of 0, or a short count at or past the size the open
// file last knew. A short count before that size is only a server's short
// answer, and the read goes on.
inline bool read_at_end(uint32_t got, uint32_t asked, uint64_t at, uint32_t known_size) {
  return got == 0 || (got < asked && at >= known_size);
}

// Error numbers of the routing that errors.h does not name.
constexpr APIRET HOST_ERROR_ALREADY_ASSIGNED = 85;
constexpr APIRET HOST_ERROR_INVALID_FSD_NAME = 252;

// Staging copy of a caller buffer: room bytes, the first bytes filled from
// what the caller sent.
std::vector<uint8_t> staging(std::span<const uint8_t> in, size_t room);

// ---- shutdown (main.cpp) ----
// Ends the root's processes (all but keep), the drivers and the host.
[[noreturn]] void host_shutdown(pid_t keep, int reply_fd);
