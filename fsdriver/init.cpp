// Driver start-up, the daemon's registration and detach, and the control
// functions the driver answers itself.
#include <cerrno>
#include <csignal>

#include "driver.h"

extern "C" {
const char FS_NAME[] = "NFS";
const uint32_t FS_ATTRIBUTE = FSA_REMOTE | FSA_LOCK;
}

namespace {

const char kLoadedMessage[] =
    "The NFS (Network File System) driver (Release Aug 05 1993) is loaded.\r\n\r\n";
static_assert(sizeof(kLoadedMessage) - 1 == 73);

bool process_gone(uint32_t pid) { return pid == 0 || (kill(pid_t(pid), 0) != 0 && errno == ESRCH); }

bool alloc_areas() {
  free_areas();
  if (fsh_seg_alloc(FSCTRL_SIZE, &g_drv.ctrl_sel) != NO_ERROR ||
      fsh_seg_alloc(TRANSFER_BUFFER_SIZE, &g_drv.data_sel) != NO_ERROR ||
      fsh_seg_alloc(TRANSFER_BUFFER_SIZE, &g_drv.aux_sel) != NO_ERROR) {
    free_areas();
    return false;
  }
  g_drv.ctrl = static_cast<uint8_t*>(far_to_ptr(make_far(g_drv.ctrl_sel, 0), FSCTRL_SIZE));
  g_drv.data = static_cast<uint8_t*>(far_to_ptr(make_far(g_drv.data_sel, 0), TRANSFER_BUFFER_SIZE));
  g_drv.aux = static_cast<uint8_t*>(far_to_ptr(make_far(g_drv.aux_sel, 0), TRANSFER_BUFFER_SIZE));
  if (!g_drv.ctrl || !g_drv.data || !g_drv.aux) {
    free_areas();
    return false;
  }
  return true;
}

// A second daemon learns the first one's id for its message.
APIRET refuse_second_daemon(void* data, uint16_t data_buf_len) {
  if (data_buf_len < 2 || fsh_probe(FSH_PROBE_WRITE, data, 2) != NO_ERROR)
    return ERROR_PROTECTION_VIOLATION;
  uint16_t id = uint16_t(g_drv.daemon_pid);
  std::memcpy(data, &id, 2);
  return ERROR_NFS_ALREADY_REGISTERED;
}

APIRET do_register(void* data, uint16_t data_buf_len, uint16_t* data_len) {
  if (g_drv.registered || g_drv.letting_go) return refuse_second_daemon(data, data_buf_len);
  if (data_buf_len < 4 || fsh_probe(FSH_PROBE_READ, data, 4) != NO_ERROR)
    return ERROR_PROTECTION_VIOLATION;
  if (data_buf_len < 6 || fsh_probe(FSH_PROBE_WRITE, data, 6) != NO_ERROR)
    return ERROR_PROTECTION_VIOLATION;
  // A requester that took DriverMutex while no daemon was registered ends
  // first (it finds none and answers 50): registration leaves the mutex
  // free, and wiping out such a hold would put two requests in flight.
  const APIRET held = fsh_sem_request(&DriverMutex, -1);
  if (held != NO_ERROR) return held == ERROR_INTERRUPT ? ERROR_INTERRUPT : ERROR_NOT_SUPPORTED;
  if (g_drv.registered || g_drv.letting_go) {
    fsh_sem_clear(&DriverMutex);
    return refuse_second_daemon(data, data_buf_len);
  }
  // The id that counts is the caller's own, not the word it wrote.
  const uint32_t pid = fsh_caller_pid();
  if (!alloc_areas()) {
    fsh_sem_clear(&DriverMutex);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  g_drv.daemon_pid = pid;
  FsCtrl c = fsctrl();
  std::memset(g_drv.ctrl, 0, FSCTRL_SIZE);
  fsh_sem_set(c.request_sem());
  uint16_t sels[3] = {g_drv.ctrl_sel, g_drv.data_sel, g_drv.aux_sel};
  std::memcpy(data, sels, 6);
  if (data_len) *data_len = 6;
  // The parameter string waits in the argument data as request 19.
  c.set_arg_count(0);
  c.set_request_code(RQ_FSCTL);
  c.set_haseaop(0);
  c.set_flags(c.flags() & ~FSC_FLAG_BIT1);
  c.set_slot(0, 0);
  c.set_arg_count(1);
  size_t n = strnlen(g_drv.parms, sizeof g_drv.parms - 1);
  std::memcpy(c.arg_data().data(), g_drv.parms, n + 1);
  g_drv.registered = 1;
  fsh_sem_clear(&DriverMutex);
  return NO_ERROR;
}

// Releases a waiting requester with 95, then frees the areas once the
// request in flight (if any) has let go of DriverMutex.
APIRET unregister_daemon() {
  g_drv.letting_go = 1;
  g_drv.registered = 0;
  FsCtrl c = fsctrl();
  if (c.valid()) {
    c.set_status(ERROR_INTERRUPT);
    fsh_sem_clear(c.reply_sem());
  }
  APIRET rc = fsh_sem_request(&DriverMutex, -1);
  if (rc != NO_ERROR) {
    g_drv.letting_go = 0;
    return ERROR_INTERRUPT;  // the next registration frees them
  }
  free_areas();
  g_drv.daemon_pid = 0;
  g_drv.letting_go = 0;
  fsh_sem_clear(&DriverMutex);
  return NO_ERROR;
}

APIRET do_unregister(void* data, uint16_t data_buf_len) {
  if (!g_drv.registered) return ERROR_NFS_NOT_REGISTERED;
  if (data_buf_len < 2 || fsh_probe(FSH_PROBE_READ, data, 2) != NO_ERROR)
    return ERROR_PROTECTION_VIOLATION;
  uint16_t word;
  std::memcpy(&word, data, 2);
  // Only the registered daemon itself detaches; anyone may clear the
  // registration (0xFFFF) once that daemon has ended.
  const bool own = fsh_caller_pid() == g_drv.daemon_pid;
  const bool forced = word == 0xFFFF && process_gone(g_drv.daemon_pid);
  if (!own && !forced) return ERROR_NFS_NOT_OWNER;
  return unregister_daemon();
}

}  // namespace

extern "C" APIRET FS_INIT(const char* parms, uint32_t, uint32_t) {
  g_drv.parms[0] = '\0';
  if (parms) {
    size_t n = strnlen(parms, sizeof g_drv.parms - 1);
    std::memcpy(g_drv.parms, parms, n);
    g_drv.parms[n] = '\0';
  }
  g_drv.major_version = fsh_major_version();
  fsh_message(1, kLoadedMessage, sizeof kLoadedMessage - 1);
  return NO_ERROR;
}

// A daemon killed outright runs no exit list: its end does here what its exit
// routine would have done for the driver, so no requester waits for ever and
// a new daemon can register.
extern "C" APIRET FS_EXIT(uint32_t pid) {
  if (g_drv.registered && pid != 0 && pid == g_drv.daemon_pid) {
    FsCtrl c = fsctrl();
    if (c.valid()) c.set_flags(c.flags() | FSC_FLAG_DAEMON_GONE);
    unregister_daemon();
  }
  return NO_ERROR;
}

APIRET forward_fsctl(FsFsctlArg* arg, uint16_t arg_type, uint16_t func, void* parm,
                     uint16_t parm_buf_len, uint16_t* parm_len, void* data, uint16_t data_buf_len,
                     uint16_t* data_len);

extern "C" APIRET FS_FSCTL(FsFsctlArg* arg, uint16_t arg_type, uint16_t func, void* parm,
                           uint16_t parm_buf_len, uint16_t* parm_len, void* data,
                           uint16_t data_buf_len, uint16_t* data_len) {
  if (func >= 0x8002 && func <= 0x80FF) return ERROR_NOT_SUPPORTED;
  switch (func) {
    case FSCTL_EA_LIMITS: {
      if (data_buf_len < 6) {
        if (data_len) *data_len = 6;
        return ERROR_BUFFER_OVERFLOW;
      }
      if (fsh_probe(FSH_PROBE_WRITE, data, 6) != NO_ERROR) return ERROR_PROTECTION_VIOLATION;
      std::memset(data, 0, 6);  // no extended attributes: 16-bit 0, 32-bit 0
      if (data_len) *data_len = 6;
      return NO_ERROR;
    }
    case FSCTL_NFS_REGISTER: return do_register(data, data_buf_len, data_len);
    case FSCTL_NFS_UNREGISTER: return do_unregister(data, data_buf_len);
    default:
      return forward_fsctl(arg, arg_type, func, parm, parm_buf_len, parm_len, data, data_buf_len,
                           data_len);
  }
}
