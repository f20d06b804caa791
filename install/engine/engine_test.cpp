// The engine's pieces on their own: the line matcher and its helpers, the
// file helpers, the address check, and the settings from options and the
// environment (in a root of the test's own, with the scripted front end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/lines.h"
#include "install_root.h"
#include "meridol/file_stream.h"
#include "meridol/process.h"
#include "script_fe.h"
#include "steps.h"

namespace {

using setuptest::InstallRoot;

// match_line returns the number of tokens it filled, 0 when the line matches but gives no value,
// and -1 when it does not match. Just the tokens a row lists are compared, so a row with an empty
// list checks the result alone.
TEST(Matcher, ExampleTable) {
  alloc_tokens();
  struct Case {
    const char* pattern;
    std::string line;
    int result;
    std::vector<std::string> tokens;
  };
  // An underscore in a pattern needs at least one blank in the line: "set  etc" matches SET_ETC,
  // "SETETC" does not. An escaped underscore stands for itself, so "A B" fails where "a_b" passes.
  // A pattern without a leading blank refuses an indented line. The last %s takes the rest of the
  // line, blanks included, as in "BOOT_DRIVE TARGET_PATH", and a %s before a quote keeps the blank
  // in front of it ("3 ").
  const Case cases[] = {
      {"IFS = %s", "IFS=C:\\MRD\\TALLFS.IFS /CACHE:64", 1, {"C:\\MRD\\TALLFS.IFS /CACHE:64"}},
      {"DEVICE = %s_ %s",
       "DEVICE=C:\\X\\VELDGATE.SYS C:\\VGATE\\KVSETUP.LST",
       2,
       {"C:\\X\\VELDGATE.SYS", "C:\\VGATE\\KVSETUP.LST"}},
      {"DEVICE = %s_ %s", "DEVICE=C:\\X\\NETCORE.SYS", 1, {"C:\\X\\NETCORE.SYS"}},
      {"SET_ETC = %s", "set  etc = C:\\TCPIP\\ETC", 1, {"C:\\TCPIP\\ETC"}},
      {"SET_ETC = %s", "SETETC=X", -1, {}},
      {"SET_ETC = %s", "  SET ETC=C:\\TCPIP\\ETC", -1, {}},
      {"_", "", 0, {}},
      {"_", " indented", 0, {}},
      {"_", "KEY = x", -1, {}},
      {" //", "// comment", 0, {}},
      {"INSTALL\\_NAME = %s_ %s_ %s_ %s \"%s\"_ %s",
       "INSTALL_NAME = base 5.2 1 3 \"Base Kit\" Base kit",
       6,
       {"base", "5.2", "1", "3 ", "Base Kit", "Base kit"}},
      {"EXEC = %s_ call_ %s_ %s",
       "EXEC = nfs call kvhook BOOT_DRIVE TARGET_PATH",
       3,
       {"nfs", "kvhook", "BOOT_DRIVE TARGET_PATH"}},
      {"HOSTNAME = %s", "HOSTNAMES = X", -1, {}},
      {"HOSTNAME = %s", "HOSTNAME", 0, {}},
      {"hostname = %s", "HostName = Quorvan", 1, {"Quorvan"}},
      {"A\\_B = %s", "A B = x", -1, {}},
      {"A\\_B = %s", "a_b = x", 1, {"x"}},
  };
  for (const Case& c : cases) {
    // The rows share one pair of checks, so the pattern and the line are put into the failure
    // message to tell them apart.
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.line);
    EXPECT_EQ(match_line(c.pattern, c.line), c.result);
    for (size_t i = 0; i < c.tokens.size(); ++i) EXPECT_EQ(tokens[i], c.tokens[i]) << i;
  }
}

// The tokens are shared by successive calls. The second line fills just tokens[0], so "B.LST"
// would still stand in tokens[1] and look like a parameter of C.SYS unless match_line emptied it.
// A match with result 0 must empty tokens[0] in the same way.
TEST(Matcher, TokensOfAnEarlierLineNeverReachTheNext) {
  alloc_tokens();
  ASSERT_EQ(match_line("DEVICE = %s_ %s", "DEVICE=A.SYS B.LST"), 2);
  ASSERT_EQ(match_line("DEVICE = %s_ %s", "DEVICE=C.SYS"), 1);
  EXPECT_EQ(tokens[1], "");
  ASSERT_EQ(match_line("SET_HELP = %s", "SET HELP"), 0);
  EXPECT_EQ(tokens[0], "");
}

