// The readers' line rules as tables: normalised line in, record out.
#include <gtest/gtest.h>

#include "nfsdata.h"

namespace {

// Each case feeds its lines in order into one fresh record, so a later line meets the text an
// earlier one left. UNIX.UID keeps 8 characters: after "100" there is room and "200" replaces it,
// but "12345678" fills the text and the later "9" is ignored. TZ keeps 9, so "EST5EDT,M3.2.0" is
// cut to "EST5EDT,M".
TEST(LeafConfigLines, ValueTakenByRule) {
  struct Case {
    std::vector<const char*> lines;
    int setting;
    const char* value;
  } cases[] = {
      {{"set tz=CST6CDT "}, NFS_TZ, "CST6CDT"},
      {{"SET TZ = CST6CDT "}, NFS_TZ, ""},  // blanks around '=' do not match
      {{"SET UNIX.UID=100 ", "SET UNIX.UID=200 "}, NFS_UID, "200"},
      {{"SET UNIX.UID=12345678 ", "SET UNIX.UID=9 "}, NFS_UID, "12345678"},
      {{"SET TZ=EST5EDT,M3.2.0 "}, NFS_TZ, "EST5EDT,M"},
      {{"SET UNIX.GID=7 ", "SET UNIX.GID= "}, NFS_GID, "7"},  // an empty value keeps the text
      {{"SET NFS.PERMISSION.BITS=644 rest "}, NFS_BITS, "644"},
      {{"SET NFS.PERMISSION.DBITS=755 "}, NFS_DBITS, "755"},
      {{"SET NFS.PERMISSION.DBITS=755 "}, NFS_BITS, ""},
      {{"SET TZX=1 ", "REM SET TZ=1 "}, NFS_TZ, ""},
  };
  for (const Case& c : cases) {
    NfsSettings s;
    for (const char* l : c.lines) config_line_value(&s, l);
    EXPECT_EQ(s.s[c.setting].text, c.value) << c.lines[0];
    // Reading a line must leave the changed flag at 0, because the flag marks a page value that
    // differs from the one read.
    for (const NfsSetting& each : s.s) EXPECT_EQ(each.changed, 0);
  }
}

// The search for '#' starts after the first word, so "/u#c" stays a directory and gives no
// comment. Only the exact word -ro sets read_only: "-rox" and "-anon=0" go to the other options,
// and neither reaches the clients.
TEST(LeafExportsLines, EntriesByRule) {
  struct Case {
    const char* line;
    bool entry;
    const char* directory;
    bool read_only;
    // Clients keep the blank after each name, while a comment loses its trailing one.
    const char* clients;
    const char* comment;
  } cases[] = {
      {"/u -ro host1 host2 #shared ", true, "/u", true, "host1 host2 ", "shared"},
      {"/u my-pc host2 ", true, "/u", false, "my-pc host2 ", ""},  // names kept whole
      {"/u host1 #not -ro here ", true, "/u", false, "host1 ", "not -ro here"},
      {"/u pc-ro ", true, "/u", false, "pc-ro ", ""},
      {"/u host1 -ro ", true, "/u", true, "host1 ", ""},
      {"/u -rox -anon=0 host1 ", true, "/u", false, "host1 ", ""},
      {"/u#c ", true, "/u#c", false, "", ""},
      {"/u ", true, "/u", false, "", ""},
      {"/u", true, "/u", false, "", ""},
      {"/u #only a comment ", true, "/u", false, "", "only a comment"},
      {"# a comment ", false, "", false, "", ""},
      {"", false, "", false, "", ""},
  };
  for (const Case& c : cases) {
    ExportsEntry e;
    ASSERT_EQ(exports_line_entry(c.line, &e), c.entry) << c.line;
    // For a line without an entry the reader returns before touching the record, so there are no
    // fields to compare.
    if (!c.entry) continue;
    EXPECT_EQ(e.directory, c.directory) << c.line;
    EXPECT_EQ(e.read_only, c.read_only) << c.line;
    EXPECT_EQ(e.clients, c.clients) << c.line;
    EXPECT_EQ(e.comment, c.comment) << c.line;
  }
  // A directory longer than the field's 259 characters stays one word.
  const std::string longdir = "/" + std::string(300, 'd');
  ExportsEntry e;
  ASSERT_TRUE(exports_line_entry((longdir + " host1 ").c_str(), &e));
  EXPECT_EQ(e.directory, longdir);
  EXPECT_EQ(e.clients, "host1 ");
}

// Unlike EXPORTS, a line starting with '#' gives an entry here: the first word is taken before '#'
// is looked for, so "# note " becomes the command "#" with "note " as its subcommands.
TEST(LeafFstabLines, EntriesByRule) {
  struct Case {
    const char* line;
    bool entry;
    const char* command;
    const char* subcommands;
    const char* comment;
  } cases[] = {
      {"mount N: host:/u #home ", true, "mount", "N: host:/u ", "home"},
      {"# note ", true, "#", "note ", ""},
      {"kvhenter -l user host ", true, "kvhenter", "-l user host ", ""},
      {"mountlonger N: h:/u ", true, "mountlonger", "N: h:/u ", ""},  // whole first word
      {"mount ", true, "mount", "", ""},
      {"mount", true, "mount", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    FstabEntry e;
    ASSERT_EQ(fstab_line_entry(c.line, &e), c.entry) << c.line;
    if (!c.entry) continue;
    EXPECT_EQ(e.command, c.command) << c.line;
    EXPECT_EQ(e.subcommands, c.subcommands) << c.line;
    EXPECT_EQ(e.comment, c.comment) << c.line;
  }
}

// The limits are met from both sides: 65535 passes and 65536 fails; octal 0777 is 511 and passes,
// while 1000 is 512 and fails. "8" fails as a digit, whatever its size.
TEST(LeafFieldValues, CheckedAfterTrimming) {
  struct Case {
    int setting;
    const char* typed;
    bool valid;
  } cases[] = {
      {NFS_UID, "", true},       {NFS_UID, "0", true},        {NFS_UID, " 65535 ", true},
      {NFS_UID, "65536", false}, {NFS_UID, "abc", false},     {NFS_UID, "-1", false},
      {NFS_GID, "12a", false},   {NFS_GID, "100", true},      {NFS_BITS, "777", true},
      {NFS_BITS, "0777", true},  {NFS_BITS, "1000", false},   {NFS_BITS, "8", false},
      {NFS_DBITS, "755", true},  {NFS_DBITS, "7x5", false},   {NFS_TZ, "CST6CDT", true},
      {NFS_TZ, "CST 6", false},  {NFS_TZ, " est5edt ", true},
  };
  // Trimming comes first, as a blank left in the text would fail the check: " 65535 " is valid
  // only once trimmed.
  for (const Case& c : cases)
    EXPECT_EQ(nfs_value_valid(c.setting, trim_field(c.typed)), c.valid) << c.typed;
}

}  // namespace
