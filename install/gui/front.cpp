// The engine's front-end operations for the graphical installer. The engine
// runs on the program's first thread; every window belongs to ui_thread,
// which owns the progress dialog for the whole run. Each operation posts
// its work to the progress dialog and waits on ui_done_sem until the
// interface thread has done it; texts handed over stay the engine's, which
// is why the engine may not go on before that post.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/setup.h"
#include "kvsetup.h"
#include "meridol/process.h"
#include "meridol/sem.h"
#include "settings_text.h"

int ui_result;
char caption[50];
GwAnchor ui_anchor;

namespace {

// Set (reset) while an operation waits; cleared (posted) when it is done,
// and once when the interface thread is ready or has failed, and once as it
// ends.
volatile RamSem ui_done_sem;
// 1 after the user confirmed Stop, until the unpacker has been told.
std::atomic<int> stop_request{0};
// True from the end of the interface thread on (and before its start), so
// that no operation waits for a post nobody will answer.
std::atomic<bool> ui_ended{true};
// Count of operations the interface thread has answered: an operation
// whose message was never handled (the thread ended with it queued) sees
// the count unchanged.
std::atomic<unsigned> ui_answers{0};
std::atomic<GwWindow> progress_window{0};

const char* shared_title = "";
const char* shared_text = "";
int shaft_length;

// The Stop question is open; ui_finish closes it.
bool stop_question_open;
bool finishing;

const char* const STOP_PENDING = "Stop pending...";

// A break (Ctrl-C, Ctrl-Break) or the termination signal ends the run as a
// failed one with the engine's clean-up, as in the text installer. The
// signal only writes a byte; a watcher thread then has the interface close
// the dialog or box the engine may wait on, and the engine ends the run at
// its next operation, on its own thread.
int break_pipe[2] = {-1, -1};
std::atomic<bool> break_seen{false};

void on_break(uint16_t, uint16_t) {
  const char b = 1;
  (void)!write(break_pipe[1], &b, 1);
}

void break_watcher() {
  char b;
  while (read(break_pipe[0], &b, 1) < 0 && errno == EINTR) {
  }
  break_seen = true;
  gw_post(progress_window, WM_UI_BREAK);
}

void take_breaks() {
  if (break_pipe[0] >= 0 || pipe2(break_pipe, O_CLOEXEC) != 0) return;
  try {
    std::thread(break_watcher).detach();
  } catch (...) {
    return;
  }
  for (const uint16_t sig : {SIGNAL_CTRL_C, SIGNAL_CTRL_BREAK, SIGNAL_KILL})
    sig_set_handler(on_break, nullptr, nullptr, SIGACT_ACCEPT, sig);
}

void end_on_break() {
  if (!break_seen) return;
  remove_temp_dir();
  ui_finish();
  proc_exit(EXIT_INSTALL_FAILED);
}

void post_done() { ram_sem_clear(&ui_done_sem); }

void wait_done() {
  while (ram_sem_wait(&ui_done_sem, -1) == ERROR_INTERRUPT) {
  }
}

// The hand-over: true when the interface thread carried the message out
// (ui_result then holds its answer), false when the interface is gone.
bool hand_over(uint32_t msg, GwParam p1 = 0, GwParam p2 = 0) {
  if (ui_ended) return false;
  const unsigned before = ui_answers;
  ram_sem_set(&ui_done_sem);
  if (ui_ended || !gw_post(progress_window, msg, p1, p2)) {
    post_done();
    return false;
  }
  wait_done();
  return ui_answers != before;
}

// Done by the interface thread: the answer is written before the post.
void answer(int result) {
  ui_result = result;
  ++ui_answers;
  post_done();
}

void add_line(GwWindow dialog, const char* line) {
  const GwWindow list = gw_item(dialog, ID_LINES);
  const int index = gw_list_insert(list, GW_LIST_END, line);
  if (index != GW_LIST_NONE) gw_list_set_top(list, index);
}

void confirm_stop(GwWindow owner) {
  if (finishing) return;
  stop_question_open = true;
  const uint16_t a =
      gw_message_box(GW_DESKTOP, owner, "Stop installation of this kit?", "Stop Kit Installation",
                     BOX_ID_DIALOG, GW_BOX_YES_NO | GW_BOX_ICON_NONE | GW_BOX_MOVABLE);
  stop_question_open = false;
  // A question that the end of the run closed is no answer.
  if (finishing || a != GW_ID_YES) return;
  // One pending line however often Stop is confirmed before the unpacker
  // takes the request.
  if (stop_request.exchange(1) == 0) add_line(owner, STOP_PENDING);
}

void progress_init(GwWindow w) {
  center_window(w);
  const GwWindow slider = gw_item(w, ID_SLIDER);
  const int h = gw_query_rect(slider).cy;
  gw_slider_set_shaft_position(slider, 0, 0);
  gw_slider_set_tick_size(slider, -1, (h / 3) / 3);
  gw_slider_set_scale_text(slider, 1, "25");
  gw_slider_set_scale_text(slider, 2, "50");
  gw_slider_set_scale_text(slider, 3, "75");
  shaft_length = gw_slider_shaft_length(slider);
  progress_window = w;
  gw_add_task_entry(w, "TCP/IP Installation");
  // The one start-up signal: the dialog is there to take posts.
  ui_result = 0;
  post_done();
}

void show_engine_box(GwWindow w, int type) {
  uint32_t buttons = GW_BOX_OK_CANCEL;
  if (type == BOX_OK) buttons = GW_BOX_OK;
  if (type == BOX_YES_NO) buttons = GW_BOX_YES_NO;
  const uint16_t a = gw_message_box(GW_DESKTOP, w, shared_text, shared_title, BOX_ID_ENGINE,
                                    buttons | GW_BOX_ICON_WARNING | GW_BOX_MOVABLE);
  answer(a == GW_ID_OK || a == GW_ID_YES ? 0 : 1);
}

GwResult ProgressDialog(GwWindow w, uint32_t msg, GwParam p1, GwParam p2) {
  switch (msg) {
    case GW_MSG_INIT: progress_init(w); return 1;
    case GW_MSG_COMMAND:
      if (gw_lo(p1) == ID_STOP) confirm_stop(w);
      return 0;
    case GW_MSG_CLOSE:
      // The progress dialog stays for the whole run.
      return 0;
    case WM_UI_MESSAGE_BOX: show_engine_box(w, static_cast<int>(p1)); return 0;
    case WM_UI_STATUS:
      gw_set_item_text(w, ID_STATUS, shared_text);
      answer(0);
      return 0;
    case WM_UI_SUBSTATUS:
      gw_set_item_text(w, ID_SUBSTATUS, shared_text);
      answer(0);
      return 0;
    case WM_UI_UNZIP_MESSAGE:
      add_line(w, reinterpret_cast<const char*>(p1));
      answer(0);
      return 0;
    case WM_UI_PROGRESS:
      gw_slider_set_arm(gw_item(w, ID_SLIDER),
                        arm_position(static_cast<int>(static_cast<intptr_t>(p1)),
                                     static_cast<int>(static_cast<intptr_t>(p2)), shaft_length));
      answer(0);
      return 0;
    case WM_UI_SETTINGS:
      // The dialog writes ui_result itself; one that cannot load is a cancel.
      ui_result = 1;
      gw_run_dialog(GW_DESKTOP, w, SettingsDialog, 0, DLG_SETTINGS);
      answer(ui_result);
      return 0;
    case WM_UI_BREAK:
      // Every open dialog or box above the progress dialog goes, the top one
      // first, each answering "stop".
      if (const GwWindow top = gw_query_active();
          top && top != w && gw_dismiss_dialog(top, GW_ID_CANCEL))
        gw_post(w, WM_UI_BREAK);
      return 0;
    case WM_UI_FINISH:
      finishing = true;
      if (stop_question_open) {
        const GwWindow box = gw_query_active();
        if (box && box != w) gw_dismiss_dialog(box, GW_ID_NO);
      }
      gw_dismiss_dialog(w, 0);
      return 0;
  }
  return gw_default_dialog_proc(w, msg, p1, p2);
}

void ui_thread() {
  const GwAnchor anchor = gw_initialize();
  const GwQueue queue = anchor ? gw_create_queue(anchor, 0) : 0;
  if (!queue) {
    if (anchor) gw_terminate(anchor);
    ui_result = 100;
    ui_ended = true;
    post_done();
    return;
  }
  ui_anchor = anchor;
  gw_load_string(anchor, 0, STR_CAPTION, caption);
  gw_run_dialog(GW_DESKTOP, 0, ProgressDialog, 0, DLG_PROGRESS);
  const bool was_ready = progress_window != 0;
  progress_window = 0;
  gw_destroy_queue(queue);
  gw_terminate(anchor);
  ui_anchor = 0;
  // A dialog that never came up is a failed start, whatever came before.
  if (!was_ready) ui_result = 100;
  ui_ended = true;
  post_done();
}

void fatal(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
  proc_exit(static_cast<uint16_t>(-1));
}

}  // namespace

