// The file handlers with the test as the driver: requests packed by the slot
// names the driver packs them by, against a drive attached to nfstestd.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/handler_kit.h"
#include "meridol/file.h"
#include "meridol/ifs.h"
#include "kvmaster/fileops.h"
#include "kvmaster/mount.h"

namespace {

using handlertest::DriveAreas;
using handlertest::Req;

namespace oc = slot::opencreate;

namespace fs = std::filesystem;

// The kernel's two areas of one open file.
struct OpenFile {
  uint8_t inst[SFI_BYTES] = {};
  uint8_t area[OFR_SIZE] = {};
  uint32_t position() const { return get_le32(inst, SFI_POSITION); }
  uint32_t size() const { return get_le32(inst, SFI_SIZE); }
};

class Filehandler : public handlertest::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Settings.transfer_size = 8192;
    Settings.keep_case = false;
    ASSERT_EQ(attach("N:", &n_), NO_ERROR);
  }

  APIRET open(const std::string& name, OpenFile* f, uint16_t mode, uint16_t flags,
              uint16_t* action = nullptr, uint32_t size = 0, DriveAreas* d = nullptr) {
    d = d != nullptr ? d : &n_;
    put_le32(f->inst, SFI_SIZE, size);
    put_le16(f->inst, SFI_PID, 77);
    uint8_t cd[FS_CURDIR_SIZE] = {};
    Req r(RQ_OPENCREATE, oc::COUNT);
    const bool direct = (mode & 0x8000) != 0;
    if (direct) {
      r.none(oc::CURDIR);
      r.none(oc::DRIVE_AREA);
    } else {
      r.put(oc::CURDIR, cd, sizeof cd);
      r.put(oc::DRIVE_AREA, d->drive, sizeof d->drive);
    }
    r.put_name(oc::NAME, name);
    // Sent on a direct open too, where the driver leaves it empty: the open
    // handler never reads it.
    r.put16(oc::CUR_DIR_END, 0xFFFF);
    const size_t inst = r.put(oc::FILE_INST, f->inst, sizeof f->inst);
    const size_t area = r.put(oc::FILE_AREA, f->area, sizeof f->area);
    r.put16(oc::MODE, mode);
    size_t act = 0;
    if (direct) {
      r.none(oc::OPEN_FLAG);
      r.none(oc::ACTION);
      r.none(oc::ATTRIBUTE);
    } else {
      r.put16(oc::OPEN_FLAG, flags);
      act = r.put16(oc::ACTION, 0);
      r.put16(oc::ATTRIBUTE, 0);
    }
    r.none(oc::EA_BUFFER);
    r.put16(oc::GENERAL_FLAGS, 0);
    const APIRET rc = do_opencreate();
    r.take(inst, f->inst, sizeof f->inst);
    r.take(area, f->area, sizeof f->area);
    if (action != nullptr) *action = direct ? 0 : r.get16(act);
    return rc;
  }

  // A request on an open file of count slots: the instance data and
  // per-file area first, then what rest packs (it gives the offset of a
  // word to read back into *word, or 0); both areas are taken back after
  // the handler.
  template <typename Rest>
  APIRET file_call(uint16_t code, size_t count, OpenFile* f, APIRET (*handler)(), Rest rest,
                   uint16_t* word = nullptr) {
    Req r(code, count);
    const size_t inst = r.put(slot::open_file::FILE_INST, f->inst, sizeof f->inst);
    const size_t area = r.put(slot::open_file::FILE_AREA, f->area, sizeof f->area);
    const size_t at = rest(r);
    const APIRET rc = handler();
    r.take(inst, f->inst, sizeof f->inst);
    r.take(area, f->area, sizeof f->area);
    if (word != nullptr) *word = r.get16(at);
    return rc;
  }

  APIRET read(OpenFile* f, uint16_t len, uint16_t* got, std::string* data = nullptr) {
    const APIRET rc = file_call(
        RQ_READ, slot::transfer::COUNT, f, do_read,
        [&](Req& q) {
          q.none(slot::transfer::BUFFER);
          const size_t at = q.put16(slot::transfer::LEN, len);
          q.put16(slot::transfer::IO_FLAG, 0);
          return at;
        },
        got);
    if (data != nullptr) data->assign(reinterpret_cast<const char*>(data_buffer().data()), *got);
    return rc;
  }

  APIRET write(OpenFile* f, const std::string& bytes, uint16_t* wrote) {
    std::memcpy(data_buffer().data(), bytes.data(), bytes.size());
    return file_call(
        RQ_WRITE, slot::transfer::COUNT, f, do_write,
        [&](Req& q) {
          q.none(slot::transfer::BUFFER);
          const size_t at = q.put16(slot::transfer::LEN, uint16_t(bytes.size()));
          q.put16(slot::transfer::IO_FLAG, 0);
          return at;
        },
        wrote);
  }

  APIRET seek(OpenFile* f, int32_t distance, uint16_t method) {
    return file_call(RQ_CHGFILEPTR, slot::chgfileptr::COUNT, f, do_chgfileptr, [&](Req& q) {
      q.put32(slot::chgfileptr::OFFSET, uint32_t(distance));
      q.put16(slot::chgfileptr::TYPE, method);
      q.put16(slot::chgfileptr::IO_FLAG, 0);
      return size_t(0);
    });
  }

  APIRET newsize(OpenFile* f, uint32_t size) {
    return file_call(RQ_NEWSIZE, slot::newsize::COUNT, f, do_newsize, [&](Req& q) {
      q.put32(slot::newsize::LENGTH, size);
      q.put16(slot::newsize::IO_FLAG, 0);
      return size_t(0);
    });
  }

  APIRET fileio(OpenFile* f, const std::vector<uint8_t>& list) {
    std::memcpy(data_buffer().data(), list.data(), list.size());
    return file_call(RQ_FILEIO, slot::fileio::COUNT, f, do_fileio, [&](Req& q) {
      q.none(slot::fileio::CMD_LIST);
      q.put16(slot::fileio::CMD_LEN, uint16_t(list.size()));
      q.put16(slot::fileio::ERROR_OFFSET, 0);
      q.put16(slot::fileio::IO_FLAG, 0);
      return size_t(0);
    });
  }

  APIRET fileinfo(OpenFile* f, uint16_t flag, uint16_t level, uint16_t len) {
    Req r(RQ_FILEINFO, slot::fileinfo::COUNT);
    r.put16(slot::fileinfo::FLAG, flag);
    r.put(slot::fileinfo::FILE_INST, f->inst, sizeof f->inst);
    const size_t area = r.put(slot::fileinfo::FILE_AREA, f->area, sizeof f->area);
    r.put16(slot::fileinfo::LEVEL, level);
    r.none(slot::fileinfo::BUFFER);
    r.put16(slot::fileinfo::BUF_LEN, len);
    r.put16(slot::fileinfo::IO_FLAG, 0);
    const APIRET rc = do_fileinfo();
    r.take(area, f->area, sizeof f->area);
    return rc;
  }

  APIRET close(OpenFile* f, uint16_t type = 2) {
    Req r(RQ_CLOSE, slot::close::COUNT);
    r.put16(slot::close::TYPE, type);
    r.put16(slot::close::IO_FLAG, 0);
    r.put(slot::close::FILE_INST, f->inst, sizeof f->inst);
    const size_t area = r.put(slot::close::FILE_AREA, f->area, sizeof f->area);
    const APIRET rc = do_close();
    r.take(area, f->area, sizeof f->area);
    return rc;
  }

  size_t log_count(const std::string& a, const std::string& b = "") const {
    const std::string log = testd_.log();
    size_t n = 0;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
      at = end + 1;
    }
    return n;
  }

  DriveAreas n_;
};

