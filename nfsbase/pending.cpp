// Routines whose own files come with later work, kept here until then: the
// request handlers (each answers 50, not supported, until it is written and
// moves to its own file), the block-I/O daemon start and kill, the machine
// name of the credentials and the socket-buffer probe of the transfer size.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nfsbase/daemon.h"
#include "nfsbase/handlers.h"
#include "nfsbase/settings.h"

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

int get_host_name(char* buf, uint16_t size) {
  const char* name = daemon_env("HOSTNAME");
  if (name == nullptr) name = "quorvan-pc";
  size_t len = strlen(name);
  if (len >= size) return -1;
  memcpy(buf, name, len + 1);
  return 0;
}

int32_t transfer_cap(int32_t requested, int32_t send_buf, int32_t recv_buf) {
  int32_t m;
  if (send_buf < 0 && recv_buf < 0) return requested;
  if (send_buf < 0) m = recv_buf;
  else if (recv_buf < 0) m = send_buf;
  else m = send_buf < recv_buf ? send_buf : recv_buf;
  // Room for the RPC and NFS headers beside the data.
  int32_t room = m - 256;
  if (room < 1) room = 1;
  return room < requested ? room : requested;
}

int32_t checkTransfer(int32_t requested) {
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  int send_buf = -1, recv_buf = -1;
  socklen_t len = sizeof send_buf;
  if (getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &send_buf, &len) != 0) {
    printf("checkTransfer(): getsocopt() failed, errno = %d\n", errno);
    send_buf = -1;
  }
  len = sizeof recv_buf;
  if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &recv_buf, &len) != 0) {
    printf("checktransfer(): getsocopt() failed, errno = %d\n", errno);
    recv_buf = -1;
  }
  if (sock >= 0) close(sock);
  return transfer_cap(requested, send_buf, recv_buf);
}
