// Loading file system drivers: ELF shared objects named by IFS= lines.
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "host.h"
#include "meridol/path.h"

namespace {

// Guards g_drivers. It is not recursive, so driver_load must not hold it while it calls
// driver_by_name.
std::mutex g_lock;
// Held through unique_ptr so that a Driver stays at its address when the vector grows; the plain
// pointers handed out below rely on that.
std::vector<std::unique_ptr<Driver>> g_drivers;

// Stores null when the driver does not export the name, so an entry left out can be told by its
// null pointer.
template <typename F>
void find(void* h, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(h, name));
}

// dlopen would run the constructors of whatever it is given; look at the
// header first so that a file that is no shared object is refused cleanly.
bool is_shared_object(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // 18 bytes reach just to the end of the ELF type field, which lies at offsets 16 and 17.
  unsigned char h[18] = {};
  ssize_t n = ::read(fd, h, sizeof h);
  ::close(fd);
  if (n != ssize_t(sizeof h) || std::memcmp(h,
                                            "\x7f"
                                            "ELF",
                                            4) != 0)
    return false;
  // Byte 5 tells the byte order of the file, 2 being big-endian. In a little-endian file the bytes
  // 03 00 give 0 << 8 | 3 = 3.
  const unsigned type = h[5] == 2 ? (h[16] << 8 | h[17]) : (h[17] << 8 | h[16]);
  return type == 3;  // ET_DYN
}

}  // namespace

// Checks go from cheap to costly: the path, the header, then dlopen and the required names. The
// driver enters the list only after FS_INIT succeeded, so the lookups below never return a
// half-started one.
bool driver_load(const ConfigIfs& line, std::string* problem) {
  auto fail = [&](std::string what) {
    *problem = "CONFIG.SYS line " + std::to_string(line.line) + ": " + line.file + ": " + what;
    return false;
  };
  MeridolPath mp;
  HostPath hp;
  APIRET rc = path_resolve(line.file, 0, &mp, &hp);
  if (rc != NO_ERROR || !hp.exists) return fail("driver file not found");
  if (!is_shared_object(hp.host)) return fail("not a file system driver (no shared object)");
  // RTLD_NOW makes an unresolved function fail here, not in the middle of a later call. RTLD_LOCAL
  // keeps the names to this library, as every driver exports the same FS_ names.
  void* h = dlopen(hp.host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    return fail(std::string("cannot load: ") + (e ? e : "unknown error"));
  }
  auto d = std::make_unique<Driver>();
  d->file = line.file;
  d->handle = h;
  const char* name = static_cast<const char*>(dlsym(h, "FS_NAME"));
  const uint32_t* attr = static_cast<const uint32_t*>(dlsym(h, "FS_ATTRIBUTE"));
  FsInitFn init = nullptr;
  find(h, "FS_INIT", &init);
  // Only these three are required; the entries looked up further down may be missing.
  if (!name || !attr || !init) {
    dlclose(h);
    return fail("not a file system driver (FS_NAME, FS_ATTRIBUTE or FS_INIT missing)");
  }
  // At most 64 characters are taken, so a name without a terminating zero cannot run on. It is a
  // copy, so the message about a duplicate name can still use it after dlclose.
  d->name.assign(name, strnlen(name, 64));
  d->attribute = *attr;
  if (d->name.empty()) {
    dlclose(h);
    return fail("driver gives an empty FS_NAME");
  }
  if (driver_by_name(d->name)) {
    dlclose(h);
    return fail("a driver named " + d->name + " is loaded already");
  }
  DriverEntries& e = d->e;
  find(h, "FS_ATTACH", &e.attach);
  find(h, "FS_CHDIR", &e.chdir);
  find(h, "FS_CHGFILEPTR", &e.chgfileptr);
  find(h, "FS_CLOSE", &e.close);
  find(h, "FS_COMMIT", &e.commit);
  find(h, "FS_DELETE", &e.del);
  find(h, "FS_EXIT", &e.exit);
  find(h, "FS_FILEATTRIBUTE", &e.fileattribute);
  find(h, "FS_FILEINFO", &e.fileinfo);
  find(h, "FS_FILELOCKS", &e.filelocks);
  find(h, "FS_FINDCLOSE", &e.findclose);
  find(h, "FS_FINDFIRST", &e.findfirst);
  find(h, "FS_FINDNEXT", &e.findnext);
  find(h, "FS_FLUSHBUF", &e.flushbuf);
  find(h, "FS_FSCTL", &e.fsctl);
  find(h, "FS_FSINFO", &e.fsinfo);
  find(h, "FS_MKDIR", &e.mkdir);
  find(h, "FS_MOVE", &e.move);
  find(h, "FS_NEWSIZE", &e.newsize);
  find(h, "FS_OPENCREATE", &e.opencreate);
  find(h, "FS_PATHINFO", &e.pathinfo);
  find(h, "FS_READ", &e.read);
  find(h, "FS_RMDIR", &e.rmdir);
  find(h, "FS_SHUTDOWN", &e.shutdown);
  find(h, "FS_WRITE", &e.write);
  APIRET rc_init;
  {
    // The scope object covers just the FS_INIT call and ends with this block, before the result is
    // looked at. The list lock is not held during the call.
    FshCallScope scope(0);
    rc_init = init(line.parms.c_str(), 0, 0);
  }
  if (rc_init != NO_ERROR) {
    // Its code stays loaded: FS_INIT may have started something that
    // refers to it.
    return fail("FS_INIT failed with " + std::to_string(rc_init));
  }
  std::lock_guard<std::mutex> guard(g_lock);
  g_drivers.push_back(std::move(d));
  return true;
}

// Returns null when no driver has the name. The pointer is used after the lock is released, which
// holds as long as drivers are not removed from the list.
Driver* driver_by_name(std::string_view name) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto& d : g_drivers)
    if (name_equal(d->name, name)) return d.get();
  return nullptr;
}

// A snapshot in load order: the caller can go through it and call drivers without holding the
// lock, but does not see drivers loaded later.
std::vector<Driver*> drivers_all() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<Driver*> out;
  for (auto& d : g_drivers) out.push_back(d.get());
  return out;
}
