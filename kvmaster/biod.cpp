// kvmaster's side of the block-I/O daemons: starting and killing them,
// announcing mounts, and handing the chunks of one read or write round robin
// to their pipes.
//
// Every pipe write and reply read is checked. A pump that is gone (its pipe
// broke, or it ended before its pipe could be opened) is dropped from the
// round: its chunks of the request in flight fail with 50, and later
// requests go to the pumps that are left. A watcher thread per pump collects
// it the moment it ends, however it ended, so none stays behind unreaped.
// When no pump is left, reads and writes go inline: the drives keep working.
#include "kvmaster/biod.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "meridol/pipe.h"
#include "meridol/process.h"
#include "kvmaster/daemon.h"
#include "kvmaster/settings.h"
#include "kvmaster/trace.h"

static_assert(std::endian::native == std::endian::little, "the orders are sent as they lie");

namespace {

constexpr const char* kPumpProgram = "kvpump.exe";
constexpr uint16_t kTableSize = MAX_BIODS + 1;
constexpr int kOpenFailuresMax = 1000;

// Entry i (1..N) of the pids; entry i - 1 of the pipes.
PID biod_pids[kTableSize];
HFILE biod_pipes[kTableSize];
bool pipe_alive[kTableSize];
std::atomic<bool> pump_ended[kTableSize];  // collected by its watcher
bool pipes_opened = false;
uint16_t pump_count = 0;  // what BiodStart started
bool id_in_use[BIOD_MOUNT_SLOTS];

uint16_t next_read_biod = 0;
uint16_t next_write_biod = 0;

// Per chunk of the request in flight: the pipe entry its order went to
// (kNoPipe when no pump took it) and, for reads, the count it asked for.
constexpr uint16_t kNoPipe = 0xFFFF;
struct ChunkOrder {
  uint16_t pipe;
  uint32_t asked;
};
std::vector<ChunkOrder> read_chunks;
std::vector<ChunkOrder> write_chunks;

void drop_pipe(uint16_t entry) {
  if (!pipe_alive[entry]) return;
  pipe_alive[entry] = false;
  (void)sys_close(biod_pipes[entry]);
  trace_log(TRACE_BIOD, "biod: pipe of biod %u is gone", unsigned(entry + 1));
}

bool pipe_send(uint16_t entry, const void* bytes, uint32_t len) {
  if (!pipe_alive[entry]) return false;
  uint32_t done = 0;
  if (sys_write(biod_pipes[entry], bytes, len, &done) != NO_ERROR || done != len) {
    drop_pipe(entry);
    return false;
  }
  return true;
}

bool pipe_receive(uint16_t entry, void* bytes, uint32_t len) {
  if (!pipe_alive[entry]) return false;
  uint32_t done = 0;
  if (sys_read(biod_pipes[entry], bytes, len, &done) != NO_ERROR || done != len) {
    drop_pipe(entry);
    return false;
  }
  return true;
}

// The live entry at or after *next in round order, advancing *next past it;
// kNoPipe when no pump is left.
uint16_t take_turn(uint16_t* next) {
  for (uint16_t tries = 0; tries < pump_count; ++tries) {
    const uint16_t entry = *next;
    *next = uint16_t(entry + 1 >= pump_count ? 0 : entry + 1);
    if (pipe_alive[entry]) return entry;
  }
  return kNoPipe;
}

bool pump_has_ended(uint16_t i) { return biod_pids[i] != 0 && pump_ended[i].load(); }

// Waits for pump i (process pid) to end and collects it.
void watch_pump(uint16_t i, PID pid) {
  std::thread([i, pid] {
    ResultCodes rc{};
    PID ended = 0;
    APIRET r;
    do r = proc_wait(PROC_WAIT_CHILD, PROC_WAIT_BLOCK, &rc, &ended, pid);
    while (r == ERROR_INTERRUPT);
    pump_ended[i].store(true);
  }).detach();
}

void open_pipes() {
  int failures = 0;
  for (uint16_t entry = 0; entry < pump_count; ++entry) {
    char name[BIOD_PIPE_NAME_SIZE];
    biod_pipe_name(uint16_t(entry + 1), name);
    for (;;) {
      HFILE h = HFILE_NONE;
      if (pipe_open_client(name, &h) == NO_ERROR) {
        biod_pipes[entry] = h;
        pipe_alive[entry] = true;
        break;
      }
      printf("error opening '%s'\n", name);
      fflush(stdout);
      // A pump that has ended will never listen: go on without it.
      if (pump_has_ended(uint16_t(entry + 1))) {
        biod_pids[entry + 1] = 0;
        break;
      }
      if (++failures >= kOpenFailuresMax) {
        fputs("A Biod critical error has occurred\n", stderr);
        fputs("Please stop all RUDE programs and\n", stderr);
        fputs("start the programs again\n", stderr);
        proc_exit(EXIT_BAD_OPTION);
      }
      (void)proc_sleep(1000);
    }
  }
  pipes_opened = true;
}

// The id of a new mount: the counter while it is below the pumps' slots, then
// the lowest id no attached drive holds.
bool new_mount_id(uint16_t* id) {
  if (Settings.biod_mount_count < BIOD_MOUNT_SLOTS) {
    *id = Settings.biod_mount_count++;
    return true;
  }
  for (uint16_t i = 0; i < BIOD_MOUNT_SLOTS; ++i)
    if (!id_in_use[i]) {
      *id = i;
      return true;
    }
  return false;
}

}  // namespace

