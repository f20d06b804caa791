// Whole installations through the graphical front end, headless: the
// engine's setup_main runs in a child process (it ends the process) with a
// system root, a kit directory of real zip archives made here and the
// scripted user; the parent looks at the exit code, the boxes the user saw
// and the installed files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/setup.h"
#include "kvsetup.h"
#include "meridol/gui.h"
#include "meridol/gui_script.h"
#include "meridol/root.h"
#include "testsupport/test_root.h"

namespace fs = std::filesystem;

namespace {

// Script steps and checks find the boxes by this title. It has to stay equal to string 701 in
// resources.cpp, which titles the settings dialog's boxes.
const char* const CAPTION = "TCP/IP Installation Tool";

// Binary, so CR LF pairs compare unchanged. A file that cannot be opened gives an empty string, so
// comparing with non-empty contents also fails when the file is absent.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes the parent directories first and replaces a file that is already there. The stream is a
// temporary, so the data is on its way to the file by the end of the statement.
void put(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// What the child reports: script failures and every box it showed.
struct Report {
  // The child's exit status, 0 to 255, or 1000 plus the signal number when a signal ended it.
  int code = -1;
  std::vector<std::string> failures;
  std::vector<GwBoxRecord> boxes;
  std::string titles() const {
    std::string t;
    for (const auto& b : boxes) t += "[" + b.title + ": " + b.text + "]\n";
    return t;
  }
};

// Write end of the pipe, set in the child alone. It is a global because report_boxes runs as an
// exit handler, which takes no arguments.
int report_fd = -1;

// Sends one record as one line: kind, a and b with 0x1F between them. Line breaks inside a text
// travel as 0x1E, so a box text "one\ntwo" stays a single line; install() turns them back.
void report_line(const std::string& kind, const std::string& a, const std::string& b = "") {
  std::string line = kind + '\x1f' + a + '\x1f' + b;
  for (char& c : line)
    if (c == '\n') c = '\x1e';
  line += '\n';
  // _exit skips the exit handlers. A plain exit would run report_boxes, which would write to the
  // same broken pipe.
  if (write(report_fd, line.data(), line.size()) < 0) _exit(98);
}

void report_boxes() {
  for (const auto& b : gw_record().boxes) report_line("BOX", b.title, b.text);
}

// Each test builds kits and a response file under a fresh root, then calls install(), which forks.
// The child queues the script and runs setup_main; its boxes and script failures come back through
// a pipe as a Report. Installed files are checked afterwards on disk, since parent and child share
// the root directory but no memory.
class KvsetupRun : public ::testing::Test {
 protected:
  TestRoot folder{"kvsetup_run"};
  // Initialised from folder, so it has to be declared after it.
  std::string root = folder.dir;
  std::string kits;  // host folder of C:\KITS

  void SetUp() override {
    kits = root + "/C/KITS";
    fs::create_directories(kits);
    put(root + "/C/CONFIG.SYS",
        "PATH=C:\\OS\r\nLIBPATH=C:\\OS\r\nDEVICE=C:\\MRD\\NETCORE.SYS\r\n"
        "DEVICE=C:\\MRD\\NETBIND.SYS\r\nSET MERIDOL_GUI=headless\r\n");
    // The lock driver, already in place.
    put(root + "/C/MRD/INSTALL/VELDGATE.SYS", "driver");
    put(root + "/C/MRD/INSTALL/VELDGATE.EXE", "program");
  }
  // A kit archive name<volume>.ZIP holding files under the target.
  void make_kit(const std::string& archive,
                const std::vector<std::pair<std::string, std::string>>& files) {
    // The files are laid out in a staging directory beside the kits and zipped from inside it, so
    // the archive holds names such as BIN/FILE0.DAT without the staging path.
    const std::string stage = root + "/stage-" + archive;
    for (const auto& [name, data] : files) put(stage + "/" + name, data);
    const std::string cmd = "cd '" + stage + "' && zip -q -r '" + kits + "/" + archive + "' .";
    // A failing ASSERT leaves make_kit alone; the calling test goes on.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove_all(stage);
  }

  // Written beside the archives, in the directory that install() names in both SOURCE_PATH and
  // RSP_PATH.
  void response(const std::string& lines) { put(kits + "/DEFAULT.RSP", lines); }

  // Runs the installer in a child with the script that script() queues.
  Report install(const std::function<void()>& script, std::vector<std::string> args = {}) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Output still buffered at the fork would otherwise be written twice, once by each process.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      report_fd = fds[1];
      set_root_dir(root);
      // Settings inherited from the shell that started the tests would change the outcome, so the
      // child drops them before it sets its own two paths.
      for (const char* name :
           {"ATTENDED", "RDX_TRANSPORT", "TARGET_PATH", "BOOT_DRIVE", "IPADDR", "NETMASK", "ROUTE",
            "HOSTNAME", "MOUNT_STRING", "NFSUSER", "NFSGROUP", "NETPREP_EXE_PATH",
            "NETPREP_RSP_FILE", "NETPREP_LOG_PATH"})
        unsetenv(name);
      setenv("SOURCE_PATH", "C:\\KITS\\", 1);
      setenv("RSP_PATH", "C:\\KITS\\", 1);
      gw_select_backend("headless");
      gw_script_set_patience(20000);
      gw_script_on_failure([](const std::string& f) { report_line("FAIL", f); });
      // setup_main ends the process itself, so the boxes can be reported from an exit handler but
      // not from a line after the call.
      std::atexit(report_boxes);
      // Queues the steps; they are carried out later, while setup_main runs. The failure handler
      // above has to be in place by then.
      script();
      std::vector<std::string> all = {"kvsetup"};
      all.insert(all.end(), args.begin(), args.end());
      // The pointers lead into the strings of all, so all must be complete before this loop and
      // outlive the call. The closing null is not counted in argc.
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      setup_main(static_cast<int>(all.size()), argv.data());
    }
    // While the parent kept its own copy of the write end open, read would never see the end of
    // the data and the loop below would hang.
    close(fds[1]);
    std::string text;
    char buf[4096];
    // Read to the end before waiting: a child whose report fills the pipe blocks in write, and a
    // parent already in waitpid would wait for it for ever.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Report r;
    // A child ended by SIGKILL, signal 9, gives 1009, which cannot be mistaken for an exit status.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      for (char& c : line)
        if (c == '\x1e') c = '\n';
      std::vector<std::string> f;
      size_t start = 0;
      // Cuts the line at each 0x1F; the rest after the last one is a field too. A failure sent
      // without b still has both separators and gives three fields, the third empty.
      for (size_t at; (at = line.find('\x1f', start)) != std::string::npos; start = at + 1)
        f.push_back(line.substr(start, at - start));
      f.push_back(line.substr(start));
      if (f[0] == "FAIL") r.failures.push_back(f[1]);
      // The last two members of the record are not sent, so they are 0 here and tests can compare
      // title and text alone.
      if (f[0] == "BOX" && f.size() == 3) r.boxes.push_back({f[1], f[2], 0, 0});
    }
    // An expectation that fails in the child does not reach the parent's test result, so script
    // failures are raised again here.
    for (const auto& f : r.failures) ADD_FAILURE() << "script: " << f;
    return r;
  }

  // Host path of a file under C:\TCPIP, the base directory these runs install into.
  std::string target(const std::string& rel) const { return root + "/C/TCPIP/" + rel; }
};