TEST(PathLists, DirInListAndAddToPathSetting) {
  alloc_tokens();
  EXPECT_EQ(dir_in_list("C:\\MRD;C:\\TCPIP\\BIN;", "c:\\tcpip\\bin"), 1);
  EXPECT_EQ(dir_in_list("C:\\TCPIP\\BINX", "C:\\TCPIP\\BIN"), 1);
  EXPECT_EQ(dir_in_list("", "C:\\TCPIP\\BIN"), 0);
  EXPECT_EQ(dir_in_list("C:\\MRD;", "C:\\TCPIP\\BIN"), 0);

  std::string line = "set path = C:\\MRD;";
  ASSERT_EQ(match_line(" SET_PATH = %s", line), 1);
  // The line is rebuilt with the keyword as passed in, so "set path = " becomes "SET PATH=". The
  // old value ends in a semicolon already and gets no second one; the LIBPATH value below has none
  // and gets one before the new directory.
  EXPECT_EQ(add_to_path_setting("SET PATH", "C:\\TCPIP\\BIN", line), LIST_REWRITTEN);
  EXPECT_EQ(line, "SET PATH=C:\\MRD;C:\\TCPIP\\BIN;");

  // A value of any length is extended whole.
  std::string long_value(3000, 'x');
  line = "LIBPATH=" + long_value;
  ASSERT_EQ(match_line(" LIBPATH = %s", line), 1);
  EXPECT_EQ(add_to_path_setting("LIBPATH", "C:\\TCPIP\\DLL", line), LIST_REWRITTEN);
  EXPECT_EQ(line, "LIBPATH=" + long_value + ";C:\\TCPIP\\DLL;");

  line = "SET PATH=C:\\TCPIP\\BIN;C:\\MRD";
  ASSERT_EQ(match_line(" SET_PATH = %s", line), 1);
  // A directory already in the list leaves the line exactly as it was, without even a closing
  // semicolon.
  EXPECT_EQ(add_to_path_setting("SET PATH", "C:\\TCPIP\\BIN", line), LIST_PRESENT);
  EXPECT_EQ(line, "SET PATH=C:\\TCPIP\\BIN;C:\\MRD");
}

TEST(PathLists, CaseBlindSearchChangesNothing) {
  const std::string text = "c:\\mrd\\kvdrv.ifs";
  // The result is an offset: "c:\mrd\" has 7 characters, so the name starts at 7. A text shorter
  // than what is searched for gives npos.
  EXPECT_EQ(contains_nocase(text, "KVDRV.IFS"), 7u);
  EXPECT_EQ(text, "c:\\mrd\\kvdrv.ifs");
  EXPECT_EQ(contains_nocase("KVDRV", "KVDRV.IFS"), std::string_view::npos);
}

TEST(Helpers, NamesAndArguments) {
  EXPECT_EQ(file_name_part("C:\\A\\B.RSP"), "B.RSP");
  // A trailing backslash counts as part of the last name and does not end in an empty one.
  EXPECT_EQ(file_name_part("C:\\A\\"), "A\\");
  EXPECT_EQ(file_name_part("X.RSP"), "X.RSP");
  std::string args;
  // Empty and null values both become "-", so that later arguments keep their position. append_arg
  // adds no separator, hence "--C" for two placeholders and a C.
  append_arg(args, "");
  append_arg(args, nullptr);
  append_arg(args, "C");
  EXPECT_EQ(args, "--C");
  // A value with a blank or a quote reaches the program as one argument.
  for (const char* value :
       {"C:\\MY KIT\\", "C:\\MY KIT", "a \"quoted\" word\\", "tab\there", "plain\\"}) {
    // The value is appended straight to the "x", so the first argument must come back as "x" plus
    // the value, and "y" must stay separate. Values that end in a backslash are the delicate ones,
    // because a backslash before a closing quote can be read as escaping it.
    std::string line = "x";
    append_arg(line, value);
    line += " y";
    EXPECT_EQ(proc_split_args(line), (std::vector<std::string>{"x" + std::string(value), "y"}))
        << line;
  }
  std::string d = "x";
  copy_unless_placeholder(d, "-");
  EXPECT_EQ(d, "");
  copy_unless_placeholder(d, "C:\\TCPIP\\");
  EXPECT_EQ(d, "C:\\TCPIP\\");
  // The length is given because the text holds zero bytes and would otherwise be cut at the first:
  // 5 for the name, 1 zero, 3 for "x y" and 2 zeros make 11. Without arguments it is 5 + 2 = 7.
  EXPECT_EQ(argument_block("a.exe", "x y"), std::string("a.exe\0x y\0\0", 11));
  EXPECT_EQ(argument_block("a.exe", ""), std::string("a.exe\0\0", 7));
  std::string p;
  ensure_trailing_backslash(p);
  EXPECT_EQ(p, "\\");
  // The field is full: 4 characters, a backslash and the terminator need 6 bytes and there are 5.
  // The call must refuse and leave the text alone.
  char field[5] = "ABCD";
  EXPECT_FALSE(ensure_trailing_backslash(field));
  EXPECT_STREQ(field, "ABCD");
}

