// Helpers of the mainframe tool tests: a hosttestd that is always stopped,
// and the data-set files it answers from.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/testd_process.h"

namespace testsupport {

class HostTestd {
 public:
  HostTestd() = default;
  ~HostTestd() { stop(); }
  HostTestd(const HostTestd&) = delete;
  HostTestd& operator=(const HostTestd&) = delete;

  // Starts build/bin/hosttestd with args (and its log) and waits, bounded,
  // until it has registered; false with *err (its stderr) if not.
  bool start(const std::vector<std::string>& args, std::string* err) {
    const std::string ready = dir_.sub("ready"), errfile = dir_.sub("stderr");
    std::vector<std::string> all = {std::string(MERIDOL_BIN_DIR) + "/hosttestd", "--log",
                                    log_path(), "--ready-file", ready};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      const int e = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (e >= 0) dup2(e, 2);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int waited = 0; waited < 10000; waited += 10) {
      if (access(ready.c_str(), F_OK) == 0) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      poll(nullptr, 0, 10);
    }
    *err = "hosttestd did not get ready: " + read_file(errfile);
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 5000; waited += 10) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      poll(nullptr, 0, 10);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string log_path() const { return dir_.sub("log"); }
  std::string log() const { return read_file(log_path()); }
  // A file in the server's folder (for data sets).
  std::string file(const std::string& name, const std::string& text) const {
    write_file(dir_.sub(name), text);
    return dir_.sub(name);
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
