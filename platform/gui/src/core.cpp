// The window table, queues, send and post, and the message loops.
#include "core.h"

#include "meridol/module.h"
#include "observer.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace gw {
namespace {

struct ClassInfo {
  GwProc proc;
  uint32_t style;
};

// The state shared by all threads. mu guards the tables, focus and activity; it is not recursive,
// so code holding it must not call find_quiet, focus or gw_send, and window procedures run with it
// released. windows and queues own their objects, while queue_of_thread points into queues, so
// both queue maps must change together.
struct State {
  std::mutex mu;
  std::condition_variable cv;
  std::map<GwWindow, std::unique_ptr<Window>> windows;
  // Handles count upwards from just after the desktop's, so a stale handle does not come to name
  // the next window made.
  GwWindow next_handle = GW_DESKTOP + 1;
  std::map<GwQueue, std::unique_ptr<Queue>> queues;
  std::map<std::thread::id, Queue*> queue_of_thread;
  GwQueue next_queue = 1;
  std::map<std::string, ClassInfo> classes;
  GwWindow focus = 0, active = 0;
  Backend* backend = nullptr;
  std::string forced_backend;
  GwAnchor next_anchor = 1;
  int anchors = 0;  // anchors not yet ended
};

// Never destroyed: another thread may still post while the program exits.
State& st() {
  static State* s = new State;
  return *s;
}

// Each thread has its own last error and its own anchor; an anchor of 0 means that the thread has
// not called gw_initialize.
thread_local GwError t_error = GW_OK;
thread_local GwAnchor t_anchor = 0;

}  // namespace

// One send to another thread's window. It lives on the sender's stack in gw_send and the
// receiver's queue holds a pointer to it, so the sender may not return before done is set. result
// and done are written under the lock.
struct SentCall {
  GwWindow window;
  uint32_t msg;
  GwParam p1, p2;
  GwResult result = 0;
  bool done = false;
};

void fail(GwError e) { t_error = e; }
std::mutex& lock() { return st().mu; }
std::condition_variable& signal() { return st().cv; }
Backend* backend() { return st().backend; }
GwAnchor this_anchor() { return t_anchor; }

// The lock covers the lookup, not the use of the pointer, which is good until gw_destroy_window
// removes the window. After anything that may run a window procedure, look the handle up again. No
// error is recorded.
Window* find_quiet(GwWindow h) {
  std::lock_guard<std::mutex> g(st().mu);
  auto it = st().windows.find(h);
  return it == st().windows.end() ? nullptr : it->second.get();
}

Window* find(GwWindow h) {
  Window* w = find_quiet(h);
  if (!w) fail(GW_ERR_INVALID_WINDOW);
  return w;
}

// Separates a missing window from one of another kind by the error recorded; both give null.
Window* find_kind(GwWindow h, Kind k) {
  Window* w = find(h);
  if (w && w->kind != k) {
    fail(GW_ERR_WRONG_CLASS);
    return nullptr;
  }
  return w;
}

std::vector<GwWindow> windows_of_thread() {
  std::vector<GwWindow> out;
  std::lock_guard<std::mutex> g(st().mu);
  for (auto& [h, w] : st().windows)
    if (w->thread == std::this_thread::get_id()) out.push_back(h);
  return out;
}

