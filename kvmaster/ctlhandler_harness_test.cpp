// The path, control and lock handlers with the test as the driver: what a
// program of the system cannot ask for through the host (a move the host
// would refuse first, extended-attribute records, stale areas, control
// parameters longer than their stated length, lock requests without an open
// file) is packed into the request area here.
#include <cstring>
#include <filesystem>

#include "testing/handler_kit.h"
#include "meridol/segment.h"
#include "kvmaster/namespace_ops.h"

namespace {

using handlertest::DriveAreas;
using handlertest::Req;

class CtlhandlerHarness : public handlertest::Harness {
 protected:
  APIRET move(const DriveAreas& a, const std::string& from, const std::string& to) {
    uint8_t cd[265] = {};
    Req r(RQ_MOVE, slot::move::COUNT);
    r.put(slot::move::CURDIR, cd, sizeof cd);
    r.put(slot::move::DRIVE_AREA, a.drive, sizeof a.drive);
    r.put_name(slot::move::SOURCE, from);
    r.put16(slot::move::SOURCE_END, 0xFFFF);
    r.put_name(slot::move::TARGET, to);
    r.put16(slot::move::TARGET_END, 0xFFFF);
    r.put16(slot::move::FLAGS, 0);
    return do_move();
  }

  // A control call routed by route; the parameter block is parm, of which
  // the first parm_len bytes are the caller's.
  APIRET fsctl(const DriveAreas& a, const std::string& route, uint16_t func,
               const std::string& parm, uint16_t parm_len) {
    std::memcpy(data_buffer().data(), parm.data(), parm.size());
    uint8_t cd[265] = {};
    Req r(RQ_FSCTL, slot::fsctl::PATH_COUNT);
    r.none(slot::fsctl::ARG);
    r.put16(slot::fsctl::ARG_TYPE, 2);
    r.put16(slot::fsctl::FUNC, func);
    r.none(slot::fsctl::PARM);
    r.put16(slot::fsctl::PARM_ROOM, uint16_t(parm.size()));
    r.put16(slot::fsctl::PARM_LEN, parm_len);
    r.none(slot::fsctl::DATA);
    r.put16(slot::fsctl::DATA_ROOM, 0);
    r.put16(slot::fsctl::DATA_LEN, 0);
    r.put(slot::fsctl::CURDIR, cd, sizeof cd);
    r.put(slot::fsctl::DRIVE_AREA, a.drive, sizeof a.drive);
    r.put_name(slot::fsctl::NAME, route);
    r.put16(slot::fsctl::CUR_DIR_END, 0xFFFF);
    return do_fsctl();
  }

  // ea_len: the length of a value list that goes with the request (none
  // when negative).
  APIRET pathinfo(const DriveAreas& a, uint16_t flag, const std::string& name, uint16_t level,
                  uint16_t len, int64_t ea_len = -1) {
    uint8_t cd[265] = {};
    Req r(RQ_PATHINFO, slot::pathinfo::COUNT);
    r.put16(slot::pathinfo::FLAG, flag);
    r.put(slot::pathinfo::CURDIR, cd, sizeof cd);
    r.put(slot::pathinfo::DRIVE_AREA, a.drive, sizeof a.drive);
    r.put_name(slot::pathinfo::NAME, name);
    r.put16(slot::pathinfo::CUR_DIR_END, 0xFFFF);
    r.put16(slot::pathinfo::LEVEL, level);
    r.none(slot::pathinfo::BUFFER);
    r.put16(slot::pathinfo::BUF_LEN, len);
    if (ea_len >= 0) ea_record(uint32_t(ea_len));
    return do_pathinfo();
  }

