// Shares and byte-range locks on a drive attached with locking, end to end:
// two programs of a booted root open and lock one file, and the server's
// lock manager decides between them.
#include <cstring>
#include <string>

#include "meridol/file.h"
#include "meridol/fsctl.h"
#include "meridol/ifs.h"
#include "testsupport/nfs_road.h"

namespace {

using testsupport::Road;
using testsupport::RootHolder;

class NlmclientRoad : public Road {};

// Opens path for a program that keeps it: "rc".
std::string open_kept(const char* path, uint32_t mode, HFILE* h) {
  uint32_t action = 0;
  return std::to_string(sys_open(path, h, &action, 0, 0, OPENF_OPEN_EXISTING, mode));
}

// Lock calls one after another (offset and length of the unlock, then of the
// lock): their results, blank-separated.
struct LockCall {
  uint32_t uoff, ulen, loff, llen;
};

APIRET locks(HFILE h, uint32_t uoff, uint32_t ulen, uint32_t loff, uint32_t llen);

std::string lock_calls(HFILE h, std::initializer_list<LockCall> calls) {
  std::string out;
  for (const LockCall& c : calls) {
    if (!out.empty()) out += ' ';
    out += std::to_string(locks(h, c.uoff, c.ulen, c.loff, c.llen));
  }
  return out;
}

std::string open_close(const char* path, uint32_t mode) {
  HFILE h;
  const std::string rc = open_kept(path, mode, &h);
  if (rc == "0") sys_close(h);
  return rc;
}

// A lock call on an open file: unlock and lock ranges as offset, length
// (length 0: no such range).
APIRET locks(HFILE h, uint32_t uoff, uint32_t ulen, uint32_t loff, uint32_t llen) {
  FsLockRange u{uoff, ulen}, l{loff, llen};
  return sys_file_locks(h, ulen ? &u : nullptr, llen ? &l : nullptr, 0, 0);
}

TEST_F(NlmclientRoad, SharingOfOpensConflicts) {
  start_kvmaster();
  attach("L:", {"--lock"});
  ASSERT_TRUE(testsupport::write_file(host("shared.txt"), "s"));
  {
    // The first program reads with deny-write and keeps the file open.
    HFILE h;
    RootHolder first(root_.path(), [&] {
      return open_kept("L:\\shared.txt", OMODE_READ | OMODE_DENY_WRITE, &h);
    });
    ASSERT_EQ(first.answer(), "0");
    EXPECT_EQ(in_root([] { return open_close("L:\\shared.txt", OMODE_WRITE | OMODE_DENY_NONE); }),
              "32");
    EXPECT_EQ(in_root([] { return open_close("L:\\shared.txt", OMODE_READ | OMODE_DENY_NONE); }),
              "0");
    EXPECT_EQ(in_root([] { return open_close("L:\\shared.txt", OMODE_READ | OMODE_DENY_ALL); }),
              "32");
  }
  // Its end closed the file: the share is given back.
  ASSERT_TRUE(testd_.wait_log("UNSHARE"));
  EXPECT_EQ(in_root([] { return open_close("L:\\shared.txt", OMODE_WRITE | OMODE_DENY_NONE); }),
            "0");
  {
    HFILE h;
    RootHolder first(root_.path(), [&] {
      return open_kept("L:\\shared.txt", OMODE_READWRITE | OMODE_DENY_ALL, &h);
    });
    ASSERT_EQ(first.answer(), "0");
    EXPECT_EQ(in_root([] { return open_close("L:\\shared.txt", OMODE_READ | OMODE_DENY_NONE); }),
              "32");
  }
  // The owner names the machine and the process apart.
  EXPECT_GE(log_count({"call nlm SHARE", "oh=", ":"}), 1u);
}

TEST_F(NlmclientRoad, OverlappingLocksConflictAndUnlockFreesTheRange) {
  start_kvmaster();
  attach("L:", {"--lock"});
  ASSERT_TRUE(testsupport::write_file(host("locked.dat"), std::string(1000, 'l')));
  HFILE h;
  RootHolder first(root_.path(), [&] {
    const std::string rc = open_kept("L:\\locked.dat", OMODE_READWRITE | OMODE_DENY_NONE, &h);
    if (rc != "0") return "open " + rc;
    // Locks 0-99 and 300-309, then gives the second back; both in one
    // call: the unlock first, then the lock.
    return lock_calls(h, {{0, 0, 0, 100}, {0, 0, 300, 10}, {300, 10, 500, 10}});
  });
  ASSERT_EQ(first.answer(), "0 0 0");
  EXPECT_EQ(in_root([] {
              HFILE g;
              const std::string rc =
                  open_kept("L:\\locked.dat", OMODE_READWRITE | OMODE_DENY_NONE, &g);
              if (rc != "0") return "open " + rc;
              const std::string r = lock_calls(g, {{0, 0, 50, 10},   // inside 0-99
                                                   {0, 0, 99, 2},    // across its end
                                                   {0, 0, 505, 1},   // inside 500-509
                                                   {0, 0, 300, 10},  // freed
                                                   {0, 0, 100, 10},  // never taken
                                                   {100, 10, 0, 0},
                                                   {0, 0, 0, 0}});  // no range at all
              sys_close(g);
              return r;
            }),
            "33 33 33 0 0 0 0");
  // Every lock is asked without blocking.
  EXPECT_EQ(log_count({"call nlm LOCK"}), 0u);
  EXPECT_GE(log_count({"call nlm NM_LOCK", "status=1"}), 3u);
}

TEST_F(NlmclientRoad, DriveWithoutLockingSendsNothingToTheLockManager) {
  start_kvmaster();
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("free.dat"), std::string(100, 'f')));
  HFILE h;
  RootHolder first(root_.path(), [&] {
    const std::string rc = open_kept("N:\\free.dat", OMODE_READWRITE | OMODE_DENY_NONE, &h);
    return rc == "0" ? std::to_string(locks(h, 0, 0, 0, 100)) : "open " + rc;
  });
  ASSERT_EQ(first.answer(), "0");
  EXPECT_EQ(in_root([] {
              HFILE g;
              const std::string rc =
                  open_kept("N:\\free.dat", OMODE_READWRITE | OMODE_DENY_NONE, &g);
              if (rc != "0") return "open " + rc;
              const std::string r = lock_calls(g, {{0, 0, 0, 100}, {0, 100, 0, 0}});
              sys_close(g);
              return r;
            }),
            "0 0");
  EXPECT_EQ(log_count({"call nlm"}), 0u);
}

