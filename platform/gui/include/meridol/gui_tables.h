// Resource tables: the dialogs, strings, icons and help tables a program or a
// page library carries in its own module, written as C++ tables. One table
// per resource, named after its id, so a reader finds a screen by its number:
//
//   static const GwControlTemplate dlg600_controls[] = {
//     {GW_CLASS_ENTRY, 645, "", 248, 166, 146, 8, GW_TABSTOP},
//     {GW_CLASS_BUTTON, 10, "Install", 2, 2, 50, 12, GW_BUTTON_DEFAULT},
//   };
//   static const GwDialogTemplate dialogs[] = {
//     {600, GW_FRAME_TITLEBAR, "TCP/IP Installation Tool", 5, 14, 399, 199, dlg600_controls},
//   };
//   static const GwStringEntry strings[] = {{701, "TCP/IP Installation Tool"}};
//   static const GwResources resources = {dialogs, strings};
//   GW_PROGRAM_RESOURCES(resources);   // in a program (module 0)
//   GW_MODULE_RESOURCES(resources);    // in a page library (found by its module handle)
//
// Geometry is in dialog units with the origin at the bottom left of the
// dialog's area, as the screen designs give it: one unit is a quarter of the
// font's average character width across and an eighth of its height up.
#pragma once
#include <cstdint>
#include <span>

// Built-in control classes. A template may also name a class registered
// with gw_register_class.
inline constexpr const char* GW_CLASS_STATIC = "static";      // text, left/centre/right
inline constexpr const char* GW_CLASS_GROUP = "group";        // group box with a caption
inline constexpr const char* GW_CLASS_BUTTON = "button";      // push button
inline constexpr const char* GW_CLASS_CHECK = "check";        // check box
inline constexpr const char* GW_CLASS_RADIO = "radio";        // radio button
inline constexpr const char* GW_CLASS_ENTRY = "entry";        // one-line entry field
inline constexpr const char* GW_CLASS_LIST = "list";          // list box
inline constexpr const char* GW_CLASS_NOTEBOOK = "notebook";  // pages with tabs
inline constexpr const char* GW_CLASS_SLIDER = "slider";      // shaft, arm, ticks, scale texts

// Style bits every window has (the high byte).
inline constexpr uint32_t GW_HIDDEN = 0x80000000u;    // not shown at start
inline constexpr uint32_t GW_DISABLED = 0x40000000u;  // disabled at start
inline constexpr uint32_t GW_GROUP = 0x20000000u;     // first control of a radio group
inline constexpr uint32_t GW_TABSTOP = 0x10000000u;   // reached with Tab

// Class styles (the low bits; meaning by class).
inline constexpr uint32_t GW_TEXT_LEFT = 0x0000;
inline constexpr uint32_t GW_TEXT_CENTER = 0x0001;
inline constexpr uint32_t GW_TEXT_RIGHT = 0x0002;
inline constexpr uint32_t GW_TEXT_WRAP = 0x0004;  // break lines at words

inline constexpr uint32_t GW_BUTTON_DEFAULT = 0x0001;  // pressed by Enter
inline constexpr uint32_t GW_BUTTON_HELP = 0x0002;     // sends the help request, not a command

inline constexpr uint32_t GW_ENTRY_READONLY = 0x0001;
inline constexpr uint32_t GW_ENTRY_UNREADABLE = 0x0002;  // shows '*' for each character

inline constexpr uint32_t GW_LIST_MULTIPLE = 0x0001;   // several items may be selected
inline constexpr uint32_t GW_LIST_MONOSPACE = 0x0002;  // monospaced font, for columns

inline constexpr uint32_t GW_SLIDER_READONLY = 0x0001;  // the user cannot move the arm
inline constexpr uint32_t GW_SLIDER_RIBBON = 0x0002;    // the shaft is filled up to the arm

// Frame styles of a dialog.
inline constexpr uint32_t GW_FRAME_TITLEBAR = 0x0001;
inline constexpr uint32_t GW_FRAME_CLOSE = 0x0002;     // a close button (system menu)
inline constexpr uint32_t GW_FRAME_MINIMIZE = 0x0004;  // a minimise button
inline constexpr uint32_t GW_FRAME_BORDER = 0x0008;    // a sizing border
inline constexpr uint32_t GW_FRAME_NOMOVE = 0x0010;
inline constexpr uint32_t GW_FRAME_CHILD = 0x0020;  // no frame at all (a notebook page)

struct GwControlTemplate {
  const char* cls;       // a GW_CLASS_* or a registered class name
  uint16_t id;           // 0 or an id of the dialog's own choice; -1 (0xFFFF) for "no id"
  const char* text;      // caption, initial text; for a slider unused
  int16_t x, y, cx, cy;  // dialog units, origin bottom left
  uint32_t style = 0;
  uint16_t extra = 0;  // slider: number of scale increments (ticks); else 0
};

struct GwDialogTemplate {
  uint16_t id;
  uint32_t frame_style;
  const char* title;
  int16_t x, y, cx, cy;  // dialog units; x, y from the bottom left of the parent
  std::span<const GwControlTemplate> controls;
};

struct GwStringEntry {
  uint16_t id;
  const char* text;
};

// An icon as XPM lines (width, height, colours and pixel rows).
struct GwIconTemplate {
  uint16_t id;
  const char* const* xpm;
};

// Help tables: a help table maps a window id (dialog id) to a subtable and
// the panel shown for the window as a whole; a subtable maps control ids to
// panels. The help manager shows the panel of the control that has the
// focus, or the window's panel when the control has none.
struct GwHelpItem {
  uint16_t window_id;
  uint16_t subtable_id;
  uint16_t panel;  // the window's own (extended) panel
};
struct GwHelpTable {
  uint16_t id;
  std::span<const GwHelpItem> items;
};
struct GwHelpSubItem {
  uint16_t control_id;
  uint16_t panel;
};
struct GwHelpSubtable {
  uint16_t id;
  std::span<const GwHelpSubItem> items;
};

struct GwResources {
  std::span<const GwDialogTemplate> dialogs;
  std::span<const GwStringEntry> strings = {};
  std::span<const GwHelpTable> help_tables = {};
  std::span<const GwHelpSubtable> help_subtables = {};
  std::span<const GwIconTemplate> icons = {};
};

// Registration. A program's tables are module 0; a shared library exports
// its tables under a fixed symbol, looked up through its module handle.
void gw_register_program_resources(const GwResources* res);
#define GW_PROGRAM_RESOURCES(res)                                            \
  [[maybe_unused]] static const bool gw_program_resources_registered_ = [] { \
    gw_register_program_resources(&(res));                                   \
    return true;                                                             \
  }()
#define GW_MODULE_RESOURCES(res)                                                                 \
  extern "C" __attribute__((visibility("default"))) const GwResources* meridol_gui_resources() { \
    return &(res);                                                                               \
  }
