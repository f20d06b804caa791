// The request handlers of the dispatch table, one per forwarded driver entry.
// Each reads its arguments from the shared areas and returns the status.
#pragma once
#include "meridol/errors.h"

APIRET do_attach();
APIRET do_chdir();
APIRET do_chgfileptr();
APIRET do_close();
APIRET do_commit();
APIRET do_copy();
APIRET do_delete();
APIRET do_exit();
APIRET do_fileattribute();
APIRET do_fileinfo();
APIRET do_fileio();
APIRET do_findclose();
APIRET do_findfirst();
APIRET do_findfromname();
APIRET do_findnext();
APIRET do_flushbuf();
APIRET do_fsctl();
APIRET do_fsinfo();
APIRET do_mkdir();
APIRET do_move();
APIRET do_newsize();
APIRET do_opencreate();
APIRET do_pathinfo();
APIRET do_processname();
APIRET do_read();
APIRET do_rmdir();
APIRET do_shutdown();
APIRET do_write();
APIRET do_filelocks();
APIRET do_cancellockrequest();