std::vector<std::pair<std::string, std::string>> many_files(const std::string& dir, int n) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < n; ++i)
    files.push_back(
        {dir + "/FILE" + std::to_string(i) + ".DAT", std::string(2000 + i, 'a' + i % 26)});
  return files;
}

// The order matters: the base kit becomes list position 0 and the NFS kit position 1, which
// fill_in_settings selects by number. The descriptions also appear in the status line and in the
// closing box.
const char* const TWO_KITS =
    "// the product's kits\r\n"
    "INSTALL_NAME = base 0.05 1 1 \"BASE Kit\" Base TCP/IP kit\r\n"
    "INSTALL_NAME = nfs 0.01 1 1 \"NFS Kit\" NFS client for TCP/IP\r\n";

// The settings as a person fills them in: both kits, no NETPREP, the LAN 0
// values, with one wrong field on the way.
void settings_dialog_up() {
  // Holds back the steps that follow until the settings dialog is the active window.
  gw_script_wait_for([] { return gw_window_id(gw_query_active()) == DLG_SETTINGS; });
}

// Leaves the dialog with a confirmed Install after two boxes: the netmask error and the
// confirmation. A test that uses it has to count both.
void fill_in_settings() {
  settings_dialog_up();
  gw_script_select(ID_KITS, 0);
  gw_script_select(ID_KITS, 1);
  // This box is disabled until the BASE kit is selected, so the click has to come after the
  // selections above.
  gw_script_click(ID_NETPREP);
  gw_script_type(ID_HOST_NAME, "alpha");
  gw_script_type(ID_IP_ADDRESS, "10.1.2.3");
  // Wrong because 255 follows a 0. The host name and the IP address before it are accepted on this
  // first Install; the router is still empty and is not reached.
  gw_script_type(ID_NETMASK, "255.255.0.255");
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_CANCEL);  // the netmask is wrong
  // Three backspaces take the last "255" off, leaving "255.255.0."; the "0" typed next makes it
  // 255.255.0.0.
  gw_script_key_in(ID_NETMASK, GW_VK_BACKSPACE);
  gw_script_key_in(ID_NETMASK, GW_VK_BACKSPACE);
  gw_script_key_in(ID_NETMASK, GW_VK_BACKSPACE);
  gw_script_type(ID_NETMASK, "0");
  gw_script_type(ID_ROUTER, "10.1.0.1");
  gw_script_click(ID_INSTALL);
  gw_script_answer(CAPTION, GW_ID_OK);
}

