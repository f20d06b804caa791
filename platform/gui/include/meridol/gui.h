// Glassworks: the graphical layer of the system. Windows with window
// procedures, a message queue per thread, synchronous send and posted
// messages, dialogs loaded from the tables of the module that owns them
// (gui_tables.h), the controls the programs use, message boxes, mouse
// pointers, the task list and the help manager.
//
// One interface, two backends: real FLTK windows, or headless (no display;
// a scripted user drives it, gui_script.h). The backend is chosen at the
// first gw_initialize from MERIDOL_GUI=fltk|headless in the environment, else
// from a SET MERIDOL_GUI= line of the root's CONFIG.SYS, else FLTK when a
// display is open. Without a display and without a choice gw_initialize says
// so on standard error and fails.
//
// Windows are small numbers, never pointers; a call on a window that is gone
// fails (0, false or an empty text) and gw_last_error tells why. Windows
// belong to the thread that made them; only posts (and sends, which wait for
// the owner) come from other threads.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "meridol/gui_tables.h"
#include "meridol/module.h"

using GwWindow = uint32_t;  // 0: none
using GwAnchor = uint32_t;  // one per thread that uses the interface; 0: failed
using GwQueue = uint32_t;   // the thread's message queue; 0: failed
using GwParam = uintptr_t;  // message parameters: numbers, or addresses within the process
using GwResult = intptr_t;
using GwProc = GwResult (*)(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);

inline constexpr GwWindow GW_DESKTOP = 1;  // parent of every top-level window

// Two 16-bit halves in one parameter (control id and notification code, ...).
constexpr GwParam gw_param(uint16_t lo, uint16_t hi) {
  return static_cast<GwParam>(lo) | (static_cast<GwParam>(hi) << 16);
}
constexpr uint16_t gw_lo(GwParam p) { return static_cast<uint16_t>(p & 0xFFFF); }
constexpr uint16_t gw_hi(GwParam p) { return static_cast<uint16_t>((p >> 16) & 0xFFFF); }

// ---------------------------------------------------------------- errors
enum GwError : uint16_t {
  GW_OK = 0,
  GW_ERR_INVALID_WINDOW = 1,  // the window does not exist (any more)
  GW_ERR_NO_QUEUE = 2,        // the thread has no message queue
  GW_ERR_QUEUE_FULL = 3,
  GW_ERR_NO_RESOURCE = 4,    // no such dialog, string, icon or help table
  GW_ERR_UNKNOWN_CLASS = 5,  // a template names a class nobody registered
  GW_ERR_WRONG_CLASS = 6,    // the call is not for this kind of control
  GW_ERR_TOO_LONG = 7,       // a text longer than the field's limit
  GW_ERR_BAD_PARAMETER = 8,
  GW_ERR_NOT_INITIALIZED = 9,  // no anchor on this thread, or no backend
  GW_ERR_NO_DISPLAY = 10,
  GW_ERR_NO_HELP_FILE = 11,
};
// The error of this thread's last failed call.
GwError gw_last_error();

// ---------------------------------------------------------------- messages
// Window messages. Private messages of a program start at GW_MSG_USER.
enum : uint32_t {
  GW_MSG_NULL = 0x0000,
  GW_MSG_CREATE = 0x0001,      // p2: create parameter
  GW_MSG_DESTROY = 0x0002,     // before the children go
  GW_MSG_SHOW = 0x0003,        // p1: shown (1) or hidden (0)
  GW_MSG_ENABLE = 0x0004,      // p1: enabled
  GW_MSG_FOCUS = 0x0005,       // to the window itself: p1 other window, p2 1 got / 0 lost
  GW_MSG_ACTIVATE = 0x0006,    // a top-level window became active (p1 1) or inactive
  GW_MSG_CLOSE = 0x0007,       // close request (close button, task list); ignorable
  GW_MSG_QUIT = 0x0008,        // ends the message loop
  GW_MSG_PAINT = 0x0009,       // the window is shown anew; p1 1 when minimised
  GW_MSG_MINMAX = 0x000A,      // p1: 1 minimised, 0 restored
  GW_MSG_QUERY_ICON = 0x000B,  // a minimised frame asks its procedure for its icon (result)
  GW_MSG_CHAR = 0x000C,        // a key: p1 flags GW_KEY_*, p2 gw_param(character, virtual key);
                               // sent to the focus window, passed up to the parent when
                               // not used. A virtual key carries no character, except
                               // the space bar (' ' with GW_VK_SPACE).
  GW_MSG_PASTE = 0x000D,       // paste into an entry field: p1 const char* text
  GW_MSG_INIT = 0x0010,        // dialog initialisation: p2 create parameter; result
                               // nonzero: the procedure set the focus itself
  GW_MSG_COMMAND = 0x0011,     // p1 command id, p2 gw_param(source GW_SRC_*, 0); posted
  GW_MSG_CONTROL = 0x0012,     // notification: p1 gw_param(control id, code), p2 by code
  GW_MSG_HELP = 0x0013,        // help request: p1 id of the window asking, p2 source
  GW_MSG_HELP_KEYS = 0x0014,   // the help manager asks for the keys-help panel (result)
  // Control messages (sent to a control; gw_* helpers below wrap them).
  GW_MSG_CONTROL_FIRST = 0x0100,
  GW_MSG_USER = 0x1000,
};

