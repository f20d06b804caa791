// The routing hook of libmeridol's file calls for drives that a driver of
// the kernel host serves: every call becomes one request to the host.
#include <algorithm>
#include <cstring>

#include "hostclient.h"
#include "meridol/fsctl.h"
#include "meridol/ifs.h"
#include "remote_fs.h"

namespace {

// Pieces of one READ / WRITE request: whole pieces of the host's, as many
// as a message holds.
constexpr uint32_t kReadPiece = HOST_MAX_TRANSFER;
constexpr uint32_t kWritePiece = HOST_MAX_TRANSFER;

APIRET call(HostMsg& req, HostReply* r) { return host_call(req, r); }

APIRET simple(HostMsg& req) {
  HostReply r;
  return call(req, &r);
}

// A call whose answer is a file status record in its first bytes field.
APIRET call_for_status(HostMsg& req, FileStatus* out) {
  HostReply r;
  APIRET rc = call(req, &r);
  if (rc) return rc;
  auto b = r.bytes(0);
  if (b.size() < sizeof *out) return ERROR_INVALID_DATA;
  std::memcpy(out, b.data(), sizeof *out);
  return NO_ERROR;
}

class RemoteFile final : public FileObject {
 public:
  explicit RemoteFile(uint32_t id) : id_(id) {}
  ~RemoteFile() override {
    if (!closed_) close();
  }
  uint32_t id() const { return id_; }

  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    *actual = 0;
    auto* out = static_cast<uint8_t*>(buf);
    while (*actual < len) {
      const uint32_t want = std::min(len - *actual, kReadPiece);
      HostMsg req(HOP_READ);
      req.u32(id_).u32(want);
      HostReply r;
      // The data lands at its place in the caller's buffer.
      size_t n = 0;
      APIRET rc = host_call_into(req, std::span<uint8_t>(out + *actual, want), &n, &r);
      if (rc) return *actual ? APIRET(NO_ERROR) : rc;
      if (r.count() > 0) {
        auto got = r.bytes(0);
        n = std::min<size_t>(got.size(), want);
        if (n) std::memcpy(out + *actual, got.data(), n);
      }
      *actual += uint32_t(n);
      if (n < want) break;
    }
    return NO_ERROR;
  }

  APIRET write(const void* buf, uint32_t len, uint32_t* actual) override {
    *actual = 0;
    const auto* in = static_cast<const uint8_t*>(buf);
    while (*actual < len) {
      const uint32_t piece = std::min(len - *actual, kWritePiece);
      HostMsg req(HOP_WRITE);
      req.u32(id_).bytes(in + *actual, piece);
      HostReply r;
      APIRET rc = call(req, &r);
      if (rc) return *actual ? APIRET(NO_ERROR) : rc;
      const uint32_t n = std::min(r.u32(0), piece);
      *actual += n;
      if (n < piece) break;
    }
    return NO_ERROR;
  }

  APIRET seek(int64_t distance, int method, int64_t* new_pos) override {
    if (distance < INT32_MIN || distance > INT32_MAX) return ERROR_NEGATIVE_SEEK;
    if (method < 0 || method > 2) return ERROR_INVALID_FUNCTION;
    HostMsg req(HOP_SEEK);
    req.u32(id_).u32(uint32_t(int32_t(distance))).u16(uint16_t(method));
    HostReply r;
    APIRET rc = call(req, &r);
    if (rc == NO_ERROR && new_pos) *new_pos = r.u32(0);
    return rc;
  }

  APIRET close() override {
    closed_ = true;
    HostMsg req(HOP_CLOSE);
    req.u32(id_);
    return simple(req);
  }

  APIRET set_size(uint32_t size) override {
    HostMsg req(HOP_NEWSIZE);
    req.u32(id_).u32(size);
    return simple(req);
  }

  APIRET query_info(FileStatus* st) override {
    HostMsg req(HOP_FILEINFO);
    req.u32(id_).u16(FS_INFO_GET).u16(1).bytes(nullptr, 0).u16(sizeof(FileStatus));
    return call_for_status(req, st);
  }

  APIRET set_info(const FileStatus& st, bool with_attr) override {
    FileStatus full = st;
    if (!with_attr) {
      FileStatus cur{};
      if (APIRET rc = query_info(&cur)) return rc;
      full.attr = cur.attr;
    }
    HostMsg req(HOP_FILEINFO);
    req.u32(id_).u16(FS_INFO_SET).u16(1).bytes(&full, sizeof full).u16(sizeof full);
    return simple(req);
  }

  APIRET commit() override {
    HostMsg req(HOP_COMMIT);
    req.u32(id_);
    return simple(req);
  }

 private:
  uint32_t id_;
  bool closed_ = false;
};

HostMsg path_req(HostOp op, const MeridolPath& p) {
  HostMsg m(op);
  m.str(p.text());
  return m;
}

uint16_t room_of(std::span<uint8_t> buf) { return uint16_t(std::min<size_t>(buf.size(), 0xFFFF)); }

// A search answer: the count at field at, the records after it.
APIRET find_answer(HostMsg& req, HostReply* r, size_t at, std::span<uint8_t> buf,
                   uint32_t* count) {
  APIRET rc = call(req, r);
  if (rc) {
    *count = 0;
    return rc;
  }
  *count = r->u16(at);
  auto b = r->bytes(at + 1);
  std::memcpy(buf.data(), b.data(), std::min<size_t>(b.size(), room_of(buf)));
  return NO_ERROR;
}

