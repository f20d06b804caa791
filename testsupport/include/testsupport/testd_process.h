// Test harness: private temporary folders and an nfstestd that is always
// stopped, also when the test fails. Tests that use it are registered with
// meridol_rpc_test(), so each test case has an rpcbind to itself (or holds
// the "rpcbind" resource lock).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A folder made by mkdtemp under /tmp, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/name
  std::string sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& data);

// A running nfstestd. Its log and control socket live in a private folder.
class TestdProcess {
 public:
  TestdProcess() = default;
  ~TestdProcess();
  TestdProcess(const TestdProcess&) = delete;
  TestdProcess& operator=(const TestdProcess&) = delete;

  // Starts build/bin/nfstestd with args and waits (bounded) until it has
  // registered with rpcbind; false with *err (including its stderr) if not.
  bool start(const std::vector<std::string>& args, std::string* err);
  // A server started after this keeps no log (a measurement's server).
  void without_log() { logged_ = false; }
  // SIGTERM, then a bounded wait (SIGKILL after it); true when it ended by
  // itself with status 0.
  bool stop();
  bool running() const { return pid_ > 0; }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& log_path() const { return log_path_; }
  std::string log() const { return read_file(log_path_); }
  // Waits (bounded by timeout_ms) until the log holds needle.
  bool wait_log(const std::string& needle, int timeout_ms = 10000) const;
  // Sends one fault switch line ("--drop nfs.READ:1"); the answer is "ok" or
  // "error: ...".
  std::string control(const std::string& line);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool logged_ = true;
  std::string log_path_, control_path_, stderr_path_;
};

}  // namespace testsupport
