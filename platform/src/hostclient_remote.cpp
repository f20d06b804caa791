// The routing hook of libmeridol's file calls for drives that a driver of
// the kernel host serves: every call becomes one request to the host.
#include <algorithm>
#include <cstring>

#include "hostclient.h"
#include "meridol/fsctl.h"
#include "meridol/hostfiles.h"
#include "meridol/ifs.h"
#include "remote_fs.h"

namespace {

HostFileClient& files() { return host_files(); }

// A call whose answer is a record of the platform's.
template <typename Record>
APIRET record_of(APIRET rc, const HostRecord& rec, Record* out) {
  if (rc) return rc;
  return rec.as(out) ? APIRET(NO_ERROR) : APIRET(ERROR_INVALID_DATA);
}

class RemoteFile final : public FileObject {
 public:
  explicit RemoteFile(uint32_t id) : id_(id) {}
  ~RemoteFile() override {
    if (!closed_) close();
  }
  uint32_t id() const { return id_; }

  // Whole requests of as many pieces as a message holds; a short answer
  // ends the transfer.
  APIRET read(void* buf, uint32_t len, uint32_t* actual) override {
    auto* out = static_cast<uint8_t*>(buf);
    return host_pieces(
        len, HOST_MAX_TRANSFER, actual,
        [&](uint32_t at, uint32_t want, uint32_t* got) {
          return files().read(id_, std::span<uint8_t>(out + at, want), got);
        },
        [](uint32_t got, uint32_t want, uint32_t) { return got < want; });
  }

  APIRET write(const void* buf, uint32_t len, uint32_t* actual) override {
    const auto* in = static_cast<const uint8_t*>(buf);
    return host_pieces(
        len, HOST_MAX_TRANSFER, actual,
        [&](uint32_t at, uint32_t want, uint32_t* got) {
          return files().write(id_, std::span<const uint8_t>(in + at, want), got);
        },
        [](uint32_t got, uint32_t want, uint32_t) { return got < want; });
  }

  APIRET seek(int64_t distance, int method, int64_t* new_pos) override {
    if (distance < INT32_MIN || distance > INT32_MAX) return ERROR_NEGATIVE_SEEK;
    if (method < FS_SEEK_BEGIN || method > FS_SEEK_END) return ERROR_INVALID_FUNCTION;
    uint32_t position = 0;
    APIRET rc = files().seek(id_, int32_t(distance), uint16_t(method), &position);
    if (rc == NO_ERROR && new_pos) *new_pos = position;
    return rc;
  }

  APIRET close() override {
    closed_ = true;
    return files().close(id_);
  }

  APIRET set_size(uint32_t size) override { return files().newsize(id_, size); }

  APIRET query_info(FileStatus* st) override {
    HostRecord rec;
    return record_of(files().file_status(id_, &rec), rec, st);
  }

  APIRET set_info(const FileStatus& st, bool with_attr) override {
    FileStatus full = st;
    if (!with_attr) {
      FileStatus cur{};
      if (APIRET rc = query_info(&cur)) return rc;
      full.attr = cur.attr;
    }
    return files().set_file_status(id_, full);
  }

  APIRET commit() override { return files().commit(id_); }

 private:
  uint32_t id_;
  bool closed_ = false;
};

uint16_t room_of(std::span<uint8_t> buf) { return uint16_t(std::min<size_t>(buf.size(), 0xFFFF)); }
uint16_t count_of(uint32_t count) { return uint16_t(std::min<uint32_t>(count, 0xFFFF)); }

// A search answer: its records into buf, as many as fit.
APIRET find_answer(APIRET rc, const HostFound& found, std::span<uint8_t> buf, uint32_t* count) {
  if (rc) {
    *count = 0;
    return rc;
  }
  *count = found.count;
  std::memcpy(buf.data(), found.records.data(),
              std::min<size_t>(found.records.size(), room_of(buf)));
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
    HostFileClient::Opened opened;
    if (APIRET rc =
            files().open(p.text(), open_mode, uint16_t(open_flags), uint16_t(attr), &opened))
      return rc;
    auto f = std::make_unique<RemoteFile>(opened.id);
    *action = opened.action;
    if (size && (*action == ACTION_CREATED || *action == ACTION_REPLACED)) {
      if (APIRET e = f->set_size(size)) return e;  // f closes itself
    }
    *file = std::move(f);
    return NO_ERROR;
  }

  APIRET delete_file(const MeridolPath& p) override {
    return files().name_call(HOP_DELETE, p.text());
  }
  APIRET make_dir(const MeridolPath& p) override { return files().name_call(HOP_MKDIR, p.text()); }
  APIRET remove_dir(const MeridolPath& p) override {
    return files().name_call(HOP_RMDIR, p.text());
  }
  APIRET move(const MeridolPath& from, const MeridolPath& to) override {
    return files().move(from.text(), to.text());
  }

  APIRET query_path_info(const MeridolPath& p, FileStatus* out) override {
    HostRecord rec;
    return record_of(files().path_status(p.text(), &rec), rec, out);
  }

  APIRET set_path_info(const MeridolPath& p, const FileStatus& st, bool with_attr) override {
    FileStatus full = st;
    if (!with_attr) {
      FileStatus cur{};
      if (APIRET rc = query_path_info(p, &cur)) return rc;
      full.attr = cur.attr;
    }
    return files().set_path_status(p.text(), full);
  }

  APIRET set_attr(const MeridolPath& p, uint16_t attr) override {
    return files().set_attribute(p.text(), attr);
  }

  APIRET find_first(const MeridolPath& pattern, uint32_t attr, std::span<uint8_t> buf,
                    uint32_t* count, uint32_t* search) override {
    HostFound found;
    APIRET rc = find_answer(
        files().find_first(pattern.text(), uint16_t(attr), room_of(buf), count_of(*count), &found),
        found, buf, count);
    if (rc == NO_ERROR) *search = found.search;
    return rc;
  }

  APIRET find_next(uint32_t search, std::span<uint8_t> buf, uint32_t* count) override {
    HostFound found;
    return find_answer(files().find_next(search, room_of(buf), count_of(*count), &found), found,
                       buf, count);
  }

  APIRET find_close(uint32_t search) override { return files().find_close(search); }

  APIRET fs_alloc(char d, FsAllocate* out) override {
    if (d < 'A' || d > 'Z') return ERROR_INVALID_DRIVE;
    HostRecord rec;
    return record_of(files().allocation(uint16_t(d - 'A'), &rec), rec, out);
  }

  APIRET change_dir(const MeridolPath& p) override {
    return files().name_call(HOP_CHDIR, p.text());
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