TEST_F(NlmclientRoad, FreeAllOncePerDaemonStart) {
  start_kvmaster();
  attach("L:", {"--lock"});
  attach("K:", {"--lock"});
  ASSERT_TRUE(testd_.wait_log("FREE_ALL"));
  EXPECT_EQ(log_count({"call nlm FREE_ALL"}), 1u);
  // Locks held through one drive survive the attach of the next.
  ASSERT_TRUE(testsupport::write_file(host("kept.dat"), std::string(10, 'k')));
  HFILE h;
  RootHolder first(root_.path(), [&] {
    const std::string rc = open_kept("L:\\kept.dat", OMODE_READWRITE | OMODE_DENY_NONE, &h);
    return rc == "0" ? std::to_string(locks(h, 0, 0, 0, 10)) : "open " + rc;
  });
  ASSERT_EQ(first.answer(), "0");
  attach("J:", {"--lock"});
  EXPECT_EQ(log_count({"call nlm FREE_ALL"}), 1u);
  EXPECT_EQ(in_root([] {
              HFILE g;
              const std::string rc =
                  open_kept("J:\\kept.dat", OMODE_READWRITE | OMODE_DENY_NONE, &g);
              if (rc != "0") return "open " + rc;
              const std::string r = std::to_string(locks(g, 0, 0, 5, 1));
              sys_close(g);
              return r;
            }),
            "33");
}

}  // namespace
