// The namespace and information operations on NFS drives: volume
// allocation, attribute words, the information records of open files and
// paths, make and remove directory, delete, move, symbolic link and Unix
// mode. Each is one short sequence of NFS calls on handles the path walk
// finds; none keeps state between requests.
//
// Paths are relative to the drive's root (the handlers drop "X:\"); an empty
// path names the root where the object must exist. drive_area is the drive's
// per-drive area (its first word the mount record's handle), volume_area the
// drive's volume area (its first word the handle of the mount record's copy).
// Every operation answers 0 or a system error number; a per-drive or volume
// area that names no mount record of this daemon answers 15.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/fsrecords.h"
#include "kvmaster/fileops.h"
#include "nfsproto/xdr_nfs.h"

// Places in the records the information calls answer (meridol/fsrecords.h).
enum : size_t {
  FSTAT_CREATE_DATE = offsetof(FileStatus, create_date),
  FSTAT_ACCESS_DATE = offsetof(FileStatus, access_date),
  FSTAT_WRITE_DATE = offsetof(FileStatus, write_date),
  FSTAT_SIZE = offsetof(FileStatus, size),
  FSTAT_ALLOC = offsetof(FileStatus, alloc),
  FSTAT_ATTR = offsetof(FileStatus, attr),
  FSTAT_EASIZE = offsetof(FileStatusEa, ea_size),
  FSTAT_LEVEL1_SIZE = sizeof(FileStatus),
  FSTAT_LEVEL2_SIZE = sizeof(FileStatusEa),
  FSTAT_TIMES_SIZE = offsetof(FileStatus, size),  // a set record this short changes the times only
  FSALLOC_SECTORS_PER_UNIT = offsetof(FsAllocate, sectors_per_unit),
  FSALLOC_UNITS = offsetof(FsAllocate, units),
  FSALLOC_UNITS_AVAIL = offsetof(FsAllocate, units_avail),
  FSALLOC_BYTES_PER_SECTOR = offsetof(FsAllocate, bytes_per_sector),
  FSALLOC_SIZE = sizeof(FsAllocate),  // the file-system id at 0 is not written
  EAOP_VALUES = offsetof(EaOp, values),
  EAOP_ERROR = offsetof(EaOp, error_off),
  EAOP_SIZE = sizeof(EaOp),
};

// The answer of an extended-attribute query: the value list that the
// record's value-list pointer names is empty (its length word 4) and the
// error offset 0. No extended attributes are stored.
void ea_answer_empty(std::span<uint8_t> eaop);

// Volume information level 1 from STATFS on the drive's root handle, into out
// (at least FSALLOC_SIZE bytes, else 122).
APIRET NfsDosFSInfo(std::span<uint8_t> out, std::span<const uint8_t> volume_area);
// The allocation record of one STATFS answer: block sizes below 65,536 are
// the sector size of one-sector units; larger ones are 512-byte sectors, as
// many per unit as a block holds. Unit counts are clamped so that no byte
// total (units x sectors per unit x bytes per sector) overflows 32 bits.
void fill_allocation(const nfsproto::statfsokres& fs, std::span<uint8_t> out);

// The attribute word of path (empty: the root).
APIRET NfsDosChDir(const char* path, uint16_t* attributes, std::span<const uint8_t> drive_area);
// Sets read-only and archive as the mode bits that stand for them.
APIRET NfsDosSetFileAttr(const char* path, uint16_t attributes,
                         std::span<const uint8_t> drive_area);

// Information of an open file. Levels 3 and 4: buf is the 12-byte
// extended-attribute operation record; its value list is answered empty and
// its error offset 0, with no call. Other levels: the file status record into
// buf (122 when buf is shorter than the level's record).
APIRET NfsDosQFileInfo(const OpenFileRecord& f, uint16_t level, std::span<uint8_t> buf);
// Sets the times of a file status record (and, in a record longer than 12
// bytes, its attributes, and its size when a size in it is not 0). Fields
// not changed go to the server as -1.
APIRET NfsDosSetFileInfo(const OpenFileRecord& f, uint16_t level, std::span<const uint8_t> buf);

// The file status record of path (empty: the root), levels 1 and 2.
APIRET NfsDosQPathInfo(const char* path, uint16_t level, std::span<uint8_t> buf,
                       std::span<const uint8_t> drive_area);
// Level 1 sets as NfsDosSetFileInfo (a directory's size never); level 2
// answers 0 with nothing sent; other levels 50. flag is not used.
APIRET NfsDosSetPathInfo(const char* path, uint16_t level, std::span<const uint8_t> buf,
                         uint16_t flag, std::span<const uint8_t> drive_area);

APIRET NfsDosMkDir(const char* path, std::span<const uint8_t> drive_area);
APIRET NfsDosRmDir(const char* path, std::span<const uint8_t> drive_area);
APIRET NfsDosDelete(const char* path, std::span<const uint8_t> drive_area);
// Never replaces an existing object: a target of the source's own name in
// the source's own directory (a change of letter case) is renamed, or
// answers 0 when the names are the same; any other existing target is 5.
APIRET NfsDosMove(const char* source, const char* target, std::span<const uint8_t> drive_area);

// A symbolic link at link whose contents are target, unchanged.
APIRET NfsDosSymLink(const char* link, const char* target, std::span<const uint8_t> drive_area);
// The Unix mode given as octal text (87 when it is not exactly one octal
// number of at most 07777).
APIRET NfsDosChmod(const char* path, const char* mode_text, std::span<const uint8_t> drive_area);
// The mode of an octal text, or -1.
int32_t parse_octal_mode(const char* text);
