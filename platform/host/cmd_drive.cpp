// meridol attach, detach and query: the outside mount program.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cmd.h"
#include "meridol/fsctl.h"
#include "meridol/hostcall.h"

namespace {

// Accepts only plain decimal digits and leaves *out alone on failure. Ten digits are enough for
// the largest value, 4294967295, and ten nines still fit in the 64-bit sum, so the range check
// after the loop is exact: 4294967296 is refused instead of wrapping to 0.
bool parse_u32(const std::string& s, uint32_t* out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    // isdigit is only defined for unsigned char values and EOF, so a negative char must be
    // converted first.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

bool drive_arg(const std::string& s, std::string* dev) {
  char l = drive_letter_of(s);
  if (!l) return false;
  *dev = std::string(1, l) + ":";
  return true;
}

// Type, driver name and attach data of a level-1 answer; false when short.
struct Answer {
  uint16_t type = 0;
  std::string name, fsd;
  std::string data;  // the attach data bytes
};

// Reads a 16-bit type, two names that each have a 16-bit length and one byte after the text, then
// a 16-bit data length and the data. The cursor never passes len, so the unsigned len - at cannot
// wrap. Fields read before a short one keep their values even when the result is false.
bool read_answer(const uint8_t* b, uint32_t len, Answer* out) {
  uint32_t at = 0;
  auto u16 = [&](uint16_t* v) {
    if (len - at < 2) return false;
    *v = uint16_t(b[at] | b[at + 1] << 8);
    at += 2;
    return true;
  };
  auto name = [&](std::string* s) {
    uint16_t n;
    // The extra 1 is the byte that follows the text: it must be present and is skipped, but is not
    // part of the string. A name of length 3 thus takes 2 + 3 + 1 = 6 bytes.
    if (!u16(&n) || len - at < uint32_t(n) + 1) return false;
    s->assign(reinterpret_cast<const char*>(b + at), n);
    at += n + 1;
    return true;
  };
  uint16_t dlen;
  if (!u16(&out->type) || !name(&out->name) || !name(&out->fsd) || !u16(&dlen)) return false;
  // Attach data that is cut off is shortened to what arrived and still counts as a good answer,
  // unlike a cut name.
  if (len - at < dlen) dlen = uint16_t(len - at);
  out->data.assign(reinterpret_cast<const char*>(b + at), dlen);
  return true;
}

const char* type_name(uint16_t t) {
  switch (t) {
    case FSAT_CHARDEV:
    case FSAT_PSEUDODEV: return "CharDev";
    case FSAT_LOCALDRV: return "Local";
    case FSAT_REMOTEDRV: return "Remote";
    default: return "";
  }
}

APIRET query(const std::string& dev, Answer* ans) {
  uint8_t buf[1024];
  uint32_t len = sizeof buf;
  APIRET rc = sys_query_fs_attach(dev.c_str(), 0, 1, buf, &len);
  // After an overflow the length passed on is 0, so read_answer stops at its first field and ans
  // keeps its defaults.
  if (rc == NO_ERROR || len <= sizeof buf)
    read_answer(buf, rc == ERROR_BUFFER_OVERFLOW ? 0 : len, ans);
  return rc;
}

}  // namespace

int cmd_attach(const Args& a) {
  std::string dev, fs = "NFS";
  // Zeroing the whole block leaves the flags clear until an option sets them. The caller's own uid
  // and gid are the defaults that --uid and --gid replace.
  AttachParms p{};
  p.uid = ::getuid();
  p.gid = ::getgid();
  std::string where;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    if (s == "--uid" || s == "--gid" || s == "--fs") {
      if (i + 1 >= a.size()) return fail("attach: " + s + " needs a value");
      // Stepping i here consumes the value, so it is not taken for the drive or the remote path on
      // the next round.
      const std::string& v = a[++i];
      if (s == "--fs") {
        fs = v;
      } else if (!parse_u32(v, s == "--uid" ? &p.uid : &p.gid)) {
        return fail("attach: " + s + " wants a number, not '" + v + "'");
      }
    } else if (s == "--unix-text") {
      p.flags |= ATTACH_UNIX_TEXT;
    } else if (s == "--blank-text") {
      p.flags |= ATTACH_BLANK_TEXT;
    } else if (s == "--archive") {
      p.flags |= ATTACH_ARCHIVE;
    } else if (s == "--lock") {
      p.flags |= ATTACH_LOCK;
    } else if (dev.empty()) {
      // Options may stand anywhere; of the other arguments the first must be the drive and the
      // second is the remote place.
      if (!drive_arg(s, &dev)) return fail("attach: '" + s + "' is no drive (X:)");
    } else if (where.empty()) {
      where = s;
    } else {
      return fail("attach: unexpected argument '" + s + "'");
    }
  }
  if (dev.empty() || where.empty()) return fail("usage: attach X: HOST:/PATH [options]");
  // The first colon divides the two parts, so later colons stay in the path: "srv:/a:b" gives host
  // "srv" and path "/a:b".
  const size_t colon = where.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size())
    return fail("attach: '" + where + "' is not HOST:/PATH");
  const std::string host = where.substr(0, colon), path = where.substr(colon + 1);
  // The comparison is >= because the terminating zero, copied by the size() + 1 below, needs a
  // place in the array too.
  if (host.size() >= sizeof p.host || path.size() >= sizeof p.path)
    return fail("attach: host name and path may have at most 127 characters each");
  std::memcpy(p.host, host.c_str(), host.size() + 1);
  std::memcpy(p.path, path.c_str(), path.size() + 1);
  APIRET rc = sys_fs_attach(dev.c_str(), fs.c_str(), &p, sizeof p, FS_ATTACH_DRIVE);
  if (rc) return fail_rc("attach", dev, rc);
  return 0;
}

int cmd_detach(const Args& a) {
  std::string dev;
  if (a.size() != 1 || !drive_arg(a[0], &dev)) return fail("usage: detach X:");
  Answer ans;
  // The detach call takes the driver's name, which the user does not give, so it is asked for
  // first. The result is not checked: if no name was read, an empty one is passed and the detach
  // call's own code decides.
  query(dev, &ans);
  uint8_t parms[1] = {0};
  APIRET rc = sys_fs_attach(dev.c_str(), ans.fsd.c_str(), parms, 0, FS_DETACH_DRIVE);
  if (rc) return fail_rc("detach", dev, rc);
  return 0;
}

int cmd_query(const Args& a) {
  std::string dev;
  if (a.size() != 1 || !drive_arg(a[0], &dev)) return fail("usage: query X:");
  Answer ans;
  APIRET rc = query(dev, &ans);
  // What could be read is printed even when the query reports an error; the error still sets the
  // exit result below.
  if (!ans.name.empty()) {
    std::string text;
    for (char c : ans.data) {
      // The data is shown as text up to its first zero byte, and unprintable bytes become '?', so
      // they cannot break the tab-separated line.
      if (c == '\0') break;
      text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    std::printf("%s\t%s\t%s\t%s\n", type_name(ans.type), ans.name.c_str(), ans.fsd.c_str(),
                text.c_str());
  }
  if (rc) return fail_rc("query", dev, rc);
  return 0;
}
