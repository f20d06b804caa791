// The search handlers with the test as the driver: requests packed into
// _FSCtrl by the slot names the driver packs them by, the daemon's own handlers
// and search code, and a drive attached to nfstestd. What a program of the
// system cannot ask for through the host (information level 2, positions,
// resuming from a position, extended-attribute operations, stale areas) is
// tried here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "meridol/root.h"
#include "meridol/segment.h"
#include "kvmaster/daemon.h"
#include "fsrequest/fsctrl.h"
#include "kvmaster/handlers.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/records.h"
#include "kvmaster/search.h"
#include "kvmaster/settings.h"
#include "testing/handler_kit.h"
#include "testsupport/testd_process.h"

namespace {

using handlertest::Req;

// The slots of the arguments the three search requests share, from the
// search instance to the level, as each request's table names them.
struct SearchSlots {
  size_t volume, area, buffer, buf_len, match, level;
};
namespace ff = slot::findfirst;
namespace fn = slot::findnext;
namespace fr = slot::findfromname;
constexpr SearchSlots FindFirstSlots{ff::VOLUME,  ff::SEARCH_AREA, ff::BUFFER,
                                     ff::BUF_LEN, ff::MATCH,       ff::LEVEL};
constexpr SearchSlots FindNextSlots{fn::VOLUME,  fn::SEARCH_AREA, fn::BUFFER,
                                    fn::BUF_LEN, fn::MATCH,       fn::LEVEL};
constexpr SearchSlots FindFromNameSlots{fr::VOLUME,  fr::SEARCH_AREA, fr::BUFFER,
                                        fr::BUF_LEN, fr::MATCH,       fr::LEVEL};

struct Answer {
  APIRET rc = 0xFFFF;
  uint16_t count = 0;
  std::vector<uint8_t> buf;
};

class DirsearchHandlers : public handlertest::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::strcpy(Settings.machine_name, "searchtest");
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "eps.txt"})
      ASSERT_TRUE(testsupport::write_file(export_ + "/" + f, std::string(1234, 'x')));
    ASSERT_EQ(mkdir((export_ + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(attach("N:", &areas_), NO_ERROR);
    live_blocks_ = nfsproto::far_live_blocks();
  }

  // Where the per-search area and the match count went.
  struct Places {
    size_t area, match;
  };
  // The arguments the search requests share, from the search instance to
  // the level.
  Places search_args(Req& r, const SearchSlots& s, uint16_t len, uint16_t count, uint16_t level) {
    r.put16(s.volume, 0);
    Places at;
    at.area = r.put(s.area, search_area_, sizeof search_area_);
    r.none(s.buffer);
    r.put16(s.buf_len, len);
    at.match = r.put16(s.match, count);
    r.put16(s.level, level);
    return at;
  }

  // The areas travel back as the driver copies them.
  Answer findfirst(const std::string& name, uint16_t attr, uint16_t len, uint16_t count,
                   uint16_t level, uint16_t flags, bool eaop = false) {
    uint8_t cd[265] = {};
    Req r(RQ_FINDFIRST, ff::COUNT);
    r.put(ff::CURDIR, cd, sizeof cd);
    r.put(ff::DRIVE_AREA, areas_.drive, sizeof areas_.drive);
    r.put_name(ff::NAME, name);
    r.put16(ff::CUR_DIR_END, 0xFFFF);
    r.put16(ff::ATTRIBUTE, attr);
    const Places at = search_args(r, FindFirstSlots, len, count, level);
    r.put16(ff::FLAGS, flags);
    return finish(
        r, eaop, [] { return do_findfirst(); }, at, len);
  }
  Answer findnext(uint16_t len, uint16_t count, uint16_t level, uint16_t flags, bool eaop = false) {
    Req r(RQ_FINDNEXT, fn::COUNT);
    const Places at = search_args(r, FindNextSlots, len, count, level);
    r.put16(fn::FLAG, flags);
    return finish(
        r, eaop, [] { return do_findnext(); }, at, len);
  }
  Answer findfromname(uint16_t len, uint16_t count, uint16_t level, uint32_t position,
                      uint16_t flags, bool eaop = false) {
    Req r(RQ_FINDFROMNAME, fr::COUNT);
    const Places at = search_args(r, FindFromNameSlots, len, count, level);
    r.put32(fr::POSITION, position);
    r.put_name(fr::NAME, "ignored");
    r.put16(fr::FLAGS, flags);
    return finish(
        r, eaop, [] { return do_findfromname(); }, at, len);
  }
  APIRET findclose() {
    Req r(RQ_FINDCLOSE, slot::findclose::COUNT);
    r.put16(slot::findclose::VOLUME, 0);
    const size_t area = r.put(slot::findclose::SEARCH_AREA, search_area_, sizeof search_area_);
    const APIRET rc = do_findclose();
    r.take(area, search_area_, sizeof search_area_);
    return rc;
  }

  template <typename F>
  Answer finish(Req& r, bool eaop, F call, Places at, uint16_t len) {
    std::memset(data_buffer().data(), 0xEE, TRANSFER_BUFFER_SIZE);
    FsCtrl c = r.ctrl();
    c.set_haseaop(eaop ? 1 : 0);
    if (eaop) {
      c.set_ea_names(0x11112222);
      c.set_ea_values(0x33334444);
      c.set_ea_error(0x55556666);
    }
    Answer a;
    a.rc = call();
    a.count = r.get16(at.match);
    r.take(at.area, search_area_, sizeof search_area_);
    a.buf.assign(data_buffer().begin(), data_buffer().begin() + len);
    return a;
  }

  struct Record {
    uint32_t position = 0;
    uint32_t size = 0, alloc = 0, easize = 0;
    uint16_t attr = 0, write_date = 0;
    std::string name;
  };
  // The records of an answer at level 1 or 2, with or without positions.
  static std::vector<Record> records(const Answer& a, uint16_t level, bool positions,
                                     size_t start = 0) {
    std::vector<Record> out;
    size_t at = start;
    std::span<const uint8_t> b(a.buf);
    for (uint16_t i = 0; i < a.count; ++i) {
      Record rec;
      if (positions) {
        rec.position = get_le32(b, at);
        at += 4;
      }
      rec.write_date = get_le16(b, at + 8);
      rec.size = get_le32(b, at + 12);
      rec.alloc = get_le32(b, at + 16);
      rec.attr = get_le16(b, at + 20);
      size_t name_at = at + 22;
      if (level == 2) {
        rec.easize = get_le32(b, at + 22);
        name_at = at + 26;
      }
      const uint8_t len = b[name_at];
      rec.name.assign(reinterpret_cast<const char*>(b.data() + name_at + 1), len);
      EXPECT_EQ(b[name_at + 1 + len], 0) << rec.name;
      at = name_at + 1 + len + 1;
      out.push_back(rec);
    }
    return out;
  }

  handlertest::DriveAreas areas_;
  uint8_t search_area_[24] = {};
  uint32_t live_blocks_ = 0;
};

TEST_F(DirsearchHandlers, LevelsOneAndTwoPinTheirLayouts) {
  struct stat st {};
  ASSERT_EQ(stat((export_ + "/alpha.txt").c_str(), &st), 0);
  for (uint16_t level : {1, 2}) {
    Answer a = findfirst("N:\\alpha.txt", 0, 4096, 1, level, 0);
    ASSERT_EQ(a.rc, NO_ERROR) << level;
    ASSERT_EQ(a.count, 1) << level;
    auto recs = records(a, level, false);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].name, "ALPHA.TXT");
    EXPECT_EQ(recs[0].size, 1234u);
    const uint32_t blocks = uint32_t(st.st_blocks * 512 / (st.st_blksize ? st.st_blksize : 512));
    EXPECT_EQ(recs[0].alloc, blocks * 1024u);  // as many KiB as the server counts blocks
    EXPECT_EQ(recs[0].attr, 0);
    EXPECT_NE(recs[0].write_date, 0);
    if (level == 2) {
      EXPECT_EQ(recs[0].easize, 4u);
    }
    // Nothing past the record was written.
    const size_t end = (level == 2 ? 28 : 24) + 9;
    EXPECT_EQ(a.buf[end], 0xEE) << level;
    EXPECT_EQ(findclose(), NO_ERROR);
  }
}