// Every handler that works on an open file refuses an area without a record
// of this daemon, whatever left it so.
TEST_F(Filehandler, AreasWithoutARecordAnswer6) {
  ASSERT_TRUE(testsupport::write_file(host("f.dat"), "0123456789"));
  OpenFile good;
  ASSERT_EQ(open("N:\\F.DAT", &good, OMODE_READWRITE | OMODE_DENY_NONE, OPENF_OPEN_EXISTING),
            NO_ERROR);

  OpenFile direct;  // an open of the whole drive keeps no record
  ASSERT_EQ(open("N:", &direct, 0x8000 | OMODE_READ | OMODE_DENY_NONE, 0), NO_ERROR);
  EXPECT_EQ(get_le32(direct.area, OFR_MOUNT), 0u);
  EXPECT_EQ(get_le32(direct.area, OFR_HANDLE), 0u);

  OpenFile earlier = good;  // as an earlier daemon left it
  put_le32(earlier.area, OFR_OWNER, get_le32(good.area, OFR_OWNER) ^ 1);
  OpenFile garbage;
  memset(garbage.area, 0x5A, sizeof garbage.area);
  OpenFile closed;  // the record of a file closed since
  ASSERT_EQ(open("N:\\F.DAT", &closed, OMODE_READ | OMODE_DENY_NONE, OPENF_OPEN_EXISTING),
            NO_ERROR);
  OpenFile closing = closed;
  ASSERT_EQ(close(&closing), NO_ERROR);

  struct {
    const char* what;
    OpenFile* f;
  } cases[] = {{"direct", &direct},
               {"earlier daemon", &earlier},
               {"garbage", &garbage},
               {"closed", &closed}};
  const size_t calls_before = log_count("call nfs");
  for (const auto& c : cases) {
    uint16_t n = 0;
    EXPECT_EQ(read(c.f, 4, &n), ERROR_INVALID_HANDLE) << c.what;
    EXPECT_EQ(write(c.f, "x", &n), ERROR_INVALID_HANDLE) << c.what;
    EXPECT_EQ(seek(c.f, 0, 2), ERROR_INVALID_HANDLE) << c.what;
    EXPECT_EQ(newsize(c.f, 3), ERROR_INVALID_HANDLE) << c.what;
    EXPECT_EQ(fileinfo(c.f, 0, 1, 22), ERROR_INVALID_HANDLE) << c.what;
    EXPECT_EQ(fileio(c.f, {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}), ERROR_INVALID_HANDLE) << c.what;
  }
  EXPECT_EQ(log_count("call nfs"), calls_before);  // none reached the server
  EXPECT_EQ(testsupport::read_file(host("f.dat")), "0123456789");
  // Closing: an empty area has nothing to give back; a stale one is refused.
  EXPECT_EQ(close(&direct), NO_ERROR);
  EXPECT_EQ(close(&earlier), ERROR_INVALID_HANDLE);
  EXPECT_EQ(close(&closed), ERROR_INVALID_HANDLE);
  // Closes that are not the last leave the record.
  EXPECT_EQ(close(&good, 0), NO_ERROR);
  uint16_t n = 0;
  EXPECT_EQ(read(&good, 4, &n), NO_ERROR);
  EXPECT_EQ(close(&good), NO_ERROR);
}

