// The views the host serves: one FUSE session per mount point, each on a
// thread of its own, until it is unmounted or the host shuts down.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "fuse_view.h"

namespace {

struct View {
  char letter = 0;  // what the operations see as their private data
  std::string point;
  fuse* f = nullptr;
  std::mutex lock;
  bool unmounted = false;
};

std::mutex g_lock;
std::vector<std::shared_ptr<View>> g_views;

void unmount_once(View& v) {
  std::lock_guard<std::mutex> guard(v.lock);
  if (v.unmounted) return;
  v.unmounted = true;
  fuse_unmount(v.f);
}

void serve(std::shared_ptr<View> v) {
  fuse_loop_config* cfg = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(cfg, 0);
  fuse_loop_cfg_set_idle_threads(cfg, 8);
  fuse_loop_mt(v->f, cfg);
  fuse_loop_cfg_destroy(cfg);
  unmount_once(*v);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    std::erase(g_views, v);
  }
  fuse_destroy(v->f);
}

HostMsg reply(APIRET rc) { return HostMsg(rc); }

}  // namespace

HostMsg fuse_request(Conn&, const HostMsgReader& req) {
  const char letter = drive_letter_of(req.str(0));
  const std::string point = req.str(1);
  if (req.count() != 2) return reply(ERROR_INVALID_PARAMETER);
  if (!letter || !drive_get(letter)) return reply(ERROR_INVALID_DRIVE);
  char real[PATH_MAX];
  struct stat st;
  if (point.empty() || point[0] != '/' || point.size() >= PATH_MAX ||
      !::realpath(point.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode))
    return reply(ERROR_PATH_NOT_FOUND);
  auto v = std::make_shared<View>();
  v->letter = letter;
  v->point = real;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& o : g_views)
      if (o->point == v->point) return reply(HOST_ERROR_ALREADY_ASSIGNED);
  }
  const std::string fsname = std::string("fsname=meridol-") + letter;
  // Only the host's own user reaches the view; the helper unmounts it
  // should the host end without doing so itself.
  const char* argv[] = {"meridold", "-o", fsname.c_str(), "-o", "subtype=meridol",
                        "-o", "auto_unmount"};
  fuse_args args = FUSE_ARGS_INIT(int(sizeof argv / sizeof argv[0]), const_cast<char**>(argv));
  v->f = fuse_new(&args, fuse_view_operations(), sizeof(fuse_operations), &v->letter);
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