void biod_pipe_name(uint16_t i, char* buf) {
  snprintf(buf, BIOD_PIPE_NAME_SIZE, "%s", "\\pipe\\nfs\\00000000");
  const size_t last = strlen(buf) - 1;
  buf[last] = char(buf[last] + i);
}

void BiodStart() {
  const bool to_file = trace_to_file() != 0;
  const uint16_t n = Settings.biod_count > MAX_BIODS ? MAX_BIODS : Settings.biod_count;
  for (uint16_t i = 1; i <= n; ++i) {
    char name[BIOD_PIPE_NAME_SIZE];
    biod_pipe_name(i, name);
    char args[64];
    const int len = snprintf(args, sizeof args, to_file ? "%s%c -d -h %s%c" : "%s%c -h %s%c",
                             kPumpProgram, 0, name, 0);
    PID pid = 0;
    char fail_name[100] = {};
    APIRET rc = len > 0 && size_t(len) < sizeof args
                    ? proc_start(kPumpProgram, std::span<const char>(args, size_t(len) + 1), {},
                                 START_ASYNC, nullptr, &pid, fail_name)
                    : ERROR_INVALID_PARAMETER;
    if (rc != NO_ERROR) {
      printf("BiodStart(): kvpump.exe could not be started (rc:%d).\n", int(rc));
      fflush(stdout);
      kill_biods();
      proc_exit(EXIT_BAD_OPTION);
    }
    biod_pids[i] = pid;
    pump_ended[i].store(false);
    pump_count = i;
    watch_pump(i, pid);
  }
}

void kill_biods() {
  for (uint16_t i = 1; i <= pump_count; ++i) {
    // One already collected has no process left (its id may be another's).
    if (biod_pids[i] == 0 || pump_ended[i].load()) continue;
    const APIRET rc = proc_kill(KILL_PROCESS, biod_pids[i]);
    printf("killing biod:[%u] process number:[%lu] rc:[%d]\n", unsigned(i),
           (unsigned long)biod_pids[i], int(rc));
    biod_pids[i] = 0;
  }
  fflush(stdout);
}

APIRET biod_connect_mount(const AttachParms& parms, uint16_t* mount_id) {
  if (pump_count == 0) return ERROR_NOT_SUPPORTED;
  if (!pipes_opened) open_pipes();
  uint16_t id = 0;
  if (!new_mount_id(&id)) return ERROR_NOT_SUPPORTED;

  uint8_t order[sizeof(BiodMountHead) + AP_TEXT_SIZE + sizeof(BiodMountTail)];
  BiodMountHead head{BIOD_MOUNT, uint16_t(strnlen(parms.host, AP_TEXT_SIZE - 1) + 1)};
  BiodMountTail tail{Settings.rpc_wait, Settings.rpc_retries, id, parms.uid, parms.gid};
  size_t at = 0;
  memcpy(order, &head, sizeof head);
  at += sizeof head;
  memcpy(order + at, parms.host, head.name_len - 1u);
  at += head.name_len - 1u;
  order[at++] = 0;
  memcpy(order + at, &tail, sizeof tail);
  at += sizeof tail;

  bool taken = false;
  for (uint16_t entry = 0; entry < pump_count; ++entry)
    if (pipe_send(entry, order, uint32_t(at))) taken = true;
  trace_log(TRACE_BIOD, "biod_connect_mount(): host (%.*s), id (%u), pumps reached: %s",
            int(head.name_len - 1u), parms.host, unsigned(id), taken ? "yes" : "none");
  if (!taken) return ERROR_NOT_SUPPORTED;
  id_in_use[id] = true;
  *mount_id = id;
  return NO_ERROR;
}