// Once the base kit is being unpacked, the user presses Stop and answers.
void stop_while_the_base_kit_unpacks(uint16_t answer) {
  // The second status line names the kit at work, so Stop is pressed during the base kit and not
  // before or after it.
  gw_script_wait_for([] {
    return gw_get_text(gw_item(kvsetup_progress_window(), ID_SUBSTATUS)) ==
           "Installing Base TCP/IP kit";
  });
  gw_script_click(ID_STOP);
  gw_script_answer("Stop Kit Installation", answer);
}

// The whole way without trouble at the kits. The three boxes are, in order, the netmask error, the
// confirmation and the closing message.
TEST_F(KvsetupRun, AttendedInstallationThroughTheSettingsDialog) {
  make_kit("base1.ZIP", many_files("BIN", 5));
  make_kit("nfs1.ZIP", {{"BIN/KVMASTER.EXE", "daemon"}, {"ETC/EXPORTS", "# exports\r\n"}});
  response(TWO_KITS);
  // The graphical layer is the graphical interface: no warning that it is
  // missing, the desktop objects are made.
  const Report r = install([] {
    fill_in_settings();
    gw_script_answer("Installation Complete", GW_ID_OK);
  });
  EXPECT_EQ(r.code, 0) << r.titles();
  ASSERT_EQ(r.boxes.size(), 3u) << r.titles();
  EXPECT_EQ(r.boxes[0].text.rfind("Netmasks must be in the format", 0), 0u);
  EXPECT_EQ(r.boxes[1].title, CAPTION);
  EXPECT_EQ(r.boxes[2].text.rfind("Installation completed successfully.", 0), 0u) << r.titles();
  // File 4 of many_files: 2000 + 4 bytes of the fifth letter.
  EXPECT_EQ(slurp(target("BIN/FILE4.DAT")), std::string(2004, 'e'));
  EXPECT_EQ(slurp(target("BIN/KVMASTER.EXE")), "daemon");
  EXPECT_TRUE(fs::exists(root + "/C/CONFIG.TCP"));
}

