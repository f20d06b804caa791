// Routines whose own files come with later work, kept here until then: the
// request handlers (each answers 50, not supported, until it is written and
// moves to its own file) and the block-I/O daemon start and kill.
#include "nfsbase/daemon.h"
#include "nfsbase/handlers.h"

APIRET do_attach() { return ERROR_NOT_SUPPORTED; }
APIRET do_chdir() { return ERROR_NOT_SUPPORTED; }
APIRET do_chgfileptr() { return ERROR_NOT_SUPPORTED; }
APIRET do_close() { return ERROR_NOT_SUPPORTED; }
APIRET do_commit() { return ERROR_NOT_SUPPORTED; }
APIRET do_copy() { return ERROR_NOT_SUPPORTED; }
APIRET do_delete() { return ERROR_NOT_SUPPORTED; }
APIRET do_exit() { return ERROR_NOT_SUPPORTED; }
APIRET do_fileattribute() { return ERROR_NOT_SUPPORTED; }
APIRET do_fileinfo() { return ERROR_NOT_SUPPORTED; }
APIRET do_fileio() { return ERROR_NOT_SUPPORTED; }
APIRET do_findclose() { return ERROR_NOT_SUPPORTED; }
APIRET do_findfirst() { return ERROR_NOT_SUPPORTED; }
APIRET do_findfromname() { return ERROR_NOT_SUPPORTED; }
APIRET do_findnext() { return ERROR_NOT_SUPPORTED; }
APIRET do_flushbuf() { return ERROR_NOT_SUPPORTED; }
APIRET do_fsctl() { return ERROR_NOT_SUPPORTED; }
APIRET do_fsinfo() { return ERROR_NOT_SUPPORTED; }
APIRET do_mkdir() { return ERROR_NOT_SUPPORTED; }
APIRET do_move() { return ERROR_NOT_SUPPORTED; }
APIRET do_newsize() { return ERROR_NOT_SUPPORTED; }
APIRET do_opencreate() { return ERROR_NOT_SUPPORTED; }
APIRET do_pathinfo() { return ERROR_NOT_SUPPORTED; }
APIRET do_processname() { return ERROR_NOT_SUPPORTED; }
APIRET do_read() { return ERROR_NOT_SUPPORTED; }
APIRET do_rmdir() { return ERROR_NOT_SUPPORTED; }
APIRET do_shutdown() { return ERROR_NOT_SUPPORTED; }
APIRET do_write() { return ERROR_NOT_SUPPORTED; }
APIRET do_filelocks() { return ERROR_NOT_SUPPORTED; }
APIRET do_cancellockrequest() { return ERROR_NOT_SUPPORTED; }

// No block-I/O daemon is started yet: reads and writes have no parallel path.
void BiodStart() {}
void kill_biods() {}
