// The FUSE view of an NFS drive: plain cp, cat, ls, mkdir, mv and rm through
// the mount point travel the whole system (host, driver, kvmaster) to
// nfstestd, and the bytes land in the exported folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "meridol/file.h"
#include "testsupport/programs.h"

namespace {

using testsupport::Child;
using testsupport::Result;
using testsupport::TempDir;

const char* const kRunning = "NFS Control Program Running.";

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

class FuseNfs : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "kvmaster binds reserved ports: run as root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse here";
    std::string err;
    ASSERT_TRUE(testd_.start({"--export", export_.path()}, &err)) << err;
    Result r = meridol({"boot"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    booted_ = true;
  }
  // kvmaster with options, the drive N: attached, and its view mounted.
  void serve(const std::vector<std::string>& options = {},
             const std::vector<std::string>& attach_flags = {}) {
    std::vector<std::string> args = {"--root", root_.path(), "run", "kvmaster"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(kvmaster_.start("meridol", args));
    ASSERT_TRUE(kvmaster_.wait_output(kRunning)) << kvmaster_.output_so_far();
    std::vector<std::string> attach = {"attach", "N:", "127.0.0.1:" + export_.path()};
    attach.insert(attach.end(), attach_flags.begin(), attach_flags.end());
    Result r = meridol(attach);
    ASSERT_EQ(r.code, 0) << r.out << r.err << kvmaster_.output_so_far();
    point_ = local_.sub("mnt");
    ASSERT_EQ(mkdir(point_.c_str(), 0700), 0);
    r = meridol({"fuse", "N:", point_});
    if (r.code != 0 && r.err.find("not permitted") != std::string::npos)
      GTEST_SKIP() << "mounting is not permitted here: " << r.err;
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    mounted_ = true;
  }
  void TearDown() override {
    // Never leave a mount point behind, whatever the test did.
    if (mounted_) testsupport::run("/bin/fusermount3", {"-u", "-z", point_});
    if (booted_) meridol({"shutdown"});
  }
  Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_.path(), args);
  }
  // A shell line: an ordinary Linux program, bounded in time (a clone with
  // its checks through the view takes long in the sanitizer build on a busy
  // machine).
  Result sh(const std::string& line) const {
    Child c;
    if (!c.start("/bin/sh", {"-c", line})) return {};
    return c.wait(60000);
  }
  std::string host(const std::string& name) const { return export_.sub(name); }

  testsupport::TestdProcess testd_;
  TempDir export_;
  TempDir local_;
  TempDir root_;
  Child kvmaster_;
  std::string point_;
  bool booted_ = false;
  bool mounted_ = false;
};

TEST_F(FuseNfs, CpCatLsMkdirMvRmLandInTheExportedFolder) {
  serve();
  if (IsSkipped() || HasFatalFailure()) return;
  // Several of the driver's transfers, and not a round size.
  const std::string data = random_bytes((1 << 20) + 1234, 11);
  ASSERT_TRUE(testsupport::write_file(local_.sub("in.bin"), data));
  const std::string mp = point_;
  Result r = sh("cp " + local_.sub("in.bin") + " " + mp + "/Data.bin && cat " + mp +
                "/data.bin > " + local_.sub("back.bin") + " && ls " + mp);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // New names are lower-cased on the server.
  EXPECT_NE(r.out.find("data.bin"), std::string::npos) << r.out;
  EXPECT_TRUE(testsupport::read_file(host("data.bin")) == data);
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) == data);

  r = sh("mkdir " + mp + "/Sub && mv " + mp + "/data.bin " + mp + "/sub/moved.bin && ls " + mp +
         "/sub");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "moved.bin\n");
  EXPECT_TRUE(testsupport::read_file(host("sub/moved.bin")) == data);
  struct stat st;
  EXPECT_NE(stat(host("data.bin").c_str(), &st), 0);

  r = sh("rm " + mp + "/sub/moved.bin && rmdir " + mp + "/sub && ls -A " + mp);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(stat(host("sub").c_str(), &st), 0);
}