TEST_F(KvsetupRun, StopConfirmedStopsTheKitBeingUnpacked) {
  // Enough files that the stop arrives before the last one; the count further down has to stay
  // below 60.
  make_kit("base1.ZIP", many_files("BIN", 60));
  make_kit("nfs1.ZIP", {{"BIN/KVMASTER.EXE", "daemon"}});
  response(TWO_KITS);
  const Report r = install([] {
    fill_in_settings();
    stop_while_the_base_kit_unpacks(GW_ID_YES);
    gw_script_answer("Installation Failure", GW_ID_YES);  // go on with the other kits
    // Runs in the child while the progress dialog still exists, so it looks at the live list and
    // reports with report_line instead of an expectation.
    gw_script_call([] {
      // The stop reached the unpacker: after the pending line at most the
      // file it was writing, then the next kit.
      const GwWindow list = gw_item(kvsetup_progress_window(), ID_LINES);
      // Ends as the position of the last pending line, or -1 without one.
      int pending = -1;
      for (int i = 0; i < gw_list_count(list); ++i)
        if (gw_list_item_text(list, i) == "Stop pending...") pending = i;
      if (pending < 0) report_line("FAIL", "no Stop pending... line");
      // Counts the file lines after the pending one. One is allowed, for the file being written
      // when the stop came.
      int later = 0;
      for (int i = pending + 1; i < gw_list_count(list); ++i)
        later += gw_list_item_text(list, i).find("BIN\\FILE") != std::string::npos;
      if (later > 1) report_line("FAIL", "the unpacker went on after the stop");
    });
    gw_script_answer("Installation Complete", GW_ID_OK);
  });
  // The stopped kit was not installed: the run failed, and says so.
  EXPECT_EQ(r.code, EXIT_INSTALL_FAILED % 256) << r.titles();
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_NE(r.boxes.back().text.find("Installed: NFS client for TCP/IP.  Failed: Base TCP/IP kit."),
            std::string::npos)
      << r.boxes.back().text;
  int unpacked = 0;
  for (int i = 0; i < 60; ++i)
    unpacked += fs::exists(target("BIN/FILE" + std::to_string(i) + ".DAT"));
  EXPECT_LT(unpacked, 60);
  EXPECT_EQ(slurp(target("BIN/KVMASTER.EXE")), "daemon");
}

// The same question answered with No: the run ends with 0 and all 30 files are there.
TEST_F(KvsetupRun, StopDeclinedUnpacksEverything) {
  make_kit("base1.ZIP", many_files("BIN", 30));
  make_kit("nfs1.ZIP", {{"BIN/KVMASTER.EXE", "daemon"}});
  response(TWO_KITS);
  const Report r = install([] {
    fill_in_settings();
    stop_while_the_base_kit_unpacks(GW_ID_NO);
    gw_script_answer("Installation Complete", GW_ID_OK);
  });
  EXPECT_EQ(r.code, 0) << r.titles();
  for (int i = 0; i < 30; ++i)
    EXPECT_TRUE(fs::exists(target("BIN/FILE" + std::to_string(i) + ".DAT"))) << i;
}

// Both answers to the question after a failed kit. YES installs the second kit and NO leaves it
// out, yet the exit code is the failure code either way.
TEST_F(KvsetupRun, AFailingKitAsksWhetherToGoOn) {
  for (const bool go_on : {true, false}) {
    SCOPED_TRACE(go_on ? "YES" : "NO");
    // A KVMASTER.EXE left from the YES round would make the NO round's check fail.
    fs::remove_all(root + "/C/TCPIP");
    put(kits + "/base1.ZIP", "this is not a zip archive");
    make_kit("nfs1.ZIP", {{"BIN/KVMASTER.EXE", "daemon"}});
    response(TWO_KITS);
    const Report r = install([go_on] {
      fill_in_settings();
      gw_script_answer("ERROR", GW_ID_OK);  // the archive did not unzip
      gw_script_answer("Installation Failure", go_on ? GW_ID_YES : GW_ID_NO);
      if (go_on) gw_script_answer("Installation Complete", GW_ID_OK);
    });
    if (go_on) {
      EXPECT_EQ(r.code, EXIT_INSTALL_FAILED % 256) << r.titles();
      ASSERT_FALSE(r.boxes.empty());
      EXPECT_EQ(r.boxes.back().text.rfind("Installation completed with an unpacking error.", 0),
                0u);
      EXPECT_EQ(slurp(target("BIN/KVMASTER.EXE")), "daemon");
    } else {
      EXPECT_EQ(r.code, EXIT_INSTALL_FAILED % 256) << r.titles();
      EXPECT_FALSE(fs::exists(target("BIN/KVMASTER.EXE")));
    }
    // zip adds to an archive that already exists, so each round starts without the old one.
    fs::remove(kits + "/nfs1.ZIP");
  }
}

