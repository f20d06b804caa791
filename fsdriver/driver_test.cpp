// The driver's entries called as the kernel host calls them, with the daemon
// played by a thread that serves _FSCtrl exactly as kvmaster does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "driver.h"
#include "fsrequest/request_slots.h"
#include "meridol/root.h"
#include "testsupport/test_root.h"

namespace {

// What the daemon saw of one request.
struct Seen {
  // Stays 0xFFFF until loop() stores a first request, so a test that reads last too early sees a
  // code that was never sent.
  uint16_t code = 0xFFFF;
  uint16_t count = 0;
  // All FSC_SLOT_COUNT slots are copied, whatever count says; the slot test compares only the
  // first count of them.
  std::array<uint16_t, FSC_SLOT_COUNT> slots{};
  uint16_t total = 0;
  // The first total bytes of the argument data, copied before reply runs, so they show what the
  // driver sent and not what the daemon answered.
  std::vector<uint8_t> args;
  std::vector<uint8_t> data_head;  // the first bytes of DataBuffer
};

// One thread waits on the request semaphore, copies the request into last, runs reply and clears
// the reply semaphore to let the requester go on. reply, hold and last are plain members shared
// with that thread, so the tests set the first two only while no request is under way, and read
// last only after a call has returned or taken has changed.
class FakeDaemon {
 public:
  // reply(c) may change the argument data and buffers and returns the status.
  using Reply = std::function<uint16_t(FsCtrl&, uint8_t* data, uint8_t* aux)>;

  // Takes the three selectors that registration answered and maps each to a pointer before the
  // thread exists. A failed ASSERT leaves only start(), with no thread running. The same object
  // can be started again after stop().
  void start(SEL ctrl, SEL data, SEL aux) {
    ctrl_ = static_cast<uint8_t*>(far_to_ptr(make_far(ctrl, 0), FSCTRL_SIZE));
    data_ = static_cast<uint8_t*>(far_to_ptr(make_far(data, 0), TRANSFER_BUFFER_SIZE));
    aux_ = static_cast<uint8_t*>(far_to_ptr(make_far(aux, 0), TRANSFER_BUFFER_SIZE));
    ASSERT_TRUE(ctrl_ && data_ && aux_);
    // Has to be false again before the thread starts, or a restarted daemon would leave its loop
    // at the first wake-up.
    stop_ = false;
    thread_ = std::thread([this] { loop(); });
  }
  // stop_ is set before the semaphore is cleared; the other way round the thread could wake, still
  // find stop_ false and take the wake-up for a request. A second call finds nothing to join and
  // does not touch the control area, which may no longer belong to a registration by then.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) {
      FsCtrl c(ctrl_);
      ram_sem_clear(c.request_sem());
      thread_.join();
    }
  }
  // A std::thread destroyed while still joinable ends the whole program, so a test that returns
  // early must still pass through stop().
  ~FakeDaemon() { stop(); }

  Reply reply = [](FsCtrl&, uint8_t*, uint8_t*) { return uint16_t(0); };
  // Counted before the reply semaphore is cleared, so once an entry has returned its request is
  // already included.
  std::atomic<int> served{0};
  // Counts requests picked up, answered or not. With hold set it is the only sign that a request
  // has arrived.
  std::atomic<int> taken{0};
  Seen last;
  bool hold = false;  // leave the request unanswered (the daemon "hangs")

 private:
  void loop() {
    FsCtrl c(ctrl_);
    for (;;) {
      ram_sem_wait(c.request_sem(), -1);
      // A request and stop() wake the thread through the same semaphore, so the flag is looked at
      // before anything is read as a request.
      if (stop_) return;
      Seen s;
      s.code = c.request_code();
      s.count = c.arg_count();
      for (size_t k = 0; k < FSC_SLOT_COUNT; ++k) s.slots[k] = c.slot(k);
      s.total = c.arg_total();
      s.args.assign(c.arg_data().begin(), c.arg_data().begin() + s.total);
      s.data_head.assign(data_, data_ + 64);
      // Stored before taken is raised, so a test that has seen taken change can read last.
      last = s;
      // Set again before the answer goes out. Once the reply semaphore is cleared the next request
      // may come at once, and a set after that would wipe out its wake-up.
      ram_sem_set(c.request_sem());
      ++taken;  // after the set, so stop() can't clear it before it is set
      // Goes back to waiting, not out of the loop, so stop() can still wake and join the thread.
      if (hold) continue;
      c.set_status(reply(c, data_, aux_));
      ++served;
      // Comes last because the requester may run from here on: the status, the changed arguments
      // and the count must all be in place.
      ram_sem_clear(c.reply_sem());
    }
  }
  uint8_t* ctrl_ = nullptr;
  uint8_t* data_ = nullptr;
  uint8_t* aux_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Every test starts with this process registered as the daemon and a FakeDaemon thread serving the