TEST(Helpers, AddressCheck) {
  struct Case {
    const char* text;
    int netmask;
    int valid;
  };
  // With netmask set, the one bits must also be contiguous from the left: 254 is 11111110 and
  // passes, 253 is 11111101 and fails, as does 255.255.0.255. All zeros and all ones pass. A
  // trailing blank is accepted, a leading one is not.
  const Case cases[] = {
      {"1.2.3.4", 0, 1},         {"1.2.3.4 ", 0, 1},
      {"1.2.3", 0, 0},           {"1.2.3.4.5", 0, 0},
      {"1.2.3.256", 0, 0},       {"001.2.3.4", 0, 1},
      {"1.2.3.4 5", 0, 0},       {"a.b.c.d", 0, 0},
      {"1.2.3.4;rm", 0, 0},      {"", 0, 0},
      {" 1.2.3.4", 0, 0},        {"255.255.0.255", 1, 0},
      {"255.255.255.0", 1, 1},   {"0.0.0.0", 1, 1},
      {"255.255.255.255", 1, 1}, {"255.254.0.0", 1, 1},
      {"255.253.0.0", 1, 0},     {"9.1.2.3", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_ip_address(c.text, c.netmask), c.valid) << c.text << " " << c.netmask;
}

class EngineRoot : public ::testing::Test {
 protected:
  // Settings, script and recorded calls are global, so each test starts by resetting them.
  // attended is set after the memset because zero means unattended, and then the messages that the
  // tests look for would not be shown.
  void SetUp() override {
    alloc_tokens();
    setupfe::clear_calls();
    setupfe::set_script({});
    std::memset(&setup_settings, 0, sizeof setup_settings);
    setup_settings.attended = 1;
    root.write("C:\\CONFIG.SYS", "SET PATH=C:\\MRD;\r\n");
  }
  void TearDown() override {
    // Environment variables belong to the process; one left set would change the settings of the
    // tests that run after it.
    for (const char* v : {"RDX_TRANSPORT", "BOOT_DRIVE", "HOSTNAME", "ATTENDED", "NFSUSER"})
      unsetenv(v);
  }
  // init_settings and parse_options over the arguments (argument 0 added).
  int settings(std::vector<std::string> args) {
    // The name goes in before the pointers are collected, since an insertion moves the strings
    // that argv points into.
    args.insert(args.begin(), "KVSETUPFE.EXE");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = init_settings(int(args.size()), argv.data());
    // Options are parsed only when init_settings succeeded; the first non-zero result is the one
    // returned.
    if (rc == 0) rc = parse_options(int(args.size()), argv.data());
    return rc;
  }
  bool called(const std::string& line) const {
    // The whole recorded line has to be equal, including the " = answer" part that warn and box
    // lines carry and error lines do not.
    for (const std::string& c : setupfe::calls())
      if (c == line) return true;
    return false;
  }
  InstallRoot root;
};

TEST_F(EngineRoot, ResponseOptionsSplitPathAndName) {
  struct Case {
    std::vector<std::string> args;
    const char* dir;
    const char* name;
  };
  // /R splits at the last backslash. A bare name in /R leaves the directory empty whether /G comes
  // before or after it. The last row expects no name right after a row that set X.RSP, so settings
  // must not carry over from one run to the next.
  const Case cases[] = {
      {{"/R:D:\\RSP\\HOST1.RSP"}, "D:\\RSP\\", "HOST1.RSP"},
      {{"/R:HOST1.RSP"}, "", "HOST1.RSP"},
      {{"/G:E:\\R\\", "/R:X.RSP"}, "", "X.RSP"},
      {{"/R:X.RSP", "/G:E:\\R\\"}, "", "X.RSP"},
      {{"/g:E:\\R\\"}, "E:\\R\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ASSERT_EQ(settings(c.args), 0);
    EXPECT_STREQ(setup_settings.response_dir, c.dir);
    EXPECT_STREQ(setup_settings.response_name, c.name);
  }
}

TEST_F(EngineRoot, BootDriveOptionAndUnknownOptions) {
  setupfe::set_script({"warn 0"});
  ASSERT_EQ(settings({"/Tu:D"}), 0);
  // The two letters of the option must have the same case: /tu and /TU are accepted, /Tu is
  // reported and skipped, and the boot drive stays at C.
  EXPECT_TRUE(called("warn Unknown option (/Tu:D) ignored. = 0"));
  EXPECT_EQ(setup_settings.boot_drive, 'C');
  for (const char* opt : {"/tu:D", "/TU:D"}) {
    ASSERT_EQ(settings({opt}), 0);
    EXPECT_EQ(setup_settings.boot_drive, 'D') << opt;
  }
  ASSERT_EQ(settings({"/t:D:\\X"}), 0);
  EXPECT_STREQ(setup_settings.target_path, "D:\\X");
  // Diskette drives and no drive letter are refused, in either case.
  for (const char* opt : {"/TU:", "/TU:a", "/tu:b", "/TU:A", "/TU:1"}) {
    SCOPED_TRACE(opt);
    // Without this, the message recorded for the previous option would satisfy the check below.
    setupfe::clear_calls();
    ASSERT_EQ(settings({opt, "/S:C:\\SRC"}), 0);
    // Parsing accepts a bad drive; it is validate_settings that refuses it.
    EXPECT_EQ(validate_settings(), -1);
    EXPECT_TRUE(called("error Boot drive is undefined."));
  }
  ASSERT_EQ(settings({"/TU:d", "/S:C:\\SRC"}), 0);
  EXPECT_EQ(validate_settings(), 0);
  EXPECT_EQ(setup_settings.boot_drive, 'D');
}

TEST_F(EngineRoot, EnvironmentAndTransport) {
  setenv("RDX_TRANSPORT", "nfs", 1);
  setenv("HOSTNAME", "host1", 1);
  // The transport variable alone switches the source mode to remote and fills in the source and
  // response directories on drive X.
  ASSERT_EQ(settings({}), 0);
  EXPECT_EQ(setup_settings.remote_transport, TRANSPORT_NFS);
  EXPECT_EQ(setup_settings.source_mode, SOURCE_REMOTE);
  EXPECT_STREQ(setup_settings.source_path, "X:\\IMG\\TCPIP\\");
  EXPECT_STREQ(setup_settings.response_dir, "X:\\RSP\\TCPIP\\");
  EXPECT_STREQ(setup_settings.host_name, "host1");
  setenv("BOOT_DRIVE", "E", 1);
  ASSERT_EQ(settings({"/H:host2"}), 0);
  EXPECT_EQ(setup_settings.boot_drive, 'E');
  // The option wins over HOSTNAME, which is still set to host1.
  EXPECT_STREQ(setup_settings.host_name, "host2");

  setenv("RDX_TRANSPORT", "ipx", 1);
  EXPECT_EQ(settings({}), -1);
  EXPECT_TRUE(called("error Can't set RDX_TRANSPORT to (ipx).\n"));
  // The variable must go first, or its bad value would make the /CT calls below fail as well.
  unsetenv("RDX_TRANSPORT");
  EXPECT_EQ(settings({"/CT:token"}), -1);
  EXPECT_EQ(settings({"/CT:NETBIOS"}), 0);
  EXPECT_EQ(setup_settings.remote_transport, TRANSPORT_NETBIOS);
}

TEST_F(EngineRoot, ValuesLongerThanTheirFieldAreRefused) {
  const std::string long_name(150, 'h');
  EXPECT_EQ(settings({"/H:" + long_name}), -1);
  EXPECT_TRUE(called("error The value of /H: is too long (at most 99 characters)."));
  // The name of 150 characters is not cut down to 99: the field stays empty.
  EXPECT_STREQ(setup_settings.host_name, "");
  setenv("NFSUSER", "12x", 1);
  EXPECT_EQ(settings({}), -1);
  EXPECT_TRUE(called("error The value of NFSUSER is not a number."));
  EXPECT_EQ(settings({"/NU:"}), -1);
}

TEST_F(EngineRoot, ValidateDerivesDirectoriesAndSourceMode) {
  struct Case {
    const char* source;
    int attended;
    int result;
    int mode;
  };
  // A diskette source is refused when unattended. A lone "a" counts as the diskette drive, while a
  // lone "b" is taken as a directory and "B:\" as a diskette.
  const Case cases[] = {
      {"C:\\INSTALL\\", 1, 0, SOURCE_DIRECTORY}, {"a", 1, 0, SOURCE_DISKETTE},
      {"A:\\", 0, -1, SOURCE_DISKETTE},          {"b", 1, 0, SOURCE_DIRECTORY},
      {"B:\\", 1, 0, SOURCE_DISKETTE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(settings({std::string("/S:") + c.source, "/T:C:\\TCPIP"}), 0);
    // attended is set after settings() has run and before validate_settings reads it.
    setup_settings.attended = c.attended;
    EXPECT_EQ(validate_settings(), c.result) << c.source;
    EXPECT_EQ(setup_settings.source_mode, c.mode) << c.source;
    // The directories are expected in the refused row too, not just in those that pass.
    EXPECT_STREQ(setup_settings.bin_dir, "C:\\TCPIP\\BIN\\");
    EXPECT_STREQ(setup_settings.tmp_dir, "C:\\TCPIP\\TMP\\");
  }
  // Without the base kit neither TCP/IP is configured nor NETPREP run.
  EXPECT_EQ(setup_settings.configure_tcpip, 0);
  EXPECT_EQ(setup_settings.install_netprep, 0);

  // The longest target whose HELP directory still fits its field, and one
  // character more.
  const std::string longest = "C:\\" + std::string(290, 'x');
  // The target has 3 + 290 = 293 characters; with "\HELP\" and the terminator that makes 300
  // bytes.
  ASSERT_EQ(settings({"/S:C:\\INSTALL\\", "/T:" + longest}), 0);
  EXPECT_EQ(validate_settings(), 0);
  EXPECT_EQ(std::string(setup_settings.help_dir), longest + "\\HELP\\");
  ASSERT_EQ(settings({"/S:C:\\INSTALL\\", "/T:" + longest + "x"}), 0);
  EXPECT_EQ(validate_settings(), -1);
  EXPECT_TRUE(called("error The target path is too long."));
}

TEST_F(EngineRoot, FileHelpers) {
  EXPECT_EQ(make_temp_name('C'), "C:\\0001");
  // No file was created under the first name, so it is the counter that moves on, not the check
  // for an existing file.
  EXPECT_EQ(make_temp_name('C'), "C:\\0002");
  // A pattern without a directory part is refused before anything is copied.
  EXPECT_EQ(copy_files("X.TXT", "C:\\"), unsigned(-1));
  root.write("C:\\A\\ONE.TXT", "one");
  root.write("C:\\A\\TWO.TXT", "two");
  root.write("C:\\B\\TWO.TXT", "old");
  ASSERT_EQ(copy_files("C:\\A\\*.TXT", "C:\\B\\"), 0u);
  EXPECT_EQ(root.read("C/B/TWO.TXT"), "two");
  // Here the destination is a file name, not a directory, and the existing file is replaced.
  ASSERT_EQ(copy_files("C:\\A\\ONE.TXT", "C:\\B\\TWO.TXT"), 0u);
  EXPECT_EQ(root.read("C/B/TWO.TXT"), "one");
  ASSERT_EQ(delete_files("C:\\B\\*.*"), 0u);
  EXPECT_FALSE(root.exists("C/B/ONE.TXT"));
  EXPECT_EQ(dir_exists("C:\\B\\"), 1);
  EXPECT_EQ(file_exists("C:\\A\\ONE.TXT"), 1);

  // A list that ends with its marker gets the new lines before one marker.
  root.write("C:\\L\\OLD.LST", "a b\r\n\x1A");
  root.write("C:\\L\\NEW.LST", "c d\r\n\x1A");
  EXPECT_EQ(append_file("C:\\L\\OLD.LST", "C:\\L\\NEW.LST"), 0);
  // The marker at the end of the new lines is not copied; append_file writes the single one
  // itself.
  EXPECT_EQ(root.read("C/L/OLD.LST"), "a b\r\nc d\r\n\x1A");
  EXPECT_EQ(append_file("C:\\L\\OLD.LST", "C:\\L\\NONE.LST"), -2);
}

TEST_F(EngineRoot, ReadLineKeepsLongLinesAndTheirEnds) {
  const std::string long_line(5000, 'p');
  root.write("C:\\T.TXT", "SET PATH=" + long_line + "\r\nsecond\nlast");
  // Binary mode leaves the carriage returns in the data, so read_line can report which ending each
  // line had.
  Stream* s = stream_open("C:\\T.TXT", "rb");
  ASSERT_NE(s, nullptr);
  std::string line, ending;
  ASSERT_TRUE(read_line(line, s, &ending));
  EXPECT_EQ(line, "SET PATH=" + long_line);
  EXPECT_EQ(ending, "\r\n");
  ASSERT_TRUE(read_line(line, s, &ending));
  EXPECT_EQ(line, "second");
  EXPECT_EQ(ending, "\n");
  // A last line without an ending is still returned, with an empty ending; only the call after it
  // gives false.
  ASSERT_TRUE(read_line(line, s, &ending));
  EXPECT_EQ(line, "last");
  EXPECT_EQ(ending, "");
  EXPECT_FALSE(read_line(line, s, &ending));
  stream_close(s);
}

TEST_F(EngineRoot, MessagesFollowAttendance) {
  setupfe::set_script({"warn 0"});
  // The percent sign comes in as an argument and must show up unchanged.
  EXPECT_EQ(msg_ask("%s", "go on? 100%"), 0);
  msg_fail("Mount failed");
  msg_error("%s", "bad");
  setup_settings.attended = 0;
  // Unattended, the question is answered with 1 without reaching the front end.
  EXPECT_EQ(msg_ask("stop?"), 1);
  msg_fail("not shown");
  msg_error("not shown");
  const std::vector<std::string> want = {"warn go on? 100% = 0", "box 3 ERROR: Mount failed = 0",
                                         "error bad"};
  // Comparing the whole list also proves that none of the three unattended calls was recorded.
  EXPECT_EQ(setupfe::calls(), want);
}

TEST_F(EngineRoot, DiskettePrompt) {
  setup_settings.beep = 1;
  // Present already: no box.
  root.write("A:\\DISK.1", "");
  EXPECT_EQ(prompt_diskette("Disk", "A:\\DISK.1"), 0);
  EXPECT_TRUE(setupfe::calls().empty());
  // A label far longer than any fixed buffer; CANCEL stops. The tone
  // comes before the box, and not at all with /B-.
  const testsupport::TempDir tones;
  setenv("MERIDOL_BEEP_LOG", tones.sub("beeps").c_str(), 1);
  const std::string label(1023, 'L');
  setupfe::set_script({"box 1"});
  EXPECT_NE(prompt_diskette(label.c_str(), "A:\\DISK.2"), 0);
  EXPECT_EQ(testsupport::read_file(tones.sub("beeps")), "1000 10\n");
  setup_settings.beep = 0;
  setupfe::set_script({"box 1"});
  EXPECT_NE(prompt_diskette("X", "A:\\DISK.2"), 0);
  // The log still holds just the first tone, so the second prompt added none.
  EXPECT_EQ(testsupport::read_file(tones.sub("beeps")), "1000 10\n");
  unsetenv("MERIDOL_BEEP_LOG");
  // One box for each missing file; the size is asserted because the first entry is read next.
  ASSERT_EQ(setupfe::calls().size(), 2u);
  EXPECT_EQ(setupfe::calls()[0],
            "box 2 Change disks: Please insert the diskette labeled \"" + label + "\" = 1");
}

}  // namespace