// Lists each child followed at once by its own subtree: for A with children B and D, and C inside
// B, the result is B, C, D. A itself is left out. Handles are returned so that callers can notice
// a window that has gone since.
std::vector<GwWindow> descendants(GwWindow h) {
  std::vector<GwWindow> out;
  Window* w = find_quiet(h);
  if (!w) return out;
  for (GwWindow c : w->children) {
    out.push_back(c);
    auto sub = descendants(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

Queue* this_queue() {
  std::lock_guard<std::mutex> g(st().mu);
  auto it = st().queue_of_thread.find(std::this_thread::get_id());
  return it == st().queue_of_thread.end() ? nullptr : it->second;
}

bool is_top_level(const Window& w) { return w.parent == GW_DESKTOP; }

// Climbs the parents and returns the ancestor just below the desktop, which may be h itself. A
// handle that cannot be found gives 0.
GwWindow top_level(GwWindow h) {
  for (;;) {
    Window* w = find_quiet(h);
    if (!w) return 0;
    if (is_top_level(*w)) return h;
    h = w->parent;
  }
}

GwWindow top_modal() {
  GwWindow best = 0;
  int depth = 0;
  std::lock_guard<std::mutex> g(st().mu);
  for (auto& [h, w] : st().windows)
    if (w->thread == std::this_thread::get_id() && w->modal_depth > depth && !w->dismissed) {
      best = h;
      depth = w->modal_depth;
    }
  return best;
}

namespace {
int g_modal_counter = 0;  // orders nested modal loops (UI threads only read their own)
}
// The counter is not lowered when a loop ends, so a modal loop begun later has the greater number.
int next_modal_depth() {
  std::lock_guard<std::mutex> g(st().mu);
  return ++g_modal_counter;
}

// Reports a control's event to its owner, or to its parent when it has none; the control's id is
// the low half of p1 and the code the high half. The send runs the receiver's code, which may
// destroy w, so look the window up again before using it afterwards.
GwResult notify(Window& w, uint16_t code, GwParam p2) {
  GwWindow to = w.owner ? w.owner : w.parent;
  if (to == GW_DESKTOP || to == 0) return 0;
  return gw_send(to, GW_MSG_CONTROL, gw_param(w.id, code), p2);
}

void view_changed(Window& w, unsigned what) {
  // Before gw_initialize has stored a backend there is no view to tell.
  if (st().backend) st().backend->changed(w, what);
}

// ------------------------------------------------------------ focus and activity
GwWindow focus() {
  std::lock_guard<std::mutex> g(st().mu);
  return st().focus;
}

void set_focus(GwWindow h) {
  GwWindow old;
  {
    std::lock_guard<std::mutex> g(st().mu);
    old = st().focus;
    // Setting the focus where it already is sends no messages.
    if (old == h) return;
    st().focus = h;
  }
  // The messages go out after the lock is released, because the procedures may call focus()
  // themselves. The new focus is already recorded, so the window losing it sees the new holder.
  if (old && find_quiet(old)) {
    gw_send(old, GW_MSG_FOCUS, h, 0);
    // The procedure may have destroyed its own window, hence the second lookup before the view is
    // told.
    if (Window* w = find_quiet(old)) view_changed(*w, CH_FOCUS);
  }
  if (h && find_quiet(h)) {
    gw_send(h, GW_MSG_FOCUS, old, 1);
    if (Window* w = find_quiet(h)) view_changed(*w, CH_FOCUS);
  }
}

GwWindow active() {
  std::lock_guard<std::mutex> g(st().mu);
  return st().active;
}

void set_active(GwWindow h) {
  GwWindow old;
  {
    std::lock_guard<std::mutex> g(st().mu);
    old = st().active;
    if (old == h) return;
    st().active = h;
  }
  // The old window hears first, with p1 0 and the new window in p2; then the new one gets p1 1 and
  // the old window. Passing 0 for h deactivates without activating another.
  if (old && find_quiet(old)) gw_send(old, GW_MSG_ACTIVATE, 0, h);
  if (h) {
    gw_send(h, GW_MSG_ACTIVATE, 1, old);
    if (Window* w = find_quiet(h)) view_changed(*w, CH_ACTIVE);
  }
}

// ------------------------------------------------------------ classes and creation
GwWindow make_window(GwWindow parent, const std::string& cls, const std::string& text,
                     uint32_t style, const GwRect& r, GwWindow owner, uint16_t id,
                     void* create_param, Kind kind_hint) {
  if (!st().backend) {
    fail(GW_ERR_NOT_INITIALIZED);
    return 0;
  }
  Kind kind = kind_hint;
  GwProc proc = nullptr;
  // A hint other than Plain settles the kind at once and the class name is merely stored.
  // Otherwise built-in names are tried first, then the registered classes.
  if (kind == Kind::Plain) {
    kind = builtin_kind(cls);
    if (kind == Kind::Plain) {
      std::lock_guard<std::mutex> g(st().mu);
      auto it = st().classes.find(cls);
      if (it == st().classes.end()) {
        fail(GW_ERR_UNKNOWN_CLASS);
        return 0;
      }
      proc = it->second.proc;
    } else {
      proc = builtin_proc(kind);
    }
  } else {
    proc = builtin_proc(kind);
  }
  if (parent != GW_DESKTOP && !find(parent)) return 0;
  auto win = std::make_unique<Window>();
  // Moving the unique_ptr into the table does not move the Window, so this pointer stays good.
  Window* w = win.get();
  w->cls = cls;
  w->kind = kind;
  w->proc = proc;
  w->parent = parent;
  w->owner = owner;
  w->id = id;
  w->style = style;
  w->text = text;
  w->rect = r;
  // The style bits give the starting state; afterwards gw_show and gw_enable change these members
  // and leave style as it was.
  w->shown = !(style & GW_HIDDEN);
  w->enabled = !(style & GW_DISABLED);
  // The creating thread owns the window: its queue receives the posts and sends, its loop runs the
  // procedure, and no other thread may destroy it.
  w->thread = std::this_thread::get_id();
  if (kind == Kind::Entry) w->readonly = style & GW_ENTRY_READONLY;
  if (kind == Kind::List && (style & GW_LIST_MONOSPACE)) w->font = GW_FONT_MONOSPACE;
  {
    std::lock_guard<std::mutex> g(st().mu);
    // The handle, the table entry and the parent's child list change under one lock, so no other
    // thread finds a window that its parent does not list.
    w->handle = st().next_handle++;
    st().windows[w->handle] = std::move(win);
    if (parent != GW_DESKTOP) st().windows[parent]->children.push_back(w->handle);
  }
  // The backend learns of the window before its procedure runs, because the GW_MSG_CREATE handler
  // may add children or change the window, and those changes are passed on to the view.
  st().backend->created(*w);
  gw_send(w->handle, GW_MSG_CREATE, 0, reinterpret_cast<GwParam>(create_param));
  return w->handle;
}

// ------------------------------------------------------------ message flow
namespace {

// Answers the sends other threads have made to this thread's windows, in order of arrival. The
// lock is dropped while the procedure runs, since it may itself send or post. A window that has
// gone yields 0, so the sender is still released.
void run_sent_calls(Queue* q) {
  if (!q) return;
  for (;;) {
    SentCall* c;
    {
      std::lock_guard<std::mutex> g(st().mu);
      if (q->sent.empty()) return;
      c = q->sent.front();
      q->sent.pop_front();
    }
    GwResult r = 0;
    if (find_quiet(c->window)) r = gw_send(c->window, c->msg, c->p1, c->p2);
    {
      std::lock_guard<std::mutex> g(st().mu);
      c->result = r;
      c->done = true;
    }
    // All waiting senders share one condition variable, so every one is woken and each checks its
    // own done flag.
    st().cv.notify_all();
  }
}

bool take_posted(Queue* q, GwMessage* out) {
  std::lock_guard<std::mutex> g(st().mu);
  if (!q || q->posted.empty()) return false;
  *out = q->posted.front();
  q->posted.pop_front();
  return true;
}

}  // namespace

bool queue_has_work(Queue* q) {
  std::lock_guard<std::mutex> g(st().mu);
  return q && (!q->posted.empty() || !q->sent.empty());
}

namespace {

// One observer that asks for it is enough to make every loop on pump give up.
bool unwinding() {
  for (Observer* o : observers())
    if (o->unwinding()) return true;
  return false;
}

bool observer_acted() {
  for (Observer* o : observers())
    if (o->act()) return true;
  return false;
}

// True when an observer's patience ran out since the last action of the
// user (the observer has then reported it).
bool patience_ran_out(std::chrono::steady_clock::time_point last) {
  const auto waited = std::chrono::steady_clock::now() - last;
  for (Observer* o : observers()) {
    const int patience = o->patience_ms();
    // A patience of 0 or less sets no limit.
    if (patience > 0 && waited > std::chrono::milliseconds(patience)) {
      o->stuck();
      return true;
    }
  }
  return false;
}

}  // namespace

// One wait, shared by the message loops. Sends are answered before posts are taken, because their
// senders stand blocked. Then the observers may act, and only when nothing happened does the
// backend wait for the user. A thread without a queue can wait here too, as the helpers accept
// null.
Pump pump(GwMessage* out) {
  Queue* q = this_queue();
  // Local to the call, so patience is measured afresh each time a loop comes back here.
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    run_sent_calls(q);
    if (take_posted(q, out)) return Pump::Message;
    if (unwinding()) return Pump::GiveUp;
    if (observer_acted()) return Pump::Acted;
    // Asked again because an observer may have started the unwinding inside act() without
    // reporting an action.
    if (unwinding()) return Pump::GiveUp;
    if (!st().backend) return Pump::GiveUp;
    if (st().backend->idle(q)) {
      last = std::chrono::steady_clock::now();
      return Pump::Acted;  // the user did something: let the loop look again
    }
    // Work that arrived during the wait is handled before patience is considered, so an observer
    // does not report a loop that has something to do.
    if (queue_has_work(q)) continue;
    if (patience_ran_out(last)) return Pump::GiveUp;
  }
}

void push_front_quit(Queue* q) {
  std::lock_guard<std::mutex> g(st().mu);
  // The quit goes ahead of everything waiting and past the capacity check. It has no window, so it
  // is meant for a loop to read, and gw_dispatch would drop it.
  if (q) q->posted.push_front(GwMessage{0, GW_MSG_QUIT, 0, 0});
}

// There are two kinds of waiter: a thread inside gw_send sleeps on the condition variable, while a
// message loop waits inside the backend's idle.
void wake_all() {
  st().cv.notify_all();
  if (st().backend) st().backend->wake();
}

void report_failure(const std::string& text) {
  for (Observer* o : observers()) o->failure(text);
}

}  // namespace gw

using namespace gw;

// The calling thread's latest recorded failure. The functions here do not reset it on success, so
// read it only after a call has failed.
GwError gw_last_error() { return t_error; }

const char* gw_backend_name() { return st().backend ? st().backend->name() : ""; }

bool gw_select_backend(const char* name) {
  std::lock_guard<std::mutex> g(st().mu);
  // The choice is open until gw_initialize stores a backend; from then on every name is refused.
  // backend_known is called under the lock, so it must not call back into functions that take it.
  if (st().backend) return false;
  std::string n = name ? name : "";
  if (!backend_known(n)) return false;
  st().forced_backend = n;
  return true;
}

GwAnchor gw_initialize() {
  // A thread that initializes twice gets the same anchor back and is counted once.
  if (t_anchor) return t_anchor;
  {
    std::unique_lock<std::mutex> g(st().mu);
    if (!st().backend) {
      std::string choice = st().forced_backend;
      // Choosing may open a display, so it is done without the lock. Another thread may finish
      // first in the meantime; the second test of st().backend keeps the one already stored.
      g.unlock();
      Backend* b = choose_backend(choice);
      if (!b) {
        fail(GW_ERR_NO_DISPLAY);
        return 0;
      }
      g.lock();
      if (!st().backend) st().backend = b;
      // With the windows open, this layer is the graphical interface: it
      // answers for the interface's modules that programs look for.
      for (const char* m : {"GUIDESK", "GUIWIDGT", "GUIMOVE", "GUIPAINT", "GUIRASTR", "GUIKIT",
                            "GUIPRINT", "GUICONSL", "GUICORE", "GUIOBJS"})
        mod_provide(m);
    }
    t_anchor = st().next_anchor++;
    ++st().anchors;
  }
  {
    std::lock_guard<std::mutex> g(st().mu);
    auto desk = std::make_unique<Window>();
    // The desktop is made once, by the first thread to get here. It has an entry so that lookups
    // and parents can refer to it, but gw_send and gw_post refuse it. screen_size runs under the
    // lock, so a backend must not call back from it.
    if (!st().windows.count(GW_DESKTOP)) {
      desk->handle = GW_DESKTOP;
      desk->cls = "desktop";
      int cx = 0, cy = 0;
      st().backend->screen_size(&cx, &cy);
      desk->rect = {0, 0, cx, cy};
      st().windows[GW_DESKTOP] = std::move(desk);
    }
  }
  return t_anchor;
}

bool gw_terminate(GwAnchor anchor) {
  // A thread can end only its own anchor, and only once, since t_anchor is cleared.
  if (!anchor || anchor != t_anchor) return failed(GW_ERR_NOT_INITIALIZED);
  t_anchor = 0;
  bool last;
  {
    std::lock_guard<std::mutex> g(st().mu);
    last = --st().anchors == 0;
  }
  // The display is let go when the last thread's anchor ends. The backend pointer stays set, so
  // gw_select_backend still refuses a change afterwards.
  if (last && st().backend) st().backend->stop();
  return true;
}

GwQueue gw_create_queue(GwAnchor anchor, uint32_t size) {
  if (!anchor || anchor != t_anchor) {
    fail(GW_ERR_NOT_INITIALIZED);
    return 0;
  }
  std::lock_guard<std::mutex> g(st().mu);
  auto id = std::this_thread::get_id();
  // One queue for each thread: a second call returns the existing queue and ignores the size
  // given.
  if (st().queue_of_thread.count(id)) return st().queue_of_thread[id]->handle;
  auto q = std::make_unique<Queue>();
  q->handle = st().next_queue++;
  q->thread = id;
  // A size of 0 means 100 messages. The capacity limits posts; sends are not counted.
  q->capacity = size ? size : 100;
  st().queue_of_thread[id] = q.get();
  GwQueue h = q->handle;
  st().queues[h] = std::move(q);
  return h;
}

bool gw_destroy_queue(GwQueue queue) {
  std::vector<SentCall*> orphans;
  {
    std::lock_guard<std::mutex> g(st().mu);
    auto it = st().queues.find(queue);
    if (it == st().queues.end()) return failed(GW_ERR_NO_QUEUE);
    Queue* q = it->second.get();
    // Threads waiting on these sends are released with a result of 0. The calls are marked before
    // the queue goes, for nothing would answer them afterwards. Messages still posted are dropped
    // with the queue.
    for (SentCall* c : q->sent) {
      c->result = 0;
      c->done = true;
    }
    // This entry goes first, because the thread id is read from the queue that the next line
    // frees.
    st().queue_of_thread.erase(q->thread);
    st().queues.erase(it);
  }
  st().cv.notify_all();
  return true;
}

// Blocks until a message comes. False means the loop should end: on a quit message, when pump
// gives up, or without an anchor and queue. In each of these cases out holds a quit message.
bool gw_get_message(GwAnchor anchor, GwMessage* out) {
  if (!anchor || anchor != t_anchor || !this_queue()) {
    fail(GW_ERR_NO_QUEUE);
    *out = GwMessage{0, GW_MSG_QUIT, 0, 0};
    return false;
  }
  for (;;) {
    Pump r = pump(out);
    // An action by the user or an observer is not itself a message, so the wait goes on for
    // whatever it posted.
    if (r == Pump::Acted) continue;
    if (r == Pump::GiveUp) {
      *out = GwMessage{0, GW_MSG_QUIT, 0, 0};
      return false;
    }
    return out->msg != GW_MSG_QUIT;
  }
}

bool gw_peek_message(GwAnchor anchor, GwMessage* out, bool remove) {
  Queue* q = this_queue();
  if (!anchor || !q) return failed(GW_ERR_NO_QUEUE);
  // Peeking does not wait, but it does answer other threads' sends, so a busy thread that peeks
  // now and then keeps them from hanging. A quit message is returned like any other, with true.
  run_sent_calls(q);
  std::lock_guard<std::mutex> g(st().mu);
  if (q->posted.empty()) return false;
  *out = q->posted.front();
  if (remove) q->posted.pop_front();
  return true;
}

GwResult gw_dispatch(GwAnchor, const GwMessage& m) {
  // Messages from gw_post_queue carry no window; the loop has to act on them itself, as they are
  // dropped here.
  if (!m.window) return 0;
  return gw_send(m.window, m.msg, m.p1, m.p2);
}

GwResult gw_send(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  std::thread::id owner;
  GwProc proc;
  {
    std::lock_guard<std::mutex> g(st().mu);
    auto it = st().windows.find(w);
    if (it == st().windows.end() || w == GW_DESKTOP) {
      t_error = GW_ERR_INVALID_WINDOW;
      return 0;
    }
    owner = it->second->thread;
    // The owner and procedure are copied under the lock and the call is made after it is released,
    // so the procedure is free to call anything here.
    proc = it->second->proc;
  }
  // On the window's own thread a send is a direct call, overtaking whatever is posted. From
  // another thread it needs the owner to have a queue and fails with GW_ERR_NO_QUEUE otherwise.
  if (owner == std::this_thread::get_id()) return proc ? proc(w, msg, p1, p2) : 0;

  // Another thread's window: its thread runs the procedure at its next
  // wait; meanwhile this thread answers sends made to its own windows.
  SentCall call{w, msg, p1, p2};
  Queue* mine = this_queue();
  {
    std::lock_guard<std::mutex> g(st().mu);
    auto it = st().queue_of_thread.find(owner);
    if (it == st().queue_of_thread.end()) {
      t_error = GW_ERR_NO_QUEUE;
      return 0;
    }
    it->second->sent.push_back(&call);
  }
  wake_all();
  for (;;) {
    // If A sends to B while B sends to A, each runs the other's call here; without this both would
    // wait for ever.
    run_sent_calls(mine);
    std::unique_lock<std::mutex> g(st().mu);
    // Tested before sleeping, since the answer may have come while the lock was free and its
    // signal would then have been missed.
    if (call.done) return call.result;
    // The sleep ends on a signal or after 20 ms, and then this thread's own queue is looked at
    // again.
    st().cv.wait_for(g, std::chrono::milliseconds(20));
    if (call.done) return call.result;
  }
}

// Queues a message for the window's thread and returns without waiting. The window may be
// destroyed before the message is dispatched; gw_send then fails to find it and gives 0.
bool gw_post(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  {
    std::lock_guard<std::mutex> g(st().mu);
    auto it = st().windows.find(w);
    if (it == st().windows.end() || w == GW_DESKTOP) {
      t_error = GW_ERR_INVALID_WINDOW;
      return false;
    }
    auto q = st().queue_of_thread.find(it->second->thread);
    if (q == st().queue_of_thread.end()) {
      t_error = GW_ERR_NO_QUEUE;
      return false;
    }
    // With a capacity of 100 and 100 messages waiting, the next post is refused and nothing is
    // dropped.
    if (q->second->posted.size() >= q->second->capacity) {
      t_error = GW_ERR_QUEUE_FULL;
      return false;
    }
    q->second->posted.push_back(GwMessage{w, msg, p1, p2});
  }
  // Called once the lock is released, so that the woken threads can take it at once.
  wake_all();
  return true;
}

bool gw_post_queue(GwQueue queue, uint32_t msg, GwParam p1, GwParam p2) {
  {
    std::lock_guard<std::mutex> g(st().mu);
    auto it = st().queues.find(queue);
    if (it == st().queues.end()) {
      t_error = GW_ERR_NO_QUEUE;
      return false;
    }
    if (it->second->posted.size() >= it->second->capacity) {
      t_error = GW_ERR_QUEUE_FULL;
      return false;
    }
    // The message has no window and is for the loop that reads the queue; the quit from
    // gw_default_proc travels this way.
    it->second->posted.push_back(GwMessage{0, msg, p1, p2});
  }
  wake_all();
  return true;
}

// ------------------------------------------------------------ windows
bool gw_register_class(GwAnchor anchor, const char* name, GwProc proc, uint32_t style) {
  if (!anchor) return failed(GW_ERR_NOT_INITIALIZED);
  // Names of built-in classes are refused, since make_window tries those first and would not reach
  // a registered one.
  if (!name || !*name || !proc || builtin_kind(name) != Kind::Plain)
    return failed(GW_ERR_BAD_PARAMETER);
  std::lock_guard<std::mutex> g(st().mu);
  // Registering a name again replaces its procedure for windows made later. Existing windows keep
  // the one copied into them.
  st().classes[name] = ClassInfo{proc, style};
  return true;
}

GwProc gw::registered_proc(const std::string& cls) {
  std::lock_guard<std::mutex> g(st().mu);
  auto it = st().classes.find(cls);
  return it == st().classes.end() ? nullptr : it->second.proc;
}

GwWindow gw_create_window(GwWindow parent, const char* cls, const char* text, uint32_t style, int x,
                          int y, int cx, int cy, GwWindow owner, uint16_t id, void* create_param) {
  if (!cls) {
    fail(GW_ERR_BAD_PARAMETER);
    return 0;
  }
  GwWindow h = make_window(parent ? parent : GW_DESKTOP, cls, text ? text : "", style,
                           GwRect{x, y, cx, cy}, owner, id, create_param);
  if (h) {
    Window* w = find_quiet(h);
    // Done after GW_MSG_CREATE has been handled, so a visible top-level window is shown with
    // whatever its procedure put into it.
    if (w && w->shown && is_top_level(*w)) view_changed(*w, CH_SHOW);
  }
  return h;
}

bool gw_destroy_window(GwWindow h) {
  Window* w = find(h);
  if (!w || h == GW_DESKTOP) return false;
  if (w->thread != std::this_thread::get_id()) return failed(GW_ERR_BAD_PARAMETER);
  // A procedure may ask again while its window is already going; the flag turns that into a
  // harmless success instead of a second round.
  if (w->destroying) return true;
  w->destroying = true;
  // Makes top_modal pass over the window from now on.
  w->dismissed = true;
  // Sent while the children still exist, so the procedure can read their contents one last time.
  gw_send(h, GW_MSG_DESTROY, 0, 0);
  // Children, the last made first, then the windows this one owns.
  std::vector<GwWindow> kids = w->children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) gw_destroy_window(*it);
  std::vector<GwWindow> owned;
  {
    // Owned windows are collected under the lock and destroyed after it, since destroying them
    // takes the lock again. Owned windows that are someone's children are left to their parents.
    std::lock_guard<std::mutex> g(st().mu);
    for (auto& [oh, ow] : st().windows)
      if (ow->owner == h && is_top_level(*ow)) owned.push_back(oh);
  }
  for (GwWindow o : owned) gw_destroy_window(o);
  help_window_gone(h);
  // The backend is told while the Window is still in the table and readable.
  if (st().backend) st().backend->destroyed(*w);
  // Declared outside the locked block, so the Window itself is freed after the lock is released.
  std::unique_ptr<Window> gone;
  {
    std::lock_guard<std::mutex> g(st().mu);
    // Focus and activity are simply cleared; no other window is chosen and no message is sent.
    if (st().focus == h) st().focus = 0;
    if (st().active == h) st().active = 0;
    auto pit = st().windows.find(w->parent);
    if (pit != st().windows.end()) {
      auto& ch = pit->second->children;
      ch.erase(std::remove(ch.begin(), ch.end(), h), ch.end());
    }
    auto it = st().windows.find(h);
    gone = std::move(it->second);
    st().windows.erase(it);
  }
  return true;
}