GwWindow kvsetup_progress_window() { return progress_window; }

void center_window(GwWindow w) {
  int cx = 0, cy = 0;
  gw_screen_size(&cx, &cy);
  const GwRect r = gw_query_rect(w);
  gw_move(w, (cx - r.cx) / 2, (cy - r.cy) / 2);
}

int ui_init() {
  take_breaks();
  stop_request = 0;
  finishing = false;
  ui_ended = false;
  ram_sem_set(&ui_done_sem);
  try {
    std::thread(ui_thread).detach();
  } catch (...) {
    ui_result = 100;
    ui_ended = true;
    post_done();
  }
  wait_done();
  if (ui_result != 0) fatal("FATAL: GX interface didn't initialize.\n");
  return 0;
}

int ui_finish() {
  if (ui_ended) return 0;
  ram_sem_set(&ui_done_sem);
  if (!gw_post(progress_window, WM_UI_FINISH)) {
    post_done();
    return 0;
  }
  // Posted by the interface thread as it ends.
  while (!ui_ended) wait_done();
  return 0;
}

int ui_message_box(int type, const char* title, const char* text) {
  end_on_break();
  shared_title = title ? title : "";
  shared_text = text ? text : "";
  // No interface to ask is no "go on".
  if (!hand_over(WM_UI_MESSAGE_BOX, static_cast<GwParam>(type))) return 1;
  return ui_result;
}

