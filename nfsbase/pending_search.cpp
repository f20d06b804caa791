// Until their own file exists, the search handlers answer 50 (not supported).
#include "nfsbase/handlers.h"

APIRET do_findfirst() { return ERROR_NOT_SUPPORTED; }
APIRET do_findnext() { return ERROR_NOT_SUPPORTED; }
APIRET do_findfromname() { return ERROR_NOT_SUPPORTED; }
APIRET do_findclose() { return ERROR_NOT_SUPPORTED; }
