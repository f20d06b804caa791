// The scripted user: actions at once on a window the test holds, and steps
// a test queues that the program's own loops carry out when they have
// nothing to do (with either backend).
#include <chrono>
#include <cstdio>
#include <sstream>

#include "core.h"
#include "observer.h"

namespace gw {
namespace {

// A step is built by a gw_script_* function, queued by add_step and taken by next_step, which
// treats the kinds differently. Call and WaitFor run without looking at a window, Answer applies
// while a message box is on top, and the rest act on the acting window or on a control in it found
// by id.
enum class Op {
  Type,
  Key,
  KeyIn,
  Paste,
  Click,
  Select,
  TurnPage,
  Close,
  Minimize,
  Answer,
  Call,
  WaitFor
};

// Which fields count depends on op. For Answer, text is the expected box title and index the
// answer id; for Select and TurnPage, index is a position counted by the control. WaitFor uses
// done, ms, started and running.
struct Step {
  explicit Step(Op o = Op::Call) : op(o) {}
  Op op;
  uint16_t id = 0;
  std::string text;
  uint16_t vk = 0;
  int index = 0;
  bool flag = false;
  std::function<void()> fn;
  std::function<bool()> done;
  int ms = 0;
  std::chrono::steady_clock::time_point started{};
  bool running = false;
};

// One script serves all threads, so its fields are read and written under lock(). Queuing a step,
// setting the patience or setting a handler arms it, and gw_script_clear leaves it armed.
struct Script {
  std::deque<Step> steps;
  bool armed = false;
  int patience_ms = 10000;
  bool unwinding = false;
  std::function<void(const std::string&)> on_failure;
};

// Allocated once and not deleted, so it stays usable while other static objects are being
// destroyed at exit.
Script& sc() {
  static Script* s = new Script;
  return *s;
}

void add_step(Step s) {
  {
    std::lock_guard<std::mutex> g(lock());
    sc().armed = true;
    sc().steps.push_back(std::move(s));
  }
  // Called after the block has released the mutex, so a woken thread can take it at once to read
  // the new step.
  wake_all();
}

const char* op_name(Op op) {
  switch (op) {
    case Op::Type: return "type";
    case Op::Key:
    case Op::KeyIn: return "key";
    case Op::Paste: return "paste";
    case Op::Click: return "click";
    case Op::Select: return "select";
    case Op::TurnPage: return "turn page";
    case Op::Close: return "close";
    case Op::Minimize: return "minimize";
    case Op::Answer: return "answer";
    case Op::Call: return "call";
    case Op::WaitFor: return "wait";
  }
  return "?";
}

// The window the user acts on: the top modal window of this thread, else
// the active window when it is this thread's, else this thread's last
// visible top-level window.
GwWindow acting_window() {
  if (GwWindow m = top_modal()) return m;
  GwWindow a = active();
  Window* aw = find_quiet(a);
  if (aw && aw->thread == std::this_thread::get_id() && aw->shown) return a;
  GwWindow last = 0;
  // There is no early exit: the last match in the order of windows_of_thread wins, and 0 comes
  // back when none matches.
  for (GwWindow h : windows_of_thread()) {
    Window* w = find_quiet(h);
    if (w && is_top_level(*w) && w->shown && !w->destroying) last = h;
  }
  return last;
}

// A control by id in the tree of top, a visible one first.
GwWindow control_in(GwWindow top, uint16_t id) {
  // The first hidden match is a fallback. Returning it lets next_step go on to the act function,
  // which reports "is hidden", instead of treating the control as not there yet and waiting.
  GwWindow hidden = 0;
  for (GwWindow c : descendants(top)) {
    Window* w = find_quiet(c);
    if (!w || w->id != id) continue;
    if (gw_is_visible(c)) return c;
    if (!hidden) hidden = c;
  }
  return hidden;
}

// On false, why holds the end of a sentence that user_fail completes, such as "click: control 22
// (...) is disabled".
bool usable(GwWindow c, std::string* why) {
  Window* w = find_quiet(c);
  if (!w) {
    *why = "is gone";
    return false;
  }
  if (!gw_is_visible(c)) {
    *why = "is hidden";
    return false;
  }
  // The walk starts at c itself, so p == c tells a disabled control from one inside a disabled
  // window. It ends at the desktop or at a parent that no longer exists.
  for (GwWindow p = c; p && p != GW_DESKTOP; p = gw_parent(p)) {
    Window* x = find_quiet(p);
    if (!x) break;
    if (!x->enabled) {
      *why = p == c ? "is disabled" : "is in a disabled window";
      return false;
    }
  }
  return true;
}

// The result is false in every case, so a caller can report and return in one statement.
bool user_fail(const std::string& what, GwWindow c, const std::string& why) {
  report_failure(what + ": control " + std::to_string(gw_window_id(c)) + " (" + gw_class_name(c) +
                 ") " + why);
  return false;
}

// Does nothing when the window is gone, cannot take the focus or has it already. Moving the focus
// can run program code, so callers that need the Window afterwards look it up again.
bool act_focus(GwWindow c) {
  Window* w = find_quiet(c);
  if (w && focusable(*w) && focus() != c) set_focus(c);
  return true;
}

void drain() {
  GwMessage m;
  for (;;) {
    // Fetched anew in each round, because the message just dispatched may have destroyed the
    // queue.
    Queue* q = this_queue();
    if (!q) return;
    // Sends first, then one posted message at a time; the quit stays queued.
    if (!gw_peek_message(this_anchor(), &m, false)) return;
    if (m.msg == GW_MSG_QUIT) return;
    // The first peek left the message in place to be looked at; this one removes it. It must go
    // before the dispatch, or a loop started by the handler would find the same message again.
    gw_peek_message(this_anchor(), &m, true);
    gw_dispatch(this_anchor(), m);
  }
}

// ------------------------------------------------------------ one user action
bool act_type(GwWindow f, const std::string& text) {
  std::string why;
  if (!usable(f, &why)) return user_fail("type", f, why);
  Window* w = find_quiet(f);
  if (w->kind != Kind::Entry) return user_fail("type", f, "is no entry field");
  act_focus(f);
  // Unsigned, so that a byte above 0x7F is not passed on as a negative character.
  for (unsigned char ch : text) {
    // A handler may destroy the field halfway through the text; the remaining characters are
    // dropped and the action still counts as done.
    if (!find_quiet(f)) break;
    // A blank goes out as a character and as the space key at once, so handlers that test either
    // flag see it. The other characters carry no virtual key.
    if (ch == ' ') type_char(f, GW_KEY_CHAR | GW_KEY_VIRTUAL, ' ', GW_VK_SPACE);
    else type_char(f, GW_KEY_CHAR, ch, GW_VK_NONE);
  }
  return true;
}

// Skips the checks of usable, so a disabled or hidden window gets the key too. Space carries both
// flags and the character ' '; any other key, such as ENTER, carries the virtual flag and
// character 0.
bool act_key(GwWindow target, uint16_t vk) {
  if (!find_quiet(target)) return false;
  uint32_t flags = GW_KEY_VIRTUAL | (vk == GW_VK_SPACE ? uint32_t{GW_KEY_CHAR} : 0u);
  gw_send(target, GW_MSG_CHAR, flags, gw_param(vk == GW_VK_SPACE ? ' ' : 0, vk));
  return true;
}

bool act_paste(GwWindow f, const std::string& text) {
  std::string why;
  if (!usable(f, &why)) return user_fail("paste", f, why);
  if (find_quiet(f)->kind != Kind::Entry) return user_fail("paste", f, "is no entry field");
  act_focus(f);
  // The pointer is good for the length of this call, so a receiver that wants to keep the text
  // must copy it.
  gw_send(f, GW_MSG_PASTE, reinterpret_cast<GwParam>(text.c_str()), 0);
  return true;
}

bool act_click(GwWindow c) {
  std::string why;
  if (!usable(c, &why)) return user_fail("click", c, why);
  Window* w = find_quiet(c);
  if (w->kind != Kind::Button && w->kind != Kind::Check && w->kind != Kind::Radio)
    return user_fail("click", c, "is no button");
  act_focus(c);
  // Looked up again because the focus change may have destroyed the button; then nothing is
  // pressed, yet the click returns true.
  if ((w = find_quiet(c))) press_button(*w);
  return true;
}

bool act_select(GwWindow c, int index) {
  std::string why;
  if (!usable(c, &why)) return user_fail("select", c, why);
  Window* w = find_quiet(c);
  if (w->kind != Kind::List) return user_fail("select", c, "is no list box");
  if (index < 0 || index >= static_cast<int>(w->items.size()))
    return user_fail("select", c, "has no item " + std::to_string(index));
  act_focus(c);
  if (!(w = find_quiet(c))) return false;
  // In a multiple-selection list a click toggles: selecting item 2 twice leaves it as it was. In
  // other lists the item ends up selected.
  bool now = (w->style & GW_LIST_MULTIPLE) ? !w->selected[index] : true;
  gw_list_select(c, index, now);
  return true;
}

bool act_turn(GwWindow c, int index) {
  std::string why;
  if (!usable(c, &why)) return user_fail("turn page", c, why);
  uint32_t page = gw_notebook_page_at(c, index);
  // A page id of 0 means there is no page at this index.
  if (!page) return user_fail("turn page", c, "has no page " + std::to_string(index));
  gw_notebook_turn_to(c, page);
  return true;
}

bool act_close(GwWindow frame) {
  if (!find_quiet(frame)) return false;
  // Posted, not sent: the result tells whether the message was queued, not whether the window
  // closed. A later drain or the program's own loop delivers it.
  return gw_post(frame, GW_MSG_CLOSE, 0, 0);
}

bool act_minimize(GwWindow frame, bool minimized) {
  Window* w = find_quiet(frame);
  if (!w) return false;
  // The state changes before the messages go out, so handlers see the new value. After
  // view_changed w is not touched again, since a handler may destroy the window.
  w->minimized = minimized;
  view_changed(*w, CH_SHOW);
  gw_send(frame, GW_MSG_MINMAX, minimized ? 1 : 0, 0);
  gw_send(frame, GW_MSG_PAINT, minimized ? 1 : 0, 0);
  return true;
}

// ------------------------------------------------------------ queued steps
// A loop waited past the patience: says what it waited for.
void report_stuck() {
  GwWindow top = acting_window();
  Window* w = find_quiet(top);
  std::string what;
  {
    // lock() is a plain std::mutex that a thread must not take twice, and the failure methods of
    // the observers take it. So the text is built inside this block and reported after it, for
    // example: step "click" (id 22) could not run.
    std::lock_guard<std::mutex> g(lock());
    if (!sc().steps.empty())
      what = std::string("step \"") + op_name(sc().steps.front().op) + "\" (id " +
             std::to_string(sc().steps.front().id) + ") could not run";
    else what = "no step left";
  }
  if (w && w->is_box)
    report_failure("unanswered message box \"" + w->text + "\": " + box_text(*w) + " (" + what +
                   ")");
  else report_failure("the program waited with nothing to do: " + what + "\n" + gw_describe(top));
}

// One step of the script if one applies now; true when one ran.
bool next_step() {
  // A copy, because the step's action runs without the mutex and may itself queue or clear steps.
  Step s;
  {
    std::lock_guard<std::mutex> g(lock());
    // After a failure no step runs until gw_script_clear resets unwinding.
    if (sc().steps.empty() || sc().unwinding) return false;
    s = sc().steps.front();
  }
  auto pop = [] {
    std::lock_guard<std::mutex> g(lock());
    // The queue may have been cleared since the copy was taken, hence the test for empty.
    if (!sc().steps.empty()) sc().steps.pop_front();
  };
  if (s.op == Op::Call) {
    // Removed before fn runs: fn may start a loop that enters next_step again, and the same step
    // would then run twice.
    pop();
    if (s.fn) s.fn();
    return true;
  }
  if (s.op == Op::WaitFor) {
    // A step without a condition counts as met. The condition is called without the mutex held, so
    // it may use the gw_script_* functions.
    if (!s.done || s.done()) {
      pop();
      return true;
    }
    bool late = false;
    {
      auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> g(lock());
      // The clock must be kept in the queued step itself; in the copy s it would be lost on return
      // and start afresh at each call.
      Step& head = sc().steps.front();
      // The first unmet check starts the clock, so time spent behind other steps does not count.
      // With ms 200 and a first check at 1000, the first check after 1200 gives up.
      if (!head.running) {
        head.running = true;
        head.started = now;
      } else if (now - head.started > std::chrono::milliseconds(head.ms)) {
        sc().steps.pop_front();
        late = true;
      }
    }
    if (late) report_failure("waited " + std::to_string(s.ms) + " ms for a condition in vain");
    // True when the step was given up and removed, false while it still waits and nothing has run.
    return late;
  }
  GwWindow top = acting_window();
  Window* tw = find_quiet(top);
  if (tw && tw->is_box) {
    if (s.op == Op::Close) {  // the box's close button
      pop();
      tw->result = box_closed_answer(*tw);
      tw->dismissed = true;
      return true;
    }
    // A step other than Close or Answer shows that the script did not foresee this box. In the
    // demo, "type 816 a b" raises ENTRY FIELD ERROR; if "key ENTER" is next, that step is dropped,
    // the box is taken as closed and a failure is reported.
    if (s.op != Op::Answer) {
      pop();
      std::string t = tw->text, text = box_text(*tw);
      tw->result = box_closed_answer(*tw);
      tw->dismissed = true;
      report_failure("unexpected message box \"" + t + "\": " + text + " (before step \"" +
                     op_name(s.op) + "\")");
      return true;
    }
    pop();
    // The title must match exactly. On a mismatch the queued answer is not used, as it was meant
    // for another box, and the step is spent all the same.
    if (tw->text != s.text) {
      report_failure("message box \"" + tw->text + "\" came where \"" + s.text +
                     "\" was expected: " + box_text(*tw));
      tw->result = box_closed_answer(*tw);
    } else {
      tw->result = s.index;
    }
    tw->dismissed = true;
    return true;
  }
  if (s.op == Op::Answer) return false;  // its box has not come yet
  if (!top) return false;
  GwWindow target = 0;
  if (s.op == Op::Key) {
    GwWindow f = focus();
    // The key goes to the focus when that lies inside the acting window, otherwise to the window
    // itself.
    target = (f && top_level(f) == top) ? f : top;
  } else if (s.op == Op::Close || s.op == Op::Minimize) {
    target = top;
  } else {
    target = control_in(top, s.id);
    if (!target) return false;  // perhaps it comes later; the patience decides
  }
  // Removed before acting, because the action may open a message box whose loop calls next_step
  // again: a click that asks a question needs the Answer step at the head by then.
  pop();
  // The results are ignored; a step that fails has still been used up.
  switch (s.op) {
    case Op::Type: act_type(target, s.text); break;
    case Op::Key: act_key(target, s.vk); break;
    case Op::KeyIn:
      act_focus(target);
      act_key(target, s.vk);
      break;
    case Op::Paste: act_paste(target, s.text); break;
    case Op::Click: act_click(target); break;
    case Op::Select: act_select(target, s.index); break;
    case Op::TurnPage: act_turn(target, s.index); break;
    case Op::Close: act_close(target); break;
    case Op::Minimize: act_minimize(target, s.flag); break;
    default: break;
  }
  return true;
}

// As an observer: takes a box nobody can answer as closed, unwinds after a
// failure, and runs the next step when a loop has nothing to do.
class ScriptedUser : public Observer {
 public:
  // With an armed script the box is left open for next_step to answer. Without one, and with a
  // backend nobody sees, it is dismissed here so that the program does not wait for an answer that
  // cannot come.
  void box_shown(Window& box) override {
    bool armed;
    {
      std::lock_guard<std::mutex> g(lock());
      armed = sc().armed;
    }
    if (!armed && backend() && !backend()->seen()) {
      // Nobody can answer: say what it was and take it as closed.
      std::fprintf(stderr, "message box \"%s\": %s\n", box.text.c_str(), box_text(box).c_str());
      box.result = box_closed_answer(box);
      box.dismissed = true;
    }
  }

