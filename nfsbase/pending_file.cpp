// Until their own file exists, the file handlers answer 50 (not supported).
#include "nfsbase/handlers.h"

APIRET do_opencreate() { return ERROR_NOT_SUPPORTED; }
APIRET do_close() { return ERROR_NOT_SUPPORTED; }
APIRET do_commit() { return ERROR_NOT_SUPPORTED; }
APIRET do_read() { return ERROR_NOT_SUPPORTED; }
APIRET do_write() { return ERROR_NOT_SUPPORTED; }
APIRET do_chgfileptr() { return ERROR_NOT_SUPPORTED; }
APIRET do_newsize() { return ERROR_NOT_SUPPORTED; }
APIRET do_fileinfo() { return ERROR_NOT_SUPPORTED; }
APIRET do_fileio() { return ERROR_NOT_SUPPORTED; }
