// The window model both backends share: every window, its state and its
// queue live here; a backend only shows them (FLTK) or keeps none
// (headless), and the observers (observer.h) watch and act as the user.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "meridol/gui.h"
#include "meridol/gui_script.h"
#include "meridol/process.h"

namespace gw {

// Set on failure by every call; read by gw_last_error.
void fail(GwError e);
inline bool failed(GwError e) {
  fail(e);
  return false;
}

enum class Kind : uint8_t {
  Plain,  // a window of a registered class, or a frame
  Dialog,
  Static,
  Group,
  Button,
  Check,
  Radio,
  Entry,
  List,
  Notebook,
  Slider,
};

struct Page {
  uint32_t id;
  uint32_t flags;
  std::string tab;
  GwWindow window = 0;
};

struct Window {
  GwWindow handle = 0;
  std::string cls;
  Kind kind = Kind::Plain;
  GwProc proc = nullptr;
  GwWindow parent = 0, owner = 0;
  uint16_t id = 0;
  uint32_t style = 0;
  std::string text;
  GwRect rect;
  bool shown = true, enabled = true, destroying = false;
  std::thread::id thread;
  std::vector<GwWindow> children;  // in the order made
  uintptr_t words[4] = {};
  uint32_t font = GW_FONT_NORMAL;

  // Dialogs and frames.
  uint32_t frame_style = 0;
  HMODULE module = 0;
  uint16_t template_id = 0;
  int modal_depth = 0;  // >0 while gw_process_dialog runs on it
  bool dismissed = false;
  GwResult result = 0;
  GwIcon icon = 0;
  GwIcon painted_icon = 0;  // what the procedure painted while minimised
  int icon_x = 0, icon_y = 0;
  bool minimized = false;
  bool is_box = false;  // a message box
  uint32_t box_style = 0;
  std::string task_title;

  // Controls.
  bool checked = false;
  // entry field
  uint32_t limit = 32;
  uint32_t sel_first = 0, sel_end = 0;
  bool readonly = false;
  bool paste_overflowed = false;
  // list box
  std::vector<std::string> items;
  std::vector<bool> selected;
  int top_index = 0;
  // notebook
  std::vector<Page> pages;
  uint32_t top_page = 0;
  uint32_t next_page_id = 1;
  uint32_t page_color = 15, tab_color = 15;
  int tab_cx = 90, tab_cy = 25, button_cx = 25, button_cy = 25;
  // slider
  int shaft_x = 0, shaft_y = 0;
  int arm = 0;
  std::vector<int> tick_length;
  std::vector<std::string> scale_text;

  void* view = nullptr;  // the backend's object
};

struct SentCall;

struct Queue {
  GwQueue handle = 0;
  std::thread::id thread;
  uint32_t capacity = 0;
  bool alive = true;
  std::deque<GwMessage> posted;
  std::deque<SentCall*> sent;  // sends from other threads, run by this thread
};

// One lock for the window table, every queue, the script and the record; one
// condition that posts, sends and new script steps signal.
std::mutex& lock();
std::condition_variable& signal();

// The window behind a handle, or null (with GW_ERR_INVALID_WINDOW set).
// Windows are used only by their own thread, so the pointer stays valid
// until that thread destroys the window.
Window* find(GwWindow h);
Window* find_quiet(GwWindow h);
Window* find_kind(GwWindow h, Kind k);
// Windows of this thread, in the order made.
std::vector<GwWindow> windows_of_thread();
Queue* this_queue();

// Notifications to the owner of a control (the dialog).
GwResult notify(Window& w, uint16_t code, GwParam p2 = 0);
GwWindow top_level(GwWindow h);
// The ones that take input: the top modal dialog or box of this thread.
GwWindow top_modal();
bool is_top_level(const Window& w);

// Creation through the window table; the class's procedure comes from the
// built-in classes or the registered ones.
GwWindow make_window(GwWindow parent, const std::string& cls, const std::string& text,
                     uint32_t style, const GwRect& r, GwWindow owner, uint16_t id,
                     void* create_param, Kind kind_hint = Kind::Plain);
GwProc builtin_proc(Kind k);
Kind builtin_kind(const std::string& cls);

// One wait of a message loop: runs sends from other threads, then takes the
// next posted message of this thread; with none, one action of an observer
// (the script's next step), or one wait for the user (the backend's idle).
// Acted: something happened that was no posted message (the loop looks at
// its state again). GiveUp: a script failed or waited past its patience;
// loops unwind.
enum class Pump { Message, Acted, GiveUp };
Pump pump(GwMessage* out);
bool queue_has_work(Queue* q);
void push_front_quit(Queue* q);
int next_modal_depth();
GwAnchor this_anchor();
std::vector<GwWindow> descendants(GwWindow h);
GwProc registered_proc(const std::string& cls);
GwPointer& pointer_now();

// Focus and activity.
void set_focus(GwWindow h);
GwWindow focus();
void set_active(GwWindow h);
GwWindow active();

// A static of a message box that shows the box's icon (box_style).
inline constexpr uint32_t GW_TEXT_BOX_ICON = 0x0100;

bool focusable(const Window& w);
GwWindow first_tab_stop(GwWindow dialog);
// The page-turn keys of a notebook: Ctrl+PgDn and Ctrl+PgUp turn to the next
// and the previous page, Alt with a tab's mnemonic to that tab's page. True
// when the key turned (or would have turned) a page.
bool notebook_key(GwWindow notebook, uint32_t flags, GwParam p2);
GwResult notebook_proc(GwWindow h, uint32_t msg, GwParam p1, GwParam p2);
void wake_all();
GwRect notebook_page_area(const Window& nb);
GwResult run_modal(GwWindow h);
uint16_t box_closed_answer(const Window& box);
std::string box_text(const Window& box);
const GwIconTemplate* icon_template(GwIcon icon);
void help_show_for(GwWindow h);
bool read_whole_file(const std::string& name, std::string* out);
bool write_whole_file(const std::string& name, const std::string& data);

// Controls' user actions, shared by the script and the FLTK backend.
bool press_button(Window& w);
bool type_char(GwWindow field, uint32_t flags, uint16_t ch, uint16_t vk);
bool dialog_key(GwWindow dialog, uint16_t vk);

// Resources.
const GwResources* resources_of(HMODULE module);

// Dialog units to pixels for the running backend.
int unit_x(int dx);
int unit_y(int dy);

// The help manager forgets a window that is destroyed.
void help_window_gone(GwWindow w);

}  // namespace gw
