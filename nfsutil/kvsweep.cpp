// kvsweep: lists the attachment of every drive C: to Z: and detaches the
// NFS drives that the client no longer serves (their attachment query fails:
// the daemon was restarted and does not know them, or it is not running).
//
// There are no hard-error pop-ups on this system: a failing drive always
// comes back as a return code, so nothing needs turning off first.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "meridol/fsctl.h"
#include "meridol/handle.h"
#include "meridol/path.h"
#include "meridol/process.h"

namespace {

constexpr uint32_t kAnswerRoom = 1024;
constexpr uint16_t kDetachParmRoom = 512;

// Indexed by the type field; a type the system does not give prints as 0.
constexpr const char* kTypeNames[] = {"", "CharDev", "CharDev", "Local", "Remote"};

// Static, as the answer area always was; cleared before every query so that
// nothing of the previous drive's answer can pass for this one's.
uint8_t g_answer[kAnswerRoom];
uint8_t g_detach_parms[kDetachParmRoom];

// The fields of one attachment query answer, each checked against the
// length the system gave; a field that would run past it is left empty.
struct Answer {
  uint16_t type = 0;
  std::string_view name, driver, data;
};

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

Answer parse_answer(uint32_t len) {
  Answer a;
  if (len > kAnswerRoom) len = kAnswerRoom;
  std::size_t at = 0;
  auto word = [&](uint16_t* out) {
    if (at + 2 > len) return false;
    *out = get16(g_answer + at);
    at += 2;
    return true;
  };
  // A name: its length word, the bytes and a terminator.
  auto text = [&](std::string_view* out) {
    uint16_t n = 0;
    if (!word(&n) || at + n + 1 > len) return false;
    const char* s = reinterpret_cast<const char*>(g_answer + at);
    *out = std::string_view(s, strnlen(s, n));
    at += std::size_t(n) + 1;
    return true;
  };
  uint16_t data_len = 0;
  if (!word(&a.type) || !text(&a.name) || !text(&a.driver) || !word(&data_len)) return a;
  if (at + data_len <= len)
    a.data = std::string_view(reinterpret_cast<const char*>(g_answer + at), data_len);
  return a;
}

const char* type_name(uint16_t type) {
  return type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : kTypeNames[0];
}

void sweep_usage() { std::printf("KVSWEEP - Clean up NFS drives\nUsage    - KVSWEEP \n"); }

void sweep_drive(char letter) {
  const char device[3] = {letter, ':', '\0'};
  std::memset(g_answer, 0, sizeof g_answer);
  uint32_t len = kAnswerRoom;
  const APIRET rc = sys_query_fs_attach(device, 0, 1, g_answer, &len);
  // A short room reports the length it needed; only what was written counts.
  if (rc == ERROR_BUFFER_OVERFLOW || len > kAnswerRoom) len = kAnswerRoom;
  const Answer a = parse_answer(len);
  const std::string name(a.name), driver(a.driver);
  std::printf("%s\t%s\t", type_name(a.type), name.c_str());
  std::printf("%s ", driver.c_str());
  // Only the drive asked about, and only when the answer is about it.
  if (rc != NO_ERROR && driver == "NFS" && name_equal(name, device)) {
    const APIRET drc =
        sys_fs_attach(device, "nfs", g_detach_parms, kDetachParmRoom, FS_DETACH_DRIVE);
    std::printf("Detaching drive '%s' rc = %d\n", device, int(drc));
    if (drc != NO_ERROR) {
      std::printf("The KVMASTER program has not been started.\n");
      std::printf("Please start KVMASTER and restart this program.\n");
    }
  }
  std::fflush(stdout);
  uint32_t written = 0;
  if (!a.data.empty()) sys_write(1, a.data.data(), uint32_t(a.data.size()), &written);
  std::printf("\n");
}

}  // namespace

int sweep_main(int argc, char**) {
  if (argc > 1) {
    sweep_usage();
    return 1;
  }
  std::printf("Type    Name    FSDName    FSAData\n");
  uint32_t current = 0, map = 0;
  sys_query_current_disk(&current, &map);
  map &= ~uint32_t(3);  // A: and B: are never examined
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (map & (1u << (letter - 'A'))) sweep_drive(letter);
  return 0;
}

int main(int argc, char** argv) {
  const int code = sweep_main(argc, argv);
  std::fflush(stdout);
  proc_exit(uint16_t(code));
}