bool gw_is_window(GwWindow w) { return find_quiet(w) != nullptr; }

// Puts a procedure in front of the present one, which is returned so that the new one can call it
// for what it does not handle. It takes effect with the next message; null means failure and no
// change.
GwProc gw_subclass(GwWindow h, GwProc proc) {
  Window* w = find(h);
  if (!w || !proc) {
    if (w) fail(GW_ERR_BAD_PARAMETER);
    return nullptr;
  }
  GwProc old = w->proc;
  w->proc = proc;
  return old;
}

GwProc gw_query_proc(GwWindow h) {
  Window* w = find(h);
  return w ? w->proc : nullptr;
}

GwWindow gw_parent(GwWindow h) {
  Window* w = find(h);
  return w ? w->parent : 0;
}
GwWindow gw_owner(GwWindow h) {
  Window* w = find(h);
  return w ? w->owner : 0;
}
uint16_t gw_window_id(GwWindow h) {
  Window* w = find(h);
  return w ? w->id : 0;
}
std::string gw_class_name(GwWindow h) {
  Window* w = find(h);
  return w ? w->cls : std::string();
}

bool gw_set_word(GwWindow h, int index, uintptr_t value) {
  Window* w = find(h);
  if (!w) return false;
  // A window has four slots, 0 to 3, for its program's own values.
  if (index < 0 || index >= 4) return failed(GW_ERR_BAD_PARAMETER);
  w->words[index] = value;
  return true;
}
uintptr_t gw_get_word(GwWindow h, int index) {
  Window* w = find(h);
  if (!w) return 0;
  if (index < 0 || index >= 4) {
    fail(GW_ERR_BAD_PARAMETER);
    return 0;
  }
  return w->words[index];
}

