// NFS version 2 records in their fixed in-memory layouts, and their XDR
// routines. Memory is little-endian and packed; strings, chain links and data
// pointers are far pointers (far_heap.h). An enumeration or status is 16 bits
// in memory and a full XDR word on the wire; decoding keeps an enumeration's
// low 16 bits, and refuses a status word that 16 bits cannot hold.
//
// Every routine works in the stream's direction (encode, decode, free) and
// returns 1 on success, 0 on failure. Limits are checked both ways: names 255,
// paths 1024, symbolic link targets 80, file data 8192, handles exactly 32.
//
// What the decoders allocate comes from the far heap, zero-filled and marked
// as theirs; free mode (xdr_free) releases only those blocks, never a buffer
// the caller put into the record. After a failed decode, free mode releases
// what the decoder had allocated so far.
#pragma once
#include <cstddef>
#include <cstdint>

#include <rpc/rpc.h>

#include "nfsproto/far_heap.h"

namespace nfsproto {

constexpr std::uint32_t NFS2_PROGRAM = 100003;
constexpr std::uint32_t NFS2_VERSION = 2;

constexpr std::uint32_t NFS2_FHSIZE = 32;
constexpr std::uint32_t NFS2_MAXNAMLEN = 255;
constexpr std::uint32_t NFS2_MAXPATHLEN = 1024;
constexpr std::uint32_t NFS2_MAXDATA = 8192;
constexpr std::uint32_t NFS2_MAXSYMLINK = 80;

enum NfsProc : std::uint32_t {
  NFS2PROC_NULL = 0,
  NFS2PROC_GETATTR = 1,
  NFS2PROC_SETATTR = 2,
  NFS2PROC_ROOT = 3,
  NFS2PROC_LOOKUP = 4,
  NFS2PROC_READLINK = 5,
  NFS2PROC_READ = 6,
  NFS2PROC_WRITECACHE = 7,
  NFS2PROC_WRITE = 8,
  NFS2PROC_CREATE = 9,
  NFS2PROC_REMOVE = 10,
  NFS2PROC_RENAME = 11,
  NFS2PROC_LINK = 12,
  NFS2PROC_SYMLINK = 13,
  NFS2PROC_MKDIR = 14,
  NFS2PROC_RMDIR = 15,
  NFS2PROC_READDIR = 16,
  NFS2PROC_STATFS = 17,
};

enum NfsStatus : std::int16_t {
  NFS_OK = 0,
  NFSERR_PERM = 1,
  NFSERR_NOENT = 2,
  NFSERR_IO = 5,
  NFSERR_NXIO = 6,
  NFSERR_ACCES = 13,
  NFSERR_EXIST = 17,
  NFSERR_NODEV = 19,
  NFSERR_NOTDIR = 20,
  NFSERR_ISDIR = 21,
  NFSERR_FBIG = 27,
  NFSERR_NOSPC = 28,
  NFSERR_ROFS = 30,
  NFSERR_NAMETOOLONG = 63,
  NFSERR_NOTEMPTY = 66,
  NFSERR_DQUOT = 69,
  NFSERR_STALE = 70,
  NFSERR_WFLUSH = 99,
};

enum NfsFileType : std::int16_t {
  NFNON = 0,
  NFREG = 1,
  NFDIR = 2,
  NFBLK = 3,
  NFCHR = 4,
  NFLNK = 5,
};

using nfsstat = std::int16_t;

#pragma pack(push, 1)

struct fhandle {
  std::uint8_t data[NFS2_FHSIZE];
};

struct timeval {
  std::int32_t seconds;
  std::int32_t useconds;
};

struct fattr {
  std::int16_t type;
  std::uint32_t mode;
  std::uint32_t nlink;
  std::uint32_t uid;
  std::uint32_t gid;
  std::uint32_t size;
  std::uint32_t blocksize;
  std::uint32_t rdev;
  std::uint32_t blocks;
  std::uint32_t fsid;
  std::uint32_t fileid;
  timeval atime;
  timeval mtime;
  timeval ctime;
};

// A field not to change is sent as all bits set.
struct sattr {
  std::uint32_t mode;
  std::uint32_t uid;
  std::uint32_t gid;
  std::uint32_t size;
  timeval atime;
  timeval mtime;
};

struct attrstat {
  nfsstat status;
  fattr attributes;  // meaningful when status is 0
};

struct diropargs {
  fhandle dir;
  FarPtr name;  // at most 255 characters
};

struct diropokres {
  fhandle file;
  fattr attributes;
};

struct diropres {
  nfsstat status;
  diropokres ok;
};

// A set-attribute record that changes nothing: each field that the call is
// to change is then set on a copy.
inline sattr unchanged_sattr() {
  return sattr{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, {-1, -1}, {-1, -1}};
}

struct sattrargs {
  fhandle file;
  sattr attributes;
};

struct createargs {
  diropargs where;
  sattr attributes;
};

struct renameargs {
  diropargs from;
  diropargs to;
};

struct symlinkargs {
  diropargs from;
  FarPtr to;  // at most 80 characters
  sattr attributes;
};

struct readlinkres {
  nfsstat status;
  FarPtr data;  // at most 1024 characters; present when status is 0
};

struct readargs {
  fhandle file;
  std::uint32_t offset;
  std::uint32_t count;
  std::uint32_t totalcount;
};

// Before decoding, a caller that wants the data in its own buffer sets data to
// that buffer and data_len to the room there (the count it asked for): a reply
// with more bytes than that is a decoding error. With data null the decoder
// allocates the buffer.
struct readokres {
  fattr attributes;
  std::uint32_t data_len;  // at most 8192
  FarPtr data;
};

struct readres {
  nfsstat status;
  readokres ok;
};

// The same rule as readokres applies to data and data_len when decoding.
struct writeargs {
  fhandle file;
  std::uint32_t beginoffset;
  std::uint32_t offset;
  std::uint32_t totalcount;
  std::uint32_t data_len;  // at most 8192
  FarPtr data;
};

struct readdirargs {
  fhandle dir;
  std::uint32_t cookie;
  std::uint32_t count;
};

struct entry {
  std::uint32_t fileid;
  char name[NFS2_MAXNAMLEN + 1];  // in line, with its zero byte
  std::uint32_t cookie;
  FarPtr next;
};

struct dirlist {
  FarPtr entries;  // first entry
  std::int16_t eof;
};

struct readdirres {
  nfsstat status;
  dirlist ok;
};

struct statfsokres {
  std::int32_t tsize;
  std::int32_t bsize;
  std::int32_t blocks;
  std::int32_t bfree;
  std::int32_t bavail;
};

struct statfsres {
  nfsstat status;
  statfsokres ok;
};

#pragma pack(pop)

static_assert(sizeof(fhandle) == 32);
static_assert(sizeof(timeval) == 8);
static_assert(sizeof(fattr) == 66 && offsetof(fattr, mode) == 2 && offsetof(fattr, fileid) == 38 &&
              offsetof(fattr, atime) == 42 && offsetof(fattr, mtime) == 50 &&
              offsetof(fattr, ctime) == 58);
static_assert(sizeof(sattr) == 32 && offsetof(sattr, atime) == 16 && offsetof(sattr, mtime) == 24);
static_assert(sizeof(nfsstat) == 2);
static_assert(sizeof(attrstat) == 68 && offsetof(attrstat, attributes) == 2);
static_assert(sizeof(diropargs) == 36 && offsetof(diropargs, name) == 32);
static_assert(sizeof(diropokres) == 98 && offsetof(diropokres, attributes) == 32);
static_assert(sizeof(diropres) == 100 && offsetof(diropres, ok) == 2);
static_assert(sizeof(sattrargs) == 64);
static_assert(sizeof(createargs) == 68 && offsetof(createargs, attributes) == 36);
static_assert(sizeof(renameargs) == 72 && offsetof(renameargs, to) == 36);
static_assert(sizeof(symlinkargs) == 72 && offsetof(symlinkargs, to) == 36 &&
              offsetof(symlinkargs, attributes) == 40);
static_assert(sizeof(readlinkres) == 6);
static_assert(sizeof(readargs) == 44 && offsetof(readargs, offset) == 32 &&
              offsetof(readargs, count) == 36 && offsetof(readargs, totalcount) == 40);
static_assert(sizeof(readokres) == 74 && offsetof(readokres, data_len) == 66 &&
              offsetof(readokres, data) == 70);
static_assert(sizeof(readres) == 76 &&
              offsetof(readres, ok) + offsetof(readokres, data_len) == 68 &&
              offsetof(readres, ok) + offsetof(readokres, data) == 72);
static_assert(sizeof(writeargs) == 52 && offsetof(writeargs, beginoffset) == 32 &&
              offsetof(writeargs, data_len) == 44 && offsetof(writeargs, data) == 48);
static_assert(sizeof(readdirargs) == 40 && offsetof(readdirargs, cookie) == 32);
// 256 name bytes, so a 255-character name keeps its zero byte: 268 bytes.
static_assert(sizeof(entry) == 268 && offsetof(entry, name) == 4 &&
              offsetof(entry, cookie) == 260 && offsetof(entry, next) == 264);
static_assert(sizeof(dirlist) == 6 && offsetof(dirlist, eof) == 4);
static_assert(sizeof(readdirres) == 8);
static_assert(sizeof(statfsokres) == 20);
static_assert(sizeof(statfsres) == 22);

bool_t xdr_fhandle(XDR* x, fhandle* p);
bool_t xdr_timeval(XDR* x, timeval* p);
bool_t xdr_fattr(XDR* x, fattr* p);
bool_t xdr_nfsstat(XDR* x, nfsstat* p);
bool_t xdr_attrstat(XDR* x, attrstat* p);
bool_t xdr_sattr(XDR* x, sattr* p);
bool_t xdr_sattrargs(XDR* x, sattrargs* p);
bool_t xdr_diropargs(XDR* x, diropargs* p);
bool_t xdr_diropokres(XDR* x, diropokres* p);
bool_t xdr_diropres(XDR* x, diropres* p);
bool_t xdr_createargs(XDR* x, createargs* p);
bool_t xdr_renameargs(XDR* x, renameargs* p);
bool_t xdr_symlinkargs(XDR* x, symlinkargs* p);
bool_t xdr_readlinkres(XDR* x, readlinkres* p);
bool_t xdr_readargs(XDR* x, readargs* p);
bool_t xdr_readokres(XDR* x, readokres* p);
bool_t xdr_readres(XDR* x, readres* p);
bool_t xdr_writeargs(XDR* x, writeargs* p);
bool_t xdr_readdirargs(XDR* x, readdirargs* p);
// Codes the chain from *p onwards (a loop, however long the listing).
bool_t xdr_entry(XDR* x, entry* p);
bool_t xdr_dirlist(XDR* x, dirlist* p);
bool_t xdr_readdirres(XDR* x, readdirres* p);
bool_t xdr_statfsokres(XDR* x, statfsokres* p);
bool_t xdr_statfsres(XDR* x, statfsres* p);

// Releases an entry chain that a decoder made, element by element; what the
// caller allocated itself is left alone.
void nfs_free_entries(FarPtr first);

// Points a readres at the caller's buffer of room bytes before a READ call.
inline void readres_prepare(readres* r, FarPtr buf, std::uint32_t room) {
  r->ok.data = buf;
  r->ok.data_len = room;
}

}  // namespace nfsproto
