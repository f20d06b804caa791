// Open files on an NFS drive, end to end: programs of a booted system root
// open, write, read, seek, resize and close files on a drive that kvmaster
// attached to a folder nfstestd exports, and the bytes are checked in that
// folder on the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "meridol/file.h"
#include "meridol/handle.h"
#include "testsupport/nfs_road.h"

namespace {

using testsupport::Result;
using testsupport::TempDir;

namespace fs = std::filesystem;

// The shared road, with a local folder for files copied in and out.
class FilexferRoad : public testsupport::Road {
 protected:
  void megabyte_round_trip(const std::vector<std::string>& options);
  std::string host_bytes(const std::string& name) const {
    return testsupport::read_file(host(name));
  }

  TempDir local_;
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// Opens path, writes data in one call and closes: "rc action actual close-rc".
std::string write_through(const std::string& path, const std::string& data, uint32_t flags,
                          uint32_t mode = OMODE_READWRITE | OMODE_DENY_WRITE) {
  HFILE h;
  uint32_t action = 0, actual = 0;
  APIRET rc = sys_open(path.c_str(), &h, &action, 0, 0, flags, mode);
  if (rc) return "open " + std::to_string(rc);
  rc = sys_write(h, data.data(), uint32_t(data.size()), &actual);
  const APIRET crc = sys_close(h);
  return std::to_string(rc) + " " + std::to_string(action) + " " + std::to_string(actual) + " " +
         std::to_string(crc);
}

// The whole file through one open: its bytes, or "error N".
std::string read_whole(const std::string& path, uint32_t want) {
  HFILE h;
  uint32_t action = 0, actual = 0;
  APIRET rc =
      sys_open(path.c_str(), &h, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_NONE);
  if (rc) return "error " + std::to_string(rc);
  std::string out(want, '\0');
  rc = sys_read(h, out.data(), want, &actual);
  sys_close(h);
  if (rc) return "error " + std::to_string(rc);
  out.resize(actual);
  return out;
}

// Inline transfers unless options start block-I/O daemons.
void FilexferRoad::megabyte_round_trip(const std::vector<std::string>& options) {
  start_kvmaster(options);
  attach("N:");
  const std::string data = random_bytes(1 << 20, 7);
  // Through the system's own copy, both ways.
  ASSERT_TRUE(testsupport::write_file(local_.sub("big.bin"), data));
  Result r = meridol({"copy", local_.sub("big.bin"), "N:\\BIG.BIN"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // New names are lower-cased on the server.
  EXPECT_TRUE(host_bytes("big.bin") == data);
  r = meridol({"copy", "N:\\BIG.BIN", local_.sub("back.bin")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::read_file(local_.sub("back.bin")) == data);

  // And by a program of the system in one write and one read.
  const std::string other = random_bytes(1 << 20, 8);
  EXPECT_EQ(in_root([&] { return write_through("N:\\Other.Bin", other, OPENF_CREATE_NEW); }),
            "0 2 1048576 0");
  EXPECT_TRUE(host_bytes("other.bin") == other);
  EXPECT_TRUE(in_root([&] { return read_whole("N:\\OTHER.BIN", 2 << 20); }) == other);
}

TEST_F(FilexferRoad, MegabyteWrittenAndReadBackWithEqualBytes) { megabyte_round_trip({"-s0"}); }

// The same with reads through the block-I/O daemons (the default).
TEST_F(FilexferRoad, MegabyteReadThroughTheBlockDaemons) { megabyte_round_trip({}); }

TEST_F(FilexferRoad, TextConversionOnWriteInBothModes) {
  start_kvmaster();
  attach("U:", {"--unix-text"});
  attach("B:", {"--blank-text"});
  struct Case {
    const char* name;
    std::string in, unix_out, blank_out;
  } cases[] = {
      {"crlf.txt", "one\r\ntwo\r\n", "one\ntwo\n", "one \ntwo \n"},
      {"lonecr.txt", "a\rx", "a\rx", "a x"},
      {"ctrlz.txt", "\x1a", " ", " "},
      {"ctrlzend.txt", "end\r\n\x1a", "end\n", "end \n"},
  };
  for (const Case& c : cases) {
    const std::string n = std::to_string(c.in.size());
    // The whole request counts as written, whatever reached the file.
    EXPECT_EQ(in_root([&] {
                return write_through(std::string("U:\\") + c.name, c.in, OPENF_CREATE_NEW);
              }),
              "0 2 " + n + " 0");
    EXPECT_EQ(host_bytes(c.name), c.unix_out) << c.name;
    EXPECT_EQ(in_root([&] {
                return write_through(std::string("B:\\") + c.name, c.in, OPENF_REPLACE_EXISTING);
              }),
              "0 3 " + n + " 0");
    EXPECT_EQ(host_bytes(c.name), c.blank_out) << c.name;
  }
  // The next write goes where the converted data ended.
  EXPECT_EQ(in_root([] {
              HFILE h;
              uint32_t action, a1 = 0, a2 = 0;
              if (sys_open("U:\\TWO.TXT", &h, &action, 0, 0, OPENF_CREATE_NEW,
                           OMODE_WRITE | OMODE_DENY_ALL))
                return std::string("open");
              APIRET r1 = sys_write(h, "ab\r\n", 4, &a1);
              APIRET r2 = sys_write(h, "cd\r\n", 4, &a2);
              sys_close(h);
              return std::to_string(r1) + std::to_string(r2) + " " + std::to_string(a1 + a2);
            }),
            "00 8");
  EXPECT_EQ(host_bytes("two.txt"), "ab\ncd\n");
}

TEST_F(FilexferRoad, OpenActionsAndReplace) {
  start_kvmaster();
  attach("N:");
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t size;
    std::string answer;  // "rc action"
    size_t host_size;
  } cases[] = {
      {"open existing", OPENF_OPEN_EXISTING, 0, "0 1", 100},
      {"replace to 0", OPENF_REPLACE_EXISTING, 0, "0 3", 0},
      {"replace to 10", OPENF_REPLACE_EXISTING | OPENF_CREATE_NEW, 10, "0 3", 10},
      {"create only, file exists", OPENF_CREATE_NEW, 0, "110 0", 100},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testsupport::write_file(host("r.dat"), std::string(100, 'r')));
    EXPECT_EQ(in_root([&] {
                HFILE h;
                uint32_t action = 0;
                APIRET rc = sys_open("N:\\R.DAT", &h, &action, c.size, 0, c.flags,
                                     OMODE_READWRITE | OMODE_DENY_WRITE);
                if (rc == 0) sys_close(h);
                return std::to_string(rc) + " " + std::to_string(action);
              }),
              c.answer)
        << c.what;
    EXPECT_EQ(fs::file_size(host("r.dat")), c.host_size) << c.what;
  }
  // A missing file is created only when asked, under a lower-cased name.
  EXPECT_EQ(in_root([] {
              HFILE h;
              uint32_t action = 0;
              APIRET rc = sys_open("N:\\New.Dat", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                                   OMODE_READ | OMODE_DENY_NONE);
              return std::to_string(rc);
            }),
            "110");
  EXPECT_FALSE(fs::exists(host("new.dat")));
  EXPECT_EQ(in_root([] {
              HFILE h;
              uint32_t action = 0;
              APIRET rc = sys_open("N:\\New.Dat", &h, &action, 33, 0, OPENF_CREATE_NEW,
                                   OMODE_WRITE | OMODE_DENY_NONE);
              if (rc == 0) sys_close(h);
              return std::to_string(rc) + " " + std::to_string(action);
            }),
            "0 2");
  ASSERT_TRUE(fs::exists(host("new.dat")));
  EXPECT_EQ(fs::file_size(host("new.dat")), 33u);

  // What an open finds besides a plain file, and the write permission of
  // the drive owner's class (read access is never checked).
  fs::create_directory(host("sub"));
  ASSERT_TRUE(testsupport::write_file(host("ro.dat"), "ro"));
  fs::permissions(host("ro.dat"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Refusal {
    const char* path;
    uint32_t mode;
    APIRET rc;
  } refusals[] = {
      {"N:\\SUB", OMODE_READ | OMODE_DENY_NONE, 2},
      {"N:\\RO.DAT", OMODE_WRITE | OMODE_DENY_NONE, 5},
      {"N:\\RO.DAT", OMODE_READWRITE | OMODE_DENY_NONE, 5},
      {"N:\\RO.DAT", OMODE_READ | OMODE_DENY_NONE, 0},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(in_root([&] {
                HFILE h;
                uint32_t action = 0;
                APIRET rc = sys_open(r.path, &h, &action, 0, 0, OPENF_OPEN_EXISTING, r.mode);
                if (rc == 0) sys_close(h);
                return std::to_string(rc);
              }),
              std::to_string(r.rc))
        << r.path << " " << r.mode;
  }
  EXPECT_TRUE(kvmaster_.wait_output("Open(RO.DAT): Failed, lacking the `user' permission.\n"))
      << kvmaster_.output_so_far();
}

TEST_F(FilexferRoad, ShrinkAndGrow) {
  start_kvmaster();
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("size.dat"), std::string(1000, 's')));
  EXPECT_EQ(in_root([&] {
              HFILE h;
              uint32_t action;
              if (sys_open("N:\\SIZE.DAT", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                           OMODE_READWRITE | OMODE_DENY_ALL))
                return std::string("open");
              std::string out = std::to_string(sys_set_file_size(h, 10));
              out += " " + std::to_string(fs::file_size(host("size.dat")));
              out += " " + std::to_string(sys_set_file_size(h, 5000));
              out += " " + std::to_string(fs::file_size(host("size.dat")));
              int64_t end = 0;
              const APIRET seek_rc = sys_seek(h, 0, 2, &end);
              out += " " + std::to_string(seek_rc) + " " + std::to_string(end);
              sys_close(h);
              return out;
            }),
            "0 10 0 5000 0 5000");
  EXPECT_EQ(host_bytes("size.dat"), std::string(10, 's') + std::string(4990, '\0'));
}

TEST_F(FilexferRoad, SeekMethodsAndReadsAtTheEnd) {
  start_kvmaster();
  attach("N:");
  std::string data = random_bytes(1200, 3);
  ASSERT_TRUE(testsupport::write_file(host("seek.dat"), data));
  // Each step: a seek (method, distance) and then a read of want bytes;
  // "seek-rc position read-rc count", where the read's bytes must be the
  // file's at the position reached.
  struct Step {
    int method;
    int64_t distance;
    uint32_t want;
    APIRET seek_rc;
    int64_t position;  // after the seek
    uint32_t got;
  } steps[] = {
      {0, 500, 1000, 0, 500, 700},  // a read across the end answers what is there
      {0, 1200, 10, 0, 1200, 0},    // at the end
      {0, 2000, 10, 0, 2000, 0},    // past the end
      {0, 5, 10, 0, 5, 10},
      {1, 5, 10, 0, 20, 10},      // from the current position (15 after
                                  // the read)
      {1, -31, 10, 131, 30, 10},  // before the start: refused, the position stays
      {2, -2, 10, 0, 1198, 2},
      {2, -1201, 10, 131, 1200, 0},
      {0, -1, 10, 131, 1200, 0},
  };
  const std::string answer = in_root([&] {
    HFILE h;
    uint32_t action;
    if (sys_open("N:\\SEEK.DAT", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                 OMODE_READ | OMODE_DENY_NONE))
      return std::string("open");
    std::string out;
    int64_t pos = 0;
    for (const Step& s : steps) {
      int64_t at = -1;
      const APIRET src = sys_seek(h, s.distance, s.method, &at);
      if (src == 0) pos = at;
      std::string buf(s.want, '\0');
      uint32_t got = 0;
      const APIRET rrc = sys_read(h, buf.data(), s.want, &got);
      const bool same = data.compare(size_t(std::min<int64_t>(pos, 1200)), got, buf, 0, got) == 0;
      out += std::to_string(src) + " " + std::to_string(pos) + " " + std::to_string(rrc) + " " +
             std::to_string(got) + (same ? "" : " differs") + ";";
      pos += got;
    }
    sys_close(h);
    return out;
  });
  std::string want;
  for (const Step& s : steps)
    want += std::to_string(s.seek_rc) + " " + std::to_string(s.position) + " 0 " +
            std::to_string(s.got) + ";";
  EXPECT_EQ(answer, want);
}

TEST_F(FilexferRoad, CloseReleasesTheHandle) {
  start_kvmaster();
  attach("N:");
  ASSERT_TRUE(testsupport::write_file(host("c.dat"), "c"));
  // More opens than the daemon could hold at once: each close must give its
  // record back.
  EXPECT_EQ(in_root([] {
              for (int i = 0; i < 4200; ++i) {
                HFILE h;
                uint32_t action;
                APIRET rc = sys_open("N:\\C.DAT", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                                     OMODE_READ | OMODE_DENY_NONE);
                if (rc) return "open " + std::to_string(i) + ": " + std::to_string(rc);
                if ((rc = sys_close(h)) != 0)
                  return "close " + std::to_string(i) + ": " + std::to_string(rc);
              }
              return std::string("ok");
            }),
            "ok");
}

TEST_F(FilexferRoad, DroppedReplyRetriesThenFailsAndTheNextReadWorks) {
  start_kvmaster({"-t1", "-r1", "-s0"});
  attach("N:");
  const std::string data = random_bytes(3000, 11);
  ASSERT_TRUE(testsupport::write_file(host("drop.dat"), data));
  const std::string answer = in_root([&] {
    HFILE h;
    uint32_t action, got = 0;
    if (sys_open("N:\\DROP.DAT", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                 OMODE_READ | OMODE_DENY_NONE))
      return std::string("open");
    // Every try goes unanswered until the server is set right again.
    if (testd_.control("--drop nfs.READ:0") != "ok") return std::string("control");
    std::string buf(3000, '\0');
    std::string out = std::to_string(sys_read(h, buf.data(), 3000, &got));
    if (testd_.control("--reset") != "ok") return std::string("reset");
    int64_t at;
    sys_seek(h, 0, 0, &at);
    const APIRET again = sys_read(h, buf.data(), 3000, &got);
    out += " " + std::to_string(again) + " " + std::to_string(got);
    out += buf == data ? " same" : " differs";
    sys_close(h);
    return out;
  });
  EXPECT_EQ(answer, "50 0 3000 same");
  // The first try and the one retry, each reported, then the failure.
  ASSERT_TRUE(kvmaster_.wait_output(">>>>>>>>>>>RETRY failure!<<<<<<<<<<<\n"));
  const std::string out = kvmaster_.output_so_far();
  const std::string retries = out.substr(out.find(">>>>"));
  EXPECT_EQ(retries,
            ">>>>>>>>>>>RETRY!<<<<<<<<<<<\n>>>>>>>>>>>RETRY!<<<<<<<<<<<\n"
            ">>>>>>>>>>>RETRY failure!<<<<<<<<<<<\n");
  // Within the budget: two tries of 1 and 2 seconds send at most three
  // datagrams, all unanswered.
  const size_t dropped = log_count({"nfs READ", "dropped"});
  EXPECT_GE(dropped, 2u) << testd_.log();
  EXPECT_LE(dropped, 3u) << testd_.log();
}

// The handlers' own checks, reached the same way.
class FilehandlerRoad : public FilexferRoad {};

TEST_F(FilehandlerRoad, DirectAccessOpenHasNoRecord) {
  start_kvmaster();
  attach("N:");
  EXPECT_EQ(in_root([] {
              HFILE h;
              uint32_t action, got = 0;
              APIRET rc = sys_open("N:", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                                   0x8000 | OMODE_READ | OMODE_DENY_NONE);
              if (rc) return "open " + std::to_string(rc);
              char buf[16];
              std::string out = std::to_string(sys_read(h, buf, sizeof buf, &got));
              out += " " + std::to_string(sys_set_file_size(h, 10));
              out += " " + std::to_string(sys_close(h));
              return out;
            }),
            "6 6 0");
}

TEST_F(FilehandlerRoad, ReplaceRefusedByAShareLeavesTheFile) {
  start_kvmaster();
  attach("L:", {"--lock"});
  ASSERT_TRUE(testsupport::write_file(host("lock.dat"), std::string(100, 'l')));
  auto open_as = [this](uint32_t flags, uint32_t mode) {
    return in_root([=] {
      HFILE h;
      uint32_t action;
      APIRET rc = sys_open("L:\\LOCK.DAT", &h, &action, 0, 0, flags, mode);
      if (rc == 0) sys_close(h);
      return std::to_string(rc);
    });
  };
  {
    // Another program holds the file open, denying writers.
    testsupport::RootHolder holder(root_.path(), [] {
      HFILE h;
      uint32_t action;
      return std::to_string(sys_open("L:\\LOCK.DAT", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                                     OMODE_READ | OMODE_DENY_WRITE));
    });
    ASSERT_EQ(holder.answer(), "0");
    EXPECT_EQ(open_as(OPENF_REPLACE_EXISTING, OMODE_WRITE | OMODE_DENY_NONE), "32");
    // The refused replace cut nothing.
    EXPECT_EQ(fs::file_size(host("lock.dat")), 100u);
    EXPECT_EQ(open_as(OPENF_OPEN_EXISTING, OMODE_READ | OMODE_DENY_NONE), "0");
  }
  // The holder has gone: its last close gave the share back.
  std::string rc;
  for (int i = 0;
       i < 500 && (rc = open_as(OPENF_REPLACE_EXISTING, OMODE_WRITE | OMODE_DENY_ALL)) == "32"; ++i)
    poll(nullptr, 0, 10);
  EXPECT_EQ(rc, "0");
  EXPECT_EQ(fs::file_size(host("lock.dat")), 0u);
  EXPECT_NE(testd_.log().find("UNSHARE"), std::string::npos);
}

}  // namespace
