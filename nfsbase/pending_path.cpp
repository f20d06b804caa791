// Until their own file exists, the path handlers answer 50 (not supported).
#include "nfsbase/handlers.h"

APIRET do_chdir() { return ERROR_NOT_SUPPORTED; }
APIRET do_delete() { return ERROR_NOT_SUPPORTED; }
APIRET do_mkdir() { return ERROR_NOT_SUPPORTED; }
APIRET do_rmdir() { return ERROR_NOT_SUPPORTED; }
APIRET do_move() { return ERROR_NOT_SUPPORTED; }
APIRET do_pathinfo() { return ERROR_NOT_SUPPORTED; }
APIRET do_fileattribute() { return ERROR_NOT_SUPPORTED; }
APIRET do_copy() { return ERROR_NOT_SUPPORTED; }