// areas, and ends with the registration withdrawn. The TestRoot is shared by the whole suite.
class Driver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = new TestRoot("kvdrv"); }
  static void TearDownTestSuite() { delete root_; }
  static inline TestRoot* root_ = nullptr;

  // FS_INIT runs first because registration hands the parameter string "-x" on to the daemon.
  // Tests also call this in mid-course to register again after a detach.
  void SetUp() override {
    FS_INIT("-x", 0, 0);
    ASSERT_EQ(call_fsctl(FSCTL_NFS_REGISTER, reg_, 8), NO_ERROR);
    uint16_t sels[3];
    // Registration answers three 16-bit selectors in the first six bytes: control area,
    // DataBuffer, AuxBuffer, in that order.
    std::memcpy(sels, reg_, 6);
    daemon_.start(sels[0], sels[1], sels[2]);
  }
  // The thread ends before the detach, since it works on areas that belong to the registration.
  void TearDown() override {
    daemon_.stop();
    // A test may leave the driver without a daemon; there is then nothing to detach.
    if (!g_drv.registered) return;
    // Process ids travel as 16-bit words in these buffers, so only the low half of getpid() is
    // sent.
    uint16_t pid = uint16_t(getpid());
    std::memcpy(reg_, &pid, 2);
    call_fsctl(FSCTL_NFS_UNREGISTER, reg_, 2);
  }

  // Runs one control function inside a call scope for pid, which lets a test speak as another
  // process such as 4242. The buffer is declared readable and writable to the scope, and the
  // returned data length stays in a local and is dropped.
  static APIRET call_fsctl(uint16_t func, uint8_t* data, uint16_t len, uint32_t pid = getpid()) {
    FshCallScope scope(pid);
    scope.add_buffer(data, len, FSH_BUF_READ | FSH_BUF_WRITE);
    uint16_t dlen = len, plen = 0;
    FsFsctlArg arg{};
    return FS_FSCTL(&arg, FSCTL_ARG_NAME, func, nullptr, 0, &plen, data, len, &dlen);
  }

  // On registration it receives the selectors; for the detach its first word is overwritten with
  // the process id.
  uint8_t reg_[8] = {};
  FakeDaemon daemon_;
};

// A string of 300 characters is cut to its first 255, and a null one leaves an empty string, not
// the earlier text.
TEST(DriverInit, KeepsTheParameterStringAndPrintsTheStartUpText) {
  std::string parms(300, 'p');
  // The capture ends before the second FS_INIT, so the text is compared for a single start only.
  testing::internal::CaptureStdout();
  EXPECT_EQ(FS_INIT(parms.c_str(), 0, 0), NO_ERROR);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "The NFS (Network File System) driver (Release Aug 05 1993) is loaded.\r\n\r\n");
  EXPECT_EQ(std::string(g_drv.parms), parms.substr(0, 255));
  EXPECT_EQ(g_drv.major_version, MERIDOL_MAJOR_VERSION);
  EXPECT_EQ(FS_INIT(nullptr, 0, 0), NO_ERROR);
  EXPECT_EQ(g_drv.parms[0], '\0');
  EXPECT_STREQ(FS_NAME, "NFS");
  EXPECT_EQ(FS_ATTRIBUTE, 5u);
}

