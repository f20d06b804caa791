// A program of the system for the host tests: makes one kind of call to the
// kernel host and prints what came back as key=value words.
//
//   mtp_host_call echopath PATH | echofile FILE
//   mtp_host_call echo | toolong | probepast | badfs | parms | interrupted | waiting
//   mtp_host_call exits PID
//   mtp_host_call block            (prints "blocking" and waits in the driver)
//   mtp_host_call nested           (as block; SIGUSR1 calls the host and ends the wait)
//   mtp_host_call query X: ROOM
//   mtp_host_call attach X: FS HOST [LEN] | detach X: FS
//   mtp_host_call files X:         (open/write/read/seek/find/mkdir/delete walk)
//   mtp_host_call env NAME | exit CODE | segment | version | alloc X: | locks X:
//   mtp_host_call shortreads N     (the driver's reads answer at most N bytes; 0: off)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../host/testing/testdrv.h"
#include "meridol/file.h"
#include "meridol/find.h"
#include "meridol/fsctl.h"
#include "meridol/ifs.h"
#include "meridol/segment.h"

namespace {

// The bytes are copied out instead of read through a cast pointer, because a field in a reply need
// not lie on an aligned address.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Calls TESTFS by name with pin bytes of input, at most 16, the size of parm. The same area takes
// the driver's output parameters, which are dropped along with plen; callers get only the return
// code, data and *dlen.
int fsctl_simple(uint16_t func, const void* parm_in, uint16_t pin, uint8_t* data, uint16_t room,
                 uint16_t* dlen) {
  uint8_t parm[16] = {};
  // parm_in is null when pin is 0, and memcpy must not be given a null pointer even for no bytes.
  if (pin) std::memcpy(parm, parm_in, pin);
  uint16_t plen = pin;
  *dlen = 0;
  return sys_fsctl("TESTFS", FSCTL_ARG_NAME, func, parm, sizeof parm, &plen, data, room, dlen);
}

// Its 1 becomes the exit code of the program. rc can be 0 here: a write that succeeds but takes
// too few bytes prints step=write rc=0.
int fail(const char* step, unsigned rc) {
  std::printf("step=%s rc=%u\n", step, rc);
  return 1;
}

// Runs the steps in order and stops at the first that fails, leaving behind whatever was made by
// then. A full run removes Walk.txt and SUB but leaves the three A files.
int files(const std::string& d) {
  const std::string f1 = d + "\\Walk.txt", dir = d + "\\SUB", f2 = dir + "\\two.TXT";
  HFILE h;
  uint32_t action;
  APIRET rc = sys_open(f1.c_str(), &h, &action, 0, 0, OPENF_CREATE_NEW | OPENF_REPLACE_EXISTING,
                       OMODE_READWRITE | OMODE_DENY_NONE);
  if (rc) return fail("open", rc);
  // A Walk.txt left over from before would not count as created, so the walk needs a drive without
  // one.
  if (action != ACTION_CREATED) return fail("action", action);
  // The length does not fit in 16 bits, and the pattern repeats every 26 bytes, which does not
  // divide 65536. Data displaced by 64 KB would therefore show: byte 65536 is 'q', not 'a'.
  std::string text(100000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  uint32_t n;
  if ((rc = sys_write(h, text.data(), uint32_t(text.size()), &n)) || n != text.size())
    return fail("write", rc);
  int64_t pos;
  // The write left the position at the end of the text; the read below has to start from 0.
  if ((rc = sys_seek(h, 0, 0, &pos)) || pos != 0) return fail("seek", rc);
  std::string back(text.size(), '\0');
  if ((rc = sys_read(h, back.data(), uint32_t(back.size()), &n)) || n != text.size())
    return fail("read", rc);
  if (back != text) return fail("compare", 0);
  // Ten bytes back from the end of 100000 is position 99990.
  if ((rc = sys_seek(h, -10, 2, &pos)) || pos != int64_t(text.size() - 10))
    return fail("seekend", rc);
  if ((rc = sys_close(h))) return fail("close", rc);
  if ((rc = sys_make_dir(dir.c_str()))) return fail("mkdir", rc);
  for (const char* name : {"\\A1.TXT", "\\A2.TXT", "\\A3.TXT"}) {
    if ((rc = sys_open((d + name).c_str(), &h, &action, 0, 0, OPENF_CREATE_NEW,
                       OMODE_WRITE | OMODE_DENY_NONE)))
      return fail("create", rc);
    sys_close(h);
  }
  // One entry per call: every find next needs the search's own area back.
  HDIR hd = HDIR_NEW;
  uint8_t buf[512];
  uint32_t count = 1;
  std::string names;
  rc = sys_find_first((d + "\\A*.TXT").c_str(), &hd, 0, buf, sizeof buf, &count, 1);
  while (rc == NO_ERROR) {
    // Byte 22 holds the length of the name and the name starts at 23. Even a length of 255 ends at
    // byte 278, inside buf.
    names += std::string(reinterpret_cast<char*>(buf + 23), buf[22]) + ",";
    // The call gets count by address and may change it, so one entry is asked for afresh each
    // time.
    count = 1;
    rc = sys_find_next(hd, buf, sizeof buf, &count);
  }
  // Any other code also ends the loop, so the ordinary end is told from a failure here.
  if (rc != ERROR_NO_MORE_FILES) return fail("find", rc);
  sys_find_close(hd);
  if ((rc = sys_delete(f1.c_str()))) return fail("delete", rc);
  if ((rc = sys_remove_dir(dir.c_str()))) return fail("rmdir", rc);
  std::printf("files=ok found=%s\n", names.c_str());
  return 0;
}

}  // namespace

// The first word picks the branch. A branch that prints its call's result as rc= returns 0 even
// when that is an error, so the caller has to read the line; 1 comes from fail, and 2 means no
// branch matched.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  uint8_t data[64] = {};
  uint16_t dlen;
  if (what == "echopath" && argc == 3) {
    uint16_t plen = 0;
    dlen = 0;
    APIRET rc =
        sys_fsctl(argv[2], FSCTL_ARG_CURDIR, TESTFS_ECHO, nullptr, 0, &plen, data, 40, &dlen);
    std::printf("rc=%u type=%u path=%u\n", rc, get16(data + 4), get16(data + 14));
    return 0;
  }
  if (what == "echofile" && argc == 3) {
    HFILE h;
    uint32_t action;
    APIRET rc = sys_open(argv[2], &h, &action, 0, 0, OPENF_CREATE_NEW | OPENF_OPEN_EXISTING,
                         OMODE_READWRITE | OMODE_DENY_NONE);
    if (rc) return fail("open", rc);
    uint16_t plen = 0;
    dlen = 0;
    rc = sys_fsctl(&h, FSCTL_ARG_FILEHANDLE, TESTFS_ECHO, nullptr, 0, &plen, data, 40, &dlen);
    std::printf("rc=%u type=%u file=%u", rc, get16(data + 4), get16(data + 14));
    HFILE out = 1;
    // Handle 1 is standard output, not a file of the driver. The first reply is printed before
    // this call, which reuses data.
    std::printf(" local=%u\n", sys_fsctl(&out, FSCTL_ARG_FILEHANDLE, TESTFS_ECHO, nullptr, 0, &plen,
                                         data, 40, &dlen));
    sys_close(h);
    return 0;
  }
  if (what == "echo") {
    // Six parameter bytes in a room of 16 and three data bytes in a room of 40: four different
    // numbers, so a mixed-up pair shows in the output.
    uint8_t parm[16] = {'a', 'b', 'c', 'd', 'e', 'f'};
    uint16_t plen = 6;
    dlen = 3;
    std::memset(data, 0, sizeof data);
    APIRET rc =
        sys_fsctl("testfs", FSCTL_ARG_NAME, TESTFS_ECHO, parm, sizeof parm, &plen, data, 40, &dlen);
    std::printf(
        "rc=%u self=%d pid=%u type=%u pin=%u din=%u proom=%u droom=%u plen=%u dlen=%u parm=%.6s\n",
        rc, int(getpid()), get32(data), get16(data + 4), get16(data + 6), get16(data + 8),
        get16(data + 10), get16(data + 12), plen, dlen, reinterpret_cast<char*>(parm));
    return 0;
  }
  if (what == "toolong" || what == "probepast") {
    // Only 10 of the 64 bytes are offered as room. The other 54 keep the fill unless something
    // writes past the room.
    std::memset(data, 0x5A, sizeof data);
    APIRET rc = fsctl_simple(what == "toolong" ? TESTFS_TOO_LONG : TESTFS_PROBE_PAST, nullptr, 0,
                             data, 10, &dlen);
    bool guard = true;
    for (size_t i = 10; i < sizeof data; ++i) guard = guard && data[i] == 0x5A;
    std::printf("rc=%u dlen=%u guard=%s\n", rc, dlen, guard ? "intact" : "broken");
    return 0;
  }
  if (what == "badfs") {
    uint16_t plen = 0;
    dlen = 0;
    std::printf("rc=%u\n",
                sys_fsctl("NOSUCHFS", FSCTL_ARG_NAME, 1, nullptr, 0, &plen, nullptr, 0, &dlen));
    return 0;
  }
  if (what == "parms") {
    char text[300] = {};
    uint16_t plen = 0, tlen = 0;
    // The room is one byte short of the array, so the last zero stays and ends the text for %s.
    APIRET rc = sys_fsctl("TESTFS", FSCTL_ARG_NAME, TESTFS_PARMS, nullptr, 0, &plen, text,
                          sizeof text - 1, &tlen);
    std::printf("rc=%u parms=(%s)\n", rc, text);
    return 0;
  }
  if (what == "shortreads" && argc == 3) {
    const uint32_t most = uint32_t(std::atoi(argv[2]));
    std::printf("rc=%u\n", fsctl_simple(TESTFS_SHORT_READS, &most, 4, data, 0, &dlen));
    return 0;
  }
  if (what == "interrupted" || what == "waiting" || (what == "exits" && argc == 3)) {
    // Only exits has a process to name; the other two send 0.
    uint32_t pid = what == "exits" ? uint32_t(std::atoi(argv[2])) : 0;
    const uint16_t func = what == "exits"     ? TESTFS_EXITS
                          : what == "waiting" ? TESTFS_WAITING
                                              : TESTFS_INTERRUPTED;
    APIRET rc = fsctl_simple(func, &pid, 4, data, 4, &dlen);
    std::printf("rc=%u count=%u\n", rc, get32(data));
    return 0;
  }
  if (what == "nested") {
    // A break handler that calls the host while the main thread waits in
    // the driver, and releases that wait.
    struct sigaction sa {};
    // It runs while the main thread's call is still pending, so it uses its own d and n, not data
    // and dlen. It prints with write because printf is not safe in a signal handler. The longest
    // line is 55 characters and fits.
    sa.sa_handler = [](int) {
      uint8_t d[8];
      uint16_t n;
      APIRET rc = fsctl_simple(TESTFS_VERSION, nullptr, 0, d, 8, &n);
      APIRET rel = fsctl_simple(TESTFS_RELEASE, nullptr, 0, d, 8, &n);
      char line[64];
      int len = std::snprintf(line, sizeof line, "handler rc=%u version=%u release=%u\n", rc,
                              get16(d), rel);
      (void)!write(1, line, size_t(len));
    };
    // The handler must be in place before "blocking" is printed: a reader may answer that line
    // with SIGUSR1, which by default ends the process.
    sigaction(SIGUSR1, &sa, nullptr);
    std::printf("blocking\n");
    // On a pipe the line would otherwise stay in the buffer for as long as the wait lasts.
    std::fflush(stdout);
    APIRET rc = fsctl_simple(TESTFS_BLOCK, nullptr, 0, data, 4, &dlen);
    std::printf("main rc=%u\n", rc);
    return 0;
  }
  if (what == "block") {
    // Reach the host first, so that the call below is the one cut short.
    fsctl_simple(TESTFS_INTERRUPTED, nullptr, 0, data, 4, &dlen);
    std::printf("blocking\n");
    std::fflush(stdout);
    APIRET rc = fsctl_simple(TESTFS_BLOCK, nullptr, 0, data, 4, &dlen);
    std::printf("rc=%u\n", rc);
    return 0;
  }
  if (what == "query" && argc == 4) {
    uint8_t buf[256];
    std::memset(buf, 0x5A, sizeof buf);
    uint32_t room = uint32_t(std::atoi(argv[3]));
    // Leaves at least 56 guard bytes in buf. A negative ROOM turns into a huge unsigned number and
    // is cut to 200 too.
    if (room > 200) room = 200;
    uint32_t len = room;
    APIRET rc = sys_query_fs_attach(argv[2], 0, 1, buf, &len);
    bool guard = true;
    for (size_t i = room; i < sizeof buf; ++i) guard = guard && buf[i] == 0x5A;
    std::string fsd;
    if (rc == NO_ERROR || rc == ERROR_INVALID_DRIVE || rc == ERROR_NOT_SUPPORTED) {
      const uint16_t nlen = get16(buf + 2);
      // After the type and a length come the name, its NUL, and then the length and text of fsd. A
      // two-letter name puts that length at 7 and the text at 9. An untouched buf gives nlen 23130
      // and is skipped.
      if (4u + nlen + 3 <= room) {
        const uint16_t flen = get16(buf + 4 + nlen + 1);
        // With at most 32 bytes taken, the copy ends by byte 232 of buf whatever flen says.
        fsd.assign(reinterpret_cast<char*>(buf + 4 + nlen + 3), std::min<size_t>(flen, 32));
      }
    }
    std::printf("rc=%u len=%u type=%u fsd=%s guard=%s\n", rc, len,
                rc == ERROR_BUFFER_OVERFLOW ? 0 : get16(buf), fsd.c_str(),
                guard ? "intact" : "broken");
    return 0;
  }
  if (what == "attach" && argc >= 5) {
    AttachParms p{};
    std::snprintf(p.host, sizeof p.host, "%s", argv[4]);
    std::snprintf(p.path, sizeof p.path, "/x");
    // LEN is cut to 16 bits first and then to the size of p, so a short block can be sent but
    // never one longer than p.
    const uint16_t len = argc > 5 ? uint16_t(std::atoi(argv[5])) : uint16_t(sizeof p);
    std::printf("rc=%u\n", sys_fs_attach(argv[2], argv[3], &p, std::min<uint16_t>(len, sizeof p),
                                         FS_ATTACH_DRIVE));
    return 0;
  }
  if (what == "detach" && argc == 4) {
    std::printf("rc=%u\n", sys_fs_attach(argv[2], argv[3], nullptr, 0, FS_DETACH_DRIVE));
    return 0;
  }
  if (what == "files" && argc == 3) return files(argv[2]);
  if (what == "segment" || what == "version") {
    uint16_t plen = 0;
    dlen = 0;
    APIRET rc =
        sys_fsctl("TESTFS", FSCTL_ARG_NAME, what == "segment" ? TESTFS_SEGMENT : TESTFS_VERSION,
                  nullptr, 0, &plen, data, 8, &dlen);
    if (rc || what == "version") {
      std::printf("rc=%u value=%u\n", rc, get16(data));
      return 0;
    }
    // The reply is a selector; the text is reached through it at offset 0, and a null result
    // prints as "(unmapped)".
    const char* text = static_cast<const char*>(far_to_ptr(make_far(get16(data), 0), 13));
    std::printf("rc=%u ring3=%u text=%s\n", rc, get16(data) & 3, text ? text : "(unmapped)");
    return 0;
  }
  if (what == "alloc" && argc == 3) {
    FsAllocate a{};
    // Clearing bit 0x20 makes the letter upper case: 'x' becomes 'X', which gives drive 24.
    const uint32_t drive = uint32_t(argv[2][0] & ~0x20) - 'A' + 1;
    APIRET rc = sys_query_fs_alloc(drive, &a);
    std::printf("rc=%u units=%u drive=%u bytes=%u\n", rc, a.units, a.units_avail,
                a.bytes_per_sector);
    return 0;
  }
  if (what == "locks" && argc == 3) {
    // Two opens of one file: a range one holds is refused to the other.
    const std::string f = std::string(argv[2]) + "\\LOCKED.DAT";
    HFILE a, b;
    uint32_t action;
    APIRET rc = sys_open(f.c_str(), &a, &action, 0, 0, OPENF_CREATE_NEW | OPENF_OPEN_EXISTING,
                         OMODE_READWRITE | OMODE_DENY_NONE);
    if (!rc)
      rc = sys_open(f.c_str(), &b, &action, 0, 0, OPENF_OPEN_EXISTING,
                    OMODE_READWRITE | OMODE_DENY_NONE);
    if (rc) return fail("open", rc);
    // r2 (50 to 59) lies inside r1 (0 to 99), while r3 (200 to 209) touches neither.
    const FsLockRange r1{0, 100}, r2{50, 10}, r3{200, 10};
    // Each call has its own printf because the order matters and C++ does not fix the order in
    // which arguments are evaluated.
    std::printf("a=%u", sys_file_locks(a, nullptr, &r1, 0, 0));
    std::printf(" b=%u", sys_file_locks(b, nullptr, &r2, 0, 0));
    std::printf(" b2=%u", sys_file_locks(b, nullptr, &r3, 0, 0));
    // Gives up r1 and takes r2 in one call. The next request, for all of r1 through b, still
    // overlaps what a holds.
    std::printf(" swap=%u", sys_file_locks(a, &r1, &r2, 0, 0));
    std::printf(" b3=%u", sys_file_locks(b, nullptr, &r1, 0, 0));
    sys_close(a);
    // Asks for r2 again once a, its holder, is closed.
    std::printf(" after=%u", sys_file_locks(b, nullptr, &r2, 0, 0));
    std::printf(" local=%u\n", sys_file_locks(1, nullptr, &r1, 0, 0));
    sys_close(b);
    return 0;
  }
  if (what == "env" && argc == 3) {
    const char* v = std::getenv(argv[2]);
    std::printf("%s=%s\n", argv[2], v ? v : "(unset)");
    return 0;
  }
  // The system passes on only the low 8 bits, so 256 ends as 0.
  if (what == "exit" && argc == 3) return std::atoi(argv[2]);
  return 2;
}
