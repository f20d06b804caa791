// Until their own file exists, the control, volume and lock handlers answer 50 (not supported).
#include "nfsbase/handlers.h"

APIRET do_exit() { return ERROR_NOT_SUPPORTED; }
APIRET do_flushbuf() { return ERROR_NOT_SUPPORTED; }
APIRET do_fsctl() { return ERROR_NOT_SUPPORTED; }
APIRET do_fsinfo() { return ERROR_NOT_SUPPORTED; }
APIRET do_processname() { return ERROR_NOT_SUPPORTED; }
APIRET do_shutdown() { return ERROR_NOT_SUPPORTED; }
APIRET do_filelocks() { return ERROR_NOT_SUPPORTED; }
APIRET do_cancellockrequest() { return ERROR_NOT_SUPPORTED; }