// Uses TEST and not the fixture, because the fixture would register a daemon. The ASSERT stops the
// test at once if an earlier one left a registration behind.
TEST(DriverInit, WithoutDaemonEveryForwardingEntryAnswers50) {
  ASSERT_FALSE(g_drv.registered);
  FsFileInst inst{};
  FsFileArea area{};
  uint16_t len = 10;
  char buf[10];
  FshCallScope scope(getpid());
  EXPECT_EQ(FS_READ(&inst, &area, buf, &len, 0), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_CLOSE(0, 0, &inst, &area), ERROR_NOT_SUPPORTED);
  // The driver's own control functions work unregistered.
  uint8_t data[6] = {1, 1, 1, 1, 1, 1};
  scope.add_buffer(data, 6, FSH_BUF_READ | FSH_BUF_WRITE);
  uint16_t dlen = 6, plen = 0;
  FsFsctlArg arg{};
  // 0x8080 is not one of the driver's own functions, so it takes the forwarding path and fails
  // like the read and the close above.
  EXPECT_EQ(FS_FSCTL(&arg, FSCTL_ARG_NAME, 0x8080, nullptr, 0, &plen, data, 6, &dlen),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_FSCTL(&arg, FSCTL_ARG_NAME, FSCTL_EA_LIMITS, nullptr, 0, &plen, data, 6, &dlen),
            NO_ERROR);
  // The bytes were preset to 1, so zeros prove that the driver wrote all six of them.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 6), std::vector<uint8_t>(6, 0));
  // The answer needs six bytes; a length of five is refused.
  EXPECT_EQ(FS_FSCTL(&arg, FSCTL_ARG_NAME, FSCTL_EA_LIMITS, nullptr, 0, &plen, data, 5, &dlen),
            ERROR_BUFFER_OVERFLOW);
  // Not registered: detach is refused.
  EXPECT_EQ(FS_FSCTL(&arg, FSCTL_ARG_NAME, FSCTL_NFS_UNREGISTER, nullptr, 0, &plen, data, 2, &dlen),
            ERROR_NFS_NOT_REGISTERED);
}

// The fixture has already registered this process; the test then tries a second registration and
// two detaches as process 4242, and the registration has to survive all three.
TEST_F(Driver, RegistrationIsOneDaemonAndOnlyItDetaches) {
  EXPECT_TRUE(g_drv.registered);
  EXPECT_EQ(g_drv.daemon_pid, uint32_t(getpid()));
  // The parameter string waits in the argument data as request 19.
  FsCtrl c = fsctrl();
  EXPECT_EQ(c.request_code(), RQ_FSCTL);
  EXPECT_STREQ(reinterpret_cast<const char*>(c.arg_data().data()), "-x");

  // A second daemon learns the first one's id, whatever id it claims.
  uint8_t other[8] = {0x34, 0x12};
  // The buffer claims id 0x1234 and the call comes from 4242; the answer replaces the first word
  // with the id of the process that is registered.
  EXPECT_EQ(call_fsctl(FSCTL_NFS_REGISTER, other, 8, 4242), ERROR_NFS_ALREADY_REGISTERED);
  uint16_t first;
  std::memcpy(&first, other, 2);
  EXPECT_EQ(first, uint16_t(getpid()));

  // Another process may not detach it, not even by naming its id, and
  // 0xFFFF is refused while the daemon lives.
  uint16_t word = uint16_t(getpid());
  std::memcpy(other, &word, 2);
  EXPECT_EQ(call_fsctl(FSCTL_NFS_UNREGISTER, other, 2, 4242), ERROR_NFS_NOT_OWNER);
  word = 0xFFFF;
  std::memcpy(other, &word, 2);
  EXPECT_EQ(call_fsctl(FSCTL_NFS_UNREGISTER, other, 2, 4242), ERROR_NFS_NOT_OWNER);
  EXPECT_TRUE(g_drv.registered);
}

TEST_F(Driver, ForcedDetachOnceTheDaemonHasEnded) {
  // Registration belongs to a process that has ended.
  pid_t child = fork();
  // _exit leaves the child without running the test program's own exit handlers a second time.
  if (child == 0) _exit(0);
  // The child has to be reaped: an ended process that nobody has waited for still keeps its id,
  // and would look alive.
  waitpid(child, nullptr, 0);
  daemon_.stop();
  // Writes the registration over to the ended child directly, so that the caller 4242 is not its
  // owner and the owner no longer exists.
  g_drv.daemon_pid = uint32_t(child);
  uint8_t w[2] = {0xFF, 0xFF};
  // The same word 0xFFFF that is refused while the daemon lives is accepted here, even from a
  // stranger.
  EXPECT_EQ(call_fsctl(FSCTL_NFS_UNREGISTER, w, 2, 4242), NO_ERROR);
  EXPECT_FALSE(g_drv.registered);
  SetUp();  // TearDown's detach finds a daemon again
}

// Every forwarding entry, as the daemon sees it: code, count, and which slots
// carry data (1 bits) and which are 0 (contents elsewhere or not sent).
struct SlotCase {
  const char* name;
  uint16_t code;
  size_t count;
  // Slots 0 and 3, for example, give 1 | 8 = 9.
  uint32_t zero_slots;  // bit k: slot k is 0
  std::function<APIRET()> call;
};

