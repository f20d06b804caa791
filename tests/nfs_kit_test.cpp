// The NFS kit end to end: an unattended remote installation whose kits lie
// on drive X:, attached through kvmaster to an nfstestd export; the kit
// holds the NFS client's programs and driver and its exit kvhook. Then the
// root boots again from the CONFIG.SYS the installation wrote, kvmaster
// starts from the installed tree, and a drive attached through it reads a
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "install_root.h"
#include "testsupport/programs.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::Result;
using testsupport::TempDir;

std::string file(const std::string& path) { return testsupport::read_file(path); }

class NfsKit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "kvmaster binds reserved ports: run as root";
    // The installation source: kits, exit, lock driver and response file.
    fs::create_directories(kits_.sub("IMG/TCPIP"));
    fs::create_directories(kits_.sub("IMG/NETPREP/VGATE"));
    fs::create_directories(kits_.sub("RSP/TCPIP"));
    std::vector<setuptest::ZipEntry> entries;
    for (const auto& [name, built] :
         std::vector<std::pair<std::string, std::string>>{{"BIN/KVMASTER.EXE", "kvmaster"},
                                                          {"BIN/KVPUMP.EXE", "kvpump"},
                                                          {"BIN/KVDRV.IFS", "KVDRV.IFS"}})
      entries.push_back({name, file(setuptest::built(built)), false, 0755});
    entries.push_back({"ETC/README.NFS", "NFS client\r\n"});
    ASSERT_TRUE(setuptest::make_zip(kits_.sub("IMG/TCPIP/nfs1.ZIP"), entries));
    fs::copy_file(setuptest::built("kvhook"), kits_.sub("IMG/TCPIP/kvhook.exe"));
    testsupport::write_file(kits_.sub("IMG/NETPREP/VGATE/VELDGATE.SYS"), "lock driver\r\n");
    testsupport::write_file(kits_.sub("IMG/NETPREP/VGATE/VELDGATE.EXE"), "lock program\r\n");
    testsupport::write_file(kits_.sub("RSP/TCPIP/DEFAULT.RSP"),
                            "// NFS client only\r\n"
                            "TARGET_PATH = C:\\NFSKIT\r\n"
                            "INSTALL_NAME = nfs 1.5 1 1 \"NFS Kit\" NFS client for TCP/IP\r\n"
                            "EXEC = nfs call kvhook BOOT_DRIVE TARGET_PATH\r\n");
    testsupport::write_file(data_.sub("HELLO.TXT"), "read through the installed client\n");

    std::string err;
    ASSERT_TRUE(testd_.start({"--export", kits_.path(), "--export", data_.path()}, &err)) << err;
    boot();
  }
  void TearDown() override {
    if (booted_) meridol({"shutdown"});
  }
  Result meridol(const std::vector<std::string>& args) const {
    return testsupport::run_meridol(root_.path(), args);
  }
  void boot() {
    const Result r = meridol({"boot"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    booted_ = true;
  }
  void start_kvmaster(Child& kvmaster, const std::string& program) {
    ASSERT_TRUE(kvmaster.start("meridol", {"--root", root_.path(), "run", program, "-s0"}));
    ASSERT_TRUE(kvmaster.wait_output("NFS Control Program Running.")) << kvmaster.output_so_far();
  }
  void attach(const std::string& drive, const std::string& dir) {
    const Result r = meridol({"attach", drive, "127.0.0.1:" + dir});
    ASSERT_EQ(r.code, 0) << r.out << r.err << testd_.log();
  }
  std::string host(const std::string& rel) const { return root_.sub(rel); }

  testsupport::TestdProcess testd_;
  TempDir kits_, data_, root_, logs_;
  bool booted_ = false;
};

TEST_F(NfsKit, InstallFromAnNfsDriveThenBootTheInstalledClient) {
  Child build_kvmaster;
  start_kvmaster(build_kvmaster, "kvmaster");
  attach("X:", kits_.path());
  fs::create_directories(host("C/INSTALL"));
  fs::copy_file(setuptest::built("kvsetupfe"), host("C/INSTALL/KVSETUPFE.EXE"));
  fs::copy_file(setuptest::built("UNZIP.DLL"), host("C/INSTALL/UNZIP.DLL"));
  const std::string old_config = file(host("C/CONFIG.SYS"));

  const Result r = meridol({"run", "--env", "RDX_TRANSPORT=NFS", "--env", "ATTENDED=N", "--env",
                            "SETUPFE_LOG=" + logs_.sub("calls.log"), "C:\\INSTALL\\KVSETUPFE.EXE"});
  const std::string calls = file(logs_.sub("calls.log"));
  ASSERT_EQ(r.code, 0) << r.out << r.err << calls;
  const std::vector<std::string> want = {
      "status Reading response file...", "substatus Installing NFS client for TCP/IP",
      "unzip   inflating: C:\\NFSKIT\\BIN\\KVMASTER.EXE",
      "substatus Running exit for NFS client for TCP/IP", "finish"};
  std::string missing;
  EXPECT_TRUE(setuptest::in_order(setuptest::lines_of(calls), want, &missing)) << missing << "\n"
                                                                               << calls;
  EXPECT_EQ(calls.find("box"), std::string::npos) << calls;
  EXPECT_EQ(file(host("C/CONFIG.BAK")), old_config);
  EXPECT_EQ(file(host("C/MRD/INSTALL/VELDGATE.SYS")), "lock driver\r\n");
  EXPECT_EQ(file(host("C/NFSKIT/ETC/README.NFS")), "NFS client\r\n");

  // The new boot configuration loads the installed driver; the old line
  // was pointed there, and the product's directory joined the path.
  const std::string config = file(host("C/CONFIG.SYS"));
  EXPECT_NE(config.find("IFS=C:\\NFSKIT\\BIN\\KVDRV.IFS\r\n"), std::string::npos) << config;
  EXPECT_EQ(config.find("IFS=C:\\TCPIP\\BIN\\KVDRV.IFS"), std::string::npos) << config;
  EXPECT_NE(config.find("SET PATH=C:\\TCPIP\\BIN;C:\\;C:\\NFSKIT\\BIN;\r\n"), std::string::npos)
      << config;
  EXPECT_NE(config.find("SET ETC=C:\\NFSKIT\\ETC\r\n"), std::string::npos) << config;
  // The staged copy stays; nothing was in use, so no lock list or CONFIG.LOK.
  EXPECT_EQ(file(host("C/CONFIG.TCP")), config);
  EXPECT_FALSE(fs::exists(host("C/CONFIG.LOK")));
  EXPECT_FALSE(fs::exists(host("C/VGATE/kvsetup.lst")));
  EXPECT_FALSE(fs::exists(host("C/$rdxtmp$")));

  // Boot again with nothing of the build's client left to fall back on.
  ASSERT_EQ(meridol({"shutdown"}).code, 0);
  build_kvmaster.wait(20000);
  booted_ = false;
  for (const char* name : {"KVDRV.IFS", "KVMASTER.EXE", "KVPUMP.EXE", "kvmaster", "kvpump"}) {
    const fs::path p = host(std::string("C/TCPIP/BIN/") + name);
    std::error_code ec;
    if (fs::is_symlink(p, ec) || fs::exists(p, ec)) {
      fs::remove(p, ec);
      testsupport::write_file(p.string(), "not a program\n");
    }
  }
  boot();
  Child installed_kvmaster;
  start_kvmaster(installed_kvmaster, "C:\\NFSKIT\\BIN\\KVMASTER.EXE");
  attach("Y:", data_.path());
  const Result read = meridol({"type", "Y:\\HELLO.TXT"});
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find("read through the installed client"), std::string::npos)
      << read.out << read.err;
}

