// The environment and the SET lines of CONFIG.SYS, up to a started program.
#include "meridol/env.h"
#include "meridol/process.h"
#include "testing/process_kit.h"

using namespace proctest;

namespace {

// Writes a CONFIG.SYS into a temporary root and follows its SET lines from the parser, through
// this process's environment, into a started child. The child writes the variables it sees to a
// file, and the tests compare that file with what may pass and what must be held back.
class PlatformProcEnv : public TempDir {};

TEST_F(PlatformProcEnv, ConfigSysLinesAreRead) {
  make_root(
      "REM SET NOT=this\r\n"
      "IFS=C:\\TCPIP\\BIN\\KVDRV.IFS -x\r\n"
      "LIBPATH=.;C:\\MRD\\DLL;\r\n"
      "  set hostname=quorvan-pc\r\n"
      "SET NFS.PERMISSION.BITS=rwxr-x---\r\n"
      "SET TZ=EST5EDT\n"
      "SET EMPTY=\r\n"
      "SET  SPACED = a b \r\n"
      "SETX=1\r\n"
      "SET =novalue\r\n"
      "SET TZ=CET-1\r\n"
      "SET LAST=no line end");
  // Names come back in upper case, values keep their blanks, and both TZ lines stay in file order.
  // The REM line, SETX=1 and the SET without a name give no entry.
  const std::vector<ConfigSet> want = {
      {"HOSTNAME", "quorvan-pc"}, {"NFS.PERMISSION.BITS", "rwxr-x---"},
      {"TZ", "EST5EDT"},          {"EMPTY", ""},
      {"SPACED", " a b "},        {"TZ", "CET-1"},
      {"LAST", "no line end"}};
  EXPECT_EQ(config_sys_sets(dir_), want);
  EXPECT_EQ(config_sys_value(dir_, "libpath"), ".;C:\\MRD\\DLL;");
  // With true the SET lines are searched and the last TZ wins; without it only plain NAME=value
  // lines count, so TZ is empty and SETX is found.
  EXPECT_EQ(config_sys_value(dir_, "TZ", true), "CET-1");
  EXPECT_EQ(config_sys_value(dir_, "TZ"), "");
  EXPECT_EQ(config_sys_value(dir_, "SETX"), "1");
  EXPECT_EQ(config_sys_path(dir_), dir_ + "/C/CONFIG.SYS");
  EXPECT_TRUE(config_sys_sets(dir_ + "/nothing").empty());
  EXPECT_EQ(config_sys_path(""), "");
}

TEST_F(PlatformProcEnv, ScanFindsNamesWithDots) {
  setenv("NFS.TRACE", "127.0.0.1", 1);
  const char* v = nullptr;
  ASSERT_EQ(env_scan("NFS.TRACE", &v), NO_ERROR);
  EXPECT_STREQ(v, "127.0.0.1");
  unsetenv("NFS.TRACE");
  EXPECT_EQ(env_scan("NFS.TRACE", &v), ERROR_ENVVAR_NOT_FOUND);
  // A failed lookup also clears the pointer left by the earlier hit.
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(env_scan("", &v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(env_scan(nullptr, &v), ERROR_INVALID_PARAMETER);
}

TEST_F(PlatformProcEnv, SetLinesReachAStartedProgram) {
  make_root(
      "SET NFS.TRACE=127.0.0.1\r\n"
      "set unix.uid=200\r\n"
      "SET PATH=C:\\TCPIP\\BIN;C:\\MRD\r\n"
      "SET LD_PRELOAD=/nonexistent/evil.so\r\n"
      "SET MERIDOL_ROOT=/elsewhere\r\n");
  const std::string linux_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Five SET lines, but two applied: PATH, LD_PRELOAD and MERIDOL_ROOT keep the values this
  // process already has.
  EXPECT_EQ(env_apply_config_sys(dir_), 2);
  const std::string out = dir_ + "/env";
  const std::string block =
      arg_block("child", "env " + out + " NFS.TRACE UNIX.UID PATH LD_PRELOAD MERIDOL_ROOT");
  ResultCodes rc{};
  ASSERT_EQ(proc_start(child_program().c_str(), block, {}, START_SYNC, &rc, nullptr, {}), NO_ERROR);
  EXPECT_EQ(rc.code, 0);
  EXPECT_EQ(read_file(out), "NFS.TRACE=127.0.0.1\nUNIX.UID=200\nPATH=" + linux_path +
                                "\nLD_PRELOAD unset\nMERIDOL_ROOT=" + dir_ + "\n");
}

TEST_F(PlatformProcEnv, AnEnvironmentBlockReplacesTheProgramsVariables) {
  make_root("");
  setenv("HOSTNAME", "parent-host", 1);
  const std::string out = dir_ + "/env";
  const std::string block =
      arg_block("child", "env " + out + " HOSTNAME UNIX.GID LD_PRELOAD MERIDOL_ROOT");
  // The length is passed because the block contains zero bytes; read as a C string it would end
  // after UNIX.GID=7.
  const std::string env("UNIX.GID=7\0LD_PRELOAD=/x.so\0\0", 30);
  ResultCodes rc{};
  ASSERT_EQ(proc_start(child_program().c_str(), block, env, START_SYNC, &rc, nullptr, {}),
            NO_ERROR);
  // HOSTNAME is gone although the parent has it, since the block replaces the inherited set.
  // LD_PRELOAD is dropped even when the block names it, and MERIDOL_ROOT is there although the
  // block does not.
  EXPECT_EQ(read_file(out),
            "HOSTNAME unset\nUNIX.GID=7\nLD_PRELOAD unset\nMERIDOL_ROOT=" + dir_ + "\n");
}

}  // namespace
