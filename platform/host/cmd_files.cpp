// The system's small command processor: copy, type, dir, del, mkdir, rmdir
// and move on Meridol paths, through libmeridol like any program of the
// system (so a driver drive travels the whole road).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cmd.h"
#include "meridol/file.h"
#include "meridol/find.h"
#include "meridol/handle.h"

namespace {

constexpr uint32_t kPiece = 64 * 1024;

// A name as a server gave it, fit for the terminal: each control byte shows
// as '?', so that none of them can drive it.
std::string shown(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

// A host path for copy: "./..." or "/...".
bool is_host_path(const std::string& s) {
  return s.rfind("./", 0) == 0 || (!s.empty() && s[0] == '/');
}

// Where copying may write and read: a host file or a Meridol file.
struct Stream {
  int fd = -1;
  HFILE h = HFILE_NONE;
  ~Stream() {
    if (fd >= 0) ::close(fd);
    if (h != HFILE_NONE) sys_close(h);
  }
  // End of file is NO_ERROR with *got == 0, which is what ends the loops in cmd_copy and cmd_type.
  // A host read broken off by a signal is repeated; other host errors are all reported as
  // ERROR_ACCESS_DENIED.
  APIRET read(void* buf, uint32_t len, uint32_t* got) {
    if (h != HFILE_NONE) return sys_read(h, buf, len, got);
    ssize_t n;
    do n = ::read(fd, buf, len);
    while (n < 0 && errno == EINTR);
    if (n < 0) return ERROR_ACCESS_DENIED;
    *got = uint32_t(n);
    return NO_ERROR;
  }
  APIRET write(const void* buf, uint32_t len) {
    if (h != HFILE_NONE) {
      uint32_t done = 0;
      APIRET rc = sys_write(h, buf, len, &done);
      // A write that succeeds but takes fewer bytes than asked counts as a full disk; it is not
      // continued, unlike the host branch.
      return rc ? rc : done == len ? APIRET(NO_ERROR) : APIRET(ERROR_DISK_FULL);
    }
    const char* p = static_cast<const char*>(buf);
    while (len) {
      // A host write may take only part of the piece. If 40000 of 65536 bytes go out, p moves on
      // by 40000 and the next round writes the remaining 25536.
      ssize_t n = ::write(fd, p, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ERROR_DISK_FULL;
      p += n;
      len -= uint32_t(n);
    }
    return NO_ERROR;
  }
};

APIRET open_in(const std::string& name, bool host, Stream* s) {
  if (host) {
    s->fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing host file gets its own code, so that the user can tell it from one that
    // cannot be opened.
    return s->fd < 0 ? APIRET(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED)
                     : APIRET(NO_ERROR);
  }
  uint32_t action;
  return sys_open(name.c_str(), &s->h, &action, 0, 0, OPENF_OPEN_EXISTING,
                  OMODE_READ | OMODE_DENY_WRITE);
}

APIRET open_out(const std::string& name, bool host, Stream* s) {
  if (host) {
    // O_TRUNC empties an existing file at once, so this must not run before the source is known to
    // open.
    s->fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return s->fd < 0 ? APIRET(ERROR_ACCESS_DENIED) : APIRET(NO_ERROR);
  }
  uint32_t action;
  return sys_open(name.c_str(), &s->h, &action, 0, 0, OPENF_CREATE_NEW | OPENF_REPLACE_EXISTING,
                  OMODE_WRITE | OMODE_DENY_ALL);
}

// The last name of a path, after '\', '/' or a drive's colon.
std::string last_name(const std::string& p) {
  size_t s = p.find_last_of("\\/:");
  return s == std::string::npos ? p : p.substr(s + 1);
}

// A failed query counts as no directory, so a target that does not exist yet is taken as a file
// name.
bool is_meridol_dir(const std::string& p) {
  uint16_t attr = 0;
  return sys_query_file_attr(p.c_str(), &attr) == NO_ERROR && (attr & FATTR_DIRECTORY);
}

}  // namespace

int cmd_copy(const Args& a) {
  if (a.size() != 2) return fail("usage: copy SRC DST");
  const bool src_host = is_host_path(a[0]), dst_host = is_host_path(a[1]);
  std::string dst = a[1];
  // A Meridol directory as target receives the file under its source name: ./a.txt copied to
  // C:\DOC is written to C:\DOC\a.txt. A host target is always taken as the full file name.
  if (!dst_host && is_meridol_dir(dst)) {
    if (dst.back() != '\\' && dst.back() != '/') dst += '\\';
    dst += last_name(a[0]);
  }
  Stream in, out;
  // The source is opened first: if that fails, the target has been neither created nor emptied.
  if (APIRET rc = open_in(a[0], src_host, &in)) return fail_rc("copy", a[0], rc);
  if (APIRET rc = open_out(dst, dst_host, &out)) return fail_rc("copy", dst, rc);
  std::vector<uint8_t> buf(kPiece);
  for (;;) {
    uint32_t got = 0;
    if (APIRET rc = in.read(buf.data(), kPiece, &got)) return fail_rc("copy", a[0], rc);
    if (got == 0) break;
    if (APIRET rc = out.write(buf.data(), got)) return fail_rc("copy", dst, rc);
  }
  return 0;
}

int cmd_type(const Args& a) {
  if (a.size() != 1) return fail("usage: type FILE");
  Stream in;
  if (APIRET rc = open_in(a[0], false, &in)) return fail_rc("type", a[0], rc);
  std::vector<uint8_t> buf(kPiece);
  for (;;) {
    uint32_t got = 0;
    if (APIRET rc = in.read(buf.data(), kPiece, &got)) return fail_rc("type", a[0], rc);
    if (got == 0) break;
    // The file's bytes go out unchanged, without the replacement that shown() does for names.
    if (std::fwrite(buf.data(), 1, got, stdout) != got) return fail("type: cannot write");
  }
  std::fflush(stdout);
  return 0;
}

int cmd_dir(const Args& a) {
  if (a.size() > 1) return fail("usage: dir [PATTERN]");
  std::string pattern = a.empty() ? "*" : a[0];
  // A plain directory name lists its contents, so C:\DOC becomes C:\DOC\*. A pattern with
  // wildcards is used as it stands and costs no attribute query.
  if (pattern.find_first_of("*?") == std::string::npos && is_meridol_dir(pattern)) {
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
  }
  std::vector<uint8_t> buf(16 * 1024);
  HDIR hdir = HDIR_NEW;
  // count goes in as the most entries wanted and comes back as the number delivered, so it must be
  // set to 64 again before each further call.
  uint32_t count = 64;
  APIRET rc = sys_find_first(pattern.c_str(), &hdir, FATTR_DIRECTORY, buf.data(),
                             uint32_t(buf.size()), &count, INFO_LEVEL_STANDARD);
  // Nothing found on the first call is a failure for the user, while the same code from
  // sys_find_next is the normal end of the list.
  if (rc == ERROR_NO_MORE_FILES) return fail("dir: " + pattern + ": no files found");
  if (rc) return fail_rc("dir", pattern, rc);
  while (rc == NO_ERROR) {
    size_t at = 0;
    // Entries are packed one after another with no fixed size. Both the count and the room left in
    // the buffer limit the walk, so a wrong count cannot lead it past the end.
    for (uint32_t i = 0; i < count && at + FIND_ENTRY_FIXED <= buf.size(); ++i) {
      FindEntry e;
      // An entry may start at any offset, so it is copied out instead of being read through a cast
      // pointer; the min keeps the copy inside the buffer for the last entry.
      std::memcpy(&e, buf.data() + at, std::min(sizeof e, buf.size() - at));
      // The name begins at the last byte of the fixed part, hence FIND_ENTRY_FIXED - 1. Its length
      // is cut to what the buffer still holds.
      const size_t n = std::min<size_t>(e.name_len, buf.size() - at - (FIND_ENTRY_FIXED - 1));
      const std::string name = shown(
          std::string(reinterpret_cast<const char*>(buf.data() + at + FIND_ENTRY_FIXED - 1), n));
      if (e.attr & FATTR_DIRECTORY) std::printf("%-40s <DIR>\n", name.c_str());
      else std::printf("%-40s %10u\n", name.c_str(), e.size);
      // As the fixed part already counts one byte of the name field, this step covers the name and
      // one byte after it. An entry with a five-letter name takes FIND_ENTRY_FIXED + 5 bytes.
      at += FIND_ENTRY_FIXED + e.name_len;
    }
    count = 64;
    rc = sys_find_next(hdir, buf.data(), uint32_t(buf.size()), &count);
  }
  sys_find_close(hdir);
  std::fflush(stdout);
  // Running out of entries is success; another code means that the listing broke off after part of
  // it was printed.
  return rc == ERROR_NO_MORE_FILES ? 0 : fail_rc("dir", pattern, rc);
}

int cmd_del(const Args& a) {
  if (a.size() != 1) return fail("usage: del FILE");
  APIRET rc = sys_delete(a[0].c_str());
  return rc ? fail_rc("del", a[0], rc) : 0;
}

int cmd_mkdir(const Args& a) {
  if (a.size() != 1) return fail("usage: mkdir DIR");
  APIRET rc = sys_make_dir(a[0].c_str());
  return rc ? fail_rc("mkdir", a[0], rc) : 0;
}

int cmd_rmdir(const Args& a) {
  if (a.size() != 1) return fail("usage: rmdir DIR");
  APIRET rc = sys_remove_dir(a[0].c_str());
  return rc ? fail_rc("rmdir", a[0], rc) : 0;
}

int cmd_move(const Args& a) {
  if (a.size() != 2) return fail("usage: move SRC DST");
  APIRET rc = sys_move(a[0].c_str(), a[1].c_str());
  return rc ? fail_rc("move", a[0], rc) : 0;
}