  void failure(const std::string& text) override {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard<std::mutex> g(lock());
      // Set before the handler runs, so a handler that calls gw_script_clear really ends the
      // unwinding.
      sc().unwinding = true;
      handler = sc().on_failure;
    }
    // The handler is a copy called without the mutex, so it may call gw_script_* functions or
    // replace itself.
    if (handler) handler(text);
    else std::fprintf(stderr, "gui script: %s\n", text.c_str());
  }

  bool unwinding() const override {
    std::lock_guard<std::mutex> g(lock());
    return sc().unwinding;
  }

  int patience_ms() const override {
    std::lock_guard<std::mutex> g(lock());
    // An unarmed script gives 0, although the field starts at 10000.
    return sc().armed ? sc().patience_ms : 0;
  }

  void stuck() override { report_stuck(); }
  bool act() override { return next_step(); }
};

}  // namespace

Observer& the_scripted_user() {
  static ScriptedUser* u = new ScriptedUser;
  return *u;
}

}  // namespace gw

using namespace gw;

// ---------------------------------------------------------------- at once
namespace {
// Acts, then dispatches what the program posted meanwhile.
bool at_once(bool ok) {
  // The action is an argument of the call, so it has finished before the draining starts. Messages
  // are dispatched after a failed action too.
  drain();
  return ok;
}
}  // namespace

