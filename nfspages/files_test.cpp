// The readers and writers on real files of a private system root: what a
// read gives, and what a save writes, byte for byte.
#include <sys/stat.h>

#include <functional>

#include "testsupport/cfg_root.h"
#include "nfsdata.h"

namespace {

// A system root with C:\ and C:\TCPIP\ETC, the machine facts pointing into
// it, and scripted answers to the boxes (an unexpected box fails the test).
struct Root : CfgRoot {
  BoxScript boxes;
  Root() {
    mkdirs("C/TCPIP/ETC");
    mkdirs("C/TCPIP/TMP");
    chBootDrive = 'C';
    etc_directory = "C:\\TCPIP\\ETC";
    base_directory = "C:\\TCPIP";
    dosbox_installed = false;
  }
  // tcp_data is global, so what one test loaded is released before the next Root begins.
  ~Root() { free_tcpip_data(); }
  // The next box must hold text; it is answered with a.
  void answer(const std::string& text, int a) { boxes.expect(text, a); }
};

// Spells out column padding in the expected texts: a two-character directory in a 30-wide column
// is followed by sp(28).
std::string sp(size_t n) { return std::string(n, ' '); }

// Makes an entry that was never read from a file: options and repeats stay empty, so nothing but
// these four fields reaches the written line. It is allocated with new, matching the delete that
// follows an unlink further down.
ExportsEntry* exported(std::string dir, uint8_t ro, std::string clients, std::string comment) {
  auto* e = new ExportsEntry;
  e->directory = std::move(dir);
  e->read_only = ro;
  e->clients = std::move(clients);
  e->comment = std::move(comment);
  return e;
}

FstabEntry* started(std::string command, std::string subcommands, std::string comment) {
  auto* e = new FstabEntry;
  e->command = std::move(command);
  e->subcommands = std::move(subcommands);
  e->comment = std::move(comment);
  return e;
}

std::vector<std::string> texts(const std::vector<CfgLine>& lines) {
  std::vector<std::string> out;
  for (const CfgLine& l : lines) out.push_back(l.text);
  return out;
}

// Flattens the list to one line per entry, so one comparison covers the order, count and fields:
// /u|ro|my-pc host2 |shared. The options and repeats are not in it and need checks of their own.
std::string exports_text(const NfsData& d) {
  std::string s;
  for (const ExportsEntry* e = d.exports; e; e = e->next)
    s += e->directory + "|" + (e->read_only ? "ro" : "rw") + "|" + e->clients + "|" + e->comment +
         "\n";
  return s;
}

std::string fstab_text(const NfsData& d) {
  std::string s;
  for (const FstabEntry* e = d.fstab; e; e = e->next)
    s += e->command + "|" + e->subcommands + "|" + e->comment + "\n";
  return s;
}

// The lines set up cases: lower case with two spaces, blanks around the equals sign, a TZ value
// longer than the reader keeps, a setting given twice, and a last line without its end.
const char* kConfig =
    "REM boot\r\n"
    "SET  tz=EST5EDT,M3.2.0,M11.1.0\r\n"
    "SET UNIX.UID = 7\r\n"
    "SET UNIX.UID=100\r\n"
    "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
    "SET NFS.PERMISSION.BITS=644\r\n"
    "SET NFS.PERMISSION.BITS=600\r\n"
    "LIBPATH=C:\\TCPIP\\DLL";  // no final newline

// The cases here are a tab and runs of blanks, a client that merely ends in -ro, an option with a
// value, /U against /u, a second /u line, control bytes and a last line without its end.
const char* kExports =
    "# exported trees\n"
    "/u\t-ro  my-pc   host2 #shared\r\n"
    "/srv/data pc-ro -rw=x\n"
    "/U host3\n"
    "/u other-host\n"
    "\n"
    "/bin\x01x  host\x7f\n"
    "/last host4";

const char* kFstab =
    "# note\r\n"
    "mount N: 127.0.0.1:/export #home\r\n"
    "kvhenter -l user host\r\n"
    "mountlonger N: h:/u\r\n"
    "\r\n";

TEST(LeafReaders, GiveWhatTheFilesSay) {
  Root r;
  r.write("C/CONFIG.SYS", kConfig);
  r.write("C/TCPIP/ETC/EXPORTS", kExports);
  r.write("C/TCPIP/ETC/FSTAB", kFstab);
  cfg_init_tcpip_data(0);
  const NfsSettings& s = *tcp_data->settings;
  // The reader keeps nine characters of TZ here, which is why the save tests check that an
  // unchanged TZ line is not rebuilt from this value.
  EXPECT_EQ(s.s[NFS_TZ].text, "EST5EDT,M");
  // UNIX.UID = 7, with its blanks, does not count as a statement of the setting: the save test
  // replaces the 100 line and leaves that one alone.
  EXPECT_EQ(s.s[NFS_UID].text, "100");
  EXPECT_EQ(s.s[NFS_GID].text, "");
  // Of the two statements, 644 and then 600, the later one gives the value.
  EXPECT_EQ(s.s[NFS_BITS].text, "600");
  EXPECT_EQ(s.s[NFS_DBITS].text, "");
  // Loading must leave the flags clear, since a save writes the settings flagged here.
  for (const NfsSetting& each : s.s) EXPECT_EQ(each.changed, 0);
  // Directory names differ by case, so /U is an entry apart from /u. Runs of blanks shrink to one
  // and each client read is followed by one, hence the space before the bar; pc-ro is a client and
  // does not make /srv/data read-only.
  EXPECT_EQ(exports_text(*tcp_data),
            "/u|ro|my-pc host2 |shared\n"
            "/srv/data|rw|pc-ro |\n"
            "/U|rw|host3 |\n"
            "/bin\x01x|rw|host\x7f |\n"
            "/last|rw|host4 |\n");
  EXPECT_EQ(texts(tcp_data->exports_comments), std::vector<std::string>{"# exported trees"});
  // The second /u line makes no entry of its own but hangs on the first, so its client other-host
  // is missing from the text above.
  EXPECT_EQ(texts(tcp_data->exports->repeats), std::vector<std::string>{"/u other-host"});
  // Unlike EXPORTS, FSTAB keeps a comment line in the list itself, as an entry whose command is #.
  // The empty line gives no entry.
  EXPECT_EQ(fstab_text(*tcp_data),
            "#|note |\n"
            "mount|N: 127.0.0.1:/export |home\n"
            "kvhenter|-l user host |\n"
            "mountlonger|N: h:/u |\n");
}

TEST(LeafReaders, MissingFilesReadAsEmpty) {
  Root r;
  cfg_init_tcpip_data(0);
  for (const NfsSetting& each : tcp_data->settings->s) EXPECT_EQ(each.text, "");
  EXPECT_EQ(tcp_data->exports, nullptr);
  EXPECT_EQ(tcp_data->fstab, nullptr);
}

TEST(LeafWriters, NothingChangedWritesNothing) {
  Root r;
  r.write("C/CONFIG.SYS", kConfig);
  r.write("C/TCPIP/ETC/EXPORTS", kExports);
  r.write("C/TCPIP/ETC/FSTAB", kFstab);
  cfg_init_tcpip_data(0);
  // No box is scripted, so a question asked during this save fails the test too.
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_EQ(r.read("C/CONFIG.SYS"), kConfig);
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS"), kExports);
  EXPECT_EQ(r.read("C/TCPIP/ETC/FSTAB"), kFstab);
  EXPECT_FALSE(r.exists("C/CONFIG.BK1"));
}

// Only the settings changed on the page are rewritten; the lines of the
// others stay byte for byte, however long their values.
TEST(LeafWriters, ConfigSysRewritesOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> changes;
    std::vector<std::pair<const char*, int>> answers;  // box text, answer: after the first question
    const char* expected;
  } cases[] = {
      {"uid changed: its line replaced, the long TZ line kept whole, the last line without its end",
       {{NFS_UID, "500"}},
       {},
       "REM boot\r\n"
       "SET  tz=EST5EDT,M3.2.0,M11.1.0\r\n"
       "SET UNIX.UID = 7\r\n"
       "SET UNIX.UID=500\r\n"
       "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
       "SET NFS.PERMISSION.BITS=644\r\n"
       "SET NFS.PERMISSION.BITS=600\r\n"
       "LIBPATH=C:\\TCPIP\\DLL"},
      {"bits changed, the second line dropped when the user says Yes",
       {{NFS_BITS, "640"}},
       {{"second SET NFS.PERMISSION.BITS statement", CFG_ANSWER_YES}},
       "REM boot\r\n"
       "SET  tz=EST5EDT,M3.2.0,M11.1.0\r\n"
       "SET UNIX.UID = 7\r\n"
       "SET UNIX.UID=100\r\n"
       "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
       "SET NFS.PERMISSION.BITS=640\r\n"
       "LIBPATH=C:\\TCPIP\\DLL"},
      {"bits changed, the second line kept when the user says No",
       {{NFS_BITS, "640"}},
       {{"second SET NFS.PERMISSION.BITS statement", CFG_ANSWER_NO}},
       "REM boot\r\n"
       "SET  tz=EST5EDT,M3.2.0,M11.1.0\r\n"
       "SET UNIX.UID = 7\r\n"
       "SET UNIX.UID=100\r\n"
       "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
       "SET NFS.PERMISSION.BITS=640\r\n"
       "SET NFS.PERMISSION.BITS=600\r\n"
       "LIBPATH=C:\\TCPIP\\DLL"},
      {"tz cleared: its line goes; new settings appended in order, after the last line ended",
       {{NFS_DBITS, "750"}, {NFS_TZ, ""}, {NFS_GID, "20"}},
       {},
       "REM boot\r\n"
       "SET UNIX.UID = 7\r\n"
       "SET UNIX.UID=100\r\n"
       "SET PATH=C:\\TCPIP\\BIN;C:\\\r\n"
       "SET NFS.PERMISSION.BITS=644\r\n"
       "SET NFS.PERMISSION.BITS=600\r\n"
       "LIBPATH=C:\\TCPIP\\DLL\r\n"
       "SET UNIX.GID=20\r\n"
       "SET NFS.PERMISSION.DBITS=750\r\n"},
  };
  // A new Root for each case gives each its own CONFIG.SYS and no earlier backup, so CONFIG.BK1 is
  // the name to expect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root r;
    r.write("C/CONFIG.SYS", kConfig);
    cfg_init_tcpip_data(0);
    for (auto [i, text] : c.changes) {
      // The writer goes by this flag: the TZ line stays whole in the first case because its flag
      // is 0, although the loaded text is cut.
      tcp_data->settings->s[i].changed = 1;
      tcp_data->settings->s[i].text = text;
    }
    // Boxes are matched in the order scripted, and the question about the file comes before the
    // one about a second statement.
    r.answer("updated in the C:\\CONFIG.SYS file", CFG_ANSWER_YES);
    for (auto [text, a] : c.answers) r.answer(text, a);
    EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
    EXPECT_EQ(r.read("C/CONFIG.SYS"), c.expected);
    EXPECT_EQ(r.read("C/CONFIG.BK1"), kConfig);
    EXPECT_FALSE(r.exists("C/TCPIP/TMP/CONFIG.NFS"));
  }
}