TEST_F(FuseNfs, BadNamesSendNothingToTheServer) {
  serve();
  if (IsSkipped() || HasFatalFailure()) return;
  struct Case {
    std::string name;
    int err;
  } cases[] = {
      {"/badname\\inside", EINVAL},
      {"/" + std::string(256, 'z'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = open((point_ + c.name).c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, c.err) << c.name.size();
    if (fd >= 0) close(fd);
  }
  // A call after them that does reach the server, so that its log is
  // complete up to here.
  Result r = sh("touch " + point_ + "/after.txt && ls " + point_);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(testd_.wait_log("after.txt"));
  const std::string log = testd_.log();
  EXPECT_EQ(log.find("badname"), std::string::npos);
  EXPECT_EQ(log.find(std::string(64, 'z')), std::string::npos);
}

TEST_F(FuseNfs, ChmodAndSymlinkReachTheServer) {
  serve();
  if (IsSkipped() || HasFatalFailure()) return;
  Result r = sh("echo x > " + point_ + "/f.txt && chmod 640 " + point_ + "/f.txt && ln -s f.txt " +
                point_ + "/link");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat(host("f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char target[64] = {};
  ASSERT_GT(readlink(host("link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "f.txt");
  // A link to nothing (yet) is made, and ln says so.
  r = sh("ln -s missing.txt " + point_ + "/dangling && ln -s ../../x " + point_ + "/up");
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* name : {"dangling", "up"}) {
    std::memset(target, 0, sizeof target);
    EXPECT_GT(readlink(host(name).c_str(), target, sizeof target - 1), 0) << name;
  }
  EXPECT_STREQ(target, "../../x");
  // One that would stand on an existing name is refused, as locally.
  r = sh("ln -s f.txt " + point_ + "/dangling");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("File exists"), std::string::npos) << r.err;
}

TEST_F(FuseNfs, PosixLocksReachTheLockManager) {
  serve({}, {"--lock"});
  if (IsSkipped() || HasFatalFailure()) return;
  const int fd = open((point_ + "/locked.txt").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0) << errno;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 10;
  fl.l_len = 20;
  EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0) << errno;
  EXPECT_TRUE(testd_.wait_log("LOCK")) << testd_.log();
  fl.l_type = F_UNLCK;
  EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0) << errno;
  EXPECT_TRUE(testd_.wait_log("UNLOCK")) << testd_.log();
  close(fd);
}

TEST_F(FuseNfs, AServerThatStopsAnsweringEndsTheReadWithAnIoError) {
  // A short retry budget: one second, one retry.
  serve({"-i", "-t1", "-r1"});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(sh("echo kept > " + point_ + "/f.txt").code, 0);
  ASSERT_EQ(testd_.control("--drop nfs.READ:0"), "ok");
  Result r = sh("cat " + point_ + "/f.txt");
  EXPECT_NE(r.code, 0) << r.out;
  EXPECT_EQ(r.code == -1, false) << "the read did not end";
  EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
  // Once the server answers again, so does the view.
  ASSERT_EQ(testd_.control("--reset"), "ok");
  r = sh("cat " + point_ + "/f.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "kept\n");
}

}  // namespace

TEST_F(FuseNfs, OneBadAttributeReplyLeavesNothingBehind) {
  serve();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(sh("mkdir " + point_ + "/sub && echo kept > " + point_ + "/sub/f.txt").code, 0);
  // The root's attributes come from GETATTR, a folder's from LOOKUP.
  struct Case {
    const char* fault;
    std::string path;
  } cases[] = {
      {"--bad-type nfs.GETATTR:1", point_},
      {"--bad-type nfs.LOOKUP:1", point_ + "/sub"},
      {"--bad-type nfs.LOOKUP:1", point_ + "/sub/f.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(testd_.control(c.fault), "ok");
    struct stat st;
    stat(c.path.c_str(), &st);  // meets the bad reply, whatever it answers
    ASSERT_EQ(testd_.control("--reset"), "ok");
    EXPECT_EQ(stat(c.path.c_str(), &st), 0) << c.fault << " " << c.path << ": " << errno;
    Result r = sh("ls " + point_ + " && cat " + point_ + "/sub/f.txt");
    EXPECT_EQ(r.code, 0) << c.fault << " " << c.path << ": " << r.err;
    EXPECT_EQ(r.out, "sub\nkept\n") << c.fault;
  }
}

// Ordinary Linux tools on the view do what they do on a local folder: each
// line runs once in a local folder and once in the view, and what it prints,
// its exit status and the tree it leaves are the same.
TEST_F(FuseNfs, OrdinaryToolsDoWhatTheyDoOnALocalFolder) {
  serve({"-z", "-c"});  // names kept and compared exactly, as on a local folder
  if (IsSkipped() || HasFatalFailure()) return;
  // A small tree with a folder, an empty file and a read-only file, a repository
  // of it, and an archive of it made by root.
  const std::string tree = local_.sub("tree");
  const std::string made =
      "mkdir -p " + tree + "/Sub/Deeper && cd " + tree +
      " && echo top > Top.txt && : > Sub/empty &&"
      " head -c 70000 /dev/urandom > Sub/Deeper/blob.bin && echo fixed > ro.txt && chmod 444 ro.txt &&"
      " git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm first &&"
      " echo more >> Top.txt && git -c user.name=t -c user.email=t@t commit -qam second &&"
      " tar cf " +
      local_.sub("tree.tar") + " --exclude=.git .";
  Result r = sh(made);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // rename(2) onto each kind of existing name.
  const std::string renames = local_.sub("renames.py");
  ASSERT_TRUE(testsupport::write_file(
      renames,
      "import errno, os\n"
      "os.mkdir('d'); os.mkdir('empty'); os.mkdir('full'); open('full/x', 'w').write('x')\n"
      "open('f', 'w').write('f'); open('g', 'w').write('g')\n"
      "for a, b in (('d', 'empty'), ('f', 'empty'), ('empty', 'f'), ('f', 'full'), ('empty', 'full'),\n"
      "             ('g', 'f'), ('none', 'f')):\n"
      "    try:\n"
      "        os.rename(a, b)\n"
      "        print(a, b, 'ok')\n"
      "    except OSError as e:\n"
      "        print(a, b, errno.errorcode[e.errno])\n"));
  struct Case {
    const char* tool;
    std::string line;
  } cases[] = {
      {"git clone", "git clone -q " + tree +
                        " clone && git -C clone log --format=%s && git -C clone status "
                        "--porcelain && git -C clone fsck --no-progress && cat clone/Top.txt"},
      {"mv -f",
       "echo old > a && echo new > b && mv -f b a && cat a && mkdir d e && mv -f d e && ls"},
      {"sed -i",
       "printf 'one\\ntwo\\n' > s.txt && sed -i 's/one/ONE/' s.txt && sed -i -e '$a three' s.txt && cat s.txt"},
      {"os.replace",
       "echo old > p && python3 -c \"import os; open('p.new', 'w').write('new\\n'); "
       "os.replace('p.new', 'p')\" && cat p"},
      {"rename", "python3 " + renames},
      {"tar xf", "mkdir t && tar xf " + local_.sub("tree.tar") + " -C t && cat t/Top.txt"},
      {"cp -a", "cp -a " + tree + " c && rm -rf c/.git && cat c/Sub/Deeper/blob.bin | md5sum"},
      // Two names that differ in case alone are two files.
      {"case", "echo lower > cs && echo upper > CS && echo again >> cs && cat cs CS"},
  };
  // What a folder holds: every name and kind, and the bytes of each file,
  // the repository's own files aside (they hold times).
  const std::string summary =
      " ; echo \"status $?\" && find . -path ./clone/.git -prune -o -printf '%y %p\\n' | LC_ALL=C sort &&"
      " find . -path ./clone/.git -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum";
  ASSERT_EQ(mkdir(local_.sub("ref").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::string folder = std::string(c.tool);
    for (char& ch : folder)
      if (ch == ' ' || ch == '.') ch = '_';
    const std::string in_local = local_.sub("ref/" + folder), in_view = point_ + "/" + folder;
    ASSERT_EQ(mkdir(in_local.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(in_view.c_str(), 0755), 0) << errno;
    const Result want = sh("cd " + in_local + " && export HOME=" + local_.path() + " && ( " +
                           c.line + " )" + summary);
    const Result got = sh("cd " + in_view + " && export HOME=" + local_.path() + " && ( " + c.line +
                          " )" + summary);
    EXPECT_NE(want.out.find("status 0"), std::string::npos) << want.out << want.err;
    EXPECT_EQ(got.out, want.out) << got.err;
  }
}

// Times set through the view are kept as the system keeps them on any
// drive: in even seconds, and one before 1980 as 1980-01-01 00:00.
TEST_F(FuseNfs, TouchedTimesAreKeptAsTheSystemKeepsThem) {
  serve();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string f = point_ + "/stamp.txt";
  ASSERT_EQ(sh("touch " + f).code, 0);
  const time_t first_day = time_t(unpack_local_time((1 << 5) | 1, 0));
  struct Case {
    time_t set, kept;
  } cases[] = {
      {1700000001, 1700000000},
      {1600000000, 1600000000},
      {86400 * 400, first_day},
  };
  for (const Case& c : cases) {
    const Result r = sh("touch -m -d @" + std::to_string(c.set) + " " + f + " && stat -c %Y " + f);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::to_string(c.kept) + "\n") << c.set;
  }
}

// The view shows the modes the drive creates with, as the root's settings
// give them: a script or a program copied there runs.
TEST_F(FuseNfs, ModesAreThoseTheDriveCreatesWith) {
  std::ofstream config(root_.sub("C/CONFIG.SYS"), std::ios::app | std::ios::binary);
  config << "SET NFS.PERMISSION.BITS=750\r\nSET NFS.PERMISSION.DBITS=710\r\n";
  config.close();
  serve();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string v = point_;
  Result r =
      sh("printf '#!/bin/sh\\necho ran\\n' > " + v + "/s.sh && " + v + "/s.sh && cp /bin/true " +
         v + "/t && " + v + "/t && mkdir " + v + "/d && echo x > " + v + "/ro && chmod 444 " + v +
         "/ro && stat -c '%n %a' " + v + "/s.sh " + v + "/t " + v + "/d " + v + "/ro");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ran\n" + v + "/s.sh 750\n" + v + "/t 750\n" + v + "/d 710\n" + v + "/ro 550\n");
  struct stat st;
  ASSERT_EQ(stat(host("s.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // made so on the server too
}