bool gw_user_type(GwWindow field, const std::string& text) {
  return at_once(act_type(field, text));
}
bool gw_user_key(GwWindow w, uint16_t vk) {
  // act_key does not move the focus, unlike act_type and act_paste, so it is done here.
  act_focus(w);
  return at_once(act_key(w, vk));
}
bool gw_user_paste(GwWindow field, const std::string& text) {
  return at_once(act_paste(field, text));
}
bool gw_user_click(GwWindow control) { return at_once(act_click(control)); }
bool gw_user_select(GwWindow list, int index) { return at_once(act_select(list, index)); }
bool gw_user_turn_page(GwWindow notebook, int index) { return at_once(act_turn(notebook, index)); }
bool gw_user_set_slider(GwWindow slider, int pixels) {
  std::string why;
  if (!usable(slider, &why)) return user_fail("slider", slider, why);
  Window* w = find_quiet(slider);
  if (w->kind != Kind::Slider) return user_fail("slider", slider, "is no slider");
  if (w->style & GW_SLIDER_READONLY) return user_fail("slider", slider, "is read-only");
  if (!gw_slider_set_arm(slider, pixels)) return user_fail("slider", slider, "refused the arm");
  // The program is told here with an explicit notification, after the arm has moved; the slider is
  // looked up again in case it went away.
  if ((w = find_quiet(slider))) notify(*w, GW_SLIDER_CHANGED, static_cast<GwParam>(pixels));
  return at_once(true);
}
bool gw_user_focus(GwWindow control) {
  std::string why;
  if (!usable(control, &why)) return user_fail("focus", control, why);
  set_focus(control);
  return at_once(true);
}
bool gw_user_close(GwWindow frame) { return at_once(act_close(frame)); }
bool gw_user_minimize(GwWindow frame, bool minimized) {
  return at_once(act_minimize(frame, minimized));
}
void gw_user_idle() { drain(); }

