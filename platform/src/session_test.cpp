// Named queues and sessions: a child session's end reaches its
// termination queue; other processes write to a queue by name.
#include "meridol/session.h"

#include <cstring>

#include "testing/process_kit.h"

using namespace proctest;

namespace {

// Gives each test a root of its own, since queue names live in its run folder and would otherwise
// meet those of other tests.
class PlatformSession : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    make_root("");
  }
};

constexpr const char* kTermQueue = "\\QUEUES\\KVSETUP\\SPECIAL";

// Starts two programs in turn and reads each end before the next start, so the session id in the
// element can be matched. Result 65024 lies above 32767 and must come through as an unsigned
// 16-bit value.
TEST_F(PlatformSession, ChildSessionEndReachesTheQueue) {
  HQUEUE q = 0;
  ASSERT_EQ(que_create(&q, QUE_FIFO, kTermQueue), NO_ERROR);
  const std::string program = child_program();
  for (const char* args : {"exit 5636", "return 65024"}) {
    SessionStart sd{SESSION_START_LENGTH, 1, 0, 0, nullptr, program.c_str(), args, kTermQueue};
    uint32_t sid = 0;
    PID pid = 0;
    ASSERT_EQ(session_start(&sd, &sid, &pid), NO_ERROR);
    EXPECT_NE(sid, 0u);
    EXPECT_GT(pid, 0u);
    QueueRequest req{};
    char buf[16];
    uint32_t len = 0;
    // Waits, because the element is written by the watcher thread only after the program has
    // ended.
    ASSERT_EQ(que_read(q, &req, buf, &len, true), NO_ERROR);
    ASSERT_EQ(len, sizeof(SessionEnd));
    SessionEnd end{};
    // Copied out, as the char buffer need not be aligned for the structure.
    std::memcpy(&end, buf, sizeof end);
    EXPECT_EQ(end.session_id, sid);
    EXPECT_EQ(end.result, std::string(args) == "exit 5636" ? 5636 : 65024);
    EXPECT_EQ(req.request, 0u);
  }
  EXPECT_EQ(que_close(q), NO_ERROR);
}