TEST_F(Filehandler, ModeFixUpsAndTheWholeDrive) {
  ASSERT_TRUE(testsupport::write_file(host("m.dat"), "m"));
  fs::permissions(host("m.dat"), fs::perms::owner_read);
  OpenFile f;
  // Access bits 3 are served as a read, which needs no write permission;
  // no sharing bits as deny-all.
  EXPECT_EQ(open("N:\\M.DAT", &f, 0x03, OPENF_OPEN_EXISTING), NO_ERROR);
  EXPECT_EQ(close(&f), NO_ERROR);
  const size_t calls = log_count("call nfs");
  OpenFile d;
  EXPECT_EQ(open("N:", &d, 0x8000 | OMODE_READ | OMODE_DENY_NONE, 0), NO_ERROR);
  EXPECT_EQ(log_count("call nfs"), calls);
  // A drive this daemon has not attached.
  OpenFile x;
  EXPECT_EQ(open("Q:\\M.DAT", &x, OMODE_READ | OMODE_DENY_NONE, OPENF_OPEN_EXISTING),
            ERROR_INVALID_DRIVE);
}

TEST_F(Filehandler, ReadsInTransferSizeChunks) {
  const std::string data(10000, 'd');
  ASSERT_TRUE(testsupport::write_file(host("r.dat"), data));
  OpenFile f;
  ASSERT_EQ(open("N:\\R.DAT", &f, OMODE_READ | OMODE_DENY_NONE, OPENF_OPEN_EXISTING), NO_ERROR);
  EXPECT_EQ(f.size(), 10000u);
  uint16_t got = 0;
  std::string back;
  EXPECT_EQ(read(&f, 20000, &got, &back), NO_ERROR);
  EXPECT_EQ(got, 10000);
  EXPECT_TRUE(back == data);
  EXPECT_EQ(f.position(), 10000u);
  EXPECT_EQ(log_count("nfs READ", "count=8192"), 1u);
  EXPECT_EQ(log_count("nfs READ", "count=1808"), 1u);
  // At the end: one GETATTR and no READ.
  const size_t reads = log_count("nfs READ");
  EXPECT_EQ(read(&f, 100, &got), NO_ERROR);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(log_count("nfs READ"), reads);
  // 1000 bytes at 500 of a 1200-byte file.
  ASSERT_TRUE(testsupport::write_file(host("r.dat"), std::string(1200, 'e')));
  ASSERT_EQ(seek(&f, 500, 0), NO_ERROR);
  EXPECT_EQ(read(&f, 1000, &got), NO_ERROR);
  EXPECT_EQ(got, 700);
  EXPECT_EQ(f.position(), 1200u);
  EXPECT_EQ(close(&f), NO_ERROR);
}

