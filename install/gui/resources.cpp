// The installer's resources: the progress dialog 300, the settings dialog
// 600, its strings 701 to 715, icon 600 and help table 400 with subtable
// 600. Geometry in dialog units, origin at the bottom left.
#include "kvsetup.h"
#include "meridol/gui_tables.h"

// The tables below are laid out by hand.
// clang-format off

namespace {

// Each row gives class, id and text, then left, bottom, width and height, with the style last
// where there is one. Heights count upwards: the list starts at 46 and is 93 high, so it ends at
// 139, just under the second status line at 140. The empty texts are filled while the installer
// runs, through the ids.
const GwControlTemplate dlg300_controls[] = {
    {GW_CLASS_STATIC, ID_STATUS, "", 2, 150, 342, 8},
    {GW_CLASS_STATIC, ID_SUBSTATUS, "", 2, 140, 342, 8},
    {GW_CLASS_LIST, ID_LINES, "", 2, 46, 341, 93},
    {GW_CLASS_STATIC, ID_PERCENT_TEXT, "Percent complete:", 1, 33, 120, 8},
    {GW_CLASS_SLIDER, ID_SLIDER, "", 1, 15, 344, 16, GW_SLIDER_READONLY | GW_SLIDER_RIBBON, 5},
    {GW_CLASS_BUTTON, ID_STOP, "Stop", 2, 0, 40, 14, GW_TABSTOP},
};

// Laid out from top to bottom. The two network boxes and everything about LAN 0 start hidden, and
// those that take input are also disabled: settings_init shows them when the kit list has a BASE
// kit, and selecting that kit enables them. Without one they stay as they are here, unchecked, so
// install() reads both boxes as 0. The id 0xFFFF is for texts that no code addresses. The LAN
// group runs from 16 to 55 and ends below the configure box at 56.
const GwControlTemplate dlg600_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Transmission Control Protocol/Internet Protocol for Meridol", 4,
     188, 392, 8, GW_TEXT_CENTER},
    {GW_CLASS_STATIC, ID_KITS_TEXT, "Select components for installation:", 0, 175, 162, 8},
    {GW_CLASS_LIST, ID_KITS, "", 1, 81, 241, 94, GW_LIST_MULTIPLE | GW_TABSTOP | GW_GROUP},
    {GW_CLASS_STATIC, 0xFFFF, "Base directory for the installation:", 247, 177, 152, 8},
    {GW_CLASS_ENTRY, ID_TARGET, "", 248, 166, 146, 8, GW_TABSTOP},
    {GW_CLASS_CHECK, ID_CONFIGSYS, "Update CONFIG.SYS", 247, 152, 148, 9, GW_TABSTOP},
    {GW_CLASS_CHECK, ID_NETPREP, "Install/run Network Preparation Program (NETPREP)", 2, 67, 241,
     9, GW_HIDDEN | GW_DISABLED | GW_TABSTOP},
    {GW_CLASS_CHECK, ID_CONFIGURE, "Configure network connection", 2, 56, 143, 9,
     GW_HIDDEN | GW_DISABLED | GW_TABSTOP},
    {GW_CLASS_GROUP, ID_LAN_GROUP, "LAN0 network configuration (optional)", 1, 16, 392, 39,
     GW_HIDDEN},
    {GW_CLASS_STATIC, ID_HOST_NAME_TEXT, "Host name", 3, 33, 93, 8, GW_HIDDEN},
    {GW_CLASS_ENTRY, ID_HOST_NAME, "", 104, 33, 81, 8, GW_HIDDEN | GW_DISABLED | GW_TABSTOP},
    {GW_CLASS_STATIC, ID_IP_TEXT, "IP Address:", 4, 20, 93, 8, GW_HIDDEN},
    {GW_CLASS_ENTRY, ID_IP_ADDRESS, "", 104, 20, 81, 8, GW_HIDDEN | GW_DISABLED | GW_TABSTOP},
    {GW_CLASS_STATIC, ID_NETMASK_TEXT, "Subnet Mask:", 191, 33, 93, 8, GW_HIDDEN},
    {GW_CLASS_ENTRY, ID_NETMASK, "", 297, 33, 81, 8, GW_HIDDEN | GW_DISABLED | GW_TABSTOP},
    {GW_CLASS_STATIC, ID_ROUTER_TEXT, "Router IP Address:", 189, 20, 93, 8, GW_HIDDEN},
    {GW_CLASS_ENTRY, ID_ROUTER, "", 297, 20, 81, 8, GW_HIDDEN | GW_DISABLED | GW_TABSTOP},
    {GW_CLASS_BUTTON, ID_INSTALL, "Install", 2, 2, 50, 12, GW_BUTTON_DEFAULT | GW_TABSTOP},
    {GW_CLASS_BUTTON, ID_CANCEL, "Cancel", 56, 2, 50, 12, GW_TABSTOP},
    {GW_CLASS_BUTTON, ID_HELP, "Help", 109, 2, 50, 12, GW_BUTTON_HELP | GW_TABSTOP},
};

// The settings dialog has close and minimise controls, and its procedure handles both messages.
// The progress dialog has a title bar alone, since it is ended by WM_UI_FINISH and interrupted
// with its Stop button. Both sizes have to hold the controls above: the widest row of dialog 600
// ends at 1 + 392 = 393 of 399 units.
const GwDialogTemplate dialogs[] = {
    {DLG_PROGRESS, GW_FRAME_TITLEBAR, "TCP/IP Installation", 10, 0, 350, 162, dlg300_controls},
    {DLG_SETTINGS, GW_FRAME_TITLEBAR | GW_FRAME_CLOSE | GW_FRAME_MINIMIZE,
     "TCP/IP Installation Tool", 5, 14, 399, 199, dlg600_controls},
};