TEST_F(DirsearchHandlers, PositionsAndResume) {
  // Every entry once, with positions.
  Answer all = findfirst("N:\\*.txt", 0, 8192, 20, 1, 1);
  ASSERT_EQ(all.rc, NO_ERROR);
  ASSERT_EQ(all.count, 5);
  auto recs = records(all, 1, true);
  for (const Record& r : recs) EXPECT_NE(r.position, 0u) << r.name;
  EXPECT_EQ(findnext(8192, 20, 1, 1).rc, ERROR_NO_MORE_FILES);

  // From the third entry's position: the fourth and fifth come next.
  Answer from = findfromname(8192, 20, 2, recs[2].position, 1);
  ASSERT_EQ(from.rc, NO_ERROR);
  auto rest = records(from, 2, true);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].name, recs[3].name);
  EXPECT_EQ(rest[1].name, recs[4].name);
  EXPECT_EQ(rest[0].position, recs[3].position);

  // A position that names no entry of the list, and position 0.
  for (uint32_t pos : {0u, 999u, 0xFFFFFFFFu}) {
    Answer none = findfromname(8192, 20, 1, pos, 1);
    EXPECT_EQ(none.rc, ERROR_NO_MORE_FILES) << pos;
    EXPECT_EQ(none.count, 0) << pos;
  }
  // The search is still there.
  EXPECT_EQ(findfromname(8192, 1, 1, recs[0].position, 0).rc, NO_ERROR);
  EXPECT_EQ(findclose(), NO_ERROR);
  EXPECT_EQ(nfsproto::far_live_blocks(), live_blocks_);

  // A plain name has position 0.
  Answer plain = findfirst("N:\\beta.txt", 0, 4096, 1, 1, 1);
  ASSERT_EQ(plain.rc, NO_ERROR);
  EXPECT_EQ(records(plain, 1, true).at(0).position, 0u);
  EXPECT_EQ(findclose(), NO_ERROR);
}

