// Loading a module by name on the root's LIBPATH, by Meridol path and by
// Linux path, and finding its entries by ordinal and by name.
#include "meridol/module.h"

#include <cstdlib>

#include "meridol/process.h"
#include "testing/process_kit.h"

using namespace proctest;

namespace {

// Gives each test a root whose LIBPATH has three entries and, where a compiler is found, a small
// real library in the last of them.
class PlatformModule : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    make_root("LIBPATH=.;C:\\MRD\\DLL;C:\\TCPIP\\DLL\r\n");
    std::filesystem::create_directories(dir_ + "/C/TCPIP/DLL");
    // A page library of the system's kind: its ordinal-1 entry and a named one.
    const std::string src = dir_ + "/kvleaf.c";
    write_file(src,
               "int meridol_ordinal_1(int previous) { return previous + 4242; }\n"
               "int UNZIPINIT(void) { return 7; }\n");
    const char* compilers[] = {"/usr/bin/cc", "/usr/bin/gcc", "/usr/bin/c++"};
    for (const char* cc : compilers) {
      // Tries the compilers in turn and stops at the first that builds the library; one that is
      // absent or fails just passes the turn to the next.
      if (access(cc, X_OK) != 0) continue;
      // The mixed case is deliberate test data: loads spell the name as kvleaf and KVLEAF.DLL,
      // while mod_query_name must report it as it stands on disk.
      const std::string out = dir_ + "/C/TCPIP/DLL/KvLeaf.dll";
      const std::string args = "-shared -fPIC -o " + out + " " + src;
      ResultCodes rc{};
      if (proc_start(cc, arg_block("cc", args), {}, START_SYNC, &rc, nullptr, {}) == NO_ERROR &&
          rc.code == 0) {
        built_ = true;
        break;
      }
    }
  }
  // Stays false when no compiler worked; the test that needs the library then skips itself.
  bool built_ = false;
};

TEST_F(PlatformModule, LoadedByNameResolvesOrdinalOne) {
  if (!built_) GTEST_SKIP() << "no C compiler to build the test module";
  char fail[100] = "x";
  HMODULE mod = 0;
  ASSERT_EQ(mod_load(fail, "kvleaf", &mod), NO_ERROR);
  EXPECT_STREQ(fail, "");
  void* p = nullptr;
  ASSERT_EQ(mod_query_proc(mod, 1, nullptr, &p), NO_ERROR);
  // The entry adds 4242 to its argument, so 0 gives 4242 and proves that the right function was
  // reached.
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(p)(0), 4242);
  ASSERT_EQ(mod_query_proc(mod, 0, "UNZIPINIT", &p), NO_ERROR);
  EXPECT_EQ(reinterpret_cast<int (*)()>(p)(), 7);
  // Ordinal 2 is not in the library, and ordinal 0 without a name asks for nothing; both give the
  // same error. A missing name has an error of its own.
  EXPECT_EQ(mod_query_proc(mod, 2, nullptr, &p), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(mod_query_proc(mod, 0, nullptr, &p), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(mod_query_proc(mod, 0, "UNZIP", &p), ERROR_PROC_NOT_FOUND);
  char name[64];
  ASSERT_EQ(mod_query_name(mod, name), NO_ERROR);
  EXPECT_STREQ(name, "C:\\TCPIP\\DLL\\KvLeaf.dll");
  // The path has 23 characters and needs 24 bytes, so 4 are too few.
  char tiny[4];
  EXPECT_EQ(mod_query_name(mod, tiny), ERROR_BUFFER_OVERFLOW);
  // The same file by its Meridol path and by its Linux path: the same module.
  HMODULE by_path = 0, by_linux = 0;
  ASSERT_EQ(mod_load(fail, "c:\\tcpip\\dll\\KVLEAF.DLL", &by_path), NO_ERROR);
  ASSERT_EQ(mod_load(fail, (dir_ + "/C/TCPIP/DLL/KvLeaf.dll").c_str(), &by_linux), NO_ERROR);
  EXPECT_EQ(by_path, mod);
  EXPECT_EQ(by_linux, mod);
  // Three loads shared one handle, so three frees succeed. The third unloads the module, and from
  // then on the handle is unknown to both mod_free and mod_query_proc.
  EXPECT_EQ(mod_free(mod), NO_ERROR);
  EXPECT_EQ(mod_free(mod), NO_ERROR);
  EXPECT_EQ(mod_free(mod), NO_ERROR);
  EXPECT_EQ(mod_free(mod), ERROR_INVALID_HANDLE);
  EXPECT_EQ(mod_query_proc(mod, 1, nullptr, &p), ERROR_INVALID_HANDLE);
}

TEST_F(PlatformModule, FailuresNameTheModule) {
  char fail[100];
  HMODULE mod = 0;
  EXPECT_EQ(mod_load(fail, "KVBASE", &mod), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(fail, "KVBASE");
  EXPECT_EQ(mod_load(fail, "C:\\MRD\\INSTALL\\UNZIP.DLL", &mod), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(fail, "C:\\MRD\\INSTALL\\UNZIP.DLL");
  // A file that is no module.
  write_file(dir_ + "/C/TCPIP/DLL/BROKEN.DLL", "not a library");
  // The file is found on the LIBPATH but dlopen refuses it, which is reported just like a file
  // that is not there.
  EXPECT_EQ(mod_load(fail, "broken", &mod), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(fail, "broken");
  const std::string long_name(300, 'k');
  EXPECT_EQ(mod_load(fail, long_name.c_str(), &mod), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(mod_load(fail, "", &mod), ERROR_INVALID_PARAMETER);
  // Four bytes hold three characters and the end mark, so the name is cut to KVB while the error
  // stays that of the missing module.
  char small[4];
  EXPECT_EQ(mod_load(small, "KVBASE", &mod), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(small, "KVB");
}

TEST_F(PlatformModule, NamesTheProgramAnswersForLoadWithoutAFile) {
  char fail[100];
  HMODULE mod = 0;
  // Before mod_provide the name is an ordinary one and has no file. Afterwards it loads in any
  // case of letters, because the names are kept and compared in upper case.
  EXPECT_EQ(mod_load(fail, "GUIPLAY", &mod), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(mod_provide(""), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(mod_provide("GuiPlay"), NO_ERROR);
  ASSERT_EQ(mod_load(fail, "guiplay", &mod), NO_ERROR);
  // The program's own entries are the module's.
  void* p = nullptr;
  EXPECT_EQ(mod_query_proc(mod, 0, "malloc", &p), NO_ERROR);
  // A lookup through the program's own handle also covers the libraries loaded with it, so malloc
  // is found at the address the test itself uses.
  EXPECT_EQ(p, reinterpret_cast<void*>(&::malloc));
  EXPECT_EQ(mod_free(mod), NO_ERROR);
  EXPECT_EQ(mod_load(fail, "GUIOTHER", &mod), ERROR_MOD_NOT_FOUND);
}

TEST_F(PlatformModule, ProgramKnowsItsOwnFile) {
  char name[4096];
  ASSERT_EQ(mod_query_name(0, name), NO_ERROR);
  EXPECT_TRUE(std::string(name).ends_with("platform_module_test")) << name;
  // The address of mod_load lies in the shared library and not in the test program, so the two
  // queries must name different files.
  ASSERT_EQ(mod_query_name_at(reinterpret_cast<const void*>(&mod_load), name), NO_ERROR);
  EXPECT_TRUE(std::string(name).ends_with("libmeridol.so")) << name;
}

}  // namespace