// ---------------------------------------------------------------- queued
void gw_script_type(uint16_t id, const std::string& text) {
  Step s{Op::Type};
  s.id = id;
  s.text = text;
  add_step(std::move(s));
}
void gw_script_key(uint16_t vk) {
  Step s{Op::Key};
  s.vk = vk;
  add_step(std::move(s));
}
void gw_script_key_in(uint16_t id, uint16_t vk) {
  Step s{Op::KeyIn};
  s.id = id;
  s.vk = vk;
  add_step(std::move(s));
}
void gw_script_paste(uint16_t id, const std::string& text) {
  Step s{Op::Paste};
  s.id = id;
  s.text = text;
  add_step(std::move(s));
}
// The id is resolved when the step runs, so the control need not exist when the step is queued.
void gw_script_click(uint16_t id) {
  Step s{Op::Click};
  s.id = id;
  add_step(std::move(s));
}
void gw_script_select(uint16_t id, int index) {
  Step s{Op::Select};
  s.id = id;
  s.index = index;
  add_step(std::move(s));
}
void gw_script_turn_page(uint16_t notebook_id, int index) {
  Step s{Op::TurnPage};
  s.id = notebook_id;
  s.index = index;
  add_step(std::move(s));
}
void gw_script_close() { add_step(Step(Op::Close)); }
void gw_script_minimize(bool minimized) {
  Step s{Op::Minimize};
  s.flag = minimized;
  add_step(std::move(s));
}
void gw_script_answer(const std::string& title, uint16_t answer) {
  Step s{Op::Answer};
  s.text = title;
  // The answer id travels in index, which next_step stores as the result of the box.
  s.index = answer;
  add_step(std::move(s));
}
void gw_script_call(std::function<void()> fn) {
  Step s{Op::Call};
  s.fn = std::move(fn);
  add_step(std::move(s));
}
// done is asked again each time a loop has nothing to do, on the thread of that loop, so it may
// run many times.
void gw_script_wait_for(std::function<bool()> done, int ms) {
  Step s{Op::WaitFor};
  s.done = std::move(done);
  s.ms = ms;
  add_step(std::move(s));
}
size_t gw_script_pending() {
  std::lock_guard<std::mutex> g(lock());
  return sc().steps.size();
}
// Patience and failure handler are kept; steps queued afterwards run again even after a failure.
void gw_script_clear() {
  std::lock_guard<std::mutex> g(lock());
  sc().steps.clear();
  sc().unwinding = false;
}
void gw_script_set_patience(int ms) {
  std::lock_guard<std::mutex> g(lock());
  // Arming matters without any step too: the patience takes effect and message boxes are no longer
  // dismissed by box_shown.
  sc().armed = true;
  sc().patience_ms = ms;
}
void gw_script_on_failure(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> g(lock());
  sc().armed = true;
  sc().on_failure = std::move(handler);
}

std::string gw_describe(GwWindow top) {
  std::ostringstream out;
  // A std::function, because the lambda has to call itself. Each level is indented by two blanks,
  // and a window that is gone adds nothing, so a vanished top gives an empty string.
  std::function<void(GwWindow, int)> walk = [&](GwWindow h, int depth) {
    Window* w = find_quiet(h);
    if (!w) return;
    out << std::string(depth * 2, ' ') << w->cls << " id " << w->id << " \"" << w->text << "\""
        << (w->shown ? "" : " hidden") << (w->enabled ? "" : " disabled")
        << (focus() == h ? " focus" : "") << "\n";
    for (GwWindow c : w->children) walk(c, depth + 1);
  };
  walk(top, 0);
  return out.str();
}