void biod_send_unmount(uint16_t mount_id) {
  if (mount_id == BIOD_NO_MOUNT) return;
  const BiodUnmountOrder order{BIOD_UNMOUNT, mount_id};
  for (uint16_t entry = 0; entry < pump_count; ++entry)
    (void)pipe_send(entry, &order, sizeof order);
  if (mount_id < BIOD_MOUNT_SLOTS) id_in_use[mount_id] = false;
}

bool biod_pumps_alive() {
  bool alive = false;
  for (uint16_t entry = 0; entry < pump_count; ++entry) {
    // A pump collected by its watcher takes no more orders.
    if (pipe_alive[entry] && pump_has_ended(uint16_t(entry + 1))) drop_pipe(entry);
    alive = alive || pipe_alive[entry];
  }
  return alive;
}

bool biod_road_open(uint16_t mount_id) { return mount_id != BIOD_NO_MOUNT && biod_pumps_alive(); }

uint16_t biod_send_read(nfsproto::readres* res, const nfsproto::readargs* args, uint16_t mount_id,
                        uint16_t chunk) {
  if (chunk == 1) {
    next_read_biod = 0;
    read_chunks.clear();
  }
  BiodReadOrder order{};
  order.action = BIOD_READ;
  order.args = *args;
  order.res = *res;
  order.mount_id = mount_id;
  uint16_t entry = take_turn(&next_read_biod);
  // A pump that turns out gone on the write leaves the chunk to the next one.
  while (entry != kNoPipe && !pipe_send(entry, &order, sizeof order))
    entry = take_turn(&next_read_biod);
  read_chunks.push_back({entry, args->count});
  res->status = nfsproto::NFS_OK;
  res->ok.data_len = args->count;
  return 0;
}

uint16_t biod_collect_reads(uint16_t n, uint16_t* error) {
  *error = 0;
  uint32_t total = 0;
  bool unbroken = true;
  for (uint16_t i = 0; i < n; ++i) {
    const ChunkOrder c = i < read_chunks.size() ? read_chunks[i] : ChunkOrder{kNoPipe, 0};
    uint32_t count = 0;
    uint16_t code = 0;
    if (c.pipe == kNoPipe || !pipe_receive(c.pipe, &count, sizeof count)) {
      code = ERROR_NOT_SUPPORTED;
    } else if (count == BIOD_READ_FAILED) {
      if (!pipe_receive(c.pipe, &code, sizeof code) || code == 0) code = ERROR_NOT_SUPPORTED;
    } else if (count > c.asked) {
      code = ERROR_NOT_SUPPORTED;  // more than the chunk's room: nothing of it is trusted
    }
    if (code != 0) {
      *error = code;
      unbroken = false;
      continue;
    }
    // Bytes after a short or failed chunk would leave a hole before them.
    if (unbroken) total += count;
    if (count < c.asked) unbroken = false;
  }
  read_chunks.clear();
  return uint16_t(total > 0xFFFF ? 0xFFFF : total);
}

uint16_t biod_send_write(const nfsproto::writeargs* args, uint16_t mount_id, uint16_t chunk) {
  if (chunk == 1) {
    next_write_biod = 0;
    write_chunks.clear();
  }
  BiodWriteOrder order{};
  order.action = BIOD_WRITE;
  order.args = *args;
  order.mount_id = mount_id;
  uint16_t entry = take_turn(&next_write_biod);
  while (entry != kNoPipe && !pipe_send(entry, &order, sizeof order))
    entry = take_turn(&next_write_biod);
  write_chunks.push_back({entry, args->data_len});
  return 0;
}

APIRET biod_collect_writes(uint16_t n) {
  int16_t result = 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t pipe = i < write_chunks.size() ? write_chunks[i].pipe : kNoPipe;
    uint16_t code = 0;
    if (pipe == kNoPipe || !pipe_receive(pipe, &code, sizeof code)) code = ERROR_NOT_SUPPORTED;
    if (int16_t(code) > result) result = int16_t(code);
  }
  write_chunks.clear();
  return APIRET(uint16_t(result));
}
