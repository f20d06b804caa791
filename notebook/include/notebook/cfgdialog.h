// Dialog helpers of the configuration programs on the graphical layer: the
// entry-field filters, dialog centring, mouse pointers and the help
// instance. Part of the configuration utilities (see cfgutil.h).
#pragma once
#include "meridol/gui.h"
#include "notebook/cfgutil.h"
#include "notebook/pages.h"

static_assert(std::is_same_v<KvPageProc, GwProc>, "a page procedure is a window procedure");

// The entry fields' own procedure, saved when the first field is
// subclassed; every filter passes what it lets through to it.
extern GwProc prevWindowProc;
// The program's help instance (0: none) and whether its creation was tried.
extern GwHelp hwndHelpInstance;
extern bool created_help;

// Entry-field filters (window procedures). A refused key, or a paste holding
// a refused character: beep, an OK error box owned by the field, and the
// field keeps its text.
GwResult check_directory_field_proc(GwWindow w, uint32_t msg, GwParam p1,
                                    GwParam p2);  // blank . " / [ ] * | < > + = ; , ?
GwResult check_no_space_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);  // the space bar
GwResult check_number_field_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);  // all but 0-9
GwResult check_address_field_proc(GwWindow w, uint32_t msg, GwParam p1,
                                  GwParam p2);  // all but 0-9 and .
GwResult check_text_field_proc(GwWindow w, uint32_t msg, GwParam p1,
                               GwParam p2);  // all but a-z A-Z 0-9
#ifdef KVCFG_LIBRARY
// The library's directory filter refuses a blank and '#' only; this one
// refuses '#' (client names, subcommands).
GwResult check_no_hash_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
#endif
// Puts a filter in front of an entry field (saving prevWindowProc once).
bool cfg_subclass_field(GwWindow field, GwProc filter);

// Moves a window of its own to the middle of the screen, on top.
void center_dialog_box(GwWindow w);
void set_arrow_cursor();
void set_wait_cursor();

// Creates the help instance (KVTUNER.HLP, help table 1 of the program);
// tells the user when there is none. True in every case.
bool CreateHelp(GwAnchor anchor);
// True when an instance existed and was destroyed.
bool DestroyHelpInstance();

// Dialogs of the base-directory question (dialog 32, entry field 34): a
// procedure that centres it, and the directory filter on its field.
GwResult cfg_menu_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
void init_menu(GwWindow dialog);
// Messages valid_tcpip_directory posts to the window that asked.
enum : uint32_t {
  CFG_MSG_NOT_A_DIRECTORY = 0x6666,          // drive A: or B:, or no existing directory
  CFG_MSG_NOT_A_PRODUCT_DIRECTORY = 0x6667,  // it has no ETC or no BIN directory
};
// True when path is the product's base directory (holding ETC and BIN);
// otherwise posts one of the messages above to w and returns false.
bool valid_tcpip_directory(GwWindow w, const char* path);

#ifndef KVCFG_LIBRARY
// A window-procedure hook: a help request makes the window the help
// instance's active window; every message then goes to the procedure kept
// in the window's first word.
GwResult notebook_help(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
#endif
