// The system's error numbers. Every call of the platform layer returns one of
// these (0 for success); programs of the system pass them on unchanged.
#pragma once
#include <cstdint>

using APIRET = uint16_t;

// Constants rather than an enum, so that a code mixes with APIRET values
// without conversions.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_INVALID_FUNCTION = 1;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_INVALID_ACCESS = 12;
inline constexpr APIRET ERROR_INVALID_DATA = 13;
inline constexpr APIRET ERROR_INVALID_DRIVE = 15;
inline constexpr APIRET ERROR_CURRENT_DIRECTORY = 16;
inline constexpr APIRET ERROR_NOT_SAME_DEVICE = 17;
inline constexpr APIRET ERROR_NO_MORE_FILES = 18;
inline constexpr APIRET ERROR_WRITE_PROTECT = 19;
inline constexpr APIRET ERROR_NFS_IO = 27;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_LOCK_VIOLATION = 33;
inline constexpr APIRET ERROR_SHARING_BUFFER_EXCEEDED = 36;
inline constexpr APIRET ERROR_HANDLE_EOF = 38;
inline constexpr APIRET ERROR_NOT_SUPPORTED = 50;
inline constexpr APIRET ERROR_DEV_NOT_EXIST = 55;
inline constexpr APIRET ERROR_FILE_EXISTS = 80;
inline constexpr APIRET ERROR_CANNOT_MAKE = 82;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_INTERRUPT = 95;
inline constexpr APIRET ERROR_TOO_MANY_SEMAPHORES = 100;
inline constexpr APIRET ERROR_EXCL_SEM_ALREADY_OWNED = 101;
inline constexpr APIRET ERROR_SEM_IS_SET = 102;
inline constexpr APIRET ERROR_TOO_MANY_SEM_REQUESTS = 103;
inline constexpr APIRET ERROR_SEM_OWNER_DIED = 105;
inline constexpr APIRET ERROR_BROKEN_PIPE = 109;
inline constexpr APIRET ERROR_OPEN_FAILED = 110;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_DISK_FULL = 112;
inline constexpr APIRET ERROR_PROTECTION_VIOLATION = 115;
inline constexpr APIRET ERROR_INVALID_CATEGORY = 117;
inline constexpr APIRET ERROR_SEM_TIMEOUT = 121;
inline constexpr APIRET ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr APIRET ERROR_INVALID_NAME = 123;
inline constexpr APIRET ERROR_INVALID_LEVEL = 124;
inline constexpr APIRET ERROR_PROC_NOT_FOUND = 127;
inline constexpr APIRET ERROR_WAIT_NO_CHILDREN = 128;
inline constexpr APIRET ERROR_CHILD_NOT_COMPLETE = 129;
inline constexpr APIRET ERROR_NEGATIVE_SEEK = 131;
inline constexpr APIRET ERROR_DIR_NOT_EMPTY = 145;
inline constexpr APIRET ERROR_BAD_PATHNAME = 161;
inline constexpr APIRET ERROR_SIGNAL_PENDING = 162;
inline constexpr APIRET ERROR_INVALID_SEGMENT_NUMBER = 180;
inline constexpr APIRET ERROR_INVALID_ORDINAL = 182;
inline constexpr APIRET ERROR_ALREADY_EXISTS = 183;
inline constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
inline constexpr APIRET ERROR_INVALID_EXE_SIGNATURE = 191;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_PIPE_BUSY = 231;
inline constexpr APIRET ERROR_NO_DATA = 232;
inline constexpr APIRET ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr APIRET ERROR_MORE_DATA = 234;
inline constexpr APIRET ERROR_CANNOT_COPY = 266;
inline constexpr APIRET ERROR_DIRECTORY = 267;
inline constexpr APIRET ERROR_EAS_NOT_SUPPORTED = 282;
inline constexpr APIRET ERROR_QUE_NAME_NOT_EXIST = 343;
inline constexpr APIRET ERROR_QUE_DUPLICATE = 332;
inline constexpr APIRET ERROR_QUE_EMPTY = 342;
inline constexpr APIRET ERROR_SYS_INTERNAL = 328;
inline constexpr APIRET ERROR_INVALID_PROCID = 303;
inline constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
inline constexpr APIRET ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr APIRET ERROR_INVALID_SIGNAL_NUMBER = 209;
inline constexpr APIRET ERROR_INVALID_PDELTA = 304;
inline constexpr APIRET ERROR_INVALID_PCLASS = 305;
inline constexpr APIRET ERROR_INVALID_SCOPE = 306;
inline constexpr APIRET ERROR_QUE_PROC_NOT_OWNED = 330;
inline constexpr APIRET ERROR_QUE_INVALID_NAME = 335;
inline constexpr APIRET ERROR_QUE_INVALID_PRIORITY = 336;
inline constexpr APIRET ERROR_QUE_INVALID_HANDLE = 337;
inline constexpr APIRET ERROR_INVALID_FREQUENCY = 395;