TEST_F(NfsKit, AttendedRemoteSetUpStartsTheClientAndMountsTheSource) {
  // The network programs are stand-ins; the client and the mount are the
  // system's own: the engine starts kvmaster, and the mount program attaches
  // X: through it to the export that holds the kits.
  for (const char* name : {"IFCONFIG", "ROUTE", "MOUNT"})
    fs::copy_file(setuptest::built("setup_standin"),
                  host(std::string("C/TCPIP/BIN/") + name + ".EXE"));
  fs::create_directories(host("C/INSTALL"));
  fs::copy_file(setuptest::built("kvsetupfe"), host("C/INSTALL/KVSETUPFE.EXE"));
  fs::copy_file(setuptest::built("UNZIP.DLL"), host("C/INSTALL/UNZIP.DLL"));
  const TempDir boot_disk;
  testsupport::write_file(boot_disk.sub("disknum.2"), "2");
  testsupport::write_file(logs_.sub("script"),
                          "remote 0 set:netmask=255.255.255.0 set:router=10.0.0.1\nbox 0 swap=" +
                              boot_disk.path() + "\nsettings 0 select:nfs\nwarn 0\n");
  const Result r = meridol(
      {"run", "--env", "RDX_TRANSPORT=NFS", "--env", "IPADDR=10.0.0.2", "--env",
       "MOUNT_STRING=X: 127.0.0.1:" + kits_.path(), "--env", "STANDIN_MOUNT_ATTACH=1", "--env",
       "STANDIN_LOG=" + logs_.sub("programs.log"), "--env", "SETUPFE_SCRIPT=" + logs_.sub("script"),
       "--env", "SETUPFE_LOG=" + logs_.sub("calls.log"), "C:\\INSTALL\\KVSETUPFE.EXE"});
  const std::string calls = file(logs_.sub("calls.log"));
  ASSERT_EQ(r.code, 0) << r.out << r.err << calls << file(logs_.sub("programs.log"));
  EXPECT_EQ(
      file(logs_.sub("programs.log")),
      "IFCONFIG lan0 10.0.0.2 netmask 255.255.255.0\nROUTE add default 10.0.0.1 1\nMOUNT -u0 -g0 X: 127.0.0.1:" +
          kits_.path() + "\n");
  std::string missing;
  EXPECT_TRUE(
      setuptest::in_order(setuptest::lines_of(calls),
                          {"substatus Detaching the NFS client",
                           "substatus Mounting the NFS Server", "status Reading response file...",
                           "unzip   inflating: C:\\NFSKIT\\BIN\\KVDRV.IFS", "finish"},
                          &missing))
      << missing << "\n"
      << calls;
  EXPECT_EQ(calls.find("UNEXPECTED"), std::string::npos) << calls;
  // X: stays attached through the daemon the installer started.
  const Result q = meridol({"query", "X:"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find(kits_.path()), std::string::npos) << q.out;
  EXPECT_NE(file(host("C/CONFIG.SYS")).find("IFS=C:\\NFSKIT\\BIN\\KVDRV.IFS\r\n"),
            std::string::npos);
}

}  // namespace