  // An extended-attribute operation record whose value list is DataBuffer:0
  // holding a list of value_len bytes (after the request is packed, which
  // clears the record).
  void ea_record(uint32_t value_len) {
    FsCtrl c = fsctrl_area();
    c.set_haseaop(1);
    c.set_ea_names(0);
    c.set_ea_values(DataBufferPtr);
    c.set_ea_error(77);
    put_le32(data_buffer(), 0, value_len);
  }
};

TEST_F(CtlhandlerHarness, MoveBetweenDrivesAndStaleAreas) {
  DriveAreas n, m;
  ASSERT_EQ(attach("N:", &n), NO_ERROR);
  ASSERT_EQ(attach("M:", &m), NO_ERROR);
  ASSERT_TRUE(testsupport::write_file(host("a.txt"), "a"));
  EXPECT_EQ(move(n, "N:\\a.txt", "M:\\b.txt"), ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(move(n, "N:\\a.txt", "Q:\\b.txt"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(move(n, "Q:\\a.txt", "N:\\b.txt"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(move(n, "N:a.txt", "N:\\b.txt"), ERROR_INVALID_PARAMETER);
  // An area that names no record of this daemon is no drive of it.
  const DriveAreas stale;
  EXPECT_EQ(move(stale, "N:\\a.txt", "N:\\b.txt"), ERROR_INVALID_DRIVE);
  EXPECT_TRUE(std::filesystem::exists(host("a.txt")));
  EXPECT_EQ(move(n, "n:\\A.TXT", "N:\\b.txt"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::exists(host("b.txt")));
}

TEST_F(CtlhandlerHarness, ControlTextsAreReadOnlyWithinTheParameterLength) {
  DriveAreas n;
  ASSERT_EQ(attach("N:", &n), NO_ERROR);
  ASSERT_TRUE(testsupport::write_file(host("m.txt"), "m"));
  const std::string block = std::string(
      "N:\\m.txt\0"
      "640\0",
      13);
  // The whole block is the caller's: the mode is set.
  EXPECT_EQ(fsctl(n, "N:\\", 0x9001, block, 13), NO_ERROR);
  // The same bytes, but the caller gave only the name and part of the
  // mode: what lies beyond is not the caller's.
  EXPECT_EQ(fsctl(n, "N:\\", 0x9001, block, 11), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fsctl(n, "N:\\", 0x9001, block, 0), ERROR_INVALID_PARAMETER);
  // The name's drive must be the drive the call came for.
  EXPECT_EQ(fsctl(n, "M:\\", 0x9001, block, 13), ERROR_INVALID_PARAMETER);
  // A letter of the right shape that this daemon has not attached.
  EXPECT_EQ(fsctl(n, "Q:\\", 0x9001,
                  std::string("Q:\\m.txt\0"
                              "640\0",
                              13),
                  13),
            ERROR_INVALID_DRIVE);
}

TEST_F(CtlhandlerHarness, ExtendedAttributesAreAnsweredEmptyAndRefusedOnSets) {
  DriveAreas n;
  ASSERT_EQ(attach("N:", &n), NO_ERROR);
  ASSERT_TRUE(testsupport::write_file(host("e.txt"), "e"));
  for (uint16_t level : {3, 4}) {
    EXPECT_EQ(pathinfo(n, 0, "N:\\e.txt", level, 0, 99), NO_ERROR);
    EXPECT_EQ(get_le32(data_buffer(), 0), 4u) << level;
    EXPECT_EQ(fsctrl_area().ea_error(), 0u) << level;
  }
  // A set of level 2 with a list of values: not stored, refused.
  EXPECT_EQ(pathinfo(n, 1, "N:\\e.txt", 2, 0, 20), ERROR_EAS_NOT_SUPPORTED);
  // An empty list is nothing to store.
  EXPECT_EQ(pathinfo(n, 1, "N:\\e.txt", 2, 0, 4), NO_ERROR);
  EXPECT_EQ(pathinfo(n, 1, "N:\\e.txt", 5, 22), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(pathinfo(n, 0, "N:\\e.txt", 1, 10), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(pathinfo(n, 0, "N:\\e.txt", 6, 0), NO_ERROR);

  uint8_t cd[265] = {};
  Req r(RQ_MKDIR, slot::mkdir::COUNT);
  r.put(slot::mkdir::CURDIR, cd, sizeof cd);
  r.put(slot::mkdir::DRIVE_AREA, n.drive, sizeof n.drive);
  r.put_name(slot::mkdir::NAME, "N:\\withea");
  r.put16(slot::mkdir::CUR_DIR_END, 0xFFFF);
  r.none(slot::mkdir::EA_BUFFER);
  r.put16(slot::mkdir::FLAGS, 0);
  ea_record(20);
  EXPECT_EQ(do_mkdir(), ERROR_EAS_NOT_SUPPORTED);
  EXPECT_FALSE(std::filesystem::exists(host("withea")));
}

TEST_F(CtlhandlerHarness, ChangeDirectoryFlags) {
  DriveAreas n;
  ASSERT_EQ(attach("N:", &n), NO_ERROR);
  std::filesystem::create_directories(host("d"));
  auto chdir_req = [&](uint16_t flag, const std::string& cur, const std::string& dir) {
    uint8_t cd[265] = {};
    std::memcpy(cd + 5, cur.c_str(), cur.size() + 1);
    Req r(RQ_CHDIR, slot::chdir::COUNT);
    r.put16(slot::chdir::FLAG, flag);
    if (flag == 2) r.none(slot::chdir::CURDIR);
    else r.put(slot::chdir::CURDIR, cd, sizeof cd);
    r.put(slot::chdir::DRIVE_AREA, n.drive, sizeof n.drive);
    if (flag == 0) r.put_name(slot::chdir::DIR, dir);
    else r.none(slot::chdir::DIR);
    r.put16(slot::chdir::CUR_DIR_END, 0xFFFF);
    return do_chdir();
  };
  EXPECT_EQ(chdir_req(0, "", "N:\\d"), NO_ERROR);
  // A verify checks the current directory held in the kernel's data.
  EXPECT_EQ(chdir_req(1, "N:\\d", ""), NO_ERROR);
  EXPECT_EQ(chdir_req(1, "N:\\gone", ""), ERROR_FILE_NOT_FOUND);
  // Forgetting one looks at nothing.
  EXPECT_EQ(chdir_req(2, "", ""), NO_ERROR);
  EXPECT_EQ(chdir_req(0, "", "Q:\\d"), ERROR_INVALID_DRIVE);
}

TEST_F(CtlhandlerHarness, LockRequestsNeedAnOpenFile) {
  DriveAreas l;
  ASSERT_EQ(attach("L:", &l, 0x08), NO_ERROR);
  // A per-file area of no open file (a direct-access open leaves it empty).
  uint8_t sfi[37] = {}, area[30] = {};
  uint32_t range[2] = {0, 10};
  Req r(RQ_FILELOCKS, slot::filelocks::COUNT);
  r.put(slot::filelocks::FILE_INST, sfi, sizeof sfi);
  r.put(slot::filelocks::FILE_AREA, area, sizeof area);
  r.none(slot::filelocks::UNLOCK);
  r.put(slot::filelocks::LOCK, range, sizeof range);
  r.put32(slot::filelocks::TIMEOUT, 0);
  r.put32(slot::filelocks::FLAGS, 0);
  EXPECT_EQ(do_filelocks(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(testd_.log().find("NM_LOCK"), std::string::npos);
}

TEST_F(CtlhandlerHarness, FixedAnswers) {
  EXPECT_EQ(do_copy(), ERROR_CANNOT_COPY);
  EXPECT_EQ(do_exit(), NO_ERROR);
  EXPECT_EQ(do_processname(), NO_ERROR);
  EXPECT_EQ(do_flushbuf(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(do_shutdown(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(do_cancellockrequest(), ERROR_NOT_SUPPORTED);
}

}  // namespace
