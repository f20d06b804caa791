// Until their own file exists, the drive attach, detach and query handler answer 50 (not supported).
#include "nfsbase/handlers.h"

APIRET do_attach() { return ERROR_NOT_SUPPORTED; }