TEST(LeafWriters, DeclinedConfigSysGoesToTheReferenceFile) {
  Root r;
  r.write("C/CONFIG.SYS", kConfig);
  cfg_init_tcpip_data(0);
  tcp_data->settings->s[NFS_GID] = {1, "20"};
  // Flagged but empty, and CONFIG.SYS has no such line: there is nothing to set or remove, so the
  // reference file gets no DBITS line.
  tcp_data->settings->s[NFS_DBITS] = {1, ""};
  r.answer("updated in the C:\\CONFIG.SYS file", CFG_ANSWER_NO);
  r.answer("saved for you in the file\n\nC:\\TCPIP\\TMP\\CONFIG.NFS", CFG_ANSWER_OK);
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_EQ(r.read("C/CONFIG.SYS"), kConfig);
  EXPECT_EQ(r.read("C/TCPIP/TMP/CONFIG.NFS"), "SET UNIX.GID=20\r\n");
}

TEST(LeafWriters, ListsInTheirColumns) {
  Root r;
  r.write("C/TCPIP/ETC/EXPORTS", "# mine\r\n/old host\r\n");
  r.write("C/TCPIP/ETC/FSTAB", "mount X: h:/x\r\n");
  cfg_init_tcpip_data(0);
  // Emptying the list leaves exports_comments alone, so # mine still comes out below the heading.
  exports_free(&tcp_data->exports);
  exports_append(&tcp_data->exports, exported("/u", 1, "host1", "x"));
  exports_append(&tcp_data->exports, exported("/srv/data", 0, "", ""));
  // 34 characters overflow the 30-wide directory column; the name is written whole and the rest of
  // the line moves right.
  exports_append(&tcp_data->exports, exported(std::string(34, 'd'), 0, "my-pc", ""));
  // 1 + 29 = 30 characters fill the column exactly, so a space is added to keep -ro off the name.
  // Without -ro, the four blanks of that field already part the name from the clients.
  exports_append(&tcp_data->exports, exported("/" + std::string(29, 'e'), 1, "h", ""));
  fstab_free(&tcp_data->fstab);
  fstab_append(&tcp_data->fstab, started("mount", "N: 127.0.0.1:/export", "home"));
  fstab_append(&tcp_data->fstab, started("mountlonger", "N: h:/u ", ""));
  tcp_data->exports_changed = tcp_data->fstab_changed = 1;
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  // The columns are directory 30, -ro 4 and clients 30, so a comment starts at offset 64, under
  // its heading: 10 + 20 + 7 + 23 + 4 = 64. With neither clients nor comment the line stops after
  // the -ro field.
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS"), "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) +
                                               "    COMMENT\r\n"
                                               "# mine\r\n"
                                               "/u" +
                                               sp(28) + "-ro host1" + sp(25) +
                                               "#x\r\n"
                                               "/srv/data" +
                                               sp(21) + "    \r\n" + std::string(34, 'd') +
                                               "    my-pc" + sp(25) +
                                               "\r\n"
                                               "/" +
                                               std::string(29, 'e') + " -ro h" + sp(29) + "\r\n");
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS.BK1"), "# mine\r\n/old host\r\n");
  // Command and subcommands take 10 and 50 columns: 5 + 5, then 20 + 30. The 11 characters of
  // mountlonger do not fit, so a single space follows them. FSTAB gets no heading.
  EXPECT_EQ(r.read("C/TCPIP/ETC/FSTAB"), "mount" + sp(5) + "N: 127.0.0.1:/export" + sp(30) +
                                             "#home\r\n"
                                             "mountlonger N: h:/u " +
                                             sp(42) + "\r\n");
  EXPECT_EQ(r.read("C/TCPIP/ETC/FSTAB.BA1"), "mount X: h:/x\r\n");

  // What was written reads back as the same lists.
  cfg_init_tcpip_data(0);
  EXPECT_EQ(exports_text(*tcp_data), "/u|ro|host1 |x\n/srv/data|rw||\n" + std::string(34, 'd') +
                                         "|rw|my-pc |\n/" + std::string(29, 'e') + "|ro|h |\n");
  EXPECT_EQ(fstab_text(*tcp_data), "mount|N: 127.0.0.1:/export |home\nmountlonger|N: h:/u |\n");
  // The heading line is recognized on reading and not taken for a comment of the user, or each
  // save would add another.
  EXPECT_EQ(texts(tcp_data->exports_comments), std::vector<std::string>{"# mine"});
}

