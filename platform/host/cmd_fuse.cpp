// meridol fuse X: MOUNTPOINT: the host serves an attached drive at a Linux
// mount point, for ordinary programs.
#include <climits>
#include <cstdlib>

#include "cmd.h"
#include "meridol/hostcall.h"

int cmd_fuse(const Args& a) {
  if (a.size() != 2) return fail("usage: fuse X: MOUNTPOINT");
  const char letter = drive_letter_of(a[0]);
  if (!letter) return fail("fuse: not a drive: " + a[0]);
  char real[PATH_MAX];
  if (!::realpath(a[1].c_str(), real)) return fail("fuse: no such folder: " + a[1]);
  const std::string dev = std::string(1, letter) + ":";
  HostMsg req(HOP_FUSE);
  req.str(field::fuse::DEVICE, dev).str(field::fuse::MOUNT_POINT, real);
  HostReply reply;
  const APIRET rc = host_call(req, &reply);
  if (rc == ERROR_ACCESS_DENIED)
    return fail("fuse " + dev + " " + real + ": mounting is not permitted");
  if (rc) return fail_rc("fuse", dev, rc);
  return 0;
}
