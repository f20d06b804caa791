// The step log as the processes of the road write it: one file shared by
// them, the user's alone, written only when the environment names it.
#include "meridol/steps.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "testing/process_kit.h"
#include "testsupport/programs.h"

namespace {

class PlatformSteps : public proctest::TempDir {
 protected:
  // Runs mtp_steps with n stamp pairs a thread, the log named by env.
  void stamp(const std::vector<std::string>& env, int n) {
    testsupport::Child c;
    ASSERT_TRUE(c.start("mtp_steps", {std::to_string(n)}, env));
    EXPECT_EQ(c.wait().code, 0);
  }
  bool read_log(StepLogHead* head, std::vector<StepRecord>* records) {
    std::ifstream in(log_, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof *head)) return false;
    records->resize(std::min(head->count, head->capacity));
    return bool(in.read(reinterpret_cast<char*>(records->data()),
                        std::streamsize(records->size() * sizeof(StepRecord))));
  }
  std::string env() const { return "MERIDOL_STEPS=" + log_; }
  std::string log_;
  void SetUp() override {
    proctest::TempDir::SetUp();
    log_ = dir_ + "/steps.log";
  }
};

// Two processes of two threads each: every stamp lands, each thread's in
// its own order, in a file of mode 0600.
TEST_F(PlatformSteps, ProcessesShareOneLogOfTheUsersAlone) {
  stamp({env()}, 100);
  stamp({env()}, 100);
  struct stat st {};
  ASSERT_EQ(::stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  StepLogHead head{};
  std::vector<StepRecord> records;
  ASSERT_TRUE(read_log(&head, &records));
  EXPECT_EQ(head.magic, STEP_LOG_MAGIC);
  EXPECT_EQ(head.capacity, STEP_LOG_CAPACITY);
  ASSERT_EQ(records.size(), 800u);
  std::map<uint32_t, std::vector<const StepRecord*>> by_thread;
  for (const StepRecord& r : records) by_thread[r.tid].push_back(&r);
  ASSERT_EQ(by_thread.size(), 4u);
  for (const auto& [tid, rs] : by_thread) {
    ASSERT_EQ(rs.size(), 200u);
    for (size_t i = 0; i < rs.size(); ++i) {
      EXPECT_EQ(rs[i]->mark, i % 2 == 0 ? STEP_CALL_BEGIN : STEP_CALL_END);
      if (i > 0) {
        EXPECT_GE(rs[i]->ns, rs[i - 1]->ns);
      }
    }
  }
}

// A full log keeps what it holds and counts what it turned away.
TEST_F(PlatformSteps, AFullLogTakesNoMore) {
  // Four stamps a pair and thread: 40 more than the room.
  stamp({env()}, int(STEP_LOG_CAPACITY / 8) + 5);
  stamp({env()}, int(STEP_LOG_CAPACITY / 8) + 5);
  StepLogHead head{};
  std::vector<StepRecord> records;
  ASSERT_TRUE(read_log(&head, &records));
  EXPECT_EQ(head.count, STEP_LOG_CAPACITY + 40);
  ASSERT_EQ(records.size(), STEP_LOG_CAPACITY);
  EXPECT_NE(records.back().mark, 0);
}

// Without the setting nothing is made; a link or a file others may read
// is not written to, and the program runs on.
TEST_F(PlatformSteps, OnlyTheUsersOwnFileIsWritten) {
  stamp({}, 10);
  stamp({"MERIDOL_STEPS="}, 10);
  EXPECT_NE(::access(log_.c_str(), F_OK), 0);

  const std::string target = dir_ + "/target";
  proctest::write_file(target, "");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), log_.c_str()), 0);
  stamp({env()}, 10);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  ASSERT_EQ(::unlink(log_.c_str()), 0);
  proctest::write_file(log_, "");
  ASSERT_EQ(::chmod(log_.c_str(), 0644), 0);
  stamp({env()}, 10);
  ASSERT_EQ(::stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// On a full disk the log is refused: the program stamps on and ends as
// it would without it.
TEST_F(PlatformSteps, AFullDiskRefusesTheLog) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(2);
    const std::string disk = dir_ + "/disk";
    if (::mkdir(disk.c_str(), 0700) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      _exit(2);
    testsupport::Child c;
    if (!c.start("mtp_steps", {std::to_string(STEP_LOG_CAPACITY / 4)},
                 {"MERIDOL_STEPS=" + disk + "/steps.log"}))
      _exit(3);
    const int code = c.wait().code;
    umount(disk.c_str());
    _exit(code == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace or tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the program did not end by itself";
}

}  // namespace