// Sources of GW_MSG_COMMAND.
enum : uint16_t { GW_SRC_PUSHBUTTON = 1, GW_SRC_KEY = 2, GW_SRC_CLOSE = 3, GW_SRC_OTHER = 4 };

// Standard command and answer ids.
enum : uint16_t {
  GW_ID_NONE = 0,
  GW_ID_OK = 1,
  GW_ID_CANCEL = 2,
  GW_ID_YES = 6,
  GW_ID_NO = 7,
  GW_ID_ERROR = 0xFFFF,  // a modal dialog that could not run
};

// Keys (GW_MSG_CHAR).
enum : uint32_t {
  GW_KEY_CHAR = 0x0001,     // p2's low half holds a character
  GW_KEY_VIRTUAL = 0x0002,  // p2's high half holds a virtual key
  GW_KEY_ALT = 0x0004,
  GW_KEY_CTRL = 0x0008,
  GW_KEY_SHIFT = 0x0010,
};
enum : uint16_t {
  GW_VK_NONE = 0,
  GW_VK_ENTER = 1,
  GW_VK_ESC = 2,
  GW_VK_F1 = 3,
  GW_VK_TAB = 4,
  GW_VK_BACKSPACE = 5,
  GW_VK_DELETE = 6,
  GW_VK_LEFT = 7,
  GW_VK_RIGHT = 8,
  GW_VK_HOME = 9,
  GW_VK_END = 10,
  GW_VK_SPACE = 11,  // comes with the character ' '
  GW_VK_UP = 12,
  GW_VK_DOWN = 13,
  GW_VK_PAGEUP = 14,
  GW_VK_PAGEDOWN = 15,
};

// Notification codes (GW_MSG_CONTROL, high half of p1).
enum : uint16_t {
  // entry field
  GW_ENTRY_SETFOCUS = 1,
  GW_ENTRY_KILLFOCUS = 2,
  GW_ENTRY_CHANGED = 3,   // also when the program sets the text
  GW_ENTRY_OVERFLOW = 4,  // a key or paste would pass the text limit; refused
  // list box
  GW_LIST_SELECT = 11,  // the selection changed (by the user or the program)
  GW_LIST_ENTER = 12,   // Enter or a double click on an item
  GW_LIST_SETFOCUS = 13,
  GW_LIST_KILLFOCUS = 14,
  // check box, radio button
  GW_BUTTON_CLICKED = 21,
  // notebook: p2 points to a GwPageTurn
  GW_NOTEBOOK_PAGE_SELECTED = 31,
  // slider: p2 the arm position in pixels
  GW_SLIDER_CHANGED = 41,
};

struct GwPageTurn {
  GwWindow notebook;
  uint32_t page_left;  // 0 when no page was on top
  uint32_t page_to;
};

// ---------------------------------------------------------------- anchor, queue, loop
GwAnchor gw_initialize();  // for this thread; picks the backend on first use
bool gw_terminate(GwAnchor anchor);
// A queue for this thread holding at most size posted messages (0: a default).
GwQueue gw_create_queue(GwAnchor anchor, uint32_t size);
bool gw_destroy_queue(GwQueue queue);
// Which backend runs: "fltk" or "headless" (empty before gw_initialize).
const char* gw_backend_name();

