// Whole installations: the engine behind the scripted front end (kvsetupfe)
// in system roots of the tests' own, with real zip kits, the NFS kit's
// exit kvhook, and stand-ins for the outside programs. Each case checks the
// exit code, the front end's calls in order, the programs started with
// their arguments, and the files left in the root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "install_root.h"
#include "meridol/file.h"

// Cases name only the fields of a response file that they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using setuptest::InstallRoot;
using setuptest::RunResult;
using setuptest::ZipEntry;

const std::string kLongRem = "REM " + std::string(1500, 'x');

// CONFIG.SYS of the test machine: lines joined with CR LF, the last one
// without a line end.
std::string config(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
  return out;
}

// Blank lines and a keyword without its value come before the settings
// they could be taken for; they stay as they are.
const std::vector<std::string> kConfigLines = {"LIBPATH=.;C:\\MRD\\DLL;",
                                               "",
                                               " \t",
                                               "SET HELP",
                                               "SET PATH=C:\\MRD;",
                                               "SET HELP=C:\\MRD\\HELP;",
                                               "DEVICE=C:\\MRD\\NETCORE.SYS",
                                               "DEVICE=C:\\MRD\\NETBIND.SYS",
                                               kLongRem,
                                               "RUN=C:\\MRD\\LAST.EXE"};
const std::string kOldConfig = config(kConfigLines);

// What the standard installation makes of it, with the NFS kit's driver
// line or (the NFS kit failed) without.
std::string installed_config(bool nfs_driver = true) {
  std::vector<std::string> lines = {"LIBPATH=.;C:\\MRD\\DLL;C:\\TCPIP\\DLL;",
                                    "",
                                    " \t",
                                    "SET HELP",
                                    "SET PATH=C:\\MRD;C:\\TCPIP\\BIN;",
                                    "SET HELP=C:\\MRD\\HELP;C:\\TCPIP\\HELP;",
                                    "DEVICE=C:\\MRD\\NETCORE.SYS",
                                    "DEVICE=C:\\MRD\\NETBIND.SYS",
                                    kLongRem,
                                    "RUN=C:\\MRD\\LAST.EXE",
                                    "SET ETC=C:\\TCPIP\\ETC",
                                    "SET TMP=C:\\TCPIP\\TMP"};
  if (nfs_driver) lines.push_back("IFS=C:\\TCPIP\\BIN\\KVDRV.IFS");
  return config(lines) + "\r\n";
}
const std::string kInstalledConfig = installed_config();

const std::vector<ZipEntry> kBaseKit = {{"BIN/TCPSTART.EXE", "tcp start", false, 0755},
                                        {"ETC/HOSTS", "127.0.0.1 localhost\n"},
                                        {"ETC/PROTOCOL", "tcp 6\n"},
                                        {"HELP/TCP.HLP", "help"},
                                        {"DLL/TCP.DLL", "dll"}};

// The product tree's files each kit leaves, below the target.
const std::vector<std::string> kBaseFiles = {"BIN/TCPSTART.EXE", "DLL/TCP.DLL", "ETC/HOSTS",
                                             "ETC/PROTOCOL", "HELP/TCP.HLP"};
const std::vector<std::string> kNfsFiles = {"BIN/KVNOTE1.TXT", "BIN/KVNOTE2.TXT"};
std::vector<std::string> sorted(std::vector<std::string> a,
                                const std::vector<std::string>& b = {}) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

// What a run leaves in the root: the product tree's files, the boot
// configuration's files (nullopt: not there) and the locked-file list.
struct Left {
  std::vector<std::string> product;
  std::string config_sys;
  std::optional<std::string> bak, tcp;
  std::optional<std::string> lock_list = std::nullopt;
  std::string target = "C:\\TCPIP";
};

