// kvpump as a real process: its options, and orders sent to it over its
// pipe by a program of a booted root that holds a DataBuffer-sized segment.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "meridol/pipe.h"
#include "meridol/segment.h"
#include "nfsproto/pump_orders.h"
#include "testsupport/programs.h"
#include "testsupport/pump_link.h"

namespace {

using testsupport::Child;
using testsupport::PumpLink;
using testsupport::Result;
using testsupport::TempDir;

const char* const kUsage =
    "KVPUMP - Network File System BIOD\n"
    "\a    This program should not be executed by the user!\n";

TEST(KvpumpOptions, UsageAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      {{}, 100, kUsage},
      {{"-?"}, 100, kUsage},
      {{"/?"}, 100, kUsage},
      {{"-h", "-?"}, 100, kUsage},
      // Options with no pipe after them leave nothing to serve.
      {{"-h"}, 100, kUsage},
      {{"-d", "-H"}, 100, kUsage},
      {{"-x"}, 1, "unrecognized option: `--x'\nuse the '-?' option for assistance \n"},
      {{"-D", "\\pipe\\nfs\\00000001"},
       1,
       "unrecognized option: `--D'\nuse the '-?' option for assistance \n"},
      {{"/q"}, 1, "unrecognized option: `-/q'\nuse the '-?' option for assistance \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = testsupport::run("kvpump", c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// ---- orders over the pipe ----------------------------------------------------

BiodReadOrder read_order(FarPtr data, uint32_t count, uint16_t id) {
  BiodReadOrder o{};
  o.action = BIOD_READ;
  o.args.count = count;
  o.res.ok.data = data;
  o.mount_id = id;
  return o;
}

BiodWriteOrder write_order(FarPtr data, uint32_t count, uint16_t id) {
  BiodWriteOrder o{};
  o.action = BIOD_WRITE;
  o.args.data_len = count;
  o.args.data = data;
  o.mount_id = id;
  return o;
}

std::vector<uint8_t> mount_order(const std::string& host, uint16_t declared_len, uint16_t id) {
  const BiodMountHead head{BIOD_MOUNT, declared_len};
  const BiodMountTail tail{1, 0, id, 0, 0};
  std::vector<uint8_t> o(sizeof head + declared_len + sizeof tail, 0);
  memcpy(o.data(), &head, sizeof head);
  memcpy(o.data() + sizeof head, host.data(), std::min<size_t>(host.size(), declared_len));
  memcpy(o.data() + sizeof head + declared_len, &tail, sizeof tail);
  return o;
}

const std::string kFailed50 = "ffffffff3200";
const std::string kFailed87 = "ffffffff5700";

class KvpumpPipe : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(root_.boot(&why)) << why;
  }

  // Runs a pump with args in work_ and fn against its pipe, in a program of
  // the root; the transcript fn wrote, then the pump's exit code and output.
  // env: NAME=VALUE lines for the pump. Its pid is in work_'s "pump.pid".
  std::string with_pump(const std::vector<std::string>& args,
                        const std::function<std::string(PumpLink&, SEL)>& fn,
                        const std::vector<std::string>& env = {}) {
    return testsupport::in_root(root_.path(), [&] {
      SEL sel = 0;
      if (seg_alloc(BIOD_DATA_BUFFER_SIZE, &sel) != NO_ERROR) return std::string("no segment");
      Child pump;
      const std::string dir = work_.path();
      auto in_pump = [dir] {
        return testsupport::write_file(dir + "/pump.pid", std::to_string(getpid())) &&
               chdir(dir.c_str()) == 0;
      };
      if (!pump.start("kvpump", args, env, in_pump)) return std::string("no pump");
      std::string t;
      {
        PumpLink link;
        if (!link.open(args.back().c_str())) return std::string("no pipe");
        t = fn(link, sel);
      }
      const Result r = pump.wait(20000);
      return t + "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
    });
  }

  testsupport::SystemRoot root_;
  TempDir work_;
};

TEST_F(KvpumpPipe, BadOrdersAreAnsweredAndTheNextIsServed) {
  const std::string out =
      with_pump({"-d", "-h", "\\pipe\\nfs\\00000001"}, [](PumpLink& l, SEL sel) {
        std::string t;
        auto read = [&](FarPtr p, uint32_t count, uint16_t id) {
          const BiodReadOrder o = read_order(p, count, id);
          t += (l.send(&o, sizeof o) ? l.reply(4) == "ffffffff" ? "ffffffff" + l.reply(2) : "?"
                                     : "unsent");
          t += "\n";
        };
        auto write = [&](FarPtr p, uint32_t count, uint16_t id) {
          const BiodWriteOrder o = write_order(p, count, id);
          t += (l.send(&o, sizeof o) ? l.reply(2) : "unsent") + "\n";
        };
        read(make_far(sel, 0), 100, 7);          // no client for the id
        read(make_far(sel, 0xFF00), 0x200, 0);   // runs past DataBuffer
        read(make_far(sel | 0x8000, 0), 10, 0);  // not DataBuffer at all
        read(make_far(sel, 0), 9000, 0);         // more than a chunk
        write(make_far(sel, 0), 10, 45);         // past the 40 slots
        write(make_far(sel, 0xFFFF), 2, 1);
        write(make_far(0x7FF7, 0), 10, 1);  // a selector of no segment
        // A MOUNT whose host does not fit makes no client; nor does one with
        // an id past the slots. Neither has a reply.
        std::vector<uint8_t> m = mount_order("h", 300, 2);
        l.send(m.data(), m.size());
        m = mount_order("localhost", 10, 77);
        l.send(m.data(), m.size());
        read(make_far(sel, 0), 10, 2);
        // An unknown action is dropped alone: the next order is read whole.
        const uint16_t odd = 7;
        l.send(&odd, sizeof odd);
        const BiodUnmountOrder u{BIOD_UNMOUNT, 9};
        l.send(&u, sizeof u);
        write(make_far(sel, 16), 16, 9);
        return t;
      });
  EXPECT_EQ(out.substr(0, out.find("exit")), kFailed50 + "\n" + kFailed87 + "\n" + kFailed87 +
                                                 "\n" + kFailed87 + "\n" + "3200\n" + "5700\n" +
                                                 "5700\n" + kFailed50 + "\n" + "3200\n");
  EXPECT_NE(out.find("exit 0\nNFS-Biod 1 running\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NFS-Biod 1: biod_read(): Illegal client number (7) from KVMASTER.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("NFS-Biod 1: biod_mount(): Illegal client number (77) from KVMASTER.\n"),
            std::string::npos)
      << out;
  const std::string trace = testsupport::read_file(work_.sub("trace.bd1"));
  EXPECT_NE(trace.find("main(): Action (7)\nmain(): Action (4)\nbiod_umount(): entered\n"
                       "biod_umount(): Illegal client number (9)\n"),
            std::string::npos)
      << trace;
}

TEST_F(KvpumpPipe, EndsWhenThePipeEnds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string tail;  // the end of the pump's output
  } cases[] = {
      {"between orders", {}, "exit 0\nNFS-Biod 3 running\n"},
      {"inside a READ",
       {3, 0, 1, 2, 3},
       "exit 1\nNFS-Biod 3 running\nNFS-Biod 3: biod_read(): Unable to read args from KVMASTER\n"},
      {"inside a MOUNT",
       {1, 0, 4, 0, 'a', 'b'},
       "exit 1\nNFS-Biod 3 running\nNFS-Biod 3: biod_mount(): failed to read args from kvmaster...\n"},
      {"inside an action word", {5}, "exit 1\nNFS-Biod 3 running\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = with_pump({"-h", "\\pipe\\nfs\\00000003"}, [&](PumpLink& l, SEL) {
      if (!c.bytes.empty()) l.send(c.bytes.data(), c.bytes.size());
      return std::string();
    });
    EXPECT_EQ(out, c.tail);
  }
  // No trace file without -d.
  EXPECT_FALSE(std::filesystem::exists(work_.sub("trace.bd3")));
}

TEST_F(KvpumpPipe, NfsPriorityOverridesTheOption) {
  // A raised priority is a nice value below 0, which needs the right to it.
  if (geteuid() != 0) GTEST_SKIP() << "raising a priority needs root";
  struct Case {
    std::vector<std::string> env;
    std::string nice;
  } cases[] = {
      {{}, "-10"},  // -h: time-critical
      {{"NFS.PRIORITY=2"}, "0"},
      {{"NFS.PRIORITY=1"}, "19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    const std::string pid_file = work_.sub("pump.pid");
    const std::string out = with_pump(
        {"-h", "\\pipe\\nfs\\00000002"},
        [&](PumpLink&, SEL) {
          // The pipe is open: the pump has set its priority before.
          errno = 0;
          const int nice =
              getpriority(PRIO_PROCESS, id_t(atoi(testsupport::read_file(pid_file).c_str())));
          return (errno == 0 ? std::to_string(nice) : "none") + "\n";
        },
        c.env);
    EXPECT_EQ(out, c.nice + "\nexit 0\nNFS-Biod 2 running\n");
  }
}

}  // namespace
