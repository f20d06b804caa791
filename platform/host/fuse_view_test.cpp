// The FUSE view of a drive of the test driver: ordinary Linux programs
// (cp, cat, ls, mkdir, rm, mv) through the mount point.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/host_root.h"

using namespace testsupport;

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool mounted(const std::string& point) {
  return read_all("/proc/self/mounts").find(" " + point + " ") != std::string::npos;
}

class FuseView : public HostRoot {
 protected:
  void SetUp() override {
    HostRoot::SetUp();
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse here";
    write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
    ASSERT_EQ(boot().status, 0);
    ASSERT_EQ(meridol({"attach", "N:", "srv:/exp", "--fs", "TESTFS"}).status, 0);
    point = root + "/mnt";
    ASSERT_EQ(::mkdir(point.c_str(), 0700), 0);
    RunResult r = meridol({"fuse", "N:", point});
    if (r.status != 0 && r.out.find("not permitted") != std::string::npos)
      GTEST_SKIP() << "mounting is not permitted here: " << r.out;
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(mounted(point));
  }
  void TearDown() override {
    // Never leave a mount point behind, whatever the test did.
    if (!point.empty()) {
      run_program(root, {"/bin/fusermount3", "-u", "-z", point});
      ::rmdir(point.c_str());
    }
    HostRoot::TearDown();
  }
  // A shell line, bounded in time.
  RunResult sh(const std::string& line) {
    return run_program(root, {"/usr/bin/timeout", "20", "/bin/sh", "-c", line});
  }
  std::string point;
};

TEST_F(FuseView, CpCatLsMkdirRmMvThroughTheMountPoint) {
  const std::string host_file = root + "/in.txt";
  {
    std::ofstream out(host_file);
    out << "first line\nsecond line\n";
  }
  const std::string mp = point;
  RunResult r = sh("mkdir " + mp + "/Docs && cp " + host_file + " " + mp +
                   "/Docs/Note.TXT && cat " + mp + "/Docs/Note.TXT");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "first line\nsecond line\n");
  // The program of the system sees what cp wrote.
  RunResult t = meridol({"type", "N:\\DOCS\\NOTE.TXT"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(t.out, "first line\nsecond line\n");

  r = sh("ls " + mp + " " + mp + "/Docs");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Docs"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Note.TXT"), std::string::npos) << r.out;

  r = sh("mv " + mp + "/Docs/Note.TXT " + mp + "/Docs/moved.txt && ls " + mp + "/Docs && cat " +
         mp + "/Docs/moved.txt");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "moved.txt\nfirst line\nsecond line\n");

  r = sh("ls -l " + mp + "/Docs/moved.txt");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" 23 "), std::string::npos) << r.out;

  // A directory that is not empty stays.
  r = sh("rmdir " + mp + "/Docs 2>&1");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("not empty"), std::string::npos) << r.out;
  r = sh("rm " + mp + "/Docs/moved.txt && rmdir " + mp + "/Docs && ls -A " + mp);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(meridol({"type", "N:\\DOCS\\MOVED.TXT"}).status, 0);
}

TEST_F(FuseView, ALargeFileComesBackByteForByte) {
  // More than one piece of the driver's data buffer, and not a round size.
  const std::string in = root + "/big.bin", back = root + "/back.bin";
  {
    std::ofstream out(in, std::ios::binary);
    uint32_t x = 12345;
    for (int i = 0; i < 300001; ++i) {
      x = x * 1103515245u + 12345u;
      out.put(char(x >> 16));
    }
  }
  RunResult r = sh("cp " + in + " " + point + "/big.bin && cp " + point + "/big.bin " + back +
                   " && cmp " + in + " " + back + " && stat -c %s " + point + "/big.bin");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "300001\n");
  // Writes in place and a truncation keep the bytes around them.
  r = sh("printf XY | dd of=" + point +
         "/big.bin bs=1 seek=70000 conv=notrunc status=none && "
         "truncate -s 70010 " +
         point + "/big.bin && stat -c %s " + point +
         "/big.bin && "
         "dd if=" +
         point + "/big.bin bs=1 skip=69999 count=4 status=none | od -An -c");
  EXPECT_EQ(r.status, 0) << r.out;
  std::string expect_prefix = "70010\n";
  EXPECT_EQ(r.out.substr(0, expect_prefix.size()), expect_prefix) << r.out;
  EXPECT_NE(r.out.find("X   Y"), std::string::npos) << r.out;
}