// The error of each step comes back to the caller: the program that cannot be found, then the
// queue, then the structure itself.
TEST_F(PlatformSession, BadStartData) {
  uint32_t sid = 0;
  SessionStart sd{SESSION_START_LENGTH, 1, 0, 0, nullptr, "NOSUCHPROG", nullptr, nullptr};
  EXPECT_EQ(session_start(&sd, &sid, nullptr), ERROR_FILE_NOT_FOUND);
  const std::string program = child_program();
  sd.program = program.c_str();
  // The program is valid now, but the queue is opened before the start, so the call fails without
  // leaving a child running.
  sd.term_queue = "\\QUEUES\\NOBODY";
  EXPECT_EQ(session_start(&sd, &sid, nullptr), ERROR_QUE_NAME_NOT_EXIST);
  // The length is checked before all else, so this error hides the queue name that is still wrong.
  sd.length = 12;
  EXPECT_EQ(session_start(&sd, &sid, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(session_start(nullptr, &sid, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(PlatformSession, AnotherProcessWritesByName) {
  HQUEUE q = 0;
  ASSERT_EQ(que_create(&q, QUE_FIFO, "\\QUEUES\\TEST\\ONE"), NO_ERROR);
  ResultCodes rc{};
  PID pid = 0;
  // The child spells the name in lower case and still reaches the queue created in capitals.
  const std::string block = arg_block("child", "queue \\queues\\test\\one hello");
  ASSERT_EQ(proc_start(child_program().c_str(), block, {}, START_ASYNC, nullptr, &pid, {}),
            NO_ERROR);
  QueueRequest req{};
  char buf[16];
  uint32_t len = 0;
  // Blocks until the child has written, so the test needs no other signal from it.
  ASSERT_EQ(que_read(q, &req, buf, &len, true), NO_ERROR);
  EXPECT_EQ(std::string(buf, len), "hello");
  EXPECT_EQ(req.request, 7u);
  // The sender is the process id that que_write puts in the header in the writing process.
  EXPECT_EQ(req.sender, pid);
  ASSERT_EQ(proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, nullptr, pid), NO_ERROR);
  EXPECT_EQ(rc.code, 0);
  que_close(q);
}

TEST_F(PlatformSession, QueueOrdersAndErrors) {
  HQUEUE fifo = 0, lifo = 0, prio = 0, writer = 0, dup = 0;
  ASSERT_EQ(que_create(&fifo, QUE_FIFO, "\\QUEUES\\F"), NO_ERROR);
  ASSERT_EQ(que_create(&lifo, QUE_LIFO, "\\QUEUES\\L"), NO_ERROR);
  ASSERT_EQ(que_create(&prio, QUE_PRIORITY, "\\QUEUES\\P"), NO_ERROR);
  // Differs from the first queue only in case, so it leads to the same socket file, which is in
  // use.
  EXPECT_EQ(que_create(&dup, QUE_FIFO, "\\queues\\f"), ERROR_QUE_DUPLICATE);
  EXPECT_EQ(que_create(&dup, QUE_FIFO, "\\PIPE\\F"), ERROR_QUE_INVALID_NAME);
  // 3 is one above QUE_PRIORITY, the highest order value.
  EXPECT_EQ(que_create(&dup, 3, "\\QUEUES\\X"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(que_open(nullptr, &dup, "\\QUEUES\\NONE"), ERROR_QUE_NAME_NOT_EXIST);
  char buf[8];
  uint32_t len = 0;
  QueueRequest req{};
  EXPECT_EQ(que_read(fifo, &req, buf, &len, false), ERROR_QUE_EMPTY);
  for (HQUEUE q : {fifo, lifo, prio}) {
    // Starts again for each queue, so a, b and c get priorities 1, 2 and 0. The priority queue
    // therefore yields "bac", while the other two ignore the values.
    uint8_t p = 1;
    for (const char* text : {"a", "b", "c"})
      EXPECT_EQ(que_write(q, 0, std::span<const char>(text, 1), p++ % 3), NO_ERROR);
  }
  struct Case {
    HQUEUE q;
    const char* order;
  } cases[] = {{fifo, "abc"}, {lifo, "cba"}, {prio, "bac"}};
  for (const Case& c : cases) {
    std::string got;
    uint32_t count = 0;
    // The three elements may still be in the socket; the query fetches them before it counts.
    ASSERT_EQ(que_query(c.q, &count), NO_ERROR);
    EXPECT_EQ(count, 3u);
    while (que_read(c.q, &req, buf, &len, false) == NO_ERROR) got += std::string(buf, len);
    EXPECT_EQ(got, c.order);
  }
  // An element too large for the buffer stays in the queue.
  ASSERT_EQ(que_open(nullptr, &writer, "\\QUEUES\\F"), NO_ERROR);
  // Ten bytes against the 8 of buf and the 16 of big: the first read fails but reports the length,
  // the second gets the same element.
  ASSERT_EQ(que_write(writer, 5, std::span<const char>("0123456789", 10), 0), NO_ERROR);
  EXPECT_EQ(que_read(writer, &req, buf, &len, false), ERROR_QUE_PROC_NOT_OWNED);
  EXPECT_EQ(que_read(fifo, &req, buf, &len, false), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(len, 10u);
  char big[16];
  ASSERT_EQ(que_read(fifo, &req, big, &len, false), NO_ERROR);
  // Highest priority is 15.
  EXPECT_EQ(que_write(fifo, 0, {}, 16), ERROR_QUE_INVALID_PRIORITY);
  // The owner's close removes the name.
  EXPECT_EQ(que_close(fifo), NO_ERROR);
  // The writer's handle is still valid, but the path it sends to has gone with the owner.
  EXPECT_EQ(que_write(writer, 0, {}, 0), ERROR_QUE_NAME_NOT_EXIST);
  EXPECT_EQ(que_open(nullptr, &dup, "\\QUEUES\\F"), ERROR_QUE_NAME_NOT_EXIST);
  EXPECT_EQ(que_close(writer), NO_ERROR);
  EXPECT_EQ(que_close(writer), ERROR_QUE_INVALID_HANDLE);
  que_close(lifo);
  que_close(prio);
}

// An open must refuse the leftover name, while a create finds that nobody answers, removes the
// file and binds anew.
TEST_F(PlatformSession, NameLeftByAnEndedOwnerIsFreeAgain) {
  HQUEUE q = 0;
  ASSERT_EQ(que_create(&q, QUE_FIFO, "\\QUEUES\\STALE"), NO_ERROR);
  // Leave the socket file behind, as an owner that was killed does.
  std::string left;
  // The queue's socket is the file whose name starts with q, as its path is a hash of the name.
  for (const auto& e : std::filesystem::directory_iterator(run_dir()))
    if (e.path().filename().string().starts_with("q")) left = e.path();
  ASSERT_FALSE(left.empty());
  const std::string keep = left + ".keep";
  // Closing removes the queue's own path, so a second link keeps the socket file in being; renamed
  // back, it is a socket with no process behind it.
  std::filesystem::create_hard_link(left, keep);
  que_close(q);
  std::filesystem::rename(keep, left);
  HQUEUE again = 0, opened = 0;
  EXPECT_EQ(que_open(nullptr, &opened, "\\QUEUES\\STALE"), ERROR_QUE_NAME_NOT_EXIST);
  ASSERT_EQ(que_create(&again, QUE_FIFO, "\\QUEUES\\STALE"), NO_ERROR);
  que_close(again);
}

// Uses no fixture, as that would make a root. The same lack of a run folder shows differently:
// create reports the missing path, open just an unknown queue.
TEST(PlatformSessionNoroot, QueuesNeedARoot) {
  set_root_dir("");
  HQUEUE q = 0;
  EXPECT_EQ(que_create(&q, QUE_FIFO, "\\QUEUES\\X"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(que_open(nullptr, &q, "\\QUEUES\\X"), ERROR_QUE_NAME_NOT_EXIST);
}

}  // namespace
