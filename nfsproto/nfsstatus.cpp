// NFS status -> the system's error number. One table for the daemon and the
// block-I/O daemon.
#include <array>

#include "meridol/errors.h"
#include "nfsproto/nfscall.h"

namespace {

struct StatusError {
  nfsproto::nfsstat status;
  uint16_t error;
};

// Anything not listed, status 45 among them (no NFS version 2 status, though
// some servers send it), is an error: never success.
constexpr std::array<StatusError, 18> STATUS_TABLE{{
    {nfsproto::NFS_OK, NO_ERROR},
    {nfsproto::NFSERR_PERM, ERROR_INVALID_ACCESS},
    {nfsproto::NFSERR_NOENT, ERROR_FILE_NOT_FOUND},
    {nfsproto::NFSERR_IO, ERROR_NFS_IO},
    {nfsproto::NFSERR_NXIO, ERROR_DEV_NOT_EXIST},
    {nfsproto::NFSERR_ACCES, ERROR_ACCESS_DENIED},
    {nfsproto::NFSERR_EXIST, ERROR_FILE_EXISTS},
    {nfsproto::NFSERR_NODEV, ERROR_DEV_NOT_EXIST},
    {nfsproto::NFSERR_NOTDIR, ERROR_DIRECTORY},
    {nfsproto::NFSERR_ISDIR, ERROR_ACCESS_DENIED},
    {nfsproto::NFSERR_FBIG, ERROR_DISK_FULL},
    {nfsproto::NFSERR_NOSPC, ERROR_DISK_FULL},
    {nfsproto::NFSERR_ROFS, ERROR_WRITE_PROTECT},
    {nfsproto::NFSERR_NAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {nfsproto::NFSERR_NOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {nfsproto::NFSERR_DQUOT, ERROR_DISK_FULL},
    {nfsproto::NFSERR_STALE, ERROR_INVALID_ACCESS},
    {nfsproto::NFSERR_WFLUSH, ERROR_INVALID_ACCESS},
}};

}  // namespace

uint16_t nfs_status_to_error(nfsproto::nfsstat status) {
  for (const StatusError& e : STATUS_TABLE)
    if (e.status == status) return e.error;
  return ERROR_INVALID_ACCESS;
}