TEST_F(DirsearchHandlers, RoomForTheLongestNameDecidesTheCount) {
  // A record is written only where the longest name would fit: 279 bytes at
  // level 1, 283 at level 2, 4 more with positions.
  struct Case {
    uint16_t level, flags, len;
    APIRET rc;
  };
  const Case cases[] = {
      {1, 0, 279, NO_ERROR}, {1, 0, 278, ERROR_BUFFER_OVERFLOW},
      {2, 0, 283, NO_ERROR}, {2, 0, 282, ERROR_BUFFER_OVERFLOW},
      {1, 1, 283, NO_ERROR}, {1, 1, 282, ERROR_BUFFER_OVERFLOW},
      {2, 1, 287, NO_ERROR}, {2, 1, 286, ERROR_BUFFER_OVERFLOW},
  };
  for (const char* name : {"N:\\*.txt", "N:\\alpha.txt"}) {
    for (const Case& c : cases) {
      Answer a = findfirst(name, 0, c.len, 10, c.level, c.flags);
      EXPECT_EQ(a.rc, c.rc) << name << " " << c.level << " " << c.flags << " " << c.len;
      EXPECT_EQ(a.count, c.rc == NO_ERROR ? 1 : 0) << name << " " << c.len;
      if (a.rc == NO_ERROR) {
        EXPECT_EQ(findclose(), NO_ERROR);
      }
      EXPECT_EQ(search_of_area(search_area_), nullptr);
    }
  }
  // One at a time (no record is shorter than 31 bytes), ten wanted: each
  // entry is the first of the next request, none lost.
  Answer a = findfirst("N:\\*.txt", 0, 279 + 30, 10, 1, 0);
  std::set<std::string> seen;
  while (a.rc == NO_ERROR) {
    ASSERT_EQ(a.count, 1);
    seen.insert(records(a, 1, false).at(0).name);
    a = findnext(279 + 30, 10, 1, 0);
  }
  EXPECT_EQ(a.rc, ERROR_NO_MORE_FILES);
  EXPECT_EQ(seen,
            (std::set<std::string>{"ALPHA.TXT", "BETA.TXT", "GAMMA.TXT", "DELTA.TXT", "EPS.TXT"}));
  EXPECT_EQ(findclose(), NO_ERROR);
  EXPECT_EQ(nfsproto::far_live_blocks(), live_blocks_);
}

TEST_F(DirsearchHandlers, ExtendedAttributeOperationServedAsLevelTwo) {
  Answer a = findfirst("N:\\*.txt", 0, 4096, 10, 3, 0, true);
  ASSERT_EQ(a.rc, NO_ERROR);
  ASSERT_EQ(a.count, 1);
  std::span<const uint8_t> b(a.buf);
  EXPECT_EQ(get_le32(b, 0), 0x11112222u);
  EXPECT_EQ(get_le32(b, 4), 0x33334444u);
  EXPECT_EQ(get_le32(b, 8), 0x55556666u);
  auto recs = records(a, 2, false, 12);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].easize, 4u);
  EXPECT_EQ(recs[0].size, 1234u);
  // The next request at level 3 goes on with one more entry.
  Answer b2 = findnext(4096, 10, 3, 0, true);
  ASSERT_EQ(b2.rc, NO_ERROR);
  EXPECT_EQ(b2.count, 1);
  auto more = records(b2, 2, false, 12);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_NE(more[0].name, recs[0].name);
  EXPECT_EQ(findclose(), NO_ERROR);
}

