// The unzip library UNZIP.DLL as the engine binds it: three entry points
// found by name, plain C linkage.
//
//   UNZIPINIT(ask, line, progress)  once, with the engine's question routine,
//                                   line callback and progress callback
//   UNZIPARGS(argc, argv)           once: "unzip.exe" "-o" "-i" <target>
//                                   "-l" <lock dir>; 0 when accepted
//   UNZIP(archive, done, total)     per archive; >= 1 the new bytes-done
//                                   count, 0 success without a count, -n
//                                   failure n, UNZIP_STOPPED when the
//                                   progress callback asked to stop
//
// Files in use that cannot be replaced now are unpacked beside the lock
// directory and listed in <lock dir>\kvsetup.lst, one "staged target" pair
// per line, for the lock driver to put in place at the next boot.
#pragma once

extern "C" {
using UnzipAsk = int (*)(const char* format, ...);
using UnzipLine = int (*)(const char* line);
using UnzipProgress = int (*)(int done, int total);

using UnzipInitEntry = int (*)(UnzipAsk ask, UnzipLine line, UnzipProgress progress);
using UnzipArgsEntry = int (*)(int argc, char** argv);
using UnzipEntry = int (*)(const char* archive, int done, int total);
}

// Failure codes of UNZIP (negated in its result).
enum : int {
  UNZIP_NO_ARCHIVE = 1,    // the archive does not open (a volume is missing)
  UNZIP_BAD_ARCHIVE = 2,   // not a zip archive, or truncated
  UNZIP_BAD_ENTRY = 3,     // an entry outside the target, absolute, a link, encrypted,
                           // of an unknown method, or a duplicate
  UNZIP_WRITE_FAILED = 4,  // a file could not be written (disk full)
  UNZIP_NOT_READY = 5,     // UNZIPARGS was not called or refused
  UNZIP_LOCK_LIST = 6,     // the locked-file list could not be written
  UNZIP_NO_ROOM = 7,       // the entries declare more than the target's free space
  UNZIP_STOPPED = 999,     // the progress callback asked to stop
};

// The name of the locked-file list in the lock directory.
constexpr const char* LOCK_LIST_NAME = "kvsetup.lst";
