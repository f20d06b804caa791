// Tests that play the driver: the test process registers the three shared
// areas as the daemon would, packs requests into _FSCtrl by the slot names the
// driver packs them by, and calls the daemon's handlers directly. Drives are
// attached through the daemon's own attach handler to an nfstestd.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "meridol/root.h"
#include "meridol/segment.h"
#include "kvmaster/daemon.h"
#include "fsrequest/fsctrl.h"
#include "fsrequest/request_slots.h"
#include "kvmaster/handlers.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/settings.h"
#include "testsupport/testd_process.h"

namespace handlertest {

// One request as the driver packs it: each argument at its slot, named as in
// the request's table (fsrequest/request_slots.h), in the table's order, the
// argument data back to back; the argument count is the table's COUNT. A
// slot packed out of order or at or past COUNT fails the test, and so does a
// slot below COUNT left neither filled nor marked empty when the request
// goes out of scope.
class Req {
 public:
  Req(uint16_t code, size_t count) : c_(fsctrl_area()), code_(code), count_(count) {
    std::memset(c_.bytes().data() + FSC_ARG_SLOTS, 0, FSCTRL_SIZE - FSC_ARG_SLOTS);
    c_.set_request_code(code);
    if (count > FSC_SLOT_COUNT) {
      ADD_FAILURE() << "request " << code << ": " << count << " slots, the area holds "
                    << FSC_SLOT_COUNT;
      count_ = FSC_SLOT_COUNT;
    }
    c_.set_arg_count(uint16_t(count_));
  }
  ~Req() {
    for (size_t k = 0; k < count_; ++k)
      if (!(packed_ & (1u << k)))
        ADD_FAILURE() << "request " << code_ << ": slot " << k
                      << " neither filled nor marked empty";
  }
  Req(const Req&) = delete;
  Req& operator=(const Req&) = delete;

  size_t put(size_t k, const void* p, size_t n) {
    const size_t at = off_;
    if (take_slot(k)) c_.set_slot(k, uint16_t(at));
    std::memcpy(c_.arg_data().data() + at, p, n);
    off_ += n;
    return at;
  }
  size_t put16(size_t k, uint16_t v) { return put(k, &v, 2); }
  size_t put32(size_t k, uint32_t v) { return put(k, &v, 4); }
  size_t put_name(size_t k, const std::string& s) { return put(k, s.c_str(), s.size() + 1); }
  // A slot whose contents travel elsewhere or are not sent: offset 0.
  void none(size_t k) {
    if (take_slot(k)) c_.set_slot(k, 0);
  }
  uint16_t get16(size_t at) const { return get_le16(c_.arg_data(), at); }
  void take(size_t at, void* out, size_t n) const {
    std::memcpy(out, c_.arg_data().data() + at, n);
  }
  FsCtrl ctrl() const { return c_; }

 private:
  // False when slot k lies past the table; a slot out of the table's order
  // or packed twice fails the test but is still written.
  bool take_slot(size_t k) {
    if (k >= count_) {
      ADD_FAILURE() << "request " << code_ << ": slot " << k << " past its table's " << count_;
      return false;
    }
    if (packed_ & (1u << k))
      ADD_FAILURE() << "request " << code_ << ": slot " << k << " packed twice";
    else if (k != next_)
      ADD_FAILURE() << "request " << code_ << ": slot " << k << " packed where slot " << next_
                    << " is next";
    packed_ |= 1u << k;
    next_ = k + 1;
    return true;
  }

  FsCtrl c_;
  uint16_t code_;
  size_t count_;
  size_t next_ = 0, off_ = 0;
  uint32_t packed_ = 0;
};

// A drive's two areas as the driver keeps them.
struct DriveAreas {
  uint8_t volume[36] = {};
  uint8_t drive[8] = {};
};

class Harness : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the NFS client binds reserved ports: needs root";
    ASSERT_EQ(mkdir(work_.sub("root").c_str(), 0700), 0);
    set_root_dir(work_.sub("root"));
    SEL sels[3] = {};
    ASSERT_EQ(seg_alloc(FSCTRL_SIZE, &sels[0]), NO_ERROR);
    ASSERT_EQ(seg_alloc(TRANSFER_BUFFER_SIZE, &sels[1]), NO_ERROR);
    ASSERT_EQ(seg_alloc(TRANSFER_BUFFER_SIZE, &sels[2]), NO_ERROR);
    std::array<uint8_t, REGISTER_DATA_SIZE> reg{};
    put_le16(reg, REG_FSCTRL_SEL, sels[0]);
    put_le16(reg, REG_DATA_SEL, sels[1]);
    put_le16(reg, REG_AUX_SEL, sels[2]);
    ASSERT_TRUE(keep_shared_areas(reg));
    std::strcpy(Settings.machine_name, "handlertest");
    Settings.inline_read = Settings.inline_write = true;
    Settings.biod_count = 0;
    Settings.rpc_wait = 2;
    Settings.rpc_retries = 2;
    Settings.case_blind = true;
    CallSettings.rpc_wait = 2;
    CallSettings.rpc_retries = 2;
    export_ = work_.sub("export");
    ASSERT_EQ(mkdir(export_.c_str(), 0755), 0);
    std::string why;
    ASSERT_TRUE(testd_.start({"--export", export_}, &why)) << why;
  }

  // Attaches device ("N:") through the daemon's handler; flags as in the
  // attach parameters.
  APIRET attach(const std::string& device, DriveAreas* a, uint8_t flags = 0) {
    uint8_t* data = data_buffer().data();
    std::memset(data, 0, 265);
    std::strcpy(reinterpret_cast<char*>(data), "127.0.0.1");
    std::strcpy(reinterpret_cast<char*>(data) + 128, export_.c_str());
    data[264] = flags;
    Req r(RQ_ATTACH, slot::attach::COUNT);
    r.put16(slot::attach::FLAG, 0);
    r.put_name(slot::attach::DEVICE, device);
    const size_t vol = r.put(slot::attach::VOL_AREA, a->volume, sizeof a->volume);
    const size_t drv = r.put(slot::attach::DRIVE_AREA, a->drive, sizeof a->drive);
    r.none(slot::attach::PARMS);
    r.put16(slot::attach::PARMS_LEN, 265);
    const APIRET rc = do_attach();
    r.take(vol, a->volume, sizeof a->volume);
    r.take(drv, a->drive, sizeof a->drive);
    return rc;
  }

  std::string host(const std::string& name) const { return export_ + "/" + name; }

  testsupport::TempDir work_;
  std::string export_;
  testsupport::TestdProcess testd_;
};

}  // namespace handlertest
