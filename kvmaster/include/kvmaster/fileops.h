// Open files on NFS drives: open, create and replace, reads and writes in
// chunks of the transfer size straight between the server and DataBuffer,
// text conversion on write, new size, seek and close.
//
// The daemon keeps nothing per open file but what the driver's per-file area
// holds for it (OpenFileRecord): the drive's mount handle and a handle of the
// daemon's heap copy of the file's NFS file handle. The file position lives in
// the kernel's instance data and is passed in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/file.h"
#include "meridol/ifs.h"
#include "nfsproto/xdr_nfs.h"

struct MountRecord;

// The per-file area as the daemon uses it (30 bytes, little-endian).
enum : size_t {
  OFR_MOUNT = 0,                // 32-bit mount record handle; 0 when empty
  OFR_HANDLE = 4,               // 32-bit handle of the file-handle copy; 0 when empty
  OFR_OWNER = 8,                // record_stamp() of the daemon that opened it
  OFR_SIZE = FS_FILEAREA_SIZE,  // the kernel's per-file area, 30
};

// The daemon's view of one per-file area, read and written in place.
struct OpenFileRecord {
  std::span<uint8_t> area;  // at least OFR_SIZE bytes

  uint32_t mount() const;
  uint32_t handle() const;
  // Both handles and the stamp cleared.
  void clear() const;
};

// The kernel's instance data of an open file (FsFileInst) as the handlers
// read and write it in the argument data. Open flags, mode bits and actions
// are those of meridol/file.h.
enum : size_t {
  SFI_MODE = offsetof(FsFileInst, open_mode),  // 32-bit open mode
  SFI_POSITION = offsetof(FsFileInst, position),
  SFI_SIZE = offsetof(FsFileInst, size),
  SFI_PID = offsetof(FsFileInst, pid),  // 16-bit
  SFI_BYTES = sizeof(FsFileInst),
};

// The file handle copy an open file's record names, or null when the record
// is empty, was closed, or was made by another daemon. The handlers answer 6
// without one.
const nfsproto::fhandle* open_file_handle(const OpenFileRecord& f);
// The drive's mount record of an open file, null likewise.
MountRecord* open_file_mount(const OpenFileRecord& f);

// path: the name after its drive prefix; drive_area: the drive's per-drive
// area (its first word the mount handle); sfi: the instance data (size asked
// for, process id). 0 or a system error number; on success the record and
// *action are filled, on failure the record is left empty.
APIRET NfsDosOpen(const char* path, std::span<const uint8_t> drive_area, uint16_t* action,
                  std::span<const uint8_t> sfi, uint16_t attributes, uint16_t open_flags,
                  uint16_t open_mode, const OpenFileRecord& f);

// Reads up to len bytes at offset into data (an offset of DataBuffer), never
// past the file's end.
APIRET NfsDosRead(const OpenFileRecord& f, uint16_t data_offset, uint16_t len, uint16_t* bytes_read,
                  uint32_t offset);
// Writes len bytes of DataBuffer from data_offset at offset, converting text
// in place first on text mounts. *bytes_written is what the caller asked for
// on a converting mount; *converted_len the bytes that went to the file.
APIRET NfsDosWrite(const OpenFileRecord& f, uint16_t data_offset, uint16_t len,
                   uint16_t* bytes_written, uint32_t offset, uint16_t* converted_len);

// Sets the file's size, shrinking or growing it; nothing is sent when it
// already has that size.
APIRET NfsDosNewSize(const OpenFileRecord& f, uint32_t new_size);

// method 0 from the start, 1 from current, 2 from the end (asks the server).
// A position before the start answers 131 and sets nothing; an unknown
// method answers 0 and sets nothing.
APIRET NfsDosChgFilePtr(const OpenFileRecord& f, int32_t distance, uint16_t method,
                        uint32_t* new_position, uint32_t current);

// On archive-mapping mounts sets the group-execute bit (the mode only).
APIRET mark_archived(const OpenFileRecord& f);

// Frees the handle copy and empties the record; always 0.
APIRET NfsDosClose(const OpenFileRecord& f);

// Text conversions of a write, in place over data; the new length.
// Unix text: CR LF becomes LF (a lone CR stays). Blank text: CR becomes a
// blank. Both drop each Ctrl-Z, except that one as the first byte becomes a
// blank.
size_t to_unix_text(std::span<uint8_t> data);
size_t to_blank_cr_text(std::span<uint8_t> data);

// The position a seek reaches, or -1 when it lies outside 0..2^32-1.
inline int64_t seek_target(int64_t base, int32_t distance) {
  const int64_t to = base + distance;
  return to < 0 || to > int64_t(UINT32_MAX) ? -1 : to;
}