bool gw_show(GwWindow h, bool show) {
  Window* w = find(h);
  if (!w) return false;
  // An unchanged state sends neither a view change nor GW_MSG_SHOW; gw_enable follows the same
  // rule.
  if (w->shown == show) return true;
  w->shown = show;
  view_changed(*w, CH_SHOW);
  gw_send(h, GW_MSG_SHOW, show ? 1 : 0, 0);
  return true;
}

// True only if the window and all its ancestors below the desktop are shown: a shown button on a
// hidden page is not visible.
bool gw_is_visible(GwWindow h) {
  for (;;) {
    Window* w = find(h);
    if (!w) return false;
    if (!w->shown) return false;
    if (w->parent == GW_DESKTOP) return true;
    h = w->parent;
  }
}

bool gw_enable(GwWindow h, bool enable) {
  Window* w = find(h);
  if (!w) return false;
  if (w->enabled == enable) return true;
  w->enabled = enable;
  view_changed(*w, CH_ENABLE);
  gw_send(h, GW_MSG_ENABLE, enable ? 1 : 0, 0);
  return true;
}

// Looks at the window's own flag and, unlike gw_is_visible, not at its ancestors.
bool gw_is_enabled(GwWindow h) {
  Window* w = find(h);
  return w && w->enabled;
}