TEST_F(DirsearchHandlers, RefusedRequests) {
  struct Case {
    const char* what;
    std::string name;
    uint16_t level, flags;
    APIRET rc;
  };
  const Case cases[] = {
      {"flags 2", "N:\\*", 1, 2, ERROR_NOT_SUPPORTED},
      {"level 7", "N:\\*", 7, 0, ERROR_INVALID_LEVEL},
      {"level 3 without an operation", "N:\\*", 3, 0, ERROR_INVALID_LEVEL},
      {"drive not attached", "Q:\\*", 1, 0, ERROR_INVALID_DRIVE},
      {"missing directory", "N:\\nodir\\*", 1, 0, ERROR_FILE_NOT_FOUND},
      {"a file as a directory", "N:\\alpha.txt\\*", 1, 0, ERROR_PATH_NOT_FOUND},
      {"nothing matches", "N:\\*.zzz", 1, 0, ERROR_NO_MORE_FILES},
  };
  for (const Case& c : cases) {
    std::memset(search_area_, 0, sizeof search_area_);
    EXPECT_EQ(findfirst(c.name, 0x10, 4096, 5, c.level, c.flags).rc, c.rc) << c.what;
    // A search that did not start leaves no record behind.
    EXPECT_EQ(search_of_area(search_area_), nullptr) << c.what;
    EXPECT_EQ(nfsproto::far_live_blocks(), live_blocks_) << c.what;
  }
}

TEST_F(DirsearchHandlers, ReaddirRefusedEndsTheSearch) {
  ASSERT_EQ(testd_.control("--status nfs.READDIR:13"), "ok");
  EXPECT_EQ(findfirst("N:\\*", 0x10, 4096, 5, 1, 0).rc, ERROR_ACCESS_DENIED);
  EXPECT_EQ(search_of_area(search_area_), nullptr);
  EXPECT_EQ(nfsproto::far_live_blocks(), live_blocks_);
  // A plain name needs no READDIR.
  EXPECT_EQ(findfirst("N:\\gamma.txt", 0, 4096, 5, 1, 0).rc, NO_ERROR);
  EXPECT_EQ(findclose(), NO_ERROR);
}

TEST_F(DirsearchHandlers, AreaWithoutARecordIs6) {
  // Never started, closed before, or made by an earlier daemon.
  std::memset(search_area_, 0, sizeof search_area_);
  EXPECT_EQ(findnext(4096, 5, 1, 0).rc, ERROR_INVALID_HANDLE);
  EXPECT_EQ(findfromname(4096, 5, 1, 1, 0).rc, ERROR_INVALID_HANDLE);
  EXPECT_EQ(findclose(), ERROR_INVALID_HANDLE);

  ASSERT_EQ(findfirst("N:\\*", 0x10, 300, 1, 1, 0).rc, NO_ERROR);
  uint8_t kept[24];
  std::memcpy(kept, search_area_, sizeof kept);
  EXPECT_EQ(findclose(), NO_ERROR);
  std::memcpy(search_area_, kept, sizeof kept);
  EXPECT_EQ(findnext(4096, 5, 1, 0).rc, ERROR_INVALID_HANDLE);
  EXPECT_EQ(findclose(), ERROR_INVALID_HANDLE);

  ASSERT_EQ(findfirst("N:\\*", 0x10, 300, 1, 1, 0).rc, NO_ERROR);
  std::memcpy(kept, search_area_, sizeof kept);
  put_le32(std::span<uint8_t>(search_area_), SEARCH_AREA_STAMP, record_stamp() ^ 1);
  EXPECT_EQ(findnext(4096, 5, 1, 0).rc, ERROR_INVALID_HANDLE);
  std::memcpy(search_area_, kept, sizeof kept);
  EXPECT_EQ(findnext(4096, 5, 1, 0).rc, NO_ERROR);
  EXPECT_EQ(findclose(), NO_ERROR);
  EXPECT_EQ(nfsproto::far_live_blocks(), live_blocks_);
}

}  // namespace
