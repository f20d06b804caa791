// Drives with no folder reach the routing hook, split and normalised.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/test_root.h"
#include "meridol/file.h"
#include "meridol/find.h"
#include "meridol/path.h"
#include "remote_fs.h"

namespace {

// Puts a fake remote file system behind drive N and checks what the path, find and handle calls
// pass on to it. FakeRemote writes the file calls it gets as text into one list, while its open
// hands out a MemoryFile that answers reads, sizes and information without noting anything. The
// test makes its calls one after another and compares the list with the expected lines at the end,
// so order, spelling and number of calls all matter.
class MemoryFile final : public FileObject {
 public:
  explicit MemoryFile(std::string data) : data_(std::move(data)) {}
  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    // Reading at the end gives NO_ERROR with 0 bytes, the sign of end of file that copy_data also
    // relies on.
    const size_t n = std::min<size_t>(len, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    *actual = static_cast<uint32_t>(n);
    return NO_ERROR;
  }
  APIRET set_size(uint32_t size) override {
    data_.resize(size);
    return NO_ERROR;
  }
  APIRET query_info(FileStatus* st) override {
    *st = FileStatus{};
    st->size = static_cast<uint32_t>(data_.size());
    return NO_ERROR;
  }
  APIRET set_info(const FileStatus&, bool) override { return NO_ERROR; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Records every call as "name canonical-path".
class FakeRemote final : public RemoteFs {
 public:
  std::vector<std::string> calls;
  bool serves(char d) override { return d == 'N'; }
  APIRET open(const MeridolPath& p, uint32_t flags, uint32_t mode, uint32_t, uint32_t,
              uint32_t* action, std::unique_ptr<FileObject>* file) override {
    calls.push_back("open " + p.text() + " " + std::to_string(flags) + " " + std::to_string(mode));
    *action = ACTION_EXISTED;
    *file = std::make_unique<MemoryFile>("remote data");
    return NO_ERROR;
  }
  APIRET delete_file(const MeridolPath& p) override { return note("delete", p); }
  APIRET make_dir(const MeridolPath& p) override { return note("mkdir", p); }
  APIRET remove_dir(const MeridolPath& p) override { return note("rmdir", p); }
  APIRET move(const MeridolPath& a, const MeridolPath& b) override {
    calls.push_back("move " + a.text() + " " + b.text());
    return NO_ERROR;
  }
  APIRET query_path_info(const MeridolPath& p, FileStatus* st) override {
    *st = FileStatus{};
    st->attr = FATTR_DIRECTORY;
    return note("info", p);
  }
  APIRET set_path_info(const MeridolPath& p, const FileStatus&, bool) override {
    return note("setinfo", p);
  }
  APIRET set_attr(const MeridolPath& p, uint16_t) override { return note("setattr", p); }
  // Hands out search number 77, which has to come back in find_next and find_close when the test
  // passes its own handle hd.
  APIRET find_first(const MeridolPath& p, uint32_t, std::span<uint8_t> buf, uint32_t* count,
                    uint32_t* search) override {
    buf[22] = 1;
    buf[23] = 'x';
    buf[24] = 0;
    *count = 1;
    *search = 77;
    return note("find", p);
  }
  APIRET find_next(uint32_t search, std::span<uint8_t>, uint32_t* count) override {
    calls.push_back("next " + std::to_string(search));
    *count = 0;
    return ERROR_NO_MORE_FILES;
  }
  APIRET find_close(uint32_t search) override {
    calls.push_back("close " + std::to_string(search));
    return NO_ERROR;
  }
  APIRET fs_alloc(char d, FsAllocate* out) override {
    out->units = 1000;
    calls.push_back(std::string("alloc ") + d);
    return NO_ERROR;
  }
  APIRET change_dir(const MeridolPath& p) override { return note("chdir", p); }

 private:
  APIRET note(const char* what, const MeridolPath& p) {
    calls.push_back(std::string(what) + " " + p.text());
    return NO_ERROR;
  }
};

TEST(FileRemote, DrivesWithoutFolderGoToTheHook) {
  TestRoot root;
  HFILE h = HFILE_NONE;
  uint32_t action = 0;
  // Without a hook nobody serves N, so both calls must fail; once the fake is installed they
  // succeed on the same drive.
  EXPECT_EQ(sys_open("N:\\x", &h, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_READ),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(sys_make_dir("N:\\d"), ERROR_INVALID_DRIVE);

  FakeRemote fake;
  remote_fs_install(&fake);
  // Bit 0 is A, so bit 2 is C and bit 13 is N, which the fake now serves.
  EXPECT_EQ(logical_drive_map(), (1u << 2) | (1u << 13));
  // The lower-case drive, the forward slashes and the .. are all resolved before the hook sees
  // N:\File.TXT; the letter case of the name is kept.
  ASSERT_EQ(sys_open("n:/Dir/../File.TXT", &h, &action, 0, 0, OPENF_OPEN_EXISTING, OMODE_READ),
            NO_ERROR);
  char buf[32];
  uint32_t n = 0;
  ASSERT_EQ(sys_read(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "remote data");
  FileStatus st{};
  ASSERT_EQ(sys_query_file_info(h, INFO_LEVEL_STANDARD, &st, sizeof st), NO_ERROR);
  EXPECT_EQ(st.size, 11u);
  EXPECT_EQ(sys_close(h), NO_ERROR);

  // Has to come before the delete below, whose N:f only becomes N:\Work\f through this directory.
  EXPECT_EQ(sys_set_current_dir("N:\\Work"), NO_ERROR);
  EXPECT_EQ(sys_delete("N:f"), NO_ERROR);  // relative to N's current directory
  EXPECT_EQ(sys_make_dir("N:\\New"), NO_ERROR);
  EXPECT_EQ(sys_remove_dir("N:\\New"), NO_ERROR);
  EXPECT_EQ(sys_move("N:\\a", "N:\\b"), NO_ERROR);
  // Refused before routing, so the expected list has no line for it.
  EXPECT_EQ(sys_move("N:\\a", "C:\\b"), ERROR_NOT_SAME_DEVICE);
  uint16_t attr = 0;
  EXPECT_EQ(sys_query_file_attr("N:\\a", &attr), NO_ERROR);
  EXPECT_EQ(attr, FATTR_DIRECTORY);
  EXPECT_EQ(sys_set_file_attr("N:\\a", FATTR_READONLY), NO_ERROR);
  std::vector<uint8_t> fbuf(300);
  HDIR hd = HDIR_NEW;
  uint32_t count = 5;
  ASSERT_EQ(sys_find_first("N:\\*.*", &hd, 0, fbuf.data(), 300, &count, 1), NO_ERROR);
  EXPECT_EQ(count, 1u);
  count = 5;
  EXPECT_EQ(sys_find_next(hd, fbuf.data(), 300, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(sys_find_close(hd), NO_ERROR);
  FsAllocate a{};
  // Drive 14 is N, counting A as 1; the 1000 units come from the fake.
  EXPECT_EQ(sys_query_fs_alloc(14, &a), NO_ERROR);
  EXPECT_EQ(a.units, 1000u);
  // The hook was given a pointer to the local fake, so it is cleared before fake goes out of
  // scope.
  remote_fs_install(nullptr);

  const std::vector<std::string> expected = {
      "open N:\\File.TXT 1 16",  // sharing 0 arrives as deny-all
      "chdir N:\\Work",
      "delete N:\\Work\\f",
      "mkdir N:\\New",
      "rmdir N:\\New",
      "move N:\\a N:\\b",
      "info N:\\a",
      "setattr N:\\a",
      "find N:\\*.*",
      "next 77",
      "close 77",
      "alloc N",
  };
  EXPECT_EQ(fake.calls, expected);
}

}  // namespace