// The lengths are bound by the buffers that receive them: 50 bytes for the caption, 500 in
// show_string_error and 1024 in load_string, the closing null included. Strings 707 to 709 are
// pieces of one question with the needed and the free megabytes between them, and 714 is followed
// by the target directory. The tests compare the title, the whole of 715 and the beginnings of 702
// and 712, so a new wording there needs a change in both places.
const GwStringEntry strings[] = {
    {STR_CAPTION, "TCP/IP Installation Tool"},
    {STR_NO_KIT,
     "No component was selected for installation. Please select a component to install, or "
     "Cancel to cancel installation."},
    {STR_NO_TARGET,
     "No base directory for the installation was specified. Please specify a directory in which "
     "TCP/IP components should be installed. A recommended value is C:\\TCPIP ."},
    {STR_NO_DRIVE,
     "The base directory specified does not include a drive specifcation.  The base directory "
     "should be of the form d:\\path where d is the drive to use, and path is the subdirectory "
     "name."},
    {STR_SPACE_1, "You have requested to install components of total size"},
    {STR_SPACE_2,
     "megabytes. If you are installing over an existing version of the product, you will not "
     "need as much space. Only"},
    {STR_SPACE_3,
     "megabytes remain on the destination drive you have specified. Otherwise, you may want to "
     "specify a different drive for the base directory.Do you want to continue?"},
    {STR_BAD_HOST, "The host name should be all alphanumeric characters with no spaces."},
    {STR_BAD_ADDRESS,
     "IP addresses must be in the format a.b.c.d where a,b,c, and d are numbers from 1 to 255. "
     "You must use the IP addresses assigned to you by your network administrator for your local "
     "host and default route."},
    {STR_BAD_NETMASK,
     "Netmasks must be in the format a.b.c.d where a,b,c, and d are numbers with these possible "
     "values: 255, 254, 252, 248, 240, 224, 192, 128, 0. If one of these numbers is not 255, the "
     "succeeding numbers must be 0."},
    {STR_CONFIRM,
     "Proceed with TCP/IP component installation or update? The target directory is"},
    {STR_CANCEL, "Cancel TCP/IP component installation or update?"},
};

// A box with an arrow into it: what the dialog shows when minimised.
const char* const icon600_xpm[] = {
    "32 32 5 1",
    ". c None",
    "k c #202020",
    "b c #3a6ea5",
    "w c #f0f0f0",
    "g c #2e9a3e",
    "................................",
    "................................",
    "............gggggggg............",
    "............gggggggg............",
    "............gggggggg............",
    "............gggggggg............",
    "............gggggggg............",
    "............gggggggg............",
    "............gggggggg............",
    "............gggggggg............",
    ".........gggggggggggggg.........",
    "..........gggggggggggg..........",
    "...........gggggggggg...........",
    "............gggggggg............",
    "...kkkkkkkkkkggggggkkkkkkkkkk...",
    "...kbbbbbbbbbbggggbbbbbbbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kbbbbwwwwwwwwwwwwwwwwbbbbk...",
    "...kbbbbwwwwwwwwwwwwwwwwbbbbk...",
    "...kbbbbwwwwwwwwwwwwwwwwbbbbk...",
    "...kbbbbwwwwwwwwwwwwwwwwbbbbk...",
    "...kbbbbwwwwwwwwwwwwwwwwbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "................................",
    "................................",
    "................................"
};

// The picture's first line states 32 by 32 pixels, 5 colours and 1 character per pixel, so exactly
// 5 colour lines and 32 rows of 32 characters have to follow. The dot is the transparent colour.
const GwIconTemplate icons[] = {{ICON_SETTINGS, icon600_xpm}};

// Window 600: its controls' panels by the control's own number.
const GwHelpItem help400_items[] = {{DLG_SETTINGS, HELP_SUBTABLE, 600}};
// Pairs a control with its help panel; in each row the panel number equals the control's id. The
// kit list and the Install button have no row. A new control with its own panel needs one here.
const GwHelpSubItem help600_items[] = {
    {ID_TARGET, 645},    {ID_HOST_NAME, 601}, {ID_NETMASK, 402},
    {ID_IP_ADDRESS, 401}, {ID_ROUTER, 403},    {ID_CANCEL, 2},
    {ID_CONFIGSYS, 608}, {ID_NETPREP, 609},   {ID_CONFIGURE, 612},
};
// Help is found in steps: start_help names table 400, its row for dialog 600 leads to subtable
// 600, and the row of the control there gives the panel. For the base directory entry that ends at
// panel 645.
const GwHelpTable help_tables[] = {{HELP_TABLE, help400_items}};
// The id has to be the one that the row for dialog 600 names, or the search stops there.
const GwHelpSubtable help_subtables[] = {{HELP_SUBTABLE, help600_items}};

// Filled by position: dialogs, strings, help tables, help subtables, icons. The arrays are static,
// so the set stays valid for the whole run.
const GwResources resources = {dialogs, strings, help_tables, help_subtables, icons};

}  // namespace

// Makes this set the program's own. The test of a failed start registers an empty set instead,
// after which the progress dialog cannot be made.
GW_PROGRAM_RESOURCES(resources);
// clang-format on
