// The graphical installer's front end: window messages, resource ids and the
// statics the interface thread shares between the progress dialog and the
// settings dialog. Only the interface thread touches windows; the engine's
// thread reaches them through the posts of front.cpp.
#pragma once
#include <cstdint>

#include "meridol/gui.h"

// Private messages to the progress dialog (the engine's work for the
// interface thread). Each is answered by posting ui_done_sem.
enum : uint32_t {
  WM_UI_MESSAGE_BOX = 4196,    // p1 box type; shared title and text
  WM_UI_STATUS = 4198,         // shared text into control 303
  WM_UI_SUBSTATUS = 4199,      // shared text into control 304
  WM_UI_UNZIP_MESSAGE = 4200,  // p1 the line (const char*)
  WM_UI_PROGRESS = 4201,       // p1 bytes done, p2 bytes in all
  WM_UI_SETTINGS = 4202,       // the settings dialog, modal
  WM_UI_FINISH = 4203,         // ends the progress dialog (and any Stop question)
  WM_UI_BREAK = 4204,          // a break: closes the dialog or box the engine waits on
};

// Resource ids.
enum : uint16_t {
  DLG_PROGRESS = 300,
  ID_STATUS = 303,
  ID_SUBSTATUS = 304,
  ID_PERCENT_TEXT = 305,
  ID_LINES = 306,
  ID_SLIDER = 307,
  ID_STOP = 308,

  DLG_SETTINGS = 600,
  ICON_SETTINGS = 600,
  ID_HOST_NAME = 601,
  ID_LAN_GROUP = 602,
  ID_HOST_NAME_TEXT = 603,
  ID_IP_TEXT = 604,
  ID_NETMASK_TEXT = 605,
  ID_ROUTER_TEXT = 606,
  ID_KITS = 607,
  ID_CONFIGSYS = 608,
  ID_NETPREP = 609,
  ID_KITS_TEXT = 610,
  ID_CONFIGURE = 612,
  ID_TARGET = 645,
  ID_IP_ADDRESS = 401,
  ID_NETMASK = 402,
  ID_ROUTER = 403,
  ID_INSTALL = 10,
  ID_CANCEL = 2,
  ID_HELP = 14,

  HELP_TABLE = 400,
  HELP_SUBTABLE = 600,

  // Window ids of the message boxes.
  BOX_ID_DIALOG = 414,
  BOX_ID_ENGINE = 419,
  BOX_ID_DISK_SPACE = 986,
};

// String ids of the settings dialog.
enum : uint16_t {
  STR_CAPTION = 701,
  STR_NO_KIT = 702,
  STR_NO_TARGET = 703,
  STR_NO_DRIVE = 704,
  STR_SPACE_1 = 707,
  STR_SPACE_2 = 708,
  STR_SPACE_3 = 709,
  STR_BAD_HOST = 710,
  STR_BAD_ADDRESS = 711,
  STR_BAD_NETMASK = 712,
  STR_CONFIRM = 714,
  STR_CANCEL = 715,
};

// Answer of the last box or dialog: 0 OK, YES or a confirmed Install; 1
// otherwise; 100 when the interface could not start.
extern int ui_result;
// String 701, the title of the settings dialog's boxes and of its help.
extern char caption[50];
// The interface thread's anchor (for strings and help).
extern GwAnchor ui_anchor;

// The settings dialog's procedure (settings_dialog.cpp), run modally by the
// interface thread for WM_UI_SETTINGS.
GwResult SettingsDialog(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);

// A box with the text of string string_id ("Error message not found." when
// the table has none), a Cancel button and the warning icon; then the focus
// goes to control of owner.
void show_string_error(GwWindow owner, uint16_t control, const char* title, uint16_t string_id);

// Centres a window on the screen; its size stays.
void center_window(GwWindow w);

// The progress dialog's window while it exists (0 before and after), for
// tests that look at it from a script step.
GwWindow kvsetup_progress_window();
