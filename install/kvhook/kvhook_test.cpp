// kvhook on staged boot configurations in a root of the test's own: the
// driver lines it writes, byte for byte, its exit codes, and that a
// failure leaves CONFIG.TCP as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "install_root.h"
#include "meridol/file.h"

namespace {

namespace fs = std::filesystem;
using setuptest::InstallRoot;

class Kvhook : public ::testing::Test {
 protected:
  void SetUp() override { root.copy_in(setuptest::built("kvhook"), "C:\\NFS\\KVHOOK.EXE"); }
  int hook(const std::vector<std::string>& args, long limit = 0) {
    return root.run(args, {}, {}, "C:\\NFS\\KVHOOK.EXE", limit).code;
  }
  // Nothing but CONFIG.TCP and the program's folder on the root.
  void expect_no_temp() const {
    for (const auto& e : fs::directory_iterator(root.host("C:\\"))) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "CONFIG.TCP" || n == "NFS") << n;
    }
  }
  InstallRoot root;
};

TEST_F(Kvhook, DriverLines) {
  const std::string long_line = "SET PATH=" + std::string(2000, 'p');
  struct Case {
    const char* name;
    std::string in, out;
    const char* target = "C:\\TCPIP\\";
  };
  const Case cases[] = {
      {"no driver line", "SET PATH=C:\\MRD;\r\nRUN=X.EXE",
       "SET PATH=C:\\MRD;\r\nRUN=X.EXE\r\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\n"},
      {"empty file", "", "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\n"},
      {"the old driver, twice", "IFS=D:\\OLD\\KVOLD.IFS /X\r\nA\r\nifs = d:\\old\\kvold.ifs\r\n",
       "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\nA\r\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\n"},
      {"the right line", "ifs = c:\\tcpip\\bin\\kvdrv.ifs /Y\r\n",
       "ifs = c:\\tcpip\\bin\\kvdrv.ifs /Y\r\n"},
      {"another directory", "IFS=D:\\NET\\BIN\\KVDRV.IFS /Y\r\nIFS=E:\\X\\KVDRV.IFS\r\n",
       "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\nIFS=E:\\X\\KVDRV.IFS\r\n"},
      {"other lines", "IFS=C:\\SYS\\OTHER.IFS\r\nREM IFS=C:\\X\\KVDRV.IFS\r\n",
       "IFS=C:\\SYS\\OTHER.IFS\r\nREM IFS=C:\\X\\KVDRV.IFS\r\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\n"},
      {"long lines and bare line feeds",
       long_line + "\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\n" + long_line,
       long_line + "\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\n" + long_line},
      {"bare line feeds, no driver line", "A\nB", "A\nB\nIFS=C:\\TCPIP\\BIN\\KVDRV.IFS\n"},
      {"no target", "A\r\n", "A\r\nIFS=\\BIN\\KVDRV.IFS\r\n", "-"},
      // The engine quotes a target with a blank: one argument.
      {"a target with a blank", "A\r\n", "A\r\nIFS=C:\\MY KIT\\BIN\\KVDRV.IFS\r\n",
       "\"C:\\MY KIT\\\\\""},
      {"a target without its backslash", "IFS=C:\\Y\\KVDRV.IFS\r\n",
       "IFS=D:\\P\\BIN\\KVDRV.IFS\r\n", "D:\\P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.write("C:\\CONFIG.TCP", c.in);
    EXPECT_EQ(hook({"C", c.target}), 0);
    EXPECT_EQ(root.read("C:\\CONFIG.TCP"), c.out);
    expect_no_temp();
  }
}

TEST_F(Kvhook, FailuresLeaveConfigTcpAlone) {
  const std::string staged = "SET PATH=C:\\MRD;\r\n" + std::string(3000, 'r') + "\r\n";
  root.write("C:\\CONFIG.TCP", staged);
  // Not exactly two arguments.
  EXPECT_EQ(hook({"C"}), 0xFFFF);
  EXPECT_EQ(hook({"C", "C:\\TCPIP", "X"}), 0xFFFF);
  // No CONFIG.TCP on that drive.
  EXPECT_EQ(hook({"D", "C:\\TCPIP"}), 0xFFFD);
  // A full disk: the new file cannot be written whole.
  EXPECT_EQ(hook({"C", "C:\\TCPIP"}, 2000), 0xFFFC);
  EXPECT_EQ(root.read("C:\\CONFIG.TCP"), staged);
  expect_no_temp();
  // CONFIG.TCP held open by another program: it cannot be replaced.
  HFILE h = 0;
  uint32_t action = 0;
  ASSERT_EQ(sys_open("C:\\CONFIG.TCP", &h, &action, 0, 0, OPENF_OPEN_EXISTING,
                     OMODE_READ | OMODE_DENY_WRITE),
            NO_ERROR);
  EXPECT_EQ(hook({"C", "C:\\TCPIP"}), 0xFFFC);
  sys_close(h);
  EXPECT_EQ(root.read("C:\\CONFIG.TCP"), staged);
  expect_no_temp();
  EXPECT_EQ(hook({"C", "C:\\TCPIP"}), 0);
  EXPECT_EQ(root.read("C:\\CONFIG.TCP"), staged + "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS\r\n");
}

}  // namespace