bool gw_set_focus(GwWindow h) {
  // 0 is allowed and takes the focus away from every window.
  if (h && !find(h)) return false;
  set_focus(h);
  return true;
}
GwWindow gw_query_focus() { return focus(); }

bool gw_set_active(GwWindow h) {
  Window* w = find(h);
  if (!w) return false;
  GwWindow top = top_level(h);
  set_active(top);
  // set_active returns early when the window is already active, so the view is told here in any
  // case.
  if (Window* t = find_quiet(top)) view_changed(*t, CH_ACTIVE);
  return true;
}
GwWindow gw_query_active() { return active(); }

bool gw_move(GwWindow h, int x, int y) {
  Window* w = find(h);
  if (!w) return false;
  w->rect.x = x;
  w->rect.y = y;
  view_changed(*w, CH_RECT);
  return true;
}
bool gw_resize(GwWindow h, int cx, int cy) {
  Window* w = find(h);
  if (!w) return false;
  // Zero is a valid size; a negative one is refused and the old size kept.
  if (cx < 0 || cy < 0) return failed(GW_ERR_BAD_PARAMETER);
  w->rect.cx = cx;
  w->rect.cy = cy;
  view_changed(*w, CH_RECT);
  return true;
}
GwRect gw_query_rect(GwWindow h) {
  Window* w = find(h);
  return w ? w->rect : GwRect{};
}