struct Response {
  std::string attended = "no";
  std::string extra;  // more lines, CR LF ended
  std::string base_exit = "";
  std::string nfs_volumes = "1 2";
  std::string nfs_exit = "kvhook BOOT_DRIVE TARGET_PATH";
  std::string text() const {
    std::string r = "// the test machine\r\n  indented lines are skipped\r\n";
    r += "ATTENDED = " + attended + "\r\n";
    r +=
        "TARGET_PATH = C:\\TCPIP\r\nHOSTNAME = quorvan\r\nIPADDR = 9.1.2.3\r\nNETMASK = 255.255.255.0\r\n"
        "NETPREP_EXE_PATH = C:\\NETPREP\\\r\nNETPREP_RSP_FILE = C:\\NETPREP\\PREPRESP.RSP\r\n";
    r += extra;
    r += "INSTALL_NAME = base 0.5 1 1 \"Base Disk\" Base TCP/IP\r\n";
    r += "INSTALL_NAME = nfs 0.25 " + nfs_volumes + " \"NFS Disk\" NFS client\r\n";
    if (!base_exit.empty()) r += "EXEC = base call " + base_exit + "\r\n";
    if (!nfs_exit.empty()) r += "EXEC = nfs call " + nfs_exit + "\r\n";
    return r;
  }
};

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    root.put_installer();
    root.put_lock_driver();
    fresh();
    root.copy_in(setuptest::built("kvhook"), "C:\\INSTALL\\kvhook.exe");
    root.copy_in(setuptest::built("setup_standin"), "C:\\INSTALL\\probe.exe");
    kits("C:\\INSTALL\\");
  }
  // The machine as before any installation (for the next case of a table).
  void fresh() {
    for (const char* d :
         {"C:\\TCPIP", "C:\\VGATE", "C:\\CONFIG.TCP", "C:\\CONFIG.BAK", "C:\\CONFIG.LOK"})
      fs::remove_all(root.host(d));
    root.put_standins();
    root.write("C:\\CONFIG.SYS", config(kConfigLines));
  }
  // The kits' archives into a directory of the root.
  void kits(const std::string& dir) {
    ASSERT_TRUE(setuptest::make_zip(root.host(dir + "base1.ZIP"), kBaseKit));
    ASSERT_TRUE(
        setuptest::make_zip(root.host(dir + "nfs1.ZIP"), {{"BIN/KVNOTE1.TXT", "volume one"}}));
    ASSERT_TRUE(
        setuptest::make_zip(root.host(dir + "nfs2.ZIP"), {{"BIN/KVNOTE2.TXT", "volume two"}}));
  }
  void response(const Response& r) { root.write("C:\\INSTALL\\DEFAULT.RSP", r.text()); }
  RunResult run(const std::vector<std::string>& script = {}, std::vector<std::string> args = {},
                const std::map<std::string, std::string>& env = {}, long limit = 0) {
    args.insert(args.begin(), "/R:C:\\INSTALL\\DEFAULT.RSP");
    return root.run(args, script, env, "C:\\INSTALL\\KVSETUPFE.EXE", limit);
  }
  // The calls in this order (others may come between).
  static void expect_calls(const RunResult& r, const std::vector<std::string>& want) {
    std::string missing;
    EXPECT_TRUE(setuptest::in_order(r.calls, want, &missing))
        << "missing or out of order: " << missing << "\n"
        << dump(r.calls);
    for (const std::string& c : r.calls)
      EXPECT_EQ(c.rfind("UNEXPECTED", 0), std::string::npos) << c;
  }
  static std::string dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l.substr(0, 200) + "\n";
    return out;
  }
  static bool has_call(const RunResult& r, const std::string& prefix) {
    for (const std::string& c : r.calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
  bool runnable(const std::string& path) const {
    struct stat st {};
    return stat(root.host(path).c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
  }
  // No temporary or staged file is left on the boot drive's root.
  void expect_clean_root() const {
    for (const auto& e : fs::directory_iterator(root.host("C:\\"))) {
      const std::string n = e.path().filename().string();
      EXPECT_FALSE(n.size() >= 4 && n.find_first_not_of("0123456789") == 4) << n;
      EXPECT_EQ(n.find(".$$$"), std::string::npos) << n;
    }
    EXPECT_FALSE(root.exists("C:\\$rdxtmp$"));
  }
  // The files below the target, as sorted relative names; the stand-ins
  // the test put in its BIN directory do not count.
  std::vector<std::string> product_files(const std::string& target) const {
    std::vector<std::string> out;
    const fs::path top = root.host(target);
    if (!fs::exists(top)) return out;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (e.is_directory()) continue;
      const std::string rel = fs::relative(e.path(), top).string();
      const std::vector<std::string> standins = {"BIN/IFCONFIG.EXE", "BIN/ROUTE.EXE",
                                                 "BIN/MOUNT.EXE", "BIN/KVMASTER.EXE",
                                                 "BIN/ICONMAKR.EXE"};
      if (std::find(standins.begin(), standins.end(), rel) == standins.end()) out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void expect_file(const std::string& path, const std::optional<std::string>& want) const {
    if (want) {
      EXPECT_EQ(root.read(path), *want) << path;
    } else {
      EXPECT_FALSE(root.exists(path)) << path;
    }
  }
  void expect_left(const Left& want) const {
    EXPECT_EQ(product_files(want.target), want.product);
    EXPECT_EQ(root.read("C:\\CONFIG.SYS"), want.config_sys);
    expect_file("C:\\CONFIG.BAK", want.bak);
    expect_file("C:\\CONFIG.TCP", want.tcp);
    expect_file("C:\\CONFIG.LOK", std::nullopt);
    expect_file("C:\\VGATE\\kvsetup.lst", want.lock_list);
    expect_clean_root();
  }
  InstallRoot root;
};

const char* kSuccessBox =
    "box 3 Installation Complete: Installation completed successfully.  Please shutdown your system and reboot for "
    "TCP/IP.  After rebooting, you will find a TCP/IP Configuration icon in the TCP/IP folder on your desktop.  Select "
    "the TCP/IP Configuration icon to configure TCP/IP. = 0";
const char* kNoGuiBox =
    "box 3 Warning: Without GX, it is not possible for the installation program to create the QDS TCP/IP desktop.  "
    "After rebooting, run the ICONMAKR command to create the QDS TCP/IP desktop. = 0";
const char* kFailureBox =
    "box 1 Installation Failure: Aborting the installation of this kit.  Do you wish to continue installing?";
const char* kUnattendedNetprep =
    "NETPREP /e:maint /s:C:\\NETPREP\\ /t:C:\\ /r:C:\\NETPREP\\PREPRESP.RSP /tu:C:\\";

TEST_F(Install, UnattendedFromADirectory) {
  response({});
  const RunResult r = run();
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  expect_calls(
      r, {"init", "status Loading UNZIP...", "status Initializing...",
          "status Reading response file...", "status Preparing the target directories",
          "status Running NETPREP...", "status Backing up CONFIG.SYS...",
          "status Installing Selected Kits...", "substatus Installing Base TCP/IP",
          "unzip   inflating: C:\\TCPIP\\BIN\\TCPSTART.EXE", "substatus Installing NFS client",
          "unzip   inflating: C:\\TCPIP\\BIN\\KVNOTE2.TXT", "substatus ",
          "status Writing CONFIG.TCP...", "status Running the kit exits",
          "substatus Running exit for NFS client", "substatus ",
          "status Processing ETC directory...", "finish"});
  EXPECT_FALSE(has_call(r, "box")) << dump(r.calls);
  EXPECT_FALSE(has_call(r, "warn")) << dump(r.calls);
  EXPECT_EQ(r.programs, std::vector<std::string>{kUnattendedNetprep});
  EXPECT_EQ(root.read("C:\\TCPIP\\ETC\\HOSTS"), "127.0.0.1 localhost\n");
  EXPECT_EQ(root.read("C:\\TCPIP\\BIN\\KVNOTE2.TXT"), "volume two");
  EXPECT_TRUE(runnable("C:\\TCPIP\\BIN\\TCPSTART.EXE"));
  EXPECT_EQ(root.read("C:\\CONFIG.BAK"), kOldConfig);
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"), kInstalledConfig);
  EXPECT_EQ(root.read("C:\\CONFIG.TCP"), kInstalledConfig);
  EXPECT_FALSE(root.exists("C:\\CONFIG.LOK"));
  EXPECT_TRUE(fs::is_directory(root.host("C:\\TCPIP\\TMP")));
  EXPECT_TRUE(fs::is_directory(root.host("C:\\VGATE")));
  EXPECT_FALSE(root.exists("C:\\VGATE\\kvsetup.lst"));
  expect_clean_root();
}

TEST_F(Install, AttendedWithTheSettingsScreen) {
  response({.attended = "yes"});
  const RunResult r = run({"settings 0 select:base select:nfs"});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  expect_calls(
      r, {"init", "status Reading response file...", "settings = 0", "status Running NETPREP...",
          "status Installing Selected Kits...", "progress 9 786432", "status Running the kit exits",
          kNoGuiBox, kSuccessBox, "finish"});
  // Attended and from a directory: NETPREP runs interactively.
  EXPECT_EQ(r.programs, std::vector<std::string>{"NETPREP"});
  expect_left({.product = sorted(kBaseFiles, kNfsFiles),
               .config_sys = kInstalledConfig,
               .bak = kOldConfig,
               .tcp = kInstalledConfig});
}

TEST_F(Install, OptionsOverrideTheResponseFileWhichOverridesTheEnvironment) {
  std::vector<std::string> lines = kConfigLines;
  lines.insert(lines.begin() + 3, "DEVICE=C:\\Kor4\\PROTMAN.MRD");
  root.write("C:\\CONFIG.SYS", config(lines));
  response({.extra = "NAME_SERVER = 9.1.2.53\r\n",
            .base_exit = "probe HOSTNAME IP_ADDR CONFIGSYS ETC_PATH DNSDOMAIN KOR4_DIR"});
  const RunResult r = run({}, {"/T:C:\\PRODUCT", "/IP:9.9.9.9"},
                          {{"TARGET_PATH", "C:\\ENVT"}, {"HOSTNAME", "envhost"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  EXPECT_TRUE(root.exists("C:\\PRODUCT\\BIN\\TCPSTART.EXE"));
  EXPECT_FALSE(root.exists("C:\\ENVT"));
  EXPECT_FALSE(root.exists("C:\\TCPIP\\ETC"));
  // The exit's variables: the response file's host name over the
  // environment's, the option's address over the response file's; an empty
  // value is "-"; the directory of the protocol manager in upper case.
  const std::vector<std::string> programs = {
      kUnattendedNetprep, "PROBE quorvan 9.9.9.9 Y C:\\PRODUCT\\ETC - C:\\KOR4\\"};
  EXPECT_EQ(r.programs, programs);
  expect_calls(r, {"status Reading response file...", "substatus Running exit for Base TCP/IP",
                   "substatus Running exit for NFS client", "finish"});
  std::string installed = installed_config();
  for (size_t at; (at = installed.find("C:\\TCPIP")) != std::string::npos;)
    installed.replace(at, 8, "C:\\PRODUCT");
  installed.insert(installed.find("SET HELP\r\n"), "DEVICE=C:\\Kor4\\PROTMAN.MRD\r\n");
  expect_left({.product = sorted(kBaseFiles, kNfsFiles),
               .config_sys = installed,
               .bak = config(lines),
               .tcp = installed,
               .target = "C:\\PRODUCT"});
}

TEST_F(Install, FromDiskettesTheTestSwaps) {
  // Three diskettes: the base kit's, and the NFS kit's volumes 3 and 4.
  const testsupport::TempDir disks;
  for (const char* d : {"base", "nfs3", "nfs4"}) fs::create_directories(disks.sub(d));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("base/base1.ZIP"), kBaseKit));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("nfs3/nfs1.ZIP"), {{"BIN/KVNOTE1.TXT", "volume one"}}));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("nfs4/nfs2.ZIP"), {{"BIN/KVNOTE2.TXT", "volume two"}}));
  fs::copy_file(setuptest::built("kvhook"), disks.sub("nfs3/kvhook.exe"));
  response({.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n", .nfs_volumes = "3 4"});
  const RunResult r = run({"settings 0 select:base select:nfs", "box 0 swap=" + disks.sub("base"),
                           "box 0 swap=" + disks.sub("nfs3"), "box 0 swap=" + disks.sub("nfs4")},
                          {"/S:A:\\", "/B-"});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  expect_calls(r, {"box 2 Change disks: Please insert the diskette labeled \"Base Disk 1\" = 0",
                   "substatus Installing NFS client",
                   "box 2 Change disks: Please insert the diskette labeled \"NFS Disk 3\" = 0",
                   "unzip   inflating: C:\\TCPIP\\BIN\\KVNOTE1.TXT",
                   "box 2 Change disks: Please insert the diskette labeled \"NFS Disk 4\" = 0",
                   "unzip   inflating: C:\\TCPIP\\BIN\\KVNOTE2.TXT",
                   "substatus Running exit for NFS client", kSuccessBox});
  EXPECT_TRUE(r.programs.empty()) << dump(r.programs);
  expect_left({.product = sorted(kBaseFiles, kNfsFiles),
               .config_sys = kInstalledConfig,
               .bak = kOldConfig,
               .tcp = kInstalledConfig});
}

// The final box of a run in which a chosen kit failed.
std::string report_box(const std::string& title, const std::string& text) {
  return "box 3 " + title + ": " + text + " = 0";
}
const std::string kTcpMayNotWork =
    "  TCP/IP may not work properly until the installation succeeds without an error.";

TEST_F(Install, AKitThatFails) {
  // The NFS kit fails at its second volume in each way a kit can fail, and
  // the failure question gets each answer. Only the library's failures are
  // reported as an archive that did not unzip; a stop from the progress bar
  // and a cancelled diskette prompt lead to the question alone. Going on
  // installs the other kits, but the run fails and says which kit did not
  // get installed.
  const testsupport::TempDir disks;
  for (const char* d : {"base", "nfs1"}) fs::create_directories(disks.sub(d));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("base/base1.ZIP"), kBaseKit));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("nfs1/nfs1.ZIP"), {{"BIN/KVNOTE1.TXT", "volume one"}}));
  fs::copy_file(setuptest::built("kvhook"), disks.sub("nfs1/kvhook.exe"));
  const auto damaged = [](int rc) {
    return "box 3 ERROR: [C:\\INSTALL\\nfs2.ZIP] did not unzip correctly (rc = " +
           std::to_string(rc) + ".) = 0";
  };
  const std::string failed_yes = std::string(kFailureBox) + " = 0",
                    failed_no = std::string(kFailureBox) + " = 1";
  const std::string lists = "  Installed: Base TCP/IP.  Failed: NFS client.";
  const std::string with_error =
      report_box("Installation Complete",
                 "Installation completed with an unpacking error." + kTcpMayNotWork + lists);
  const std::string with_errors = report_box(
      "Installation Complete", "Installation completed with errors." + kTcpMayNotWork + lists);
  const std::vector<std::string> settings = {"settings 0 select:base select:nfs"};
  const std::vector<std::string> from_disks = {"settings 0 select:base select:nfs",
                                               "box 0 swap=" + disks.sub("base"),
                                               "box 0 swap=" + disks.sub("nfs1")};
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::vector<std::string> script;  // the failure question's answer last
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool went_on;  // the other kits installed, CONFIG.SYS rewritten
    std::vector<std::string> calls;
    bool reported;  // "did not unzip correctly"
    std::vector<std::string> nfs_files;
  };
  const auto not_a_zip = [&] { root.write("C:\\INSTALL\\nfs2.ZIP", "this is not a zip archive"); };
  const Case cases[] = {
      {"not a zip, go on",
       not_a_zip,
       {"box 0"},
       {},
       {},
       true,
       {damaged(2), failed_yes, "status Writing CONFIG.TCP...", with_error, "finish"},
       true,
       {"BIN/KVNOTE1.TXT"}},
      {"not a zip, stop",
       not_a_zip,
       {"box 1"},
       {},
       {},
       false,
       {damaged(2), failed_no, "finish"},
       true,
       {"BIN/KVNOTE1.TXT"}},
      {"a volume missing",
       [&] { fs::remove(root.host("C:\\INSTALL\\nfs2.ZIP")); },
       {"box 0"},
       {},
       {},
       true,
       {damaged(1), failed_yes, with_error},
       true,
       {"BIN/KVNOTE1.TXT"}},
      {"an entry outside the target",
       [&] {
         ASSERT_TRUE(
             setuptest::make_zip(root.host("C:\\INSTALL\\nfs2.ZIP"),
                                 {{"BIN/KVNOTE2.TXT", "volume two"}, {"../EVIL.TXT", "outside"}}));
       },
       {"box 0"},
       {},
       {},
       true,
       {damaged(3), failed_yes, with_error},
       true,
       {"BIN/KVNOTE1.TXT"}},
      {"stopped from the progress bar",
       [] {},
       {"box 0"},
       {},
       {{"SETUPFE_STOP_PROGRESS", "7"}},
       true,
       {"unzip   inflating: C:\\TCPIP\\BIN\\KVNOTE2.TXT", failed_yes, with_errors},
       false,
       kNfsFiles},
      {"a diskette prompt cancelled",
       [] {},
       {"box 1", "box 1"},
       {"/S:A:\\", "/B-"},
       {},
       false,
       {"box 2 Change disks: Please insert the diskette labeled \"NFS Disk 2\" = 1", failed_no,
        "finish"},
       false,
       {"BIN/KVNOTE1.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    kits("C:\\INSTALL\\");
    c.spoil();
    response({.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n"});
    std::vector<std::string> script = c.args.empty() ? settings : from_disks;
    script.insert(script.end(), c.script.begin(), c.script.end());
    const RunResult r = run(script, c.args, c.env);
    EXPECT_EQ(r.code, 5636) << dump(r.calls);
    expect_calls(r, c.calls);
    EXPECT_FALSE(has_call(r, kSuccessBox)) << dump(r.calls);
    EXPECT_EQ(has_call(r, "box 3 ERROR: ["), c.reported) << dump(r.calls);
    // The failed kit's exit never runs: no driver line.
    EXPECT_FALSE(has_call(r, "substatus Running exit"));
    EXPECT_TRUE(r.programs.empty()) << dump(r.programs);
    EXPECT_FALSE(root.exists("C:\\EVIL.TXT"));
    const std::string installed = installed_config(false);
    if (c.went_on) {
      expect_left({.product = sorted(kBaseFiles, c.nfs_files),
                   .config_sys = installed,
                   .bak = kOldConfig,
                   .tcp = installed});
    } else {
      expect_left({.product = sorted(kBaseFiles, c.nfs_files),
                   .config_sys = kOldConfig,
                   .bak = kOldConfig});
    }
  }
}

TEST_F(Install, EveryKitFailsAndTheUserGoesOn) {
  root.write("C:\\INSTALL\\base1.ZIP", "PK\x03\x04 truncated");
  root.write("C:\\INSTALL\\nfs1.ZIP", "");
  response({.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n"});
  const RunResult r = run({"settings 0 select:base select:nfs", "box 0", "box 0"});
  EXPECT_EQ(r.code, 5636) << dump(r.calls);
  expect_calls(r, {std::string(kFailureBox) + " = 0", std::string(kFailureBox) + " = 0",
                   report_box("Installation Failure",
                              "No kit was installed.  Failed: Base TCP/IP, NFS client."),
                   "finish"});
  EXPECT_FALSE(has_call(r, "box 3 Installation Complete"));
  EXPECT_FALSE(has_call(r, "status Writing CONFIG.TCP"));
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"), kOldConfig);
  EXPECT_FALSE(root.exists("C:\\CONFIG.TCP"));
}

TEST_F(Install, UnattendedAKitFailureIsTheAnswer) {
  // Nobody is there to answer the failure question: it is not asked, the
  // run stops, cleans up and fails (a headless text screen without keys
  // would fail to read one and leave the temporary directory behind).
  root.write("C:\\INSTALL\\nfs2.ZIP", "this is not a zip archive");
  response({.extra = "INSTALL_NETPREP = no\r\n"});
  const RunResult r = run();
  EXPECT_EQ(r.code, 5636) << dump(r.calls);
  EXPECT_FALSE(has_call(r, "box")) << dump(r.calls);
  EXPECT_FALSE(has_call(r, "UNEXPECTED")) << dump(r.calls);
  expect_calls(r, {"unzip   inflating: C:\\TCPIP\\BIN\\KVNOTE1.TXT", "finish"});
  expect_left({.product = sorted(kBaseFiles, {"BIN/KVNOTE1.TXT"}),
               .config_sys = kOldConfig,
               .bak = kOldConfig});
}

TEST_F(Install, AMissingOrFailingKitExit) {
  // A missing exit fails its kit before anything is unpacked: the failure
  // question, never a later run of the absent exit.
  response(
      {.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n", .nfs_exit = "nohook BOOT_DRIVE"});
  RunResult r = run({"settings 0 select:nfs", "box 0"});
  EXPECT_EQ(r.code, 5636) << dump(r.calls);
  expect_calls(
      r,
      {"box 3 ERROR: The exit [C:\\INSTALL\\nohook.exe] is missing.  Your installation source is not "
       "setup properly. = 0",
       std::string(kFailureBox) + " = 0",
       report_box("Installation Failure", "No kit was installed.  Failed: NFS client."), "finish"});
  EXPECT_FALSE(has_call(r, "unzip"));
  EXPECT_FALSE(has_call(r, "box 3 ERROR: [")) << "no unzip error for a missing exit";
  EXPECT_TRUE(r.programs.empty()) << dump(r.programs);
  // No kit installed: nothing staged, CONFIG.SYS as it was.
  expect_left({.product = {}, .config_sys = kOldConfig, .bak = kOldConfig});

  // After another kit whose exit was missing: never the success box.
  fresh();
  response(
      {.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n", .base_exit = "nohook BOOT_DRIVE"});
  r = run({"settings 0 select:base select:nfs", "box 0"});
  EXPECT_EQ(r.code, 5636) << dump(r.calls);
  expect_calls(r, {std::string(kFailureBox) + " = 0", "substatus Running exit for NFS client",
                   report_box("Installation Complete",
                              "Installation completed with errors." + kTcpMayNotWork +
                                  "  Installed: NFS client.  Failed: Base TCP/IP."),
                   "finish"});
  EXPECT_FALSE(has_call(r, kSuccessBox)) << dump(r.calls);

  // An exit that ends with a code, or crashes: the bad-return-code
  // question; unattended that is a stop. Going on still fails the run.
  struct Case {
    std::map<std::string, std::string> env;
    std::string attended;
    std::string exit;
    std::vector<std::string> script;
  };
  const Case cases[] = {
      {{{"STANDIN_RC_PROBE", "3"}},
       "yes",
       "probe BOOT_DRIVE FOO",
       {"settings 0 select:nfs", "warn 0", "warn 0"}},
      {{{"STANDIN_RC_PROBE", "3"}}, "no", "probe BOOT_DRIVE", {}},
      {{{"STANDIN_CRASH_PROBE", "1"}}, "no", "probe BOOT_DRIVE", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit + " " + c.attended);
    fresh();
    response({.attended = c.attended, .extra = "INSTALL_NETPREP = no\r\n", .nfs_exit = c.exit});
    r = run(c.script, {}, c.env);
    EXPECT_EQ(r.code, 5636) << dump(r.calls);
    EXPECT_EQ(r.programs, std::vector<std::string>{"PROBE C"});
    EXPECT_FALSE(has_call(r, kSuccessBox)) << dump(r.calls);
    if (c.attended == "yes") {
      expect_calls(
          r,
          {"warn Unrecognized variable [FOO] for exit parameter. = 0",
           "warn The EXIT for NFS client gave a bad return code (3).  Continue with installation? = 0",
           report_box("Installation Complete", "Installation completed with errors." +
                                                   kTcpMayNotWork +
                                                   "  Installed: none.  Failed: NFS client.")});
    } else {
      // The exit ran on CONFIG.TCP; CONFIG.SYS stays as it was.
      EXPECT_TRUE(root.exists("C:\\CONFIG.TCP"));
      EXPECT_EQ(root.read("C:\\CONFIG.SYS"), kOldConfig);
    }
  }
}

TEST_F(Install, DryRunWithTraceBoxes) {
  // A TRACE box per archive, per line the new CONFIG.SYS would get and per
  // exit it would run; no file outside the temporary directory changes.
  response({.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n"});
  RunResult r =
      run({"settings 0 select:nfs", "box 0", "box 0", "box 0", "box 0", "box 0"}, {"/U-"});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  expect_calls(
      r,
      {"box 2 TRACE: Unpacking: (C:\\INSTALL\\nfs1.ZIP) = 0",
       "box 2 TRACE: Unpacking: (C:\\INSTALL\\nfs2.ZIP) = 0",
       "box 2 TRACE: CONFIG.SYS: (SET PATH=C:\\MRD;C:\\TCPIP\\BIN;) = 0",
       "box 2 TRACE: CONFIG.SYS: (SET TMP=C:\\TCPIP\\TMP) = 0",
       "substatus Running exit for NFS client",
       "box 2 TRACE: Running: (C:\\$rdxtmp$\\kvhook.exe C C:\\TCPIP\\) = 0",
       "box 3 Installation Complete: The dry run is complete.  Nothing was unpacked, and no file outside "
       "the temporary directory was changed. = 0",
       "finish"});
  EXPECT_FALSE(has_call(r, kSuccessBox));
  EXPECT_TRUE(r.programs.empty()) << dump(r.programs);
  expect_left({.product = {}, .config_sys = kOldConfig});
  EXPECT_FALSE(root.exists("C:\\VGATE"));
  EXPECT_FALSE(root.exists("C:\\TCPIP\\TMP"));

  // CANCEL ends the program at once with code 1, after ui_finish.
  fresh();
  r = run({"settings 0 select:nfs", "box 1"}, {"/U-"});
  EXPECT_EQ(r.code, 1);
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls.back(), "finish");
  EXPECT_TRUE(root.exists("C:\\$rdxtmp$\\kvhook.exe"));
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"), kOldConfig);
}

TEST_F(Install, WithoutTheUnzipLibrary) {
  fs::remove(root.host("C:\\INSTALL\\UNZIP.DLL"));
  response({.attended = "yes"});
  const RunResult r = run();
  EXPECT_EQ(r.code, 5636);
  const std::vector<std::string> want = {"init", "status Loading UNZIP...",
                                         "error Unable to load UNZIP.DLL (rc = -3).", "finish"};
  EXPECT_EQ(r.calls, want);
  EXPECT_TRUE(r.programs.empty());
  expect_left({.product = {}, .config_sys = kOldConfig});
}

TEST_F(Install, SettingsScreenCancelled) {
  response({.attended = "yes"});
  const RunResult r = run({"settings 1"});
  EXPECT_EQ(r.code, 5636);
  expect_calls(r, {"settings = 1", "finish"});
  EXPECT_FALSE(has_call(r, "error"));
  EXPECT_FALSE(has_call(r, "box"));
  EXPECT_FALSE(fs::exists(root.host("C:\\$rdxtmp$")));
}

TEST_F(Install, ResponseFileFaults) {
  struct Case {
    std::string line;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"COLOR = blue",
       {"warn (C:\\INSTALL\\DEFAULT.RSP): Didn't recognize line 10.  Continue? = 1"}},
      {"\x01\x02\xff binary",
       {"warn (C:\\INSTALL\\DEFAULT.RSP): Didn't recognize line 10.  Continue? = 1"}},
      {"DOMAIN = " + std::string(3000, 'd'),
       {"error The value of DOMAIN is too long (at most 99 characters)."}},
      // Kit lines that would read no archive, and exit lines without their
      // parts, are refused by their line.
      {"INSTALL_NAME = bad 0.1 1 \"Bad Disk\" No last volume",
       {"error (C:\\INSTALL\\DEFAULT.RSP): Line 10: the kit bad has no valid volumes (first and last volume, the first "
        "not above the last)."}},
      {"INSTALL_NAME = bad 0.1 3 2 \"Bad Disk\" Backwards",
       {"error (C:\\INSTALL\\DEFAULT.RSP): Line 10: the kit bad has no valid volumes (first and last volume, the first "
        "not above the last)."}},
      {"INSTALL_NAME = bad 0.1 x 2 \"Bad Disk\" Not a number",
       {"error (C:\\INSTALL\\DEFAULT.RSP): Line 10: the kit bad has no valid volumes (first and last volume, the first "
        "not above the last)."}},
      {"EXEC = nfs",
       {"error (C:\\INSTALL\\DEFAULT.RSP): Line 10 is not a complete EXEC line (EXEC = kit call exit parameters)."}},
      {"EXEC = nfs call kvhook",
       {"error (C:\\INSTALL\\DEFAULT.RSP): Line 10 is not a complete EXEC line (EXEC = kit call exit parameters)."}},
      // A long comment is one line, whatever its length.
      {"// " + std::string(5000, 'c') + "\r\nCOLOR = blue",
       {"warn (C:\\INSTALL\\DEFAULT.RSP): Didn't recognize line 11.  Continue? = 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    fresh();
    response({.attended = "yes", .extra = c.line + "\r\n"});
    const RunResult r = run({"warn 1"});
    EXPECT_EQ(r.code, 5636);
    expect_calls(r, c.calls);
    EXPECT_FALSE(has_call(r, "settings"));
    // Unattended the same line fails the run as well, and nothing changes.
    response({.extra = c.line + "\r\n"});
    EXPECT_EQ(run().code, 5636);
    expect_left({.product = {}, .config_sys = kOldConfig});
  }
  // A response file that is not there.
  const RunResult r = root.run({"/R:C:\\NONE\\X.RSP"}, {}, {{"ATTENDED", "Y"}});
  EXPECT_EQ(r.code, 5636);
  expect_calls(r, {"error Can't find specified response file (C:\\NONE\\X.RSP)."});
  // Options with missing values.
  response({.attended = "yes"});
  const RunResult o = run({}, {"/NU:"});
  EXPECT_EQ(o.code, 5636);
  expect_calls(o, {"error The value of /NU: is not a number.", "finish"});
}

TEST_F(Install, EtcFilesMoveOnlyIntoAnotherExistingDirectory) {
  struct Case {
    const char* set_etc;
    bool moved;
    bool users_own = false;  // the user's own PROTOCOL and HOSTS are there
  };
  const Case cases[] = {
      {"SET ETC=C:\\MRD\\ETC ", true},       {"SET ETC=c:\\tcpip\\etc\\", false},
      {"SET ETC=C:\\TCPIP\\.\\ETC", false},  {"SET ETC=C:\\NOWHERE", false},
      {"SET ETC=C:\\MRD\\HOSTS.TXT", false}, {"SET ETC=C:\\MRD\\ETC", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_etc);
    fresh();
    fs::remove_all(root.host("C:\\MRD"));
    root.write("C:\\MRD\\ETC\\SERVICES", "services");
    root.write("C:\\MRD\\HOSTS.TXT", "a file");
    if (c.users_own) {
      root.write("C:\\MRD\\ETC\\HOSTS", "9.1.2.3 quorvan\r\n");
      root.write("C:\\MRD\\ETC\\PROTOCOL", "the user's protocols");
    }
    std::vector<std::string> lines = kConfigLines;
    lines.insert(lines.begin() + 1, c.set_etc);
    root.write("C:\\CONFIG.SYS", config(lines));
    response({.attended = c.users_own ? "yes" : "no"});
    const RunResult r = run({"settings 0 select:base select:nfs"});
    EXPECT_EQ(r.code, 0) << dump(r.calls);
    if (c.users_own) {
      // The user's files stay; the kit's copies of them stay where they
      // were unpacked, and the message says where.
      EXPECT_EQ(root.read("C:\\MRD\\ETC\\HOSTS"), "9.1.2.3 quorvan\r\n");
      EXPECT_EQ(root.read("C:\\MRD\\ETC\\PROTOCOL"), "the user's protocols");
      EXPECT_EQ(root.read("C:\\TCPIP\\ETC\\HOSTS"), "127.0.0.1 localhost\n");
      EXPECT_EQ(root.read("C:\\TCPIP\\ETC\\PROTOCOL"), "tcp 6\n");
      expect_calls(
          r,
          {"error The files that [C:\\MRD\\ETC] already held were kept; the installed copies of them "
           "are in [C:\\TCPIP\\ETC].",
           kSuccessBox});
    } else {
      EXPECT_EQ(root.exists("C:\\MRD\\ETC\\HOSTS"), c.moved);
      // The originals go only when they were copied.
      EXPECT_EQ(root.exists("C:\\TCPIP\\ETC\\HOSTS"), !c.moved);
      EXPECT_EQ(root.exists("C:\\TCPIP\\ETC\\PROTOCOL"), !c.moved);
    }
    EXPECT_EQ(root.read("C:\\MRD\\ETC\\SERVICES"), "services");
    EXPECT_EQ(root.read("C:\\MRD\\HOSTS.TXT"), "a file");
    // SET ETC is not appended when CONFIG.SYS has one.
    const std::string sys = root.read("C:\\CONFIG.SYS");
    EXPECT_EQ(sys.find("SET ETC="), sys.rfind("SET ETC=")) << sys;
  }
}

TEST_F(Install, FilesInUseGetTheLockLines) {
  // TCPSTART.EXE of an earlier installation is in use: staged in the lock
  // directory and listed, and the lock driver's lines go into CONFIG.SYS
  // (after the long-name driver's line, the RUN line last of its own).
  root.write("C:\\TCPIP\\BIN\\TCPSTART.EXE", "old program");
  std::vector<std::string> lines = kConfigLines;
  lines.insert(lines.begin() + 1, "IFS=C:\\MRD\\TALLFS.IFS /CACHE:64");
  root.write("C:\\CONFIG.SYS", config(lines));
  response({});
  const RunResult r = run({}, {}, {{"UNZIP.INUSE", "BIN\\TCPSTART.EXE"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  expect_calls(r, {"unzip   staging: C:\\TCPIP\\BIN\\TCPSTART.EXE (in use)"});
  EXPECT_EQ(root.read("C:\\TCPIP\\BIN\\TCPSTART.EXE"), "old program");
  EXPECT_EQ(root.read("C:\\VGATE\\KV00001.NEW"), "tcp start");
  EXPECT_EQ(root.read("C:\\VGATE\\kvsetup.lst"),
            "C:\\VGATE\\KV00001.NEW C:\\TCPIP\\BIN\\TCPSTART.EXE\r\n\x1A");
  const std::vector<std::string> sys = setuptest::lines_of(root.read("C:\\CONFIG.SYS"));
  ASSERT_GE(sys.size(), 4u);
  EXPECT_EQ(sys[1], "IFS=C:\\MRD\\TALLFS.IFS /CACHE:64");
  EXPECT_EQ(sys[2], "DEVICE=C:\\MRD\\INSTALL\\VELDGATE.SYS C:\\VGATE\\KVSETUP.LST");
  EXPECT_EQ(sys[sys.size() - 2], "RUN=C:\\MRD\\INSTALL\\VELDGATE.EXE");
  EXPECT_EQ(sys.back(), "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS");
}

TEST_F(Install, FilesInUseWithoutConfigSysUpdates) {
  root.write("C:\\TCPIP\\BIN\\TCPSTART.EXE", "old program");
  response({.extra = "CONFIGSYS = N\r\n"});
  const RunResult r = run({}, {}, {{"UNZIP.INUSE", "C:\\TCPIP\\BIN\\TCPSTART.EXE"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  // CONFIG.SYS gets only the lock lines (the DEVICE line first), through
  // CONFIG.LOK, which goes; CONFIG.TCP is staged without them.
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"),
            "DEVICE=C:\\MRD\\INSTALL\\VELDGATE.SYS C:\\VGATE\\KVSETUP.LST\r\n" + kOldConfig +
                "\r\nRUN=C:\\MRD\\INSTALL\\VELDGATE.EXE\r\n");
  EXPECT_FALSE(root.exists("C:\\CONFIG.LOK"));
  EXPECT_EQ(root.read("C:\\CONFIG.TCP").find("VELDGATE"), std::string::npos);
  EXPECT_NE(root.read("C:\\CONFIG.TCP").find("IFS=C:\\TCPIP\\BIN\\KVDRV.IFS"), std::string::npos);
}

TEST_F(Install, FilesInUseWithALockLineAlreadyThere) {
  root.write("C:\\TCPIP\\BIN\\TCPSTART.EXE", "old program");
  root.write("C:\\OLD\\LIST.LST", "C:\\OLD\\A.NEW C:\\MRD\\A.DLL\r\n\x1A");
  std::vector<std::string> lines = kConfigLines;
  lines.insert(lines.begin(), "DEVICE=C:\\MRD\\INSTALL\\VELDGATE.SYS C:\\OLD\\LIST.LST");
  root.write("C:\\CONFIG.SYS", config(lines));
  response({});
  const RunResult r = run({}, {}, {{"UNZIP.INUSE", "BIN\\TCPSTART.EXE"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  // The own list joins the named one before its one end marker, and goes.
  EXPECT_EQ(
      root.read("C:\\OLD\\LIST.LST"),
      "C:\\OLD\\A.NEW C:\\MRD\\A.DLL\r\nC:\\VGATE\\KV00001.NEW C:\\TCPIP\\BIN\\TCPSTART.EXE\r\n\x1A");
  EXPECT_FALSE(root.exists("C:\\VGATE\\kvsetup.lst"));
  const std::string sys = root.read("C:\\CONFIG.SYS");
  EXPECT_EQ(sys.find("VELDGATE.EXE"), std::string::npos);
  EXPECT_EQ(sys.find("VELDGATE.SYS"), sys.rfind("VELDGATE.SYS"));
}

TEST_F(Install, GraphicalInterfacePresent) {
  root.put_gui();
  std::vector<std::string> lines = kConfigLines;
  lines[0] = "LIBPATH=.;C:\\MRD\\DLL;C:\\GUI;";
  root.write("C:\\CONFIG.SYS", config(lines));
  response({});
  // NETPREP runs in a session of its own; 0xFE00 is its success there.
  const RunResult r = run({}, {}, {{"STANDIN_RC_NETPREP", "0xFE00"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  const std::vector<std::string> want = {kUnattendedNetprep, "ICONMAKR"};
  EXPECT_EQ(r.programs, want);
  expect_calls(r, {"status Creating TCP/IP Desktop", "finish"});
}

TEST_F(Install, NetprepResults) {
  struct Case {
    const char* rc;
    std::string warn;
    int code;
  };
  const Case cases[] = {
      {"0xFE04",
       "warn NETPREP ended with a return code of FE04.  Check your configuration.  You may need to run NETPREP "
       "again. = 1",
       0},
      {"7",
       "warn NETPREP ended with a return code of 7.  NETPREP installation may not have been successful.  Do you "
       "wish to continue installing? = 1",
       5636},
  };
  for (const Case& c : cases) {
    fresh();
    response({.attended = "yes"});
    const RunResult r =
        run({"settings 0 select:base", "warn 1"}, {}, {{"STANDIN_RC_NETPREP", c.rc}});
    EXPECT_EQ(r.code, c.code) << c.rc << dump(r.calls);
    expect_calls(r, {c.warn});
  }
}

TEST_F(Install, AFullDiskLeavesConfigSysWhole) {
  // CONFIG.SYS itself fits, CONFIG.TCP and CONFIG.LOK (longer) do not.
  std::vector<std::string> lines = kConfigLines;
  lines.insert(lines.begin(), "REM " + std::string(2600, 'y'));
  const std::string old = config(lines);
  struct Case {
    const char* name;
    std::string extra;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"CONFIG.TCP", "", {}},
      {"CONFIG.LOK, a file in use", "CONFIGSYS = N\r\n", {{"UNZIP.INUSE", "BIN\\TCPSTART.EXE"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    root.write("C:\\CONFIG.SYS", old);
    root.write("C:\\TCPIP\\BIN\\TCPSTART.EXE", "old program");
    response({.extra = "INSTALL_NETPREP = no\r\n" + c.extra, .nfs_exit = ""});
    const RunResult r = run({}, {}, c.env, long(old.size()) + 40);
    EXPECT_EQ(r.code, 5636) << dump(r.calls);
    expect_calls(r, {"status Writing CONFIG.TCP...", "finish"});
    EXPECT_FALSE(has_call(r, "status Running the kit exits"));
    EXPECT_EQ(root.read("C:\\CONFIG.SYS"), old);
    EXPECT_EQ(root.read("C:\\CONFIG.BAK"), old);
    EXPECT_FALSE(root.exists("C:\\CONFIG.TCP"));
    EXPECT_FALSE(root.exists("C:\\CONFIG.LOK"));
    EXPECT_EQ(root.exists("C:\\VGATE\\kvsetup.lst"), !c.env.empty());
    expect_clean_root();
  }
}

// The immutable flag of a host file, set for the life of the object.
class Immutable {
 public:
  explicit Immutable(const std::string& host) : fd_(open(host.c_str(), O_RDONLY)) { set(true); }
  ~Immutable() {
    set(false);
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  void set(bool on) {
    int flags = 0;
    if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  int fd_;
  bool ok_ = false;
};

TEST_F(Install, ABootConfigurationNotPutInPlaceFailsTheRun) {
  // CONFIG.SYS cannot be replaced at the last step: the message says where
  // the new one is, the run fails (no success box, 5636), CONFIG.SYS stays
  // whole and the staged CONFIG.TCP stays beside it. The mounts are made
  // in a mount namespace of the test's own.
  struct Case {
    const char* name;
    const char* attended;
    std::function<std::string()> in_namespace;  // mounts; "" or what failed
    std::map<std::string, std::string> env;
  };
  const std::string sys_host = root.host("C:\\CONFIG.SYS");
  const auto read_only = [&]() -> std::string {
    if (mount(sys_host.c_str(), sys_host.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, sys_host.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "skip: no read-only bind mount";
    return "";
  };
  // The NFS kit's exit fills the disk after the base kit's (kvhook) has
  // written CONFIG.TCP.
  const auto small_disk = [&] { return setuptest::mount_small_disk(root.host("C"), 64L << 20); };
  const std::map<std::string, std::string> fill = {
      {"STANDIN_FILL_PROBE", root.host("C:\\FILLER.DAT")}};
  const Case cases[] = {
      {"in use", "yes", nullptr, {}},
      {"in use, unattended", "no", nullptr, {}},
      {"immutable", "yes", nullptr, {}},
      {"read-only", "yes", read_only, {}},
      {"the disk fills just then", "yes", small_disk, fill},
      {"the disk fills just then, unattended", "no", small_disk, fill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    response({.attended = c.attended,
              .extra = "INSTALL_NETPREP = no\r\n",
              .base_exit = "kvhook BOOT_DRIVE TARGET_PATH",
              .nfs_exit = "probe BOOT_DRIVE"});
    const std::vector<std::string> script = {"settings 0 select:base select:nfs"};
    RunResult r;
    HFILE h = 0;
    std::optional<Immutable> frozen;
    if (std::string(c.name).rfind("in use", 0) == 0) {
      uint32_t action = 0;
      ASSERT_EQ(sys_open("C:\\CONFIG.SYS", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                         OMODE_READ | OMODE_DENY_WRITE),
                NO_ERROR);
    }
    if (std::string(c.name) == "immutable") {
      frozen.emplace(sys_host);
      if (!frozen->ok()) GTEST_SKIP() << "no immutable files here";
    }
    if (c.in_namespace) {
      // What the run left on drive C: is copied out before the mounts go.
      const std::string after = root.host("C") + ".after";
      const std::string outcome = setuptest::in_private_mounts([&]() -> std::string {
        if (std::string failed = c.in_namespace(); !failed.empty()) return failed;
        const RunResult in = run(script, {}, c.env);
        std::error_code ec;
        fs::copy(root.host("C"), after, fs::copy_options::recursive, ec);
        return ec ? "cannot copy drive C: out" : "code " + std::to_string(in.code);
      });
      if (outcome.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome;
      ASSERT_EQ(outcome.rfind("code ", 0), 0u) << outcome;
      r.code = std::atoi(outcome.c_str() + 5);
      r.calls = setuptest::lines_of(testsupport::read_file(root.root() + "/calls.log"));
      r.programs = setuptest::lines_of(testsupport::read_file(root.root() + "/programs.log"));
      fs::remove_all(root.host("C"));
      fs::rename(after, root.host("C"));
      fs::remove(root.host("C:\\FILLER.DAT"));
    } else {
      r = run(script, {}, c.env);
    }
    if (h) sys_close(h);
    frozen.reset();
    EXPECT_EQ(r.code, 5636) << dump(r.calls);
    EXPECT_EQ(r.programs, std::vector<std::string>{"PROBE C"});
    if (std::string(c.attended) == "yes") {
      std::string error;
      for (const std::string& call : r.calls)
        if (call.rfind("error Failed to install the new CONFIG.SYS.", 0) == 0) error = call;
      EXPECT_NE(
          error.find("C:\\CONFIG.SYS is unchanged; the new configuration is in C:\\CONFIG.TCP."),
          std::string::npos)
          << dump(r.calls);
    }
    EXPECT_FALSE(has_call(r, kSuccessBox)) << dump(r.calls);
    EXPECT_FALSE(has_call(r, kNoGuiBox)) << dump(r.calls);
    expect_calls(r, {"substatus Running exit for NFS client", "finish"});
    expect_left({.product = sorted(kBaseFiles, kNfsFiles),
                 .config_sys = kOldConfig,
                 .bak = kOldConfig,
                 .tcp = kInstalledConfig});
  }
}

TEST_F(Install, AFullDiskWhileUnpacking) {
  ASSERT_TRUE(setuptest::make_zip(root.host("C:\\INSTALL\\nfs1.ZIP"),
                                  {{"BIN/BIG.DAT", std::string(20000, 'b')}}));
  response({.extra = "INSTALL_NETPREP = no\r\n", .nfs_exit = ""});
  const RunResult r = run({"box 1"}, {}, {}, 10000);
  EXPECT_EQ(r.code, 5636) << dump(r.calls);
  expect_calls(r, {"unzip unzip: cannot write C:\\TCPIP\\BIN\\BIG.DAT"});
  EXPECT_FALSE(root.exists("C:\\TCPIP\\BIN\\BIG.DAT"));
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"), kOldConfig);
  for (const auto& e : fs::directory_iterator(root.host("C:\\TCPIP\\BIN")))
    EXPECT_EQ(e.path().filename().string().find(".$$$"), std::string::npos) << e.path();
}

TEST_F(Install, ATargetWithABlank) {
  // The exit gets the target as one argument, blank and all.
  response({.extra = "TARGET_PATH = C:\\MY KIT\r\nINSTALL_NETPREP = no\r\n"});
  const RunResult r = run();
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  std::string installed = installed_config();
  for (size_t at; (at = installed.find("C:\\TCPIP")) != std::string::npos;)
    installed.replace(at, 8, "C:\\MY KIT");
  expect_left({.product = sorted(kBaseFiles, kNfsFiles),
               .config_sys = installed,
               .bak = kOldConfig,
               .tcp = installed,
               .target = "C:\\MY KIT"});
}

TEST_F(Install, NewLinesTakeTheFilesLineEnd) {
  // A CONFIG.SYS of LF lines stays one: the lines the engine and the exit
  // add (the lock driver's first and last among them) end with LF too.
  const auto lf = [](std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
  };
  root.write("C:\\CONFIG.SYS", lf(kOldConfig));
  root.write("C:\\TCPIP\\BIN\\TCPSTART.EXE", "old program");
  response({.extra = "INSTALL_NETPREP = no\r\n"});
  const RunResult r = run({}, {}, {{"UNZIP.INUSE", "BIN\\TCPSTART.EXE"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"),
            "DEVICE=C:\\MRD\\INSTALL\\VELDGATE.SYS C:\\VGATE\\KVSETUP.LST\n" +
                lf(installed_config(false)) +
                "RUN=C:\\MRD\\INSTALL\\VELDGATE.EXE\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\n");
}

TEST_F(Install, TheLockDriverFromTheDiskettes) {
  // No lock driver on the machine yet: it comes from the VGATE directory of
  // the network preparation diskette, and a diskette without it stops the
  // run before anything is unpacked.
  const testsupport::TempDir disks;
  for (const char* d : {"netprep", "bare", "base", "nfs3", "nfs4"})
    fs::create_directories(disks.sub(d));
  testsupport::write_file(disks.sub("netprep/netprep.exe"), "netprep");
  fs::create_directories(disks.sub("netprep/VGATE"));
  testsupport::write_file(disks.sub("netprep/VGATE/VELDGATE.SYS"), "driver of the diskette");
  testsupport::write_file(disks.sub("netprep/VGATE/VELDGATE.EXE"), "program of the diskette");
  testsupport::write_file(disks.sub("bare/netprep.exe"), "netprep");
  ASSERT_TRUE(setuptest::make_zip(disks.sub("base/base1.ZIP"), kBaseKit));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("nfs3/nfs1.ZIP"), {{"BIN/KVNOTE1.TXT", "volume one"}}));
  ASSERT_TRUE(setuptest::make_zip(disks.sub("nfs4/nfs2.ZIP"), {{"BIN/KVNOTE2.TXT", "volume two"}}));
  fs::copy_file(setuptest::built("kvhook"), disks.sub("nfs3/kvhook.exe"));
  fs::remove_all(root.host("C:\\MRD\\INSTALL"));
  root.write("C:\\TCPIP\\BIN\\TCPSTART.EXE", "old program");
  response({.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n", .nfs_volumes = "3 4"});
  RunResult r = run({"settings 0 select:base select:nfs", "box 0 swap=" + disks.sub("netprep"),
                     "box 0 swap=" + disks.sub("base"), "box 0 swap=" + disks.sub("nfs3"),
                     "box 0 swap=" + disks.sub("nfs4")},
                    {"/S:A:\\", "/B-"}, {{"UNZIP.INUSE", "BIN\\TCPSTART.EXE"}});
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  expect_calls(r, {"box 2 Change disks: Please insert the diskette labeled \"NETPREPDISK\" = 0",
                   "unzip   staging: C:\\TCPIP\\BIN\\TCPSTART.EXE (in use)", kSuccessBox});
  EXPECT_EQ(root.read("C:\\MRD\\INSTALL\\VELDGATE.SYS"), "driver of the diskette");
  EXPECT_EQ(root.read("C:\\MRD\\INSTALL\\VELDGATE.EXE"), "program of the diskette");
  EXPECT_NE(root.read("C:\\CONFIG.SYS").find("RUN=C:\\MRD\\INSTALL\\VELDGATE.EXE"),
            std::string::npos);

  fresh();
  fs::remove_all(root.host("C:\\MRD\\INSTALL"));
  r = run({"settings 0 select:base select:nfs", "box 0 swap=" + disks.sub("bare")},
          {"/S:A:\\", "/B-"});
  EXPECT_EQ(r.code, 5636) << dump(r.calls);
  expect_calls(r, {"error Can't install VELDGATE.SYS and VELDGATE.EXE from A:\\VGATE.", "finish"});
  EXPECT_FALSE(has_call(r, "status Installing Selected Kits..."));
  EXPECT_FALSE(root.exists("C:\\MRD\\INSTALL\\VELDGATE.SYS"));
  EXPECT_EQ(root.read("C:\\CONFIG.SYS"), kOldConfig);
}

TEST_F(Install, RemoteSetUpWithStandIns) {
  // The remote screen's values reach the network programs; the kits then
  // come from the directory SOURCE_PATH names (no drive X: here).
  const testsupport::TempDir boot_disk;
  testsupport::write_file(boot_disk.sub("disknum.2"), "2");
  // The network programs are found on the system's PATH.
  std::vector<std::string> lines = kConfigLines;
  *std::find(lines.begin(), lines.end(), "SET PATH=C:\\MRD;") = "SET PATH=C:\\MRD;C:\\TCPIP\\BIN;";
  root.write("C:\\CONFIG.SYS", config(lines));
  response({.attended = "yes", .extra = "INSTALL_NETPREP = no\r\n"});
  const std::map<std::string, std::string> env = {{"RDX_TRANSPORT", "nfs"},
                                                  {"SOURCE_PATH", "C:\\INSTALL\\"},
                                                  {"RSP_PATH", "C:\\INSTALL\\"},
                                                  {"IPADDR", "9.1.2.3"},
                                                  {"MOUNT_STRING", "X: 127.0.0.1:/kits"}};
  RunResult r = root.run({},
                         {"remote 0 set:netmask=255.255.255.0 set:router=9.1.2.1",
                          "box 0 swap=" + boot_disk.path(), "settings 0 select:nfs"},
                         env);
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  // The daemon starts in the background: its line may come before or
  // after the mount's, or even after the installer's end.
  for (int waited = 0; r.programs.size() < 4 && waited < 10000; waited += 10) {
    usleep(10000);
    r.programs = root.programs_log();
  }
  EXPECT_TRUE(
      setuptest::in_order(r.programs,
                          {"IFCONFIG lan0 9.1.2.3 netmask 255.255.255.0",
                           "ROUTE add default 9.1.2.1 1", "MOUNT -u0 -g0 X: 127.0.0.1:/kits"},
                          nullptr))
      << dump(r.programs);
  EXPECT_TRUE(
      setuptest::in_order(r.programs, {"ROUTE add default 9.1.2.1 1", "KVMASTER -s0"}, nullptr))
      << dump(r.programs);
  EXPECT_EQ(r.programs.size(), 4u);
  expect_calls(r, {"status Configuring NFS...", "remote = 0",
                   "box 2 Change disks: Please insert the diskette labeled \"Boot Disk 2\" = 0",
                   "substatus Running IFCONFIG", "substatus Running ROUTE",
                   "substatus Detaching the NFS client", "substatus Mounting the NFS Server",
                   "substatus ", "status Reading response file...", kSuccessBox});

  // No router: no default route, and the installation goes on.
  // (Boot disk 2 is still in its drive.)
  r = root.run({}, {"remote 0 set:netmask=255.255.255.0 set:router=", "settings 0 select:nfs"},
               env);
  EXPECT_EQ(r.code, 0) << dump(r.calls);
  for (int waited = 0; r.programs.size() < 3 && waited < 10000; waited += 10) {
    usleep(10000);
    r.programs = root.programs_log();
  }
  EXPECT_TRUE(setuptest::in_order(
      r.programs,
      {"IFCONFIG lan0 9.1.2.3 netmask 255.255.255.0", "MOUNT -u0 -g0 X: 127.0.0.1:/kits"}, nullptr))
      << dump(r.programs);
  EXPECT_EQ(r.programs.size(), 3u) << dump(r.programs);
  EXPECT_FALSE(has_call(r, "substatus Running ROUTE"));
  expect_calls(r,
               {"substatus Running IFCONFIG", "substatus Detaching the NFS client", kSuccessBox});

  // An address that is none stops before any program runs.
  r = root.run(
      {},
      {"remote 0 set:ip_address=9.1.2;reboot set:router=9.1.2.1", "box 0 swap=" + boot_disk.path()},
      env);
  EXPECT_EQ(r.code, 5636);
  EXPECT_TRUE(r.programs.empty()) << dump(r.programs);
  expect_calls(r, {"box 3 ERROR: The IP address [9.1.2;reboot] is not valid. = 0",
                   "error Unable to configure NFS for RDX install.  Install aborting.", "finish"});

  // A failed mount stops the installation.
  r = root.run(
      {},
      {"remote 0 set:netmask=255.255.255.0 set:router=9.1.2.1", "box 0 swap=" + boot_disk.path()},
      [&] {
        auto e = env;
        e["STANDIN_RC_MOUNT"] = "1";
        return e;
      }());
  EXPECT_EQ(r.code, 5636);
  expect_calls(r, {"box 3 ERROR: Mount failed = 0",
                   "error Unable to configure NFS for RDX install.  Install aborting."});
}

}  // namespace