TEST(LeafWriters, ReadChangeSaveRereadKeepsTheLists) {
  Root r;
  r.write("C/TCPIP/ETC/EXPORTS", kExports);
  r.write("C/TCPIP/ETC/FSTAB", kFstab);
  cfg_init_tcpip_data(0);
  const std::string exports = exports_text(*tcp_data), fstab = fstab_text(*tcp_data);
  tcp_data->exports_changed = tcp_data->fstab_changed = 1;
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  const std::string written = r.read("C/TCPIP/ETC/EXPORTS");
  cfg_init_tcpip_data(0);
  EXPECT_EQ(exports_text(*tcp_data), exports);
  EXPECT_EQ(fstab_text(*tcp_data), fstab);
  // A second save of the same lists writes the same bytes. FSTAB keeps one
  // backup, FSTAB.BA1, replaced by each save.
  const std::string written_fstab = r.read("C/TCPIP/ETC/FSTAB");
  tcp_data->exports_changed = tcp_data->fstab_changed = 1;
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS"), written);
  // The first save put the file as found in EXPORTS.BK1; the second takes the next free number for
  // what the first wrote.
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS.BK2"), written);
  EXPECT_EQ(r.read("C/TCPIP/ETC/FSTAB"), written_fstab);
  EXPECT_EQ(r.read("C/TCPIP/ETC/FSTAB.BA1"), written_fstab);
  EXPECT_EQ(
      r.names("C/TCPIP/ETC"),
      (std::vector<std::string>{"EXPORTS", "EXPORTS.BK1", "EXPORTS.BK2", "FSTAB", "FSTAB.BA1"}));
}