struct GwMessage {
  GwWindow window;
  uint32_t msg;
  GwParam p1, p2;
};
// Waits for the next message of this thread's queue; false for GW_MSG_QUIT.
bool gw_get_message(GwAnchor anchor, GwMessage* out);
// Next message if there is one, without waiting; remove=false leaves it queued.
bool gw_peek_message(GwAnchor anchor, GwMessage* out, bool remove);
GwResult gw_dispatch(GwAnchor anchor, const GwMessage& m);
// Synchronous: the window's procedure runs before gw_send returns (and may
// itself send, also to the same window). From another thread, the owner
// thread runs it at its next wait and the caller waits for the result.
// A window that is gone: 0, gw_last_error GW_ERR_INVALID_WINDOW.
GwResult gw_send(GwWindow w, uint32_t msg, GwParam p1 = 0, GwParam p2 = 0);
// Posted to the queue of the window's thread; any thread may post. False
// when the window is gone, the thread has no queue or the queue is full.
bool gw_post(GwWindow w, uint32_t msg, GwParam p1 = 0, GwParam p2 = 0);
// Posts to a queue directly (window 0); GW_MSG_QUIT ends that thread's loop.
bool gw_post_queue(GwQueue queue, uint32_t msg, GwParam p1 = 0, GwParam p2 = 0);

// ---------------------------------------------------------------- windows
bool gw_register_class(GwAnchor anchor, const char* name, GwProc proc, uint32_t style = 0);
GwWindow gw_create_window(GwWindow parent, const char* cls, const char* text, uint32_t style, int x,
                          int y, int cx, int cy, GwWindow owner, uint16_t id,
                          void* create_param = nullptr);
// Sends GW_MSG_DESTROY to the window, then destroys its children (the last
// made goes first) and its owned windows.
bool gw_destroy_window(GwWindow w);
bool gw_is_window(GwWindow w);
GwResult gw_default_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
GwResult gw_default_dialog_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
// Puts proc in front of the window's procedure; returns the one it replaces
// (which the new procedure calls for what it lets through), or null.
GwProc gw_subclass(GwWindow w, GwProc proc);
GwProc gw_query_proc(GwWindow w);

GwWindow gw_parent(GwWindow w);
GwWindow gw_owner(GwWindow w);
uint16_t gw_window_id(GwWindow w);
std::string gw_class_name(GwWindow w);
// Four words of the program's own per window.
bool gw_set_word(GwWindow w, int index, uintptr_t value);
uintptr_t gw_get_word(GwWindow w, int index);

bool gw_set_text(GwWindow w, const char* text);  // entry field: false if past its limit
std::string gw_get_text(GwWindow w);
// Copies at most out.size() - 1 characters and a NUL; the count copied.
size_t gw_get_text(GwWindow w, std::span<char> out);

bool gw_show(GwWindow w, bool show);
bool gw_is_visible(GwWindow w);  // itself shown and every parent too
bool gw_enable(GwWindow w, bool enable);
bool gw_is_enabled(GwWindow w);
bool gw_set_focus(GwWindow w);
GwWindow gw_query_focus();
bool gw_set_active(GwWindow w);  // bring a top-level window to the front and activate it
GwWindow gw_query_active();

// Positions in pixels, origin at the top left of the parent (the desktop's
// top left for top-level windows).
struct GwRect {
  int x = 0, y = 0, cx = 0, cy = 0;
};
bool gw_move(GwWindow w, int x, int y);
bool gw_resize(GwWindow w, int cx, int cy);
GwRect gw_query_rect(GwWindow w);
void gw_screen_size(int* cx, int* cy);
// Moves a top-level window so that it is centred on the screen, on top.
bool gw_center(GwWindow w);
enum : uint32_t { GW_FONT_NORMAL = 0, GW_FONT_MONOSPACE = 1 };
bool gw_set_font(GwWindow w, uint32_t font);

// ---------------------------------------------------------------- dialogs
// Loads dialog id from the tables of module (0: the program itself) under
// parent, owned by owner, with proc as its procedure (null: the default
// dialog procedure). The dialog gets GW_MSG_INIT before it shows. 0 when the
// module has no such dialog or a control cannot be made.
GwWindow gw_load_dialog(GwWindow parent, GwWindow owner, GwProc proc, HMODULE module, uint16_t id,
                        void* create_param = nullptr);
