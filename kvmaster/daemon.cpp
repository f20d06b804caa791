// kvmaster start-up: registration with the NFS driver, the exit-list routine
// that detaches it whenever the process ends, and the break handler.
#include "kvmaster/daemon.h"

#include <cstdio>
#include <cstring>

#include "meridol/fsctl.h"
#include "meridol/ifs.h"
#include "meridol/process.h"
#include "meridol/sem.h"
#include "kvmaster/settings.h"

// Attaches the process to the NFS driver by control calls, maps the three areas whose selectors
// the driver returns, and hands over to the request loop. The order in daemon_main matters:
// register, map, install the exit routine and break handlers, and only then configure and serve.
// The exit routine and the break handler receive no context of their own, so they find the areas,
// the process id and the drive count in the globals here. A break ends the process through
// proc_exit and leaves the detaching to the exit routine.
FarPtr FSCtrlPtr = 0;
FarPtr DataBufferPtr = 0;
FarPtr AuxBufferPtr = 0;
uint16_t AttachedDriveCount = 0;

namespace {

constexpr const char* kFsName = "NFS";
uint16_t own_pid = 0;

// Routed by the driver's name, not by a path, and without a parameter block. The one data buffer
// carries both question and answer; the returned length is dropped, so callers go by the return
// code.
APIRET nfs_fsctl(uint16_t func, void* data, uint16_t data_len) {
  uint16_t len = data_len;
  return sys_fsctl(kFsName, FSCTL_ARG_NAME, func, nullptr, 0, nullptr, data, data_len, &len);
}

// The areas as mapped here, once, at registration: the exit routine may run
// from a break handler that interrupted anything, so it must not need the
// platform's mapping calls.
uint8_t* fsctrl_base = nullptr;
uint8_t* data_base = nullptr;
uint8_t* aux_base = nullptr;

}  // namespace

FsCtrl fsctrl_area() { return FsCtrl(fsctrl_base); }
// Empty until the area is mapped, so a length clipped to its size becomes 0.
std::span<uint8_t> data_buffer() {
  return data_base != nullptr ? std::span<uint8_t>(data_base, TRANSFER_BUFFER_SIZE)
                              : std::span<uint8_t>();
}
std::span<uint8_t> aux_buffer() {
  return aux_base != nullptr ? std::span<uint8_t>(aux_base, TRANSFER_BUFFER_SIZE)
                             : std::span<uint8_t>();
}

APIRET register_with_driver(std::span<uint8_t, REGISTER_DATA_SIZE> data) {
  return nfs_fsctl(FSCTL_NFS_REGISTER, data.data(), uint16_t(data.size()));
}

// Each selector becomes a far pointer at offset 0. All three mappings are tried even if one fails,
// so the exit routine can still use the control area when only a buffer is missing.
bool keep_shared_areas(std::span<const uint8_t, REGISTER_DATA_SIZE> data) {
  FSCtrlPtr = make_far(get_le16(data, REG_FSCTRL_SEL), 0);
  DataBufferPtr = make_far(get_le16(data, REG_DATA_SEL), 0);
  AuxBufferPtr = make_far(get_le16(data, REG_AUX_SEL), 0);
  fsctrl_base = static_cast<uint8_t*>(far_to_ptr(FSCtrlPtr, FSCTRL_SIZE));
  data_base = static_cast<uint8_t*>(far_to_ptr(DataBufferPtr, TRANSFER_BUFFER_SIZE));
  aux_base = static_cast<uint8_t*>(far_to_ptr(AuxBufferPtr, TRANSFER_BUFFER_SIZE));
  return fsctrl_base != nullptr && data_base != nullptr && aux_base != nullptr;
}

// Only kind 1, a failed registration, prints and reads data; other kinds return 0 at once, so the
// exit routine may pass an empty span.
int report_register_error(int kind, APIRET rc, std::span<const uint8_t> data) {
  if (kind != 1) return 0;
  if (rc == ERROR_NFS_ALREADY_REGISTERED) {
    fprintf(stderr, "The NFS Client is already executing (process id:%d)\n",
            int(get_le16(data, REG_PID)));
    fputs("Only one instance of the NFS Client can be invoked.\n", stderr);
  } else {
    fputs("Error: The NFS installed file system is not loaded!\n", stderr);
    fputs("Please add 'ifs=kvdrv.ifs' to your config.sys file.\n", stderr);
  }
  return EXIT_REGISTRATION;
}

int report_terminating() {
  printf("%s\n", "NFS Control Program Terminating.");
  if (AttachedDriveCount != 0) {
    printf("\aThere are mounted drives.\a\n");
    printf("Please use the program 'kvsweep' to unmount the mounted drives.\n");
    printf("after restarting this program.\n");
  }
  return 0;
}

void on_exit_disconnect(uint32_t how) {
  (void)how;
  FsCtrl ctrl = fsctrl_area();
  if (ctrl.valid()) {
    // Flag and status are written before the semaphore is cleared, so a waiter it releases finds
    // ERROR_INTERRUPT and not an older status.
    ctrl.set_flags(uint16_t(ctrl.flags() | FSC_FLAG_DAEMON_GONE));
    ctrl.set_status(ERROR_INTERRUPT);
    ram_sem_clear(ctrl.reply_sem());
  }
  report_terminating();
  uint8_t pid[2];
  put_le16(pid, 0, own_pid);
  APIRET rc = nfs_fsctl(FSCTL_NFS_UNREGISTER, pid, sizeof pid);
  if (rc != NO_ERROR) {
    report_register_error(2, rc, {});
    printf("%s\n", "Error: Unable to disconnect from NFS driver!\n");
    printf("System performance may be degraded and require rebooting\n");
  }
  fflush(stdout);
  exit_list_done();
}

void on_break_signal(uint16_t sig_arg, uint16_t sig_num) {
  (void)sig_arg;
  sig_set_handler(on_break_signal, nullptr, nullptr, SIGACT_ACCEPT, sig_num);
  fputs("\a>>>Break request\n", stderr);
  // The exit routine does not stop the pumps, so they are ended before proc_exit.
  kill_biods();
  proc_exit(EXIT_BREAK);
}

void daemon_main(int argc, char** argv) {
  const GlobalInfoSeg* global = nullptr;
  const LocalInfoSeg* local = nullptr;
  if (info_seg_get(&global, &local) == NO_ERROR && local != nullptr) own_pid = local->pid;
  std::array<uint8_t, REGISTER_DATA_SIZE> data{};
  put_le16(data, REG_PID, own_pid);
  APIRET rc = register_with_driver(data);
  // This exit comes before exit_list_add, so a process that failed to register never sends an
  // unregister.
  if (rc != NO_ERROR) {
    fflush(stdout);
    proc_exit(uint16_t(report_register_error(1, rc, data)));
  }
  // The pointers first: a break at any moment after this point finds them.
  bool mapped = keep_shared_areas(data);
  exit_list_add(on_exit_disconnect);
  sig_set_handler(on_break_signal, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_C);
  sig_set_handler(on_break_signal, nullptr, nullptr, SIGACT_ACCEPT, SIGNAL_CTRL_BREAK);
  // Tested only after the exit routine is installed, so that leaving here, or after a failed
  // configure, still unregisters from the driver.
  if (!mapped) {
    fputs("Error: The NFS driver's shared areas cannot be reached.\n", stderr);
    proc_exit(1);
  }
  if (configure(argc, argv) != 0) proc_exit(1);
  serve_requests();
}