TEST(LeafWriters, EmptyListLeavesOnlyTheBackup) {
  Root r;
  r.write("C/TCPIP/ETC/EXPORTS", kExports);
  // All nine backup names are taken and each file holds its own digit, so the contents show where
  // the rotation moved them.
  for (int k = 1; k <= 9; ++k)
    r.write("C/TCPIP/ETC/EXPORTS.BK" + std::to_string(k), std::to_string(k));
  cfg_init_tcpip_data(0);
  exports_free(&tcp_data->exports);
  tcp_data->exports_changed = 1;
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  // kExports has a comment line, but comments alone do not keep the file: without entries it goes.
  EXPECT_FALSE(r.exists("C/TCPIP/ETC/EXPORTS"));
  // The oldest, 1, dropped out, 2 moved down to BK1 and the newest copy took BK9.
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS.BK9"), kExports);
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS.BK1"), "2");
  // The colon follows 9 in ASCII, so this is the name that counting one past BK9 would give.
  EXPECT_FALSE(r.exists("C/TCPIP/ETC/EXPORTS.BK:"));
}

TEST(LeafWriters, LockedFileDeclinedStaysWhole) {
  Root r;
  r.write("C/TCPIP/ETC/FSTAB", kFstab);
  ::chmod(r.host("C/TCPIP/ETC/FSTAB").c_str(), 0444);
  cfg_init_tcpip_data(0);
  tcp_data->fstab_changed = 1;
  r.answer("is either marked as read only", CFG_ANSWER_NO);
  r.answer("The Fstab Data were not saved.", CFG_ANSWER_OK);
  // An answer of No gives up this one file and still returns 0, where Cancel in the next test
  // returns 1.
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_EQ(r.read("C/TCPIP/ETC/FSTAB"), kFstab);
}

