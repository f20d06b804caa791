// The views the host serves: one FUSE session per mount point, each on a
// thread of its own, until it is unmounted or the host shuts down.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "fuse_view.h"
#include "meridol/root.h"

namespace {

struct View {
  FuseViewInfo info;  // what the operations see as their private data
  std::string point;
  fuse* f = nullptr;
  std::mutex lock;
  bool unmounted = false;
};

std::mutex g_lock;
std::condition_variable g_view_gone;
std::vector<std::shared_ptr<View>> g_views;

// A mount point's field of /proc/self/mountinfo escapes blanks and the like
// as \ooo.
std::string mountinfo_unescape(const std::string& field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool point_mounted(const std::string& point) {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount_point;
    if (fields >> id >> parent >> dev >> root >> mount_point &&
        mountinfo_unescape(mount_point) == point)
      return true;
  }
  return false;
}

void unmount_once(View& v) {
  std::lock_guard<std::mutex> guard(v.lock);
  if (v.unmounted) return;
  v.unmounted = true;
  fuse_unmount(v.f);
}

void serve(std::shared_ptr<View> v) {
  fuse_view_loop(v->f);
  unmount_once(*v);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    std::erase(g_views, v);
  }
  g_view_gone.notify_all();
  fuse_destroy(v->f);
}

HostMsg reply(APIRET rc) { return HostMsg::bare(rc); }

}  // namespace

HostMsg fuse_request(Conn&, const HostMsgReader& req) {
  const char letter = drive_letter_of(req.str(field::fuse::DEVICE));
  const std::string point = req.str(field::fuse::MOUNT_POINT);
  if (!letter || !drive_get(letter)) return reply(ERROR_INVALID_DRIVE);
  char real[PATH_MAX];
  struct stat st;
  if (point.empty() || point[0] != '/' || point.size() >= PATH_MAX ||
      !::realpath(point.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode))
    return reply(ERROR_PATH_NOT_FOUND);
  auto v = std::make_shared<View>();
  v->info.letter = letter;
  // The modes of the settings as they stand when the view is made, as the
  // daemon keeps its own from its start.
  ConfigSys config;
  if (config_read(drive_dir('C') + "/CONFIG.SYS", &config))
    v->info.modes = fuse_modes_of(config.set);
  v->point = real;
  {
    std::unique_lock<std::mutex> guard(g_lock);
    auto served = [&] {
      for (auto& o : g_views)
        if (o->point == v->point) return true;
      return false;
    };
    // A view unmounted from outside (fusermount3 -u) ends a moment later,
    // when its loop sees the session go: wait for that, with a bound.
    if (served() &&
        (point_mounted(v->point) ||
         !g_view_gone.wait_for(guard, std::chrono::seconds(5), [&] { return !served(); })))
      return reply(HOST_ERROR_ALREADY_ASSIGNED);
  }
  const std::string fsname = std::string("fsname=meridol-") + letter;
  // Only the host's own user reaches the view; the helper unmounts it
  // should the host end without doing so itself.
  const char* argv[] = {"meridold",        "-o", fsname.c_str(), "-o",
                        "subtype=meridol", "-o", "auto_unmount"};
  fuse_args args = FUSE_ARGS_INIT(int(sizeof argv / sizeof argv[0]), const_cast<char**>(argv));
  v->f = fuse_new(&args, fuse_view_operations(), sizeof(fuse_operations), &v->info);
  if (!v->f) return reply(ERROR_INVALID_PARAMETER);
  if (fuse_mount(v->f, v->point.c_str()) != 0) {
    fuse_destroy(v->f);
    return reply(ERROR_ACCESS_DENIED);
  }
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_views.push_back(v);
  }
  std::thread(serve, v).detach();
  return reply(NO_ERROR);
}

void fuse_stop_all() {
  std::vector<std::shared_ptr<View>> views;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    views = g_views;
  }
  for (auto& v : views) unmount_once(*v);
}