TEST_F(Filehandler, WriteCountsOnATextMount) {
  DriveAreas u;
  ASSERT_EQ(attach("U:", &u, MNT_UNIX_TEXT), NO_ERROR);
  OpenFile f;
  uint16_t action = 0;
  ASSERT_EQ(open("U:\\T.TXT", &f, OMODE_WRITE | OMODE_DENY_ALL, OPENF_CREATE_NEW, &action, 0, &u),
            NO_ERROR);
  EXPECT_EQ(action, ACTION_CREATED);
  uint16_t wrote = 0;
  EXPECT_EQ(write(&f, "a\r\nb", &wrote), NO_ERROR);
  EXPECT_EQ(wrote, 4);          // what the caller asked
  EXPECT_EQ(f.position(), 3u);  // where the file's bytes end
  EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(testsupport::read_file(host("t.txt")), "a\nb");
  EXPECT_EQ(close(&f), NO_ERROR);
}

TEST_F(Filehandler, NewSizeBothWaysAndARefusalLeavesTheSize) {
  ASSERT_TRUE(testsupport::write_file(host("s.dat"), std::string(100, 's')));
  OpenFile f;
  ASSERT_EQ(open("N:\\S.DAT", &f, OMODE_READWRITE | OMODE_DENY_NONE, OPENF_OPEN_EXISTING),
            NO_ERROR);
  EXPECT_EQ(newsize(&f, 4000), NO_ERROR);
  EXPECT_EQ(f.size(), 4000u);
  EXPECT_EQ(fs::file_size(host("s.dat")), 4000u);
  const size_t setattrs = log_count("nfs SETATTR");
  EXPECT_EQ(newsize(&f, 4000), NO_ERROR);  // already that size: nothing sent
  EXPECT_EQ(log_count("nfs SETATTR"), setattrs);
  EXPECT_EQ(newsize(&f, 10), NO_ERROR);
  EXPECT_EQ(fs::file_size(host("s.dat")), 10u);
  ASSERT_EQ(testd_.control("--status nfs.SETATTR:30"), "ok");
  EXPECT_EQ(newsize(&f, 50), ERROR_WRITE_PROTECT);
  EXPECT_EQ(f.size(), 10u);
  EXPECT_EQ(close(&f), NO_ERROR);
}

TEST_F(Filehandler, ExtendedAttributesOnCreateAnswer282) {
  OpenFile f;
  // A value list of more than its own length word travels with the open.
  uint8_t* data = data_buffer().data();
  put_le32(std::span<uint8_t>(data, 16), 0, 12);
  const FsCtrl c = fsctrl_area();
  auto with_ea = [&] {
    uint8_t cd[FS_CURDIR_SIZE] = {};
    Req r(RQ_OPENCREATE, oc::COUNT);
    r.put(oc::CURDIR, cd, sizeof cd);
    r.put(oc::DRIVE_AREA, n_.drive, sizeof n_.drive);
    r.put_name(oc::NAME, "N:\\EA.DAT");
    r.put16(oc::CUR_DIR_END, 0xFFFF);
    r.put(oc::FILE_INST, f.inst, sizeof f.inst);
    r.put(oc::FILE_AREA, f.area, sizeof f.area);
    r.put16(oc::MODE, OMODE_WRITE | OMODE_DENY_NONE);
    r.put16(oc::OPEN_FLAG, OPENF_CREATE_NEW);
    r.put16(oc::ACTION, 0);
    r.put16(oc::ATTRIBUTE, 0);
    r.none(oc::EA_BUFFER);
    r.put16(oc::GENERAL_FLAGS, 0);
    c.set_haseaop(1);
    c.set_ea_values(DataBufferPtr);
    return do_opencreate();
  };
  EXPECT_EQ(with_ea(), ERROR_EAS_NOT_SUPPORTED);
  EXPECT_FALSE(fs::exists(host("ea.dat")));
}

