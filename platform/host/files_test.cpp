// File, directory and search calls on a drive of the test driver, from a
// program of the system and from the meridol command processor.
#include <fstream>
#include <unistd.h>

#include "testsupport/host_root.h"

using namespace testsupport;

namespace {

// Runs commands and a test program on a booted host with two kinds of drive: N:, served by the
// test driver, and the local C:. The setup writes the settings, boots, then attaches N:, and each
// test starts from that state. They judge by exit status, printed text and, for a copy brought
// back, the bytes on the host. A failed ASSERT in the setup keeps the test body from running.
class MeridolFiles : public HostRoot {
 protected:
  void SetUp() override {
    HostRoot::SetUp();
    write_config({"IFS=C:\\DRV\\TESTDRV.IFS"});
    ASSERT_EQ(boot().status, 0);
    ASSERT_EQ(meridol({"attach", "N:", "srv:/exp", "--fs", "TESTFS"}).status, 0);
  }
};

}  // namespace

TEST_F(MeridolFiles, AProgramWalksTheFileCallsOnADriverDrive) {
  RunResult r = call({"files", "N:"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "files=ok found=A1.TXT,A2.TXT,A3.TXT,\n");
}

TEST_F(MeridolFiles, LockCallsReachTheDriverForTheirOwnOpen) {
  // The whole line has to match, so a change in a single one of the seven results fails.
  EXPECT_EQ(call({"locks", "N:"}).out, "a=0 b=33 b2=0 swap=0 b3=33 after=0 local=6\n");
}

TEST_F(MeridolFiles, CopyDirAndTypeOnADriverDriveAndALocalDrive) {
  const std::string host_file = root + "/in.txt";
  {
    // The inner block ends the stream's life, which flushes and closes the file before copy reads
    // it.
    std::ofstream out(host_file);
    out << "first line\nsecond line\n";
  }
  struct Case {
    std::string dir;
  };
  for (const Case& k : {Case{"N:\\"}, Case{"C:\\"}}) {
    SCOPED_TRACE(k.dir);
    ASSERT_EQ(meridol({"mkdir", k.dir + "Docs"}).status, 0);
    RunResult c = meridol({"copy", host_file, k.dir + "Docs\\Note.TXT"});
    ASSERT_EQ(c.status, 0) << c.out;
    // Other case than at creation: both drives have to find Docs\Note.TXT under this spelling.
    EXPECT_EQ(meridol({"copy", k.dir + "docs\\note.txt", k.dir + "docs\\copy.txt"}).status, 0);
    RunResult t = meridol({"type", k.dir + "DOCS\\COPY.TXT"});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "first line\nsecond line\n");
    RunResult d = meridol({"dir", k.dir + "Docs"});
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_NE(d.out.find("Note.TXT"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("copy.txt"), std::string::npos) << d.out;
    // The size: 11 bytes of "first line" and 12 of "second line", newlines counted.
    EXPECT_NE(d.out.find("23"), std::string::npos) << d.out;
    EXPECT_EQ(meridol({"move", k.dir + "Docs\\copy.txt", k.dir + "Docs\\moved.txt"}).status, 0);
    const std::string back = root + "/back.txt";
    EXPECT_EQ(meridol({"copy", k.dir + "Docs\\moved.txt", back}).status, 0);
    std::ifstream in(back);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "first line\nsecond line\n");
    EXPECT_NE(meridol({"rmdir", k.dir + "Docs"}).status, 0);  // not empty
    EXPECT_EQ(meridol({"del", k.dir + "Docs\\moved.txt"}).status, 0);
    EXPECT_EQ(meridol({"del", k.dir + "Docs\\Note.TXT"}).status, 0);
    EXPECT_EQ(meridol({"rmdir", k.dir + "Docs"}).status, 0);
    RunResult gone = meridol({"type", k.dir + "Docs\\Note.TXT"});
    EXPECT_NE(gone.status, 0);
    // The directory went with the rmdir above, so the path is what is missing, not just the file.
    EXPECT_NE(gone.out.find("meridol: type " + k.dir + "Docs\\Note.TXT: error 3 (path not found)"),
              std::string::npos)
        << gone.out;
  }
}

TEST_F(MeridolFiles, RunStartsAProgramOfTheSystemWithTheRootsSettings) {
  // Written after the boot and not followed by another, so run has to pick up these settings
  // itself.
  write_config({"IFS=C:\\DRV\\TESTDRV.IFS", "SET PATH=C:\\DRV;C:\\", "SET GREETING=hello there"});
  // Lies in a directory of the PATH above; "hostcall" below must find it without its extension and
  // in another case.
  ASSERT_EQ(::symlink(bin("mtp_host_call").c_str(), (root + "/C/DRV/HostCall.EXE").c_str()), 0);
  RunResult r = meridol({"run", "hostcall", "files", "N:"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "files=ok found=A1.TXT,A2.TXT,A3.TXT,\n");
  EXPECT_EQ(meridol({"run", "HOSTCALL.EXE", "env", "GREETING"}).out, "GREETING=hello there\n");
  // A value given with --env wins over the SET line.
  EXPECT_EQ(meridol({"run", "--env", "GREETING=a b", "C:\\DRV\\hostcall", "env", "GREETING"}).out,
            "GREETING=a b\n");
  EXPECT_EQ(meridol({"run", bin("mtp_host_call"), "exit", "7"}).status, 7);
  RunResult missing = meridol({"run", "NOSUCHPROGRAM"});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("meridol: run NOSUCHPROGRAM: error 2"), std::string::npos)
      << missing.out;
}
