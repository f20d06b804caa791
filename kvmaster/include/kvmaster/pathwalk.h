// Path resolution on an NFS drive: every path is turned into a file handle
// afresh, one LOOKUP per component from the drive's root handle, through
// symbolic links; and the wildcard matcher directory search applies to each
// entry name.
//
// The path buffer is the caller's, 256 bytes, relative to the drive's root
// ('dir\sub\file.txt', either separator), and is changed in place: on
// success it starts with the final component (in the case the server
// accepted). No walk climbs above the drive's root: ".." there, in a path
// or a link's target, stays at the root.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "kvmaster/mount.h"
#include "nfsproto/xdr_nfs.h"

constexpr size_t PATH_BUFFER_SIZE = 256;
using PathBuffer = std::span<char, PATH_BUFFER_SIZE>;

// Copies a caller's path (null reads as empty) with its NUL into buf; false
// when it does not fit.
bool load_path(PathBuffer buf, const char* path);
// Lower-cases a name in place: the form of every name the daemon creates
// unless its names keep their case (-z).
void lower_name(char* name);

// Symbolic links one resolution may follow, mid-path and final ones
// together; one more answers 161.
constexpr int MAX_LINK_HOPS = 9;

enum : APIRET {
  PATH_TOO_MANY_LINKS = 161,   // the link budget ran out
  PATH_TARGET_TOO_LONG = 206,  // a link target does not fit the path buffer
};

// LOOKUP of name (in place, case retries may change it) in dir, kept inside
// the drive: "." names dir itself, and ".." of the drive's root names the
// root, as a local drive's root has no parent. Those two are answered with
// dir's attributes from a GETATTR, never sent as a LOOKUP. As nfs_lookup.
APIRET lookup_in_drive(const MountRecord* mount, const nfsproto::fhandle& dir, char* name,
                       nfsproto::diropres* res);

// Walks every component but the last from *dir (the caller sets it to the
// root handle, or a directory of its own). 0: path starts with the final
// component and *dir is the directory holding it. Else a system error: 3 for
// a component that is not a directory, 161, 206, or the error of a LOOKUP or
// READLINK.
APIRET scPath(const MountRecord* mount, PathBuffer path, nfsproto::fhandle* dir);

// Resolves the whole path, following links on the final component too.
// 0: *res holds the LOOKUP result of the object named (never a link). Else a
// system error as for scPath.
APIRET scLookup(nfsproto::diropres* res, PathBuffer path, const MountRecord* mount);

// Non-zero (the length of name) when the directory entry name matches the
// search pattern, 0 otherwise; an empty name never matches. Letters are
// folded when the daemon's case-blind setting is on.
int match_name(const char* name, const char* pattern);
// The same with the case mode given.
int match_name_mode(const char* name, const char* pattern, bool case_blind);