TEST_F(KvsetupRun, ABreakOrTheTerminationSignalCleansUpAndFails) {
  // Mid-installation, and with the settings dialog open: the run ends as a
  // failed one, its temporary directory gone, CONFIG.SYS as it was.
  struct Case {
    const char* name;
    int sig;
    bool at_settings;
  };
  const Case cases[] = {{"Ctrl-C while unpacking", SIGINT, false},
                        {"SIGTERM while unpacking", SIGTERM, false},
                        {"Ctrl-C at the settings dialog", SIGINT, true}};
  const std::string config = slurp(root + "/C/CONFIG.SYS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root + "/C/TCPIP");
    make_kit("base1.ZIP", many_files("BIN", 200));
    make_kit("nfs1.ZIP", {{"BIN/KVMASTER.EXE", "daemon"}});
    response(TWO_KITS);
    // The step that sends the signal runs long after it is queued. A static can be used there
    // without a capture, and the child gets the value set before its fork.
    static int sig;
    sig = c.sig;
    const Report r = install([&c] {
      if (c.at_settings) {
        settings_dialog_up();
      } else {
        fill_in_settings();
        gw_script_wait_for([] {
          return gw_get_text(gw_item(kvsetup_progress_window(), ID_SUBSTATUS)) ==
                 "Installing Base TCP/IP kit";
        });
      }
      // Runs in the child, so getpid names the installer's process and not the test's.
      gw_script_call([] { kill(getpid(), sig); });
    });
    // The signal is handled and the run exits by itself. Had SIGINT, signal 2, killed it, the code
    // would be 1002.
    EXPECT_EQ(r.code, EXIT_INSTALL_FAILED % 256) << r.titles();
    EXPECT_FALSE(fs::exists(root + "/C/$rdxtmp$"));
    EXPECT_FALSE(fs::exists(target("BIN/KVMASTER.EXE")));
    EXPECT_EQ(slurp(root + "/C/CONFIG.SYS"), config);
    fs::remove(kits + "/base1.ZIP");
    fs::remove(kits + "/nfs1.ZIP");
  }
}

// Cancel leads to the same question as closing the window; Yes ends the dialog, and no kit is
// unpacked.
TEST_F(KvsetupRun, CancelInTheSettingsDialogEndsTheRun) {
  make_kit("nfs1.ZIP", {{"BIN/KVMASTER.EXE", "daemon"}});
  response(TWO_KITS);
  const Report r = install([] {
    settings_dialog_up();
    gw_script_click(ID_CANCEL);
    gw_script_answer(CAPTION, GW_ID_YES);
  });
  EXPECT_EQ(r.code, EXIT_INSTALL_FAILED % 256);
  ASSERT_EQ(r.boxes.size(), 1u) << r.titles();
  EXPECT_EQ(r.boxes[0].text, "Cancel TCP/IP component installation or update?");
  EXPECT_FALSE(fs::exists(target("BIN/KVMASTER.EXE")));
}

// Install is refused while nothing is selected, and the dialog stays open. Closing the window then
// brings up the cancel question, which makes the second box.
TEST_F(KvsetupRun, NoKitsToChooseFrom) {
  response("// nothing to install\r\n");
  const Report r = install([] {
    settings_dialog_up();
    gw_script_click(ID_INSTALL);
    gw_script_answer(CAPTION, GW_ID_CANCEL);  // no component selected
    gw_script_close();
    gw_script_answer(CAPTION, GW_ID_YES);
  });
  EXPECT_EQ(r.code, EXIT_INSTALL_FAILED % 256);
  ASSERT_EQ(r.boxes.size(), 2u) << r.titles();
  EXPECT_EQ(r.boxes[0].text.rfind("No component was selected", 0), 0u);
}

// An empty resource set takes the place of the program's own, so dialog 300 cannot be created. The
// run ends with 255 before any box is shown.
TEST_F(KvsetupRun, AProgressDialogThatCannotBeMadeIsAFatalStart) {
  static const GwResources none = {};
  const Report r = install([] { gw_register_program_resources(&none); });
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(r.boxes.empty());
}

// The program of the system, started by its name, with no display and no
// choice of backend.
TEST_F(KvsetupRun, WithoutADisplayTheInterfaceDoesNotStart) {
  fs::create_directories(root + "/C/INSTALL");
  fs::copy_file(MERIDOL_BIN_DIR "/kvsetup", root + "/C/INSTALL/KVSETUP.EXE");
  // Replaces the file from SetUp, whose MERIDOL_GUI=headless line would choose a backend. The new
  // PATH leads to the copy just made.
  put(root + "/C/CONFIG.SYS", "SET PATH=C:\\INSTALL\r\n");
  // env -i empties the environment, so no display and no backend choice is inherited from the
  // shell running the tests.
  const std::string cmd = "env -i PATH=/usr/bin:/bin " MERIDOL_BIN_DIR "/meridol --root '" + root +
                          "' run kvsetup 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  EXPECT_EQ(out, "FATAL: GX interface didn't initialize.\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