// Runs a loaded dialog modally (its owner disabled meanwhile) until it is
// dismissed; posted messages keep being dispatched. The dismiss result.
GwResult gw_process_dialog(GwWindow dialog);
// Load, process and destroy in one call; GW_ID_ERROR when it cannot load.
GwResult gw_run_dialog(GwWindow parent, GwWindow owner, GwProc proc, HMODULE module, uint16_t id,
                       void* create_param = nullptr);
// Ends the dialog's modal loop with result (or hides a modeless dialog).
bool gw_dismiss_dialog(GwWindow dialog, GwResult result);
GwWindow gw_item(GwWindow dialog, uint16_t id);  // 0 when the dialog has no such control
GwResult gw_send_item(GwWindow dialog, uint16_t id, uint32_t msg, GwParam p1 = 0, GwParam p2 = 0);
bool gw_set_item_text(GwWindow dialog, uint16_t id, const char* text);
size_t gw_get_item_text(GwWindow dialog, uint16_t id, std::span<char> out);

// Resources of a module. The count of characters copied (0: no such string,
// the buffer then holds the empty text).
size_t gw_load_string(GwAnchor anchor, HMODULE module, uint16_t id, std::span<char> out);
using GwIcon = uint32_t;
GwIcon gw_load_icon(HMODULE module, uint16_t id);  // 0 when missing
bool gw_set_icon(GwWindow frame, GwIcon icon);     // the frame's icon (minimised, task list)
bool gw_paint_icon(GwWindow w, GwIcon icon, int x, int y);

// ---------------------------------------------------------------- controls
// Buttons.
bool gw_set_check(GwWindow button, bool checked);  // check box or radio (clears its group)
bool gw_query_check(GwWindow button);
// Entry field.
bool gw_entry_set_limit(GwWindow entry, uint32_t limit);  // default 32
uint32_t gw_entry_query_limit(GwWindow entry);
bool gw_entry_set_selection(GwWindow entry, uint32_t first, uint32_t end);
bool gw_entry_query_selection(GwWindow entry, uint32_t* first, uint32_t* end);
bool gw_entry_set_readonly(GwWindow entry, bool readonly);
// List box. Indexes from 0.
inline constexpr int GW_LIST_END = -1;                           // insert at the end
inline constexpr int GW_LIST_FIRST = -1;                         // query the first selected item
inline constexpr int GW_LIST_NONE = -1;                          // no item
int gw_list_insert(GwWindow list, int index, const char* text);  // the index, or GW_LIST_NONE
bool gw_list_delete(GwWindow list, int index);
bool gw_list_delete_all(GwWindow list);
bool gw_list_select(GwWindow list, int index, bool select);  // GW_LIST_NONE: deselect all
// The first selected item after index (GW_LIST_FIRST: from the start).
int gw_list_query_selection(GwWindow list, int after = GW_LIST_FIRST);
int gw_list_count(GwWindow list);
std::string gw_list_item_text(GwWindow list, int index);
bool gw_list_set_item_text(GwWindow list, int index, const char* text);
bool gw_list_set_top(GwWindow list, int index);
int gw_list_query_top(GwWindow list);
// Notebook. Pages by id (never 0).
enum : uint32_t {
  GW_PAGE_MAJOR_TAB = 0x0001,  // the page has a tab of its own
  GW_PAGE_AUTO_SIZE = 0x0002,  // the page window is sized to the page area
};
uint32_t gw_notebook_insert_page(GwWindow nb, uint32_t flags);  // at the end; 0 on failure
bool gw_notebook_delete_page(GwWindow nb, uint32_t page);
bool gw_notebook_set_tab_text(GwWindow nb, uint32_t page, const char* text);
std::string gw_notebook_tab_text(GwWindow nb, uint32_t page);
bool gw_notebook_set_page_window(GwWindow nb, uint32_t page, GwWindow w);
GwWindow gw_notebook_page_window(GwWindow nb, uint32_t page);
// Colours by index (0 to 15, 15 pale grey).
bool gw_notebook_set_colors(GwWindow nb, uint32_t page_background, uint32_t tab_background);
bool gw_notebook_set_tab_size(GwWindow nb, int cx, int cy);
bool gw_notebook_set_button_size(GwWindow nb, int cx, int cy);
uint32_t gw_notebook_top_page(GwWindow nb);
bool gw_notebook_turn_to(GwWindow nb, uint32_t page);  // reports GW_NOTEBOOK_PAGE_SELECTED
int gw_notebook_page_count(GwWindow nb);
uint32_t gw_notebook_page_at(GwWindow nb, int index);  // 0 when out of range
// Slider. Pixels along the shaft from its start.
int gw_slider_shaft_length(GwWindow slider);
bool gw_slider_set_shaft_position(GwWindow slider, int x, int y);  // within the control
bool gw_slider_set_arm(GwWindow slider, int pixels);
int gw_slider_query_arm(GwWindow slider);
bool gw_slider_set_tick_size(GwWindow slider, int tick, int length);  // tick -1: every tick
bool gw_slider_set_scale_text(GwWindow slider, int tick, const char* text);
std::string gw_slider_scale_text(GwWindow slider, int tick);
int gw_slider_tick_count(GwWindow slider);
bool gw_slider_set_readonly(GwWindow slider, bool readonly);

