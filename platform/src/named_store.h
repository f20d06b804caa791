// Named objects of a system root kept as files of its run folder: system
// semaphores, named shared segments, selector segments and pipe sockets.
//
// Every process that holds a named object keeps a shared flock on the
// object's file (through a close-on-exec descriptor). The kernel drops that
// lock when the process ends, however it ends, so an object file that nobody
// holds belongs to a process that is gone: the next create or open removes it
// and treats the object as absent. Every create, open and last close runs
// under one lock file of the run folder, so these checks never race.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "meridol/errors.h"

namespace ipc {

// Owns a Linux descriptor; closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Holds the run folder's lock file exclusively while it lives. ok() is false
// when the system has no root or the lock cannot be taken.
class RunLock {
 public:
  RunLock();
  bool ok() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// The longest object name, prefix included ("\SEM\" + names).
constexpr size_t NAMED_MAX_NAME = 255;

// Checks an object name of the form <prefix><name>[\<name>...] and turns it
// into the key used in file names: the prefix is matched without regard to
// case, '/' may stand for '\', letters are upper-cased (so names match
// without regard to case) and the separators become '|'. A name holds
// printable ASCII apart from < > | " : ? *; empty names are refused.
// Errors: 123 malformed, 206 longer than max_len.
APIRET named_key(std::string_view name, std::string_view prefix, size_t max_len, std::string* key);

// The run-folder file name <file_prefix><key> of an object name (a null
// name is malformed); errors as named_key.
APIRET named_file(const char* name, std::string_view prefix, std::string_view file_prefix,
                  size_t max_len, std::string* file);

// <run folder>/<file>; empty when the system has no root.
std::string run_path(std::string_view file);

// The run-folder path of a named object (at most NAMED_MAX_NAME long). With
// no root the path is empty, and the RunLock that must follow fails.
APIRET named_path(const char* name, std::string_view prefix, std::string_view file_prefix,
                  std::string* path);

// What a probe of an object file found.
enum class HolderState { absent, live };

// Called with a descriptor of an object file that nobody holds, before the
// file is removed, so that the owner can remove what the file points to.
using ReapFn = void (*)(int fd);

// All of these must run under a RunLock.
//
// Whether someone holds the object file at path; a file that nobody holds is
// passed to reap (when given) and removed.
HolderState holder_probe(const std::string& path, ReapFn reap);
// Creates the object file (mode 0600) with the given first bytes and holds
// it. 183 when a live object of that name exists (a dead one is replaced).
APIRET holder_create(const std::string& path, std::span<const uint8_t> init, ReapFn reap,
                     UniqueFd* out);
// Holds an existing live object file; ERROR_FILE_NOT_FOUND when there is none.
APIRET holder_open(const std::string& path, ReapFn reap, UniqueFd* out);
// Lets go of a holding; when it was the last, reaps and removes the file.
void holder_release(const std::string& path, UniqueFd held, ReapFn reap);

}  // namespace ipc
