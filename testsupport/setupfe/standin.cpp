// A stand-in for an outside program the installer starts (NETPREP,
// ifconfig.exe, route.exe, mount.exe, ICONMAKR.EXE): copied into a test
// root under the program's name, it appends "NAME args" to the host file
// named by STANDIN_LOG and ends with the code of STANDIN_RC_<NAME>
// (decimal or 0x hex; 0 when unset), or crashes when STANDIN_CRASH_<NAME>
// is set. It also writes a line to standard output, which the installer
// must keep off its screen (after STANDIN_DELAY_<NAME> milliseconds, when
// set, as a program that runs on in the background). With STANDIN_FILL_<NAME> set to a host path it
// first writes that file until its disk is full, as if the disk filled
// just then.
//
// As MOUNT with STANDIN_MOUNT_ATTACH set it is a real mount program:
// "-uN -gN X: HOST:/PATH" waits (bounded) for the NFS client to be ready
// and attaches drive X: through it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "meridol/fsctl.h"
#include "meridol/process.h"
#include "meridol/sem.h"

namespace {

std::string program_name(const char* argv0) {
  std::string n = argv0;
  const size_t slash = n.find_last_of("\\/");
  if (slash != std::string::npos) n.erase(0, slash + 1);
  const size_t dot = n.rfind('.');
  if (dot != std::string::npos) n.resize(dot);
  for (char& c : n) c = char(std::toupper((unsigned char)c));
  return n;
}

int mount_drive(int argc, char** argv) {
  AttachParms p{};
  const char* drive = nullptr;
  const char* where = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-u", 2) == 0) {
      p.uid = uint32_t(std::atoi(argv[i] + 2));
    } else if (std::strncmp(argv[i], "-g", 2) == 0) {
      p.gid = uint32_t(std::atoi(argv[i] + 2));
    } else if (!drive) {
      drive = argv[i];
    } else {
      where = argv[i];
    }
  }
  const char* colon = where ? std::strchr(where, ':') : nullptr;
  if (!drive || !colon || size_t(colon - where) >= sizeof p.host ||
      std::strlen(colon + 1) >= sizeof p.path)
    return 87;
  std::memcpy(p.host, where, size_t(colon - where));
  std::strcpy(p.path, colon + 1);
  HSYSSEM sem = 0;
  for (int waited = 0; sys_sem_open("\\SEM\\nfsready", &sem) != NO_ERROR; waited += 20) {
    if (waited > 20000) return 55;
    proc_sleep(20);
  }
  sys_sem_close(sem);
  return int(sys_fs_attach(drive, "NFS", &p, sizeof p, FS_ATTACH_DRIVE));
}

}  // namespace

int main(int argc, char** argv) {
  const char* started = proc_started_as();
  const std::string name = program_name(started && *started ? started : argv[0]);
  std::string line = name;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  if (const char* delay = std::getenv(("STANDIN_DELAY_" + name).c_str()))
    proc_sleep(uint32_t(std::atoi(delay)));
  // The output first: once the log has the line, the output was written.
  std::printf("stand-in %s ran\n", name.c_str());
  std::fflush(stdout);
  if (const char* log = std::getenv("STANDIN_LOG"))
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  if (std::getenv(("STANDIN_CRASH_" + name).c_str())) std::abort();
  if (const char* fill = std::getenv(("STANDIN_FILL_" + name).c_str()))
    if (FILE* f = std::fopen(fill, "wb")) {
      static char block[65536];
      while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
      }
      // The last bytes that still fit, one at a time.
      while (std::fputc(0, f) != EOF && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
  if (name == "MOUNT" && std::getenv("STANDIN_MOUNT_ATTACH"))
    proc_exit(uint16_t(mount_drive(argc, argv)));
  const char* rc = std::getenv(("STANDIN_RC_" + name).c_str());
  proc_exit(uint16_t(rc ? std::strtoul(rc, nullptr, 0) : 0));
}