// ---------------------------------------------------------------- message boxes
enum : uint32_t {
  GW_BOX_OK = 0x0000,
  GW_BOX_OK_CANCEL = 0x0001,
  GW_BOX_YES_NO = 0x0002,
  GW_BOX_YES_NO_CANCEL = 0x0003,
  GW_BOX_CANCEL = 0x0004,
  GW_BOX_BUTTONS = 0x000F,
  GW_BOX_ICON_NONE = 0x0000,
  GW_BOX_ICON_WARNING = 0x0010,
  GW_BOX_ICON_INFORMATION = 0x0020,
  GW_BOX_ICON_ERROR = 0x0030,
  GW_BOX_ICON_QUESTION = 0x0040,
  GW_BOX_ICONS = 0x00F0,
  GW_BOX_DEFAULT_2 = 0x0100,  // the second button is the default
  GW_BOX_DEFAULT_3 = 0x0200,
  GW_BOX_MOVABLE = 0x1000,
  GW_BOX_HELP = 0x2000,  // a Help button (help id: help_id)
};
// A modal box; the answer GW_ID_OK, GW_ID_CANCEL, GW_ID_YES or GW_ID_NO.
// Closing it with the window's close button answers as its last button
// (the only one for a plain OK box). GW_ID_ERROR when it cannot be shown.
uint16_t gw_message_box(GwWindow parent, GwWindow owner, const char* text, const char* title,
                        uint16_t help_id, uint32_t style);

// ---------------------------------------------------------------- pointer, task list, beep
enum GwPointer : uint32_t { GW_POINTER_ARROW = 1, GW_POINTER_WAIT = 2 };
bool gw_set_pointer(GwPointer p);
GwPointer gw_query_pointer();
// The frame's title in the window manager's task list; 0 on failure.
uint32_t gw_add_task_entry(GwWindow frame, const char* title);
// A beep (the platform's; recorded by the headless backend).
bool gw_beep(uint32_t freq, uint32_t duration_ms);

// ---------------------------------------------------------------- help manager
// Help files are plain text (see README.md): panels by number, each with a
// title and its text. A help instance reads them from its library list (file
// names separated by blanks, each looked for as given, in the program's
// directory and on the HELP= path).
using GwHelp = uint32_t;
struct GwHelpInit {
  HMODULE module = 0;  // the module whose help tables are used
  uint16_t help_table = 0;
  const char* title = "";    // the help window's title
  const char* library = "";  // "KVTUNER.HLP" or "A.HLP B.HLP"
  uint32_t result = 0;       // out: nonzero when the instance reports an error
};
// 0 when none of the library's files can be found (GW_ERR_NO_HELP_FILE) or
// the help table does not exist; init->result is set when one of several
// files could not be read.
GwHelp gw_help_create(GwAnchor anchor, GwHelpInit* init);
bool gw_help_destroy(GwHelp help);
bool gw_help_associate(GwHelp help, GwWindow frame);  // frame 0: dissociate
bool gw_help_set_library(GwHelp help, const char* library);
bool gw_help_load_table(GwHelp help, HMODULE module, uint16_t table);
bool gw_help_set_active_window(GwHelp help, GwWindow w);
// Shows a panel by number; false when no file of the library has it.
bool gw_help_show_panel(GwHelp help, uint16_t panel);
// The help request of a window (what F1 and a Help button do): the panel of
// the focus control, or of the active window, through the help tables of
// the instance associated with the window's frame.
bool gw_help_request(GwWindow w);
GwHelp gw_help_for_window(GwWindow w);

#include "meridol/gui_profile.h"
#include "meridol/gui_facts.h"
