// Path resolution: one LOOKUP per component from the drive's root handle,
// following symbolic links wherever they stand. All links of one resolution
// share one budget, so a loop of links, mid-path or last, always ends (161).
// Absolute link targets are taken relative to the mounted directory.
#include <cstdio>
#include <cctype>
#include <cstring>

#include "nfsproto/nfscall.h"
#include "kvmaster/pathwalk.h"
#include "kvmaster/trace.h"

bool load_path(PathBuffer buf, const char* path) {
  if (path == nullptr) path = "";
  const size_t n = strnlen(path, buf.size());
  if (n >= buf.size()) return false;
  std::memcpy(buf.data(), path, n + 1);
  return true;
}

void lower_name(char* name) {
  for (; *name; ++name) *name = char(std::tolower(static_cast<unsigned char>(*name)));
}

using nfsproto::diropres;
using nfsproto::fhandle;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

APIRET links_exhausted() {
  printf("scLookup: Maximum number of links exceeded.");
  fflush(stdout);
  return PATH_TOO_MANY_LINKS;
}

// The target of link into out, leading separators dropped; *absolute says
// whether there were any. 206 when it does not fit the path buffer.
APIRET read_link_target(CLIENT* client, const fhandle& link, PathBuffer out, bool* absolute) {
  nfsproto::readlinkres res{};
  APIRET rc = nfs_readlink(client, link, &res);
  if (rc == NO_ERROR) {
    uint32_t avail = 0;
    const char* text = static_cast<const char*>(nfsproto::far_addr(res.data, &avail));
    const size_t len = text != nullptr ? strnlen(text, avail) : 0;
    size_t skip = 0;
    while (skip < len && is_separator(text[skip])) ++skip;
    *absolute = skip > 0;
    if (text == nullptr || len == avail) {
      rc = ERROR_NOT_SUPPORTED;  // no terminated text in the reply record
    } else if (len - skip >= out.size()) {
      rc = PATH_TARGET_TOO_LONG;
    } else {
      memcpy(out.data(), text + skip, len - skip);
      out[len - skip] = '\0';
    }
  }
  xdr_free(reinterpret_cast<xdrproc_t>(nfsproto::xdr_readlinkres), reinterpret_cast<char*>(&res));
  return rc;
}

APIRET walk_directories(const MountRecord* m, PathBuffer path, fhandle* dir, int* budget);

bool same_handle(const fhandle& a, const fhandle& b) {
  return memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Enters the directory that name (in place, case retries may change it)
// names inside *dir, following links, and leaves its handle in *dir.
APIRET enter_directory(const MountRecord* m, fhandle* dir, char* name, int* budget) {
  diropres r{};
  APIRET rc = lookup_in_drive(m, *dir, name, &r);
  if (rc != NO_ERROR) return rc;
  for (;;) {
    if (r.ok.attributes.type == nfsproto::NFDIR) {
      *dir = r.ok.file;
      return NO_ERROR;
    }
    if (r.ok.attributes.type != nfsproto::NFLNK) {
      trace_log(TRACE_FINDFIRST, "scPath(): Component (%s) is actually a file!", name);
      return ERROR_PATH_NOT_FOUND;
    }
    if (*budget <= 0) return links_exhausted();
    --*budget;
    char target_buf[PATH_BUFFER_SIZE];
    PathBuffer target(target_buf);
    bool absolute = false;
    rc = read_link_target(m->nfs_client, r.ok.file, target, &absolute);
    if (rc != NO_ERROR) return rc;
    if (absolute) *dir = m->root;
    rc = walk_directories(m, target, dir, budget);
    if (rc != NO_ERROR) return rc;
    if (target[0] == '\0') return NO_ERROR;  // "dir/" names the directory reached
    rc = lookup_in_drive(m, *dir, target.data(), &r);
    if (rc != NO_ERROR) return rc;
  }
}

// Every component of path but the last, from *dir; the last is then moved
// to the start of path. Empty components are passed over.
APIRET walk_directories(const MountRecord* m, PathBuffer path, fhandle* dir, int* budget) {
  const size_t len = strnlen(path.data(), path.size());
  if (len == path.size()) return ERROR_FILENAME_EXCED_RANGE;
  size_t start = 0;
  for (size_t i = 0; i < len; ++i) {
    if (!is_separator(path[i])) continue;
    path[i] = '\0';
    if (i > start) {
      const APIRET rc = enter_directory(m, dir, &path[start], budget);
      if (rc != NO_ERROR) return rc;
    }
    start = i + 1;
  }
  memmove(path.data(), path.data() + start, len - start + 1);
  return NO_ERROR;
}

}  // namespace

APIRET lookup_in_drive(const MountRecord* m, const fhandle& dir, char* name, diropres* res) {
  const bool here =
      strcmp(name, ".") == 0 || (strcmp(name, "..") == 0 && same_handle(dir, m->root));
  if (!here) return nfs_lookup(m->nfs_client, dir, name, res);
  memset(res, 0, sizeof *res);
  nfsproto::attrstat at{};
  const APIRET rc = nfs_getattr(m->nfs_client, dir, &at);
  res->status = at.status;
  if (rc != NO_ERROR) return rc;
  res->ok.file = dir;
  res->ok.attributes = at.attributes;
  return NO_ERROR;
}

APIRET scPath(const MountRecord* mount, PathBuffer path, fhandle* dir) {
  if (mount == nullptr || dir == nullptr) return ERROR_INVALID_PARAMETER;
  int budget = MAX_LINK_HOPS;
  return walk_directories(mount, path, dir, &budget);
}

APIRET scLookup(diropres* res, PathBuffer path, const MountRecord* mount) {
  if (mount == nullptr || res == nullptr) return ERROR_INVALID_PARAMETER;
  fhandle dir = mount->root;
  int budget = MAX_LINK_HOPS;
  for (;;) {
    APIRET rc = walk_directories(mount, path, &dir, &budget);
    if (rc != NO_ERROR) return rc;
    // A trailing separator names the directory itself.
    if (path[0] == '\0') strcpy(path.data(), ".");
    rc = lookup_in_drive(mount, dir, path.data(), res);
    if (rc != NO_ERROR) return rc;
    if (res->ok.attributes.type != nfsproto::NFLNK) return NO_ERROR;
    if (budget <= 0) return links_exhausted();
    --budget;
    bool absolute = false;
    rc = read_link_target(mount->nfs_client, res->ok.file, path, &absolute);
    if (rc != NO_ERROR) return rc;
    if (absolute) dir = mount->root;
  }
}