int ui_error_box(const char* text) { return ui_message_box(BOX_OK, "ERROR", text); }

int ui_warning_box(const char* text) { return ui_message_box(BOX_OK_CANCEL, "Warning", text); }

int ui_status(const char* text) {
  end_on_break();
  shared_text = text ? text : "";
  hand_over(WM_UI_STATUS);
  return 0;
}

int ui_substatus(const char* text) {
  end_on_break();
  shared_text = text ? text : "";
  hand_over(WM_UI_SUBSTATUS);
  return 0;
}

int ui_unzip_message(const char* line) {
  end_on_break();
  hand_over(WM_UI_UNZIP_MESSAGE, reinterpret_cast<GwParam>(line ? line : ""));
  return 0;
}

int ui_unzip_progress(int done, int total) {
  end_on_break();
  const bool shown = hand_over(WM_UI_PROGRESS, static_cast<GwParam>(static_cast<intptr_t>(done)),
                               static_cast<GwParam>(static_cast<intptr_t>(total)));
  // Taken and cleared at once, so a Stop confirmed meanwhile is never lost.
  const int stop = stop_request.exchange(0);
  return shown ? stop : 1;
}

int ui_edit_settings() {
  end_on_break();
  if (!hand_over(WM_UI_SETTINGS)) return 1;
  return ui_result;
}

// The graphical installer has no remote settings screen.
int ui_edit_remote_settings() { return 0; }