void gw_screen_size(int* cx, int* cy) {
  // Before gw_initialize the size is reported as 0 by 0. Either pointer may be null.
  int x = 0, y = 0;
  if (st().backend) st().backend->screen_size(&x, &y);
  if (cx) *cx = x;
  if (cy) *cy = y;
}

bool gw_center(GwWindow h) {
  Window* w = find(h);
  if (!w) return false;
  int sx = 0, sy = 0;
  gw_screen_size(&sx, &sy);
  // A window 300 wide on a screen of 1024 goes to (1024 - 300) / 2 = 362. One wider than the
  // screen gets a negative position, so that it sticks out equally on both sides.
  w->rect.x = (sx - w->rect.cx) / 2;
  w->rect.y = (sy - w->rect.cy) / 2;
  view_changed(*w, CH_RECT);
  if (is_top_level(*w)) view_changed(*w, CH_ACTIVE);
  return true;
}

bool gw_set_font(GwWindow h, uint32_t font) {
  Window* w = find(h);
  if (!w) return false;
  // Relies on GW_FONT_MONOSPACE being the highest font number.
  if (font > GW_FONT_MONOSPACE) return failed(GW_ERR_BAD_PARAMETER);
  w->font = font;
  view_changed(*w, CH_FONT);
  return true;
}

