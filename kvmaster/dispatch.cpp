// The request loop: wait for the driver's hand-over, dispatch by request
// code, hand the area back.
#include <cstdio>

#include "meridol/process.h"
#include "meridol/sem.h"
#include "meridol/steps.h"
#include "kvmaster/daemon.h"
#include "kvmaster/handlers.h"

// Indexed by request code; an empty entry is a request the driver answers
// itself and never sends.
const std::array<RequestHandler, REQUEST_CODE_COUNT> RequestDispatchTable = {
    do_attach,             // 0 FS_ATTACH
    do_chdir,              // 1 FS_CHDIR
    do_chgfileptr,         // 2 FS_CHGFILEPTR
    do_close,              // 3 FS_CLOSE
    do_commit,             // 4 FS_COMMIT
    do_copy,               // 5 FS_COPY
    do_delete,             // 6 FS_DELETE
    do_exit,               // 7 FS_EXIT
    do_fileattribute,      // 8 FS_FILEATTRIBUTE
    do_fileinfo,           // 9 FS_FILEINFO
    do_fileio,             // 10 FS_FILEIO
    do_findclose,          // 11 FS_FINDCLOSE
    do_findfirst,          // 12 FS_FINDFIRST
    do_findfromname,       // 13 FS_FINDFROMNAME
    do_findnext,           // 14 FS_FINDNEXT
    nullptr,               // 15 FS_FINDNOTIFYCLOSE
    nullptr,               // 16 FS_FINDNOTIFYFIRST
    nullptr,               // 17 FS_FINDNOTIFYNEXT
    do_flushbuf,           // 18 FS_FLUSHBUF
    do_fsctl,              // 19 FS_FSCTL
    do_fsinfo,             // 20 FS_FSINFO
    nullptr,               // 21 FS_INIT
    nullptr,               // 22 FS_IOCTL
    do_mkdir,              // 23 FS_MKDIR
    do_move,               // 24 FS_MOVE
    nullptr,               // 25 FS_MOUNT
    do_newsize,            // 26 FS_NEWSIZE
    nullptr,               // 27 FS_NMPIPE
    do_opencreate,         // 28 FS_OPENCREATE
    do_pathinfo,           // 29 FS_PATHINFO
    do_processname,        // 30 FS_PROCESSNAME
    do_read,               // 31 FS_READ
    do_rmdir,              // 32 FS_RMDIR
    nullptr,               // 33 FS_SETSWAP
    do_shutdown,           // 34 FS_SHUTDOWN
    do_write,              // 35 FS_WRITE
    do_filelocks,          // 36 FS_FILELOCKS
    do_cancellockrequest,  // 37 FS_CANCELLOCKREQUEST
};

void dispatch_request(FsCtrl ctrl) {
  uint16_t code = ctrl.request_code();
  if (code >= REQUEST_CODE_COUNT || RequestDispatchTable[code] == nullptr) {
    ctrl.set_status(ERROR_NOT_SUPPORTED);
    return;
  }
  allocshr(code);
  // The handlers read the areas kept at registration: without them there is
  // nothing to serve.
  ctrl.set_status(fsctrl_area().valid() ? RequestDispatchTable[code]() : ERROR_NOT_SUPPORTED);
  stats_request_done();
}

APIRET serve_one_request(FsCtrl ctrl) {
  APIRET rc = ram_sem_wait(ctrl.request_sem(), -1);
  if (rc != NO_ERROR) return rc;
  step_stamp(STEP_DAEMON_IN);
  dispatch_request(ctrl);
  // Set ours again before releasing the driver, so the next wait blocks
  // until the next hand-over.
  ram_sem_set(ctrl.request_sem());
  step_stamp(STEP_DAEMON_OUT);
  ram_sem_clear(ctrl.reply_sem());
  return NO_ERROR;
}

void serve_requests() {
  FsCtrl ctrl = fsctrl_area();
  for (;;) {
    APIRET rc = serve_one_request(ctrl);
    if (rc == NO_ERROR || rc == ERROR_INTERRUPT) continue;  // a break handler ran meanwhile
    // The area is gone under us: nothing more can reach this daemon.
    fprintf(stderr, "kvmaster: request area lost (rc:%u)\n", unsigned(rc));
    proc_exit(1);
  }
}