class HostRemoteFs final : public RemoteFs {
 public:
  bool serves(char d) override {
    if (d < 'A' || d > 'Z') return false;
    return (host_drive_map() >> (d - 'A')) & 1;
  }
  uint32_t drive_map() override { return host_drive_map(); }

  APIRET open(const MeridolPath& p, uint32_t open_flags, uint32_t open_mode, uint32_t attr,
              uint32_t size, uint32_t* action, std::unique_ptr<FileObject>* file) override {
    HostMsg req = path_req(HOP_OPEN, p);
    req.u32(open_mode).u16(uint16_t(open_flags)).u16(uint16_t(attr));
    HostReply r;
    APIRET rc = call(req, &r);
    if (rc) return rc;
    auto f = std::make_unique<RemoteFile>(r.u32(0));
    *action = r.u16(1);
    if (size && (*action == ACTION_CREATED || *action == ACTION_REPLACED)) {
      if (APIRET e = f->set_size(size)) return e;  // f closes itself
    }
    *file = std::move(f);
    return NO_ERROR;
  }

  APIRET delete_file(const MeridolPath& p) override {
    HostMsg req = path_req(HOP_DELETE, p);
    return simple(req);
  }
  APIRET make_dir(const MeridolPath& p) override {
    HostMsg req = path_req(HOP_MKDIR, p);
    return simple(req);
  }
  APIRET remove_dir(const MeridolPath& p) override {
    HostMsg req = path_req(HOP_RMDIR, p);
    return simple(req);
  }
  APIRET move(const MeridolPath& from, const MeridolPath& to) override {
    HostMsg req = path_req(HOP_MOVE, from);
    req.str(to.text());
    return simple(req);
  }

  APIRET query_path_info(const MeridolPath& p, FileStatus* out) override {
    HostMsg req = path_req(HOP_PATHINFO, p);
    req.u16(FS_INFO_GET).u16(1).bytes(nullptr, 0).u16(sizeof(FileStatus));
    return call_for_status(req, out);
  }

  APIRET set_path_info(const MeridolPath& p, const FileStatus& st, bool with_attr) override {
    FileStatus full = st;
    if (!with_attr) {
      FileStatus cur{};
      if (APIRET rc = query_path_info(p, &cur)) return rc;
      full.attr = cur.attr;
    }
    HostMsg req = path_req(HOP_PATHINFO, p);
    req.u16(FS_INFO_SET).u16(1).bytes(&full, sizeof full).u16(sizeof full);
    return simple(req);
  }

  APIRET set_attr(const MeridolPath& p, uint16_t attr) override {
    HostMsg req = path_req(HOP_FILEATTR, p);
    req.u16(FS_INFO_SET).u16(attr);
    return simple(req);
  }

  APIRET find_first(const MeridolPath& pattern, uint32_t attr, std::span<uint8_t> buf,
                    uint32_t* count, uint32_t* search) override {
    HostMsg req = path_req(HOP_FINDFIRST, pattern);
    req.u16(uint16_t(attr)).u16(1).u16(room_of(buf)).u16(uint16_t(std::min<uint32_t>(*count, 0xFFFF)));
    HostReply r;
    APIRET rc = find_answer(req, &r, 1, buf, count);
    if (rc == NO_ERROR) *search = r.u32(0);
    return rc;
  }

  APIRET find_next(uint32_t search, std::span<uint8_t> buf, uint32_t* count) override {
    HostMsg req(HOP_FINDNEXT);
    req.u32(search).u16(1).u16(room_of(buf)).u16(uint16_t(std::min<uint32_t>(*count, 0xFFFF)));
    HostReply r;
    return find_answer(req, &r, 0, buf, count);
  }

  APIRET find_close(uint32_t search) override {
    HostMsg req(HOP_FINDCLOSE);
    req.u32(search);
    return simple(req);
  }

  APIRET fs_alloc(char d, FsAllocate* out) override {
    if (d < 'A' || d > 'Z') return ERROR_INVALID_DRIVE;
    HostMsg req(HOP_FSINFO);
    req.u16(uint16_t(d - 'A')).u16(FS_INFO_GET).u16(1).bytes(nullptr, 0).u16(sizeof(FsAllocate));
    HostReply r;
    APIRET rc = call(req, &r);
    if (rc) return rc;
    auto b = r.bytes(0);
    if (b.size() < sizeof *out) return ERROR_INVALID_DATA;
    std::memcpy(out, b.data(), sizeof *out);
    return NO_ERROR;
  }

  APIRET change_dir(const MeridolPath& p) override {
    HostMsg req = path_req(HOP_CHDIR, p);
    return simple(req);
  }
};

HostRemoteFs g_hook;

// Every program of the system reaches driver drives through the host.
struct Installer {
  Installer() { remote_fs_install(&g_hook); }
} g_installer;

}  // namespace

uint32_t remote_file_id(HFILE h) {
  auto obj = handle_get(h);
  auto* f = dynamic_cast<RemoteFile*>(obj.get());
  return f ? f->id() : 0;
}