TEST(LeafWriters, CancelStopsTheWholeSave) {
  Root r;
  r.write("C/TCPIP/ETC/EXPORTS", kExports);
  chBootDrive = 'D';  // no such drive: CONFIG.SYS cannot be created
  cfg_init_tcpip_data(0);
  tcp_data->settings->s[NFS_TZ] = {1, "CST6CDT"};
  // EXPORTS is flagged so that it has something to save; it comes after CONFIG.SYS and must not be
  // reached once the user cancels.
  tcp_data->exports_changed = 1;
  r.answer("updated in the D:\\CONFIG.SYS file", CFG_ANSWER_YES);
  r.answer("could not be created", CFG_ANSWER_CANCEL);
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 1);
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS"), kExports);
  EXPECT_FALSE(r.exists("C/TCPIP/ETC/EXPORTS.BK1"));
}

}  // namespace

namespace {

// The list file name after it held before, was read, its first entry
// edited by edit (none: untouched) and the lists saved.
template <typename E>
std::string saved_after(Root& r, const std::string& name, const std::string& before,
                        E* NfsData::*list, const std::function<void(E&)>& edit) {
  r.write("C/TCPIP/ETC/" + name, before);
  cfg_init_tcpip_data(0);
  // A text no case expects makes the comparison fail, in place of a null entry being edited.
  if (tcp_data->*list == nullptr) return "no entry read";
  if (edit) edit(*(tcp_data->*list));
  tcp_data->exports_changed = tcp_data->fstab_changed = 1;
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  return r.read("C/TCPIP/ETC/" + name);
}

// EXPORTS and FSTAB lines read, edited as the page edits them, saved and
// read again: options the page does not show stay on the line, in order,
// whatever happens to -ro and the clients; a line the page did not touch
// goes back byte for byte.
TEST(LeafLists, ReadEditSaveReread) {
  struct Case {
    const char* name;
    std::string exports;                      // the file as found
    std::function<void(ExportsEntry&)> edit;  // on the first entry; none: untouched
    std::string written;                      // the file after the save
    std::string reread;                       // its first entry read back
  } cases[] = {
      {"options kept when the clients change", "/secret -access=trusted1:trusted2\r\n",
       [](ExportsEntry& e) { e.clients = "h9"; },
       "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) + "    COMMENT\r\n/secret" + sp(23) +
           "    -access=trusted1:trusted2 h9" + sp(28) + "\r\n",
       "/secret|rw|h9 ||-access=trusted1:trusted2 "},
      {"options kept in order when -ro goes on", "/w -rw=h1 -anon=0 h2\n",
       [](ExportsEntry& e) { e.read_only = 1; },
       "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) + "    COMMENT\n/w" + sp(28) +
           "-ro -rw=h1 -anon=0 h2 " + sp(27) + "\n",
       "/w|ro|h2 ||-rw=h1 -anon=0 "},
      {"options kept when -ro goes off", "/w -anon=0 -ro h2 #c\r\n",
       [](ExportsEntry& e) { e.read_only = 0; },
       "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) + "    COMMENT\r\n/w" + sp(28) +
           "    -anon=0 h2 " + sp(27) + "#c\r\n",
       "/w|rw|h2 |c|-anon=0 "},
      {"untouched lines byte for byte", "/w\t-rw=h1  h2\t#c \n/x h3\n", nullptr,
       "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) + "    COMMENT\n/w\t-rw=h1  h2\t#c \n/x h3\n",
       "/w|rw|h2 |c|-rw=h1 "},
      {"a final Ctrl-Z stays last", "/w h1\r\n\x1a", [](ExportsEntry& e) { e.comment = "x"; },
       "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) + "    COMMENT\r\n/w" + sp(28) + "    h1 " +
           sp(27) + "#x\r\n\x1a",
       "/w|rw|h1 |x|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root r;
    // The edits change fields and set no mark on the entry, so the writer must tell from the
    // contents whether a line can go back as it stood. Options stand before the clients and
    // outside their 30 columns: h9 is padded by 28 whatever options precede it, and the comment
    // moves right.
    EXPECT_EQ(saved_after(r, "EXPORTS", c.exports, &NfsData::exports, c.edit), c.written);
    EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS.BK1"), c.exports);
    cfg_init_tcpip_data(0);
    const ExportsEntry& e = *tcp_data->exports;
    EXPECT_EQ(e.directory + "|" + (e.read_only ? "ro" : "rw") + "|" + e.clients + "|" + e.comment +
                  "|" + e.options,
              c.reread);
  }

  struct FstabCase {
    const char* name;
    std::string fstab;
    std::function<void(FstabEntry&)> edit;
    std::string written;
  } fstab_cases[] = {
      {"untouched lines byte for byte", "mount  N: h:/u\t#home\nkvhenter -l u h\n", nullptr,
       "mount  N: h:/u\t#home\nkvhenter -l u h\n"},
      {"an edited line in its columns, the others as they stood",
       "mount  N: h:/u\t#home\nkvhenter -l u h\n",
       [](FstabEntry& e) { e.subcommands = "M: h:/v "; },
       "mount     M: h:/v " + sp(42) + "#home\nkvhenter -l u h\n"},
  };
  for (const FstabCase& c : fstab_cases) {
    SCOPED_TRACE(c.name);
    Root r;
    // The edited subcommands, M: h:/v with the closing space, are 8 characters and get 42 blanks,
    // the 50 of the column; the kvhenter line keeps its single spaces.
    EXPECT_EQ(saved_after(r, "FSTAB", c.fstab, &NfsData::fstab, c.edit), c.written);
  }
}

// A directory listed on several lines is one entry: deleting it removes
// every line of that directory; kept, all its lines stay.
TEST(LeafLists, EveryLineOfADirectoryGoesWithItsEntry) {
  Root r;
  r.write("C/TCPIP/ETC/EXPORTS", "/u h1\r\n/v h3\r\n/u h2\r\n/v h4\r\n");
  cfg_init_tcpip_data(0);
  ASSERT_EQ(exports_count(tcp_data->exports), 2);
  ExportsEntry* u = tcp_data->exports;
  // Unlinking only takes the entry out of the list; the memory is then the test's to delete.
  exports_unlink(&tcp_data->exports, u);
  delete u;
  tcp_data->exports_changed = 1;
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS"),
            "#DIRECTORY" + sp(20) + "CLIENTS" + sp(23) + "    COMMENT\r\n/v h3\r\n/v h4\r\n");
}

// A Ctrl-Z inside CONFIG.SYS is a byte of its line: the settings after it
// are read, and a save keeps every line, the final Ctrl-Z still last.
TEST(LeafFiles, ConfigSysReadWholePastACtrlZ) {
  Root r;
  const std::string config =
      "REM a\r\n\x1a\r\nSET ETC=C:\\TCPIP\\ETC\r\nSET TZ=CST6CDT\r\nSET UNIX.UID=5\r\n\x1a";
  r.write("C/CONFIG.SYS", config);
  cfg_init_tcpip_data(0);
  EXPECT_EQ(tcp_data->settings->s[NFS_TZ].text, "CST6CDT");
  EXPECT_EQ(tcp_data->settings->s[NFS_UID].text, "5");
  // One setting has a line to replace and the other has none: UID changes in place and GID is
  // appended, ahead of the final Ctrl-Z.
  tcp_data->settings->s[NFS_UID] = {1, "500"};
  tcp_data->settings->s[NFS_GID] = {1, "20"};
  r.answer("updated in the C:\\CONFIG.SYS file", CFG_ANSWER_YES);
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_EQ(
      r.read("C/CONFIG.SYS"),
      "REM a\r\n\x1a\r\nSET ETC=C:\\TCPIP\\ETC\r\nSET TZ=CST6CDT\r\nSET UNIX.UID=500\r\nSET UNIX.GID=20\r\n\x1a");
  EXPECT_EQ(r.read("C/CONFIG.BK1"), config);
}

// Every entry deleted while the old backup cannot be replaced: the notice
// says the list is saved without a backup, and so it is: EXPORTS goes.
TEST(LeafLists, EmptyListWithoutBackupDoesWhatTheNoticeSays) {
  Root r;
  r.write("C/TCPIP/ETC/EXPORTS", kExports);
  // Nine read-only backups: the rotation can neither drop nor replace one.
  for (int k = 1; k <= 9; ++k) {
    const std::string name = "EXPORTS.BK" + std::to_string(k);
    r.write("C/TCPIP/ETC/" + name, "older");
    ASSERT_EQ(sys_set_file_attr(("C:\\TCPIP\\ETC\\" + name).c_str(), FATTR_READONLY), NO_ERROR);
  }
  cfg_init_tcpip_data(0);
  exports_free(&tcp_data->exports);
  tcp_data->exports_changed = 1;
  // No here does not stop the save: it goes on without a backup, after the notice.
  r.answer("The backup file:", CFG_ANSWER_NO);
  r.answer("The Exports Data will be saved without retaining a backup copy of the original data.",
           CFG_ANSWER_OK);
  EXPECT_EQ(cfg_write_tcpip_data(0, base_directory.c_str()), 0);
  EXPECT_FALSE(r.exists("C/TCPIP/ETC/EXPORTS"));
  // BK9 is where the newest copy would have gone, so its old text shows that none was made.
  EXPECT_EQ(r.read("C/TCPIP/ETC/EXPORTS.BK9"), "older");
}

}  // namespace