TEST_F(Filehandler, FileioWithoutAndWithLocking) {
  ASSERT_TRUE(testsupport::write_file(host("l.dat"), std::string(100, 'l')));
  // Lock command: type 0, one range; time-out, share word, start, length.
  const std::vector<uint8_t> lock = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0};
  const std::vector<uint8_t> unlock = {1, 0, 1, 0, 10, 0, 0, 0, 20, 0, 0, 0};
  OpenFile f;
  ASSERT_EQ(open("N:\\L.DAT", &f, OMODE_READWRITE | OMODE_DENY_NONE, OPENF_OPEN_EXISTING),
            NO_ERROR);
  EXPECT_EQ(fileio(&f, lock), NO_ERROR);  // no locking on this drive: nothing sent
  EXPECT_EQ(log_count("nlm"), 0u);
  EXPECT_EQ(close(&f), NO_ERROR);

  DriveAreas l;
  ASSERT_EQ(attach("L:", &l, MNT_LOCKING), NO_ERROR);
  ASSERT_EQ(
      open("L:\\L.DAT", &f, OMODE_READWRITE | OMODE_DENY_NONE, OPENF_OPEN_EXISTING, nullptr, 0, &l),
      NO_ERROR);
  EXPECT_EQ(log_count("nlm SHARE"), 1u);
  EXPECT_EQ(fileio(&f, lock), NO_ERROR);
  EXPECT_EQ(log_count("nlm NM_LOCK"), 1u);
  EXPECT_EQ(fileio(&f, unlock), NO_ERROR);
  EXPECT_EQ(log_count("nlm UNLOCK"), 1u);
  // A command that is neither, or a list too short for its range.
  EXPECT_EQ(fileio(&f, {2, 0, 1, 0}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fileio(&f, {0, 0, 1, 0, 0, 0}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(close(&f), NO_ERROR);
  EXPECT_EQ(log_count("nlm UNSHARE"), 1u);
}

TEST_F(Filehandler, WriteMarksArchivedByTheModeOnly) {
  ASSERT_TRUE(testsupport::write_file(host("a.dat"), "old"));
  fs::permissions(host("a.dat"), fs::perms(0644));
  OpenFile f;
  // Without archive mapping a write leaves the mode.
  ASSERT_EQ(open("N:\\A.DAT", &f, OMODE_READWRITE | OMODE_DENY_NONE, OPENF_OPEN_EXISTING),
            NO_ERROR);
  uint16_t wrote = 0;
  ASSERT_EQ(write(&f, "new", &wrote), NO_ERROR);
  EXPECT_EQ(fs::status(host("a.dat")).permissions(), fs::perms(0644));
  ASSERT_EQ(close(&f), NO_ERROR);

  DriveAreas a;
  ASSERT_EQ(attach("A:", &a, MNT_ARCHIVE), NO_ERROR);
  ASSERT_EQ(
      open("A:\\A.DAT", &f, OMODE_READWRITE | OMODE_DENY_NONE, OPENF_OPEN_EXISTING, nullptr, 0, &a),
      NO_ERROR);
  ASSERT_EQ(seek(&f, 0, 2), NO_ERROR);
  ASSERT_EQ(write(&f, "er", &wrote), NO_ERROR);
  EXPECT_EQ(fs::status(host("a.dat")).permissions(), fs::perms(0654));
  EXPECT_EQ(testsupport::read_file(host("a.dat")), "newer");
  EXPECT_EQ(f.size(), 5u);
  ASSERT_EQ(close(&f), NO_ERROR);
}

TEST_F(Filehandler, CreateOnlyWhenTheLookupFoundNothing) {
  ASSERT_TRUE(testsupport::write_file(host("plain.dat"), "p"));
  OpenFile f;
  // A file where a directory must be: the walk's own answer, and nothing
  // is created anywhere.
  EXPECT_EQ(open("N:\\PLAIN.DAT\\NEW.DAT", &f, OMODE_WRITE | OMODE_DENY_NONE,
                 OPENF_CREATE_NEW | OPENF_REPLACE_EXISTING),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(log_count("nfs CREATE"), 0u);
  EXPECT_EQ(get_le32(f.area, OFR_HANDLE), 0u);
  // The lookup changed the case of what it walked: the create walks the
  // caller's path again and names the file in lower case.
  fs::create_directory(host("sub"));
  uint16_t action = 0;
  EXPECT_EQ(open("N:\\SUB\\Made.Dat", &f, OMODE_WRITE | OMODE_DENY_NONE, OPENF_CREATE_NEW, &action),
            NO_ERROR);
  EXPECT_EQ(action, ACTION_CREATED);
  EXPECT_TRUE(fs::exists(host("sub/made.dat")));
  EXPECT_EQ(close(&f), NO_ERROR);
}

}  // namespace
