// Entries the driver answers itself, without the daemon.
#include "driver.h"

extern "C" {

APIRET FS_PROCESSNAME(char*) { return NO_ERROR; }
APIRET FS_SHUTDOWN(uint16_t, uint32_t) { return NO_ERROR; }

APIRET FS_FINDNOTIFYCLOSE(uint16_t) { return ERROR_NOT_SUPPORTED; }
APIRET FS_FINDNOTIFYFIRST(FsCurDir*, FsDriveArea*, const char*, uint16_t, uint16_t, uint16_t*,
                          void*, uint16_t, uint16_t*, uint16_t, uint32_t) {
  return ERROR_NOT_SUPPORTED;
}
APIRET FS_FINDNOTIFYNEXT(uint16_t, void*, uint16_t, uint16_t*, uint16_t, uint32_t) {
  return ERROR_NOT_SUPPORTED;
}
APIRET FS_IOCTL(FsFileInst*, FsFileArea*, uint16_t, uint16_t, void*, uint16_t, uint16_t*, void*,
                uint16_t, uint16_t*) {
  return ERROR_NOT_SUPPORTED;
}
APIRET FS_MOUNT(uint16_t, FsVolData*, FsVolArea*, uint16_t, void*) { return ERROR_NOT_SUPPORTED; }
APIRET FS_NMPIPE(FsFileInst*, FsFileArea*, uint16_t, void*, void*, const char*) {
  return ERROR_NOT_SUPPORTED;
}
APIRET FS_SETSWAP(FsFileInst*, FsFileArea*) { return ERROR_NOT_SUPPORTED; }
APIRET FS_CANCELLOCKREQUEST(FsFileInst*, FsFileArea*, const FsLockRange*) {
  return ERROR_NOT_SUPPORTED;
}

}  // extern "C"