// A driver whose reads answer fewer bytes than asked before the end of the
// file: the view and a program of the system read on, to the whole file.
TEST_F(FuseView, ShortReadsOfTheDriverBeforeTheEndReadOn) {
  const std::string in = root + "/big.bin";
  {
    std::ofstream out(in, std::ios::binary);
    for (int i = 0; i < 200003; ++i) out.put(char(i * 7 + i / 251));
  }
  ASSERT_EQ(sh("cp " + in + " " + point + "/big.bin").status, 0);
  for (const char* most : {"1000", "4095", "32769"}) {
    SCOPED_TRACE(most);
    ASSERT_EQ(call({"shortreads", most}).out, "rc=0\n");
    RunResult r = sh("cat " + point + "/big.bin | cmp - " + in);
    EXPECT_EQ(r.status, 0) << r.out;
    r = meridol({"copy", "N:\\big.bin", root + "/copy.bin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(read_all(root + "/copy.bin") == read_all(in));
  }
  ASSERT_EQ(call({"shortreads", "0"}).out, "rc=0\n");
}

TEST_F(FuseView, BadNamesGetAClearErrorAndReachNoDriver) {
  ASSERT_EQ(::mkdir((point + "/x").c_str(), 0755), 0);
  const std::string deep = "/x/" + std::string(200, 'p');
  ASSERT_EQ(::mkdir((point + deep).c_str(), 0755), 0);
  struct Case {
    std::string name;
    int err;
  } cases[] = {
      {"/x\\y", EINVAL},  // would be the file y in x
      {"/x/" + std::string(256, 'n'), ENAMETOOLONG},
      {deep + "/" + std::string(60, 'q'), ENAMETOOLONG},  // the path over the limit
  };
  for (const Case& c : cases) {
    errno = 0;
    int fd = ::open((point + c.name).c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(fd, -1) << c.name.size();
    EXPECT_EQ(errno, c.err) << c.name.size();
    if (fd >= 0) ::close(fd);
    errno = 0;
    EXPECT_EQ(::mkdir((point + c.name).c_str(), 0755), -1);
    EXPECT_EQ(errno, c.err) << c.name.size();
  }
  // Nothing was made on the drive.
  RunResult r = sh("ls -A " + point + "/x " + point + deep);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, point + "/x:\n" + std::string(200, 'p') + "\n\n" + point + deep + ":\n");
  RunResult d = meridol({"dir", "N:\\X"});
  EXPECT_EQ(d.out.find("Y"), std::string::npos) << d.out;
}

TEST_F(FuseView, ErrorsOfTheDriverReachThePrograms) {
  ASSERT_EQ(::mkdir((point + "/d").c_str(), 0755), 0);
  {
    std::ofstream out(point + "/d/f.txt");
    out << "x";
  }
  errno = 0;
  EXPECT_EQ(::rmdir((point + "/d").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  errno = 0;
  EXPECT_EQ(::open((point + "/d/none.txt").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(::open((point + "/d/f.txt").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  // The file of a name differs only in case: the drive matches either way.
  EXPECT_EQ(read_all(point + "/D/F.TXT"), "x");
  // Byte-range locks go to the driver for the open file.
  int fd = ::open((point + "/d/f.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 10;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0) << errno;
  fl.l_type = F_UNLCK;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0) << errno;
  ::close(fd);
}

TEST_F(FuseView, TheRootsOwnProgramsAreRefused) {
  {
    std::ofstream out(point + "/f.txt");
    out << "data";
  }
  // A program started in the root carries its boot's mark, as the daemons do.
  RunResult r = meridol({"run", "/bin/cat", point + "/f.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
  r = sh("cat " + point + "/f.txt");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "data");
}

TEST_F(FuseView, UnmountAndShutdownEndTheView) {
  ASSERT_EQ(meridol({"fuse", "N:", point}).status != 0, true);  // served already
  RunResult r = run_program(root, {"/bin/fusermount3", "-u", point});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(mounted(point));
  // The host serves it again, and its shutdown takes the view down.
  r = meridol({"fuse", "n:", point});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(mounted(point));
  EXPECT_NE(meridol({"fuse", "Q:", root}).status, 0);  // no such drive
  ASSERT_EQ(meridol({"shutdown"}).status, 0);
  booted = false;
  EXPECT_FALSE(mounted(point));
}

}  // namespace

// A rename onto an existing name replaces it, as rename(2) does; when the
// move cannot be made, the target is as it was and nothing is left beside it.
TEST_F(FuseView, RenameOntoAnExistingNameReplacesItOrLeavesIt) {
  RunResult r = sh("cd " + point +
                   " && echo new > new.txt && echo old > old.txt && mv -f new.txt old.txt &&"
                   " cat old.txt && ls");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "new\nold.txt\n");
  // The driver refuses to move this one: in use.
  r = sh("cd " + point + " && echo held > busy.txt && mv -f busy.txt old.txt");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Device or resource busy"), std::string::npos) << r.out;
  r = sh("cd " + point + " && cat old.txt && ls");
  EXPECT_EQ(r.out, "new\nbusy.txt\nold.txt\n");
  // Names differing only in case are one file to the drive: a case change
  // is no replacement of the file by itself, whatever the driver answers.
  sh("cd " + point + " && mv old.txt OLD.TXT");
  r = sh("cd " + point + " && cat old.txt && ls");
  EXPECT_EQ(r.out, "new\nbusy.txt\nold.txt\n");
}

// Every name of a drive belongs to the view's user and group: a change to
// those succeeds, and any other is not permitted.
TEST_F(FuseView, ChownToTheDrivesOwnerSucceedsAndAnyOtherIsNotPermitted) {
  ASSERT_EQ(sh("echo x > " + point + "/f.txt").status, 0);
  const std::string f = point + "/f.txt";
  const uid_t me = ::getuid();
  const gid_t mine = ::getgid();
  struct Case {
    uid_t uid;
    gid_t gid;
    int err;
  } cases[] = {
      {me, mine, 0},
      {uid_t(-1), mine, 0},
      {me, gid_t(-1), 0},
      {uid_t(-1), gid_t(-1), 0},
      {me + 4242, mine, EPERM},
      {me, mine + 4242, EPERM},
      {uid_t(-1), mine + 4242, EPERM},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(::chown(f.c_str(), c.uid, c.gid), c.err ? -1 : 0) << c.uid << ":" << c.gid;
    EXPECT_EQ(errno, c.err) << c.uid << ":" << c.gid;
  }
  errno = 0;
  EXPECT_EQ(::chown((point + "/none.txt").c_str(), me, mine), -1);
  EXPECT_EQ(errno, ENOENT);
  const int fd = ::open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fchown(fd, me, mine), 0);
  errno = 0;
  EXPECT_EQ(::fchown(fd, me + 4242, mine), -1);
  EXPECT_EQ(errno, EPERM);
  ::close(fd);
}