// Each case calls one entry against the default reply, which answers 0 and changes nothing, and
// then compares the request the thread saw with the table. A slot holds an offset into the
// argument data, which is why an argument packed first reads the same as one not sent.
TEST_F(Driver, SlotLayoutOfEveryForwardingEntry) {
  FsCurDir cd{};
  FsDriveArea drv{};
  FsVolArea vol{};
  FsFileInst inst{};
  FsFileArea area{};
  FsSearchInst search{7};
  FsSearchArea sarea{};
  static uint8_t buf[256];
  uint16_t len = 16, match = 1, attr = 0, action = 0, gen = 0, perr = 0;
  FsLockRange range{0, 10};
  FsFsctlArg farg{&inst, &area, &cd, &drv, "N:\\X", 0};
  uint16_t plen = 4, dlen = 4;
  // Gives each call its own scope and sets the in/out lengths afresh, because entries write them
  // back and one case would otherwise change the next. f is captured by value, as the parameter is
  // gone by the time the case runs.
  auto scoped = [&](std::function<APIRET()> f) {
    return [&, f] {
      FshCallScope s(getpid());
      s.add_buffer(buf, sizeof buf, FSH_BUF_READ | FSH_BUF_WRITE);
      len = 16;
      plen = dlen = 4;
      return f();
    };
  };
  // Slots whose contents travel in DataBuffer or AuxBuffer are 0; so is the
  // first slot of a request whose first argument is at offset 0. The
  // counts and slots are the daemon's tables (fsrequest/request_slots.h).
  auto empty = [](std::initializer_list<size_t> slots) {
    uint32_t mask = 0;
    for (size_t k : slots) mask |= 1u << k;
    return mask;
  };
  namespace A = slot::attach;
  namespace CD = slot::chdir;
  namespace FF = slot::findfirst;
  namespace FN = slot::findfromname;
  namespace CT = slot::fsctl;
  namespace OC = slot::opencreate;
  namespace L = slot::filelocks;
  std::vector<SlotCase> cases = {
      {"ATTACH", RQ_ATTACH, A::COUNT, empty({A::FLAG, A::PARMS}),
       scoped([&] { return FS_ATTACH(0, "N:", &vol, &drv, buf, &len); })},
      {"ATTACH device", RQ_ATTACH, A::COUNT, empty({A::FLAG, A::VOL_AREA, A::PARMS}),
       scoped([&] { return FS_ATTACH(0, "\\DEV\\X", &vol, &drv, buf, &len); })},
      {"CHDIR", RQ_CHDIR, CD::COUNT, empty({CD::FLAG}),
       scoped([&] { return FS_CHDIR(0, &cd, &drv, "N:\\D", 3); })},
      {"CHDIR free", RQ_CHDIR, CD::COUNT, empty({CD::FLAG, CD::CURDIR, CD::DIR}),
       scoped([&] { return FS_CHDIR(2, &cd, &drv, nullptr, 3); })},
      {"CHGFILEPTR", RQ_CHGFILEPTR, slot::chgfileptr::COUNT, empty({slot::chgfileptr::FILE_INST}),
       scoped([&] { return FS_CHGFILEPTR(&inst, &area, 5, 0, 0); })},
      {"CLOSE", RQ_CLOSE, slot::close::COUNT, empty({slot::close::TYPE}),
       scoped([&] { return FS_CLOSE(2, 0, &inst, &area); })},
      {"COMMIT", RQ_COMMIT, slot::close::COUNT, empty({slot::close::TYPE}),
       scoped([&] { return FS_COMMIT(0, 0, &inst, &area); })},
      {"COPY", RQ_COPY, slot::copy::COUNT, empty({slot::copy::FLAG}),
       scoped([&] { return FS_COPY(0, &cd, &drv, "N:\\A", 3, "N:\\B", 3, 0); })},
      {"DELETE", RQ_DELETE, slot::name_call::COUNT, empty({slot::name_call::CURDIR}),
       scoped([&] { return FS_DELETE(&cd, &drv, "N:\\A", 3); })},
      {"FILEATTRIBUTE", RQ_FILEATTRIBUTE, slot::fileattribute::COUNT,
       empty({slot::fileattribute::FLAG}),
       scoped([&] { return FS_FILEATTRIBUTE(0, &cd, &drv, "N:\\A", 3, &attr); })},
      {"FILEINFO", RQ_FILEINFO, slot::fileinfo::COUNT,
       empty({slot::fileinfo::FLAG, slot::fileinfo::BUFFER}),
       scoped([&] { return FS_FILEINFO(0, &inst, &area, 1, buf, 22, 0); })},
      {"FILEIO", RQ_FILEIO, slot::fileio::COUNT,
       empty({slot::fileio::FILE_INST, slot::fileio::CMD_LIST}),
       scoped([&] { return FS_FILEIO(&inst, &area, buf, 8, &perr, 0); })},
      {"FINDCLOSE", RQ_FINDCLOSE, slot::findclose::COUNT, empty({slot::findclose::VOLUME}),
       scoped([&] { return FS_FINDCLOSE(&search, &sarea); })},
      {"FINDFIRST", RQ_FINDFIRST, FF::COUNT, empty({FF::CURDIR, FF::BUFFER}), scoped([&] {
         return FS_FINDFIRST(&cd, &drv, "N:\\*", 3, 0x16, &search, &sarea, buf, 100, &match, 1, 0);
       })},
      {"FINDFROMNAME", RQ_FINDFROMNAME, FN::COUNT, empty({FN::VOLUME, FN::BUFFER}),
       scoped([&] { return FS_FINDFROMNAME(&search, &sarea, buf, 100, &match, 1, 9, "x", 0); })},
      {"FINDNEXT", RQ_FINDNEXT, slot::findnext::COUNT,
       empty({slot::findnext::VOLUME, slot::findnext::BUFFER}),
       scoped([&] { return FS_FINDNEXT(&search, &sarea, buf, 100, &match, 1, 0); })},
      {"FSCTL path", RQ_FSCTL, CT::PATH_COUNT, empty({CT::ARG, CT::ARG_TYPE, CT::PARM, CT::DATA}),
       scoped([&] {
         // The parameters use the first 8 bytes of buf and the data the next 8; 4 bytes of each
         // are in use on the way in.
         return FS_FSCTL(&farg, FSCTL_ARG_CURDIR, FSCTL_NFS_SYMLINK, buf, 8, &plen, buf + 8, 8,
                         &dlen);
       })},
      {"FSCTL handle", RQ_FSCTL, CT::HANDLE_COUNT,
       empty({CT::ARG, CT::ARG_TYPE, CT::PARM, CT::DATA}), scoped([&] {
         // A file handle argument adds the file instance and area in place of the path arguments,
         // so the count differs from the case above.
         return FS_FSCTL(&farg, FSCTL_ARG_FILEHANDLE, 0x9001, buf, 8, &plen, buf + 8, 8, &dlen);
       })},
      {"MKDIR", RQ_MKDIR, slot::mkdir::COUNT, empty({slot::mkdir::CURDIR, slot::mkdir::EA_BUFFER}),
       scoped([&] { return FS_MKDIR(&cd, &drv, "N:\\D", 3, nullptr, 0); })},
      {"MOVE", RQ_MOVE, slot::move::COUNT, empty({slot::move::CURDIR}),
       scoped([&] { return FS_MOVE(&cd, &drv, "N:\\A", 3, "N:\\B", 3, 0); })},
      {"NEWSIZE", RQ_NEWSIZE, slot::newsize::COUNT, empty({slot::newsize::FILE_INST}),
       scoped([&] { return FS_NEWSIZE(&inst, &area, 100, 0); })},
      {"OPENCREATE", RQ_OPENCREATE, OC::COUNT, empty({OC::CURDIR, OC::EA_BUFFER}), scoped([&] {
         return FS_OPENCREATE(&cd, &drv, "N:\\F", 3, &inst, &area, 0x42, 0x11, &action, 0, nullptr,
                              &gen);
       })},
      {"OPENCREATE direct", RQ_OPENCREATE, OC::COUNT,
       empty({OC::CURDIR, OC::DRIVE_AREA, OC::NAME, OC::CUR_DIR_END, OC::OPEN_FLAG, OC::ACTION,
              OC::ATTRIBUTE, OC::EA_BUFFER}),
       scoped([&] {
         // 0x8042 has bit 0x8000 set, so the entry sends neither directory nor drive area. The
         // name is then the first thing packed and lands at offset 0, which is why its slot is
         // listed as 0 although it is sent.
         return FS_OPENCREATE(&cd, &drv, "N:", 3, &inst, &area, 0x8042, 0x11, &action, 0, nullptr,
                              &gen);
       })},
      {"PATHINFO", RQ_PATHINFO, slot::pathinfo::COUNT,
       empty({slot::pathinfo::FLAG, slot::pathinfo::BUFFER}),
       scoped([&] { return FS_PATHINFO(0, &cd, &drv, "N:\\F", 3, 1, buf, 22); })},
      {"READ", RQ_READ, slot::transfer::COUNT,
       empty({slot::transfer::FILE_INST, slot::transfer::BUFFER}),
       scoped([&] { return FS_READ(&inst, &area, buf, &len, 0); })},
      {"RMDIR", RQ_RMDIR, slot::name_call::COUNT, empty({slot::name_call::CURDIR}),
       scoped([&] { return FS_RMDIR(&cd, &drv, "N:\\D", 3); })},
      {"WRITE", RQ_WRITE, slot::transfer::COUNT,
       empty({slot::transfer::FILE_INST, slot::transfer::BUFFER}),
       scoped([&] { return FS_WRITE(&inst, &area, buf, &len, 0); })},
      {"FILELOCKS", RQ_FILELOCKS, L::COUNT, empty({L::FILE_INST, L::UNLOCK}),
       scoped([&] { return FS_FILELOCKS(&inst, &area, nullptr, &range, 0, 0); })},
  };
  for (const SlotCase& k : cases) {
    SCOPED_TRACE(k.name);
    int before = daemon_.served;
    EXPECT_EQ(k.call(), NO_ERROR);
    // Exactly one more request was served: the entry neither answered by itself nor sent twice.
    EXPECT_EQ(daemon_.served, before + 1);
    EXPECT_EQ(daemon_.last.code, k.code);
    EXPECT_EQ(daemon_.last.count, k.count);
    // Compared both ways: a listed slot must be 0 and an unlisted one must not be.
    for (uint16_t s = 0; s < k.count; ++s)
      EXPECT_EQ(daemon_.last.slots[s] == 0, ((k.zero_slots >> s) & 1) != 0) << "slot " << s;
  }

  // Entries answered in the driver never reach the daemon.
  int before = daemon_.served;
  FshCallScope s(getpid());
  EXPECT_EQ(FS_EXIT(1), NO_ERROR);
  EXPECT_EQ(FS_PROCESSNAME(nullptr), NO_ERROR);
  EXPECT_EQ(FS_SHUTDOWN(0, 0), NO_ERROR);
  EXPECT_EQ(FS_FINDNOTIFYCLOSE(1), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_FINDNOTIFYFIRST(&cd, &drv, "x", 0, 0, nullptr, buf, 1, &match, 1, 0),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_FINDNOTIFYNEXT(1, buf, 1, &match, 1, 0), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_IOCTL(&inst, &area, 0, 0, nullptr, 0, nullptr, nullptr, 0, nullptr),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_MOUNT(0, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_NMPIPE(&inst, &area, 0, nullptr, nullptr, nullptr), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_SETSWAP(&inst, &area), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(FS_CANCELLOCKREQUEST(&inst, &area, &range), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(daemon_.served, before);
}

// The request asks for 16 bytes and the daemon answers a length of 116; both the length and the
// copied data must be held to 16.
TEST_F(Driver, ReadCopiesBackNoMoreThanAskedAndNothingStale) {
  // An earlier request leaves bytes in DataBuffer.
  std::memset(g_drv.data, 0xAB, 64);
  daemon_.reply = [](FsCtrl& c, uint8_t* data, uint8_t*) {
    // The daemon claims more than was asked for.
    size_t len_off = c.slot(3);
    uint16_t asked = get_le16(c.arg_data(), len_off);
    std::memset(data, 'r', asked);
    put_le16(c.arg_data(), len_off, uint16_t(asked + 100));
    return uint16_t(0);
  };
  FsFileInst inst{};
  FsFileArea area{};
  char buf[32];
  std::memset(buf, 0, sizeof buf);
  uint16_t len = 16;
  FshCallScope s(getpid());
  // Only the first 16 of the 32 bytes are declared to the scope; the rest stay zero and show any
  // copy that runs over.
  s.add_buffer(buf, 16, FSH_BUF_WRITE);
  EXPECT_EQ(FS_READ(&inst, &area, buf, &len, 0), NO_ERROR);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(std::string(buf, 16), std::string(16, 'r'));
  EXPECT_EQ(buf[16], 0);
  // What the daemon found in DataBuffer was zeroed, not the earlier bytes.
  EXPECT_EQ(daemon_.last.data_head[0], 0);
}

TEST_F(Driver, AttachQueryLongerThanTheBufferIs111WithTheNeededLength) {
  daemon_.reply = [](FsCtrl& c, uint8_t* data, uint8_t*) {
    // The string is a two-byte length of 12, the 12 characters of host:/export and the terminating
    // zero: 15 bytes in all.
    std::memcpy(data, "\x0c\0host:/export", 15);
    // Slot 5 is the parameter length, through which the entry learns how much the daemon has.
    put_le16(c.arg_data(), c.slot(5), 15);
    return uint16_t(0);
  };
  FsVolArea vol{};
  FsDriveArea drv{};
  char buf[20];
  std::memset(buf, 'z', sizeof buf);
  uint16_t len = 8;
  FshCallScope s(getpid());
  s.add_buffer(buf, 8, FSH_BUF_READ | FSH_BUF_WRITE);
  // 15 bytes do not fit in 8, so the caller gets the needed length and no data.
  EXPECT_EQ(FS_ATTACH(FSA_ATTACH_INFO, "N:", &vol, &drv, buf, &len), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(len, 15);
  EXPECT_EQ(buf[8], 'z');
  len = 20;
  FshCallScope s2(getpid());
  s2.add_buffer(buf, 20, FSH_BUF_READ | FSH_BUF_WRITE);
  EXPECT_EQ(FS_ATTACH(FSA_ATTACH_INFO, "N:", &vol, &drv, buf, &len), NO_ERROR);
  EXPECT_EQ(len, 15);
  // Skips the two length bytes in front of the text.
  EXPECT_EQ(std::string(buf + 2, 12), "host:/export");
}

// Three ways to fail: the caller's buffer is refused, the arguments do not fit, and the daemon's
// answer counts as no answer.
TEST_F(Driver, FailuresOfTheCallerAndOfTheDaemon) {
  FsFileInst inst{};
  FsFileArea area{};
  char buf[16];
  uint16_t len = 16;
  {
    // A buffer the caller may not write fails its probe: 115.
    FshCallScope s(getpid());
    s.add_buffer(buf, 16, FSH_BUF_READ);
    EXPECT_EQ(FS_READ(&inst, &area, buf, &len, 0), ERROR_PROTECTION_VIOLATION);
  }
  {
    // Arguments past the request area's 4000 bytes: 206, nothing sent.
    int before = daemon_.served;
    FsCurDir cd{};
    FsDriveArea drv{};
    std::string name(4000, 'n');
    FshCallScope s(getpid());
    // The name alone fills 4000 bytes, and the directory data and drive area are packed ahead of
    // it. The overflow is noticed before the daemon is called.
    EXPECT_EQ(FS_DELETE(&cd, &drv, name.c_str(), 0), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(daemon_.served, before);
  }
  {
    // A daemon answer of 50 is not answered: nothing copied back.
    daemon_.reply = [](FsCtrl& c, uint8_t*, uint8_t*) {
      std::memset(c.arg_data().data() + c.slot(1), 0x5A, FS_FILEAREA_SIZE);
      return uint16_t(ERROR_NOT_SUPPORTED);
    };
    std::memset(&area, 0, sizeof area);
    FshCallScope s(getpid());
    EXPECT_EQ(FS_CLOSE(0, 0, &inst, &area), ERROR_NOT_SUPPORTED);
    // Zeroed above and still zero, since the entry returns before its copy-back.
    EXPECT_EQ(area.bytes[0], 0);
  }
}

// The requester runs on a thread of its own because its call blocks until FS_EXIT withdraws the
// dead daemon.
TEST_F(Driver, DaemonKilledOutrightReleasesTheWaitingRequester) {
  daemon_.hold = true;  // the daemon takes the request and never answers
  FsFileInst inst{};
  FsFileArea area{};
  std::atomic<APIRET> rc{0xFFFF};
  std::thread requester([&] {
    FshCallScope s(getpid());
    rc = FS_CLOSE(0, 0, &inst, &area);
  });
  while (daemon_.taken == 0) std::this_thread::yield();
  // Reached only after the thread has picked the request up, so the daemon goes away with the
  // requester waiting for a reply.
  EXPECT_EQ(daemon_.last.code, RQ_CLOSE);
  daemon_.stop();
  // The host reports the daemon's process gone.
  EXPECT_EQ(FS_EXIT(g_drv.daemon_pid), NO_ERROR);
  // Returns only if FS_EXIT has woken the requester; a lost wake-up would show as a hang here.
  requester.join();
  EXPECT_EQ(rc, ERROR_INTERRUPT);
  EXPECT_FALSE(g_drv.registered);
  EXPECT_EQ(g_drv.ctrl, nullptr);
  {
    FshCallScope s(getpid());
    EXPECT_EQ(FS_CLOSE(0, 0, &inst, &area), ERROR_NOT_SUPPORTED);
  }
  // A new daemon registers.
  daemon_.hold = false;
  // hold was cleared first, as this starts the thread that reads it.
  SetUp();
  EXPECT_TRUE(g_drv.registered);
}

// Holding DriverMutex stretches the moment between the end of the registration and the release of
// its areas, so that a new registration can be tried in between.
TEST_F(Driver, NoNewDaemonRegistersWhileTheEndedOneIsLetGo) {
  // A request of the ended daemon has not let go of the mutex yet.
  ASSERT_EQ(fsh_sem_request(&DriverMutex, -1), NO_ERROR);
  const uint32_t old_pid = g_drv.daemon_pid;
  daemon_.stop();
  // FS_EXIT has to wait for the mutex this test holds, so it needs another thread. It withdraws
  // the registration before it waits, which is what the loop below looks for.
  std::thread ending([&] { FS_EXIT(old_pid); });
  while (*static_cast<volatile uint16_t*>(&g_drv.registered)) std::this_thread::yield();
  // A new daemon is turned away with the old one's id while its areas are
  // still in use.
  uint8_t reg[8] = {};
  EXPECT_EQ(call_fsctl(FSCTL_NFS_REGISTER, reg, 8), ERROR_NFS_ALREADY_REGISTERED);
  // Lets the exit finish; only after the join can the areas be expected to be gone.
  fsh_sem_clear(&DriverMutex);
  ending.join();
  EXPECT_EQ(g_drv.ctrl, nullptr);
  // Once they are freed it registers, keeps its own areas and is served.
  SetUp();
  ASSERT_TRUE(g_drv.registered);
  EXPECT_NE(g_drv.ctrl, nullptr);
  FsFileInst inst{};
  FsFileArea area{};
  FshCallScope s(getpid());
  // A served request shows that the end of the old daemon did not take the new one's areas with
  // it.
  EXPECT_EQ(FS_CLOSE(0, 0, &inst, &area), NO_ERROR);
  EXPECT_EQ(daemon_.last.code, RQ_CLOSE);
}

TEST_F(Driver, RegistrationWaitsForARequesterThatHoldsTheMutex) {
  daemon_.stop();
  uint16_t pid = uint16_t(getpid());
  std::memcpy(reg_, &pid, 2);
  ASSERT_EQ(call_fsctl(FSCTL_NFS_UNREGISTER, reg_, 2), NO_ERROR);
  // A requester took the mutex after the daemon went and has not yet found
  // that none is registered.
  ASSERT_EQ(fsh_sem_request(&DriverMutex, -1), NO_ERROR);
  // Atomic because it is read while the other thread runs. rc is plain: it is read only after the
  // join.
  std::atomic<bool> done{false};
  APIRET rc = 0xFFFF;
  uint8_t reg[8] = {};
  std::thread registering([&] {
    rc = call_fsctl(FSCTL_NFS_REGISTER, reg, 8);
    done = true;
  });
  // Gives the other thread time to reach the mutex. Were registration not to wait, it would have
  // finished by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  EXPECT_FALSE(*static_cast<volatile uint16_t*>(&g_drv.registered));
  fsh_sem_clear(&DriverMutex);
  registering.join();
  ASSERT_EQ(rc, NO_ERROR);
  // The mutex is free again and the new daemon is served.
  uint16_t sels[3];
  std::memcpy(sels, reg, 6);
  // SetUp did not make this registration, so the thread is started by hand from the selectors in
  // the local buffer.
  daemon_.start(sels[0], sels[1], sels[2]);
  FsFileInst inst{};
  FsFileArea area{};
  FshCallScope s(getpid());
  EXPECT_EQ(FS_CLOSE(0, 0, &inst, &area), NO_ERROR);
  EXPECT_EQ(daemon_.last.code, RQ_CLOSE);
}

}  // namespace