bool gw_set_pointer(GwPointer p) {
  if (p != GW_POINTER_ARROW && p != GW_POINTER_WAIT) return failed(GW_ERR_BAD_PARAMETER);
  // One pointer shape serves the whole process, not one for each window or thread. Observers and
  // backend are told even when it stays the same.
  pointer_now() = p;
  for (Observer* o : observers()) o->pointer(p);
  if (st().backend) st().backend->pointer(p);
  return true;
}

GwPointer gw_query_pointer() { return pointer_now(); }

namespace gw {
GwPointer& pointer_now() {
  static GwPointer p = GW_POINTER_ARROW;
  return p;
}
}  // namespace gw

uint32_t gw_add_task_entry(GwWindow frame, const char* title) {
  Window* w = find(frame);
  if (!w) return 0;
  if (!title) {
    fail(GW_ERR_BAD_PARAMETER);
    return 0;
  }
  w->task_title = title;
  for (Observer* o : observers()) o->task(title);
  view_changed(*w, CH_TEXT);
  static uint32_t next_entry = 1;
  // Entry numbers start at 1, which leaves 0 free to mean failure.
  return next_entry++;
}

bool gw_beep(uint32_t freq, uint32_t duration_ms) {
  for (Observer* o : observers()) o->beep(freq, duration_ms);
  proc_beep(freq, duration_ms);
  return true;
}
