/*
 * Checks streams from both sides: what a stream writes is compared with the raw bytes that
 * TestRoot finds on the host, and raw bytes placed there are read back through a stream. Two
 * helpers write or read a whole file in a given mode and also check that closing succeeds. The
 * remaining tests keep one stream open to mix reads, writes and seeks, or provoke refusals. Each
 * test builds its own TestRoot first, since the C: paths are looked up in it.
 */
#include "meridol/file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_root.h"

namespace {

// A fatal assertion cannot be used in a function that returns a value, hence the soft check and
// early return. The eof check tells a real end from a read that stopped on an error.
std::string read_all(const char* path, const char* mode) {
  Stream* s = stream_open(path, mode);
  EXPECT_NE(s, nullptr) << path;
  if (!s) return {};
  std::string out;
  char buf[100];
  size_t n;
  while ((n = stream_read(buf, 1, sizeof buf, s)) > 0) out.append(buf, n);
  EXPECT_TRUE(stream_eof(s));
  EXPECT_EQ(stream_close(s), 0);
  return out;
}

void write_all(const char* path, const char* mode, const std::string& data) {
  Stream* s = stream_open(path, mode);
  ASSERT_NE(s, nullptr) << path;
  EXPECT_EQ(stream_write(data.data(), 1, data.size(), s), data.size());
  EXPECT_EQ(stream_close(s), 0);
}

TEST(FileStream, TextModeWritesCrLfAndReadsLf) {
  TestRoot root;
  write_all("C:\\Text.txt", "w", "one\ntwo\n\nend");
  EXPECT_EQ(root.read("C/Text.txt"), "one\r\ntwo\r\n\r\nend");
  EXPECT_EQ(read_all("c:\\text.TXT", "r"), "one\ntwo\n\nend");
  EXPECT_EQ(read_all("c:\\text.TXT", "rt"), "one\ntwo\n\nend");
  EXPECT_EQ(read_all("c:\\text.TXT", "rb"), "one\r\ntwo\r\n\r\nend");
  write_all("C:\\bin.dat", "wb", "a\nb\r\n");
  EXPECT_EQ(root.read("C/bin.dat"), "a\nb\r\n");
  write_all("C:\\t2.txt", "wt", "x\n");
  EXPECT_EQ(root.read("C/t2.txt"), "x\r\n");
}

TEST(FileStream, TextReadsAsTheRuntimeDoes) {
  TestRoot root;
  struct Case {
    std::string raw;
    std::string text;
  };
  // The last row puts the CR at index 4095, the final byte of the 4096-byte buffer, so the LF
  // arrives only with the refill made by the peek. In the "cr at end" row the peek meets the end,
  // yet the CR must still be delivered.
  const Case cases[] = {
      {"a\r\nb", "a\nb"},
      {"lone\rcr", "lone\rcr"},
      {"cr at end\r", "cr at end\r"},
      {"unix\nlines\n", "unix\nlines\n"},
      {"stop\x1A after", "stop"},
      {"\x1A", ""},
      {std::string(4095, 'x') + "\r\n", std::string(4095, 'x') + "\n"},  // CR LF across a refill
  };
  for (const Case& c : cases) {
    root.write("C/in.txt", c.raw);
    EXPECT_EQ(read_all("C:\\in.txt", "r"), c.text);
    // Binary mode returns the same bytes untouched, including those after a Ctrl-Z.
    EXPECT_EQ(read_all("C:\\in.txt", "rb"), c.raw);
  }
}

TEST(FileStream, LinesFormattingAndAppend) {
  TestRoot root;
  Stream* s = stream_open("C:\\Lines.txt", "w");
  ASSERT_NE(s, nullptr);
  // The count is of formatted characters, 14 plus the newline, not of the 16 bytes stored.
  EXPECT_EQ(stream_printf(s, "SET %s=%d\n", "NFS.UID", 42), 15);
  EXPECT_EQ(stream_puts("second\n", s), 0);
  EXPECT_EQ(stream_putc('z', s), 'z');
  EXPECT_EQ(stream_close(s), 0);
  // Appending drops the Ctrl-Z that ended the text.
  root.write("C/Lines.txt", root.read("C/Lines.txt") + "\x1A");
  write_all("C:\\lines.txt", "a", "\nthird\n");
  EXPECT_EQ(root.read("C/Lines.txt"), "SET NFS.UID=42\r\nsecond\r\nz\r\nthird\r\n");

  s = stream_open("C:\\lines.txt", "r");
  ASSERT_NE(s, nullptr);
  // Room for 7 characters and the terminator, so the 14 characters before the newline take two
  // calls and the third gets the newline alone.
  char line[8];
  ASSERT_NE(stream_gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "SET NFS");  // cut to the room
  ASSERT_NE(stream_gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, ".UID=42");
  ASSERT_NE(stream_gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "\n");
  EXPECT_EQ(stream_seek(s, 0, 0), 0);
  EXPECT_EQ(stream_getc(s), 'S');
  // The whole short file is in the buffer by now, but the position told is the reader's.
  EXPECT_EQ(stream_tell(s), 1);
  EXPECT_EQ(stream_close(s), 0);

  // A binary append keeps every byte.
  root.write("C/b.dat", "x\x1A");
  write_all("C:\\b.dat", "ab", "y");
  EXPECT_EQ(root.read("C/b.dat"), "x\x1Ay");
}

TEST(FileStream, ReadAndWriteOnOneStream) {
  TestRoot root;
  root.write("C/rw.txt", "abc\r\ndef\r\n");
  Stream* s = stream_open("C:\\rw.txt", "r+");
  ASSERT_NE(s, nullptr);
  char line[16];
  ASSERT_NE(stream_gets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "abc\n");
  // The line took 5 raw bytes and 5 more were read ahead; going back by 5 makes "XY" overwrite
  // "de".
  EXPECT_EQ(stream_puts("XY", s), 0);  // written where reading stopped
  EXPECT_EQ(stream_close(s), 0);
  EXPECT_EQ(root.read("C/rw.txt"), "abc\r\nXYf\r\n");
}

TEST(FileStream, FailuresAreClear) {
  TestRoot root;
  APIRET rc = 0;
  EXPECT_EQ(stream_open("C:\\missing.txt", "r", &rc), nullptr);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(stream_open("C:\\nodir\\x.txt", "w", &rc), nullptr);
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
  // The empty string and the unknown letters fail on the first character, the others on a repeated
  // or unexpected later one.
  for (const char* bad : {"", "x", "rr", "r++", "wtb", "q"}) {
    EXPECT_EQ(stream_open("C:\\x.txt", bad, &rc), nullptr) << bad;
    EXPECT_EQ(rc, ERROR_INVALID_PARAMETER) << bad;
  }
  // Bad modes are refused before the file system is asked, so not even "wtb" leaves a file.
  EXPECT_FALSE(root.exists("C/x.txt"));
  // The writer who shares with nobody keeps others out.
  Stream* w = stream_open("C:\\own.txt", "w", &rc, OMODE_DENY_ALL);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(stream_open("C:\\own.txt", "r", &rc), nullptr);
  EXPECT_EQ(rc, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(stream_close(w), 0);
  // A read-only stream refuses writes.
  Stream* r = stream_open("C:\\own.txt", "r");
  ASSERT_NE(r, nullptr);
  // The refusal comes before any buffer or error flag is touched, which is why the close below
  // still succeeds.
  EXPECT_EQ(stream_putc('x', r), -1);
  EXPECT_EQ(stream_close(r), 0);
  EXPECT_EQ(stream_close(nullptr), -1);
}

}  // namespace
