// The library's resources: the two NFS pages (each in a normal and a
// large-display variant), the EXPORTS and FSTAB entry dialogs, the base
// directory dialog and the notebook frame it carries but never loads, and
// help table 1.
#include "meridol/gui.h"
#include "pages.h"

// The tables below are laid out by hand.
// clang-format off

namespace {

// Page 1: the five CONFIG.SYS settings. The large variant differs only in
// the height of the heading.
#define NFS_PAGE1_CONTROLS(heading_y, heading_cy)                                                  \
  {GW_CLASS_STATIC, 0xFFFF, "Configure   NFS   Parameters", 10, heading_y, 280, heading_cy,       \
   GW_TEXT_CENTER},                                                                                \
      {GW_CLASS_STATIC, 0xFFFF, "Timezone for NFS", 20, 126, 150, 8},                             \
      {GW_CLASS_ENTRY, ID_TZ_FIELD, "", 180, 125, 90, 10, GW_TABSTOP | GW_GROUP},                  \
      {GW_CLASS_STATIC, 0xFFFF, "Client User ID", 20, 109, 150, 8},                               \
      {GW_CLASS_ENTRY, ID_UID_FIELD, "", 180, 108, 90, 10, GW_TABSTOP},                            \
      {GW_CLASS_STATIC, 0xFFFF, "Client Group ID", 20, 92, 150, 8},                               \
      {GW_CLASS_ENTRY, ID_GID_FIELD, "", 180, 91, 90, 10, GW_TABSTOP},                             \
      {GW_CLASS_STATIC, 0xFFFF, "Create File Permission Bits", 20, 75, 150, 8},                   \
      {GW_CLASS_ENTRY, ID_BITS_FIELD, "", 180, 74, 90, 10, GW_TABSTOP},                            \
      {GW_CLASS_STATIC, 0xFFFF, "Create Directory Permission Bits", 20, 58, 150, 8},              \
      {GW_CLASS_ENTRY, ID_DBITS_FIELD, "", 180, 57, 90, 10, GW_TABSTOP},                           \
      {GW_CLASS_BUTTON, ID_UNDO, "~Undo", 20, 22, 56, 14, GW_TABSTOP | GW_GROUP | GW_DISABLED},   \
      {GW_CLASS_BUTTON, ID_DEFAULTS, "~Defaults", 84, 22, 56, 14, GW_TABSTOP},                     \
      {GW_CLASS_BUTTON, ID_HELP, "Help", 148, 22, 56, 14, GW_TABSTOP | GW_BUTTON_HELP},            \
  {                                                                                                \
    GW_CLASS_STATIC, 0xFFFF, "Page 1 of 2", 210, 6, 80, 8, GW_TEXT_RIGHT                           \
  }

// Y counts up from the bottom edge of the page, so the heading at 152 is the top row and the
// buttons at 22 sit near the foot. The five entry fields step down by 17 units (125, 108, 91, 74,
// 57), and each label starts one unit above its field's base, which centres 8 units of text on a
// 10 unit field. Undo starts disabled, so page code has to enable it before it can be used.
const GwControlTemplate dlg158_controls[] = {NFS_PAGE1_CONTROLS(152, 10)};
// The heading is 6 units taller but starts 4 lower, so its top edge moves only from 162 to 164 and
// stays inside the page height of 170. Its base at 148 is still well above the first label, which
// ends at 134.
const GwControlTemplate dlg12425_controls[] = {NFS_PAGE1_CONTROLS(148, 16)};

// Page 2: the export list and the start-up command list. The FSTAB list
// and its column heading are monospaced, so the columns line up. The large
// variant has a taller heading and lists wider by `more`, for the wider
// command column of large displays (51 characters).
#define NFS_PAGE2_CONTROLS(heading_y, heading_cy, more)                                            \
  {GW_CLASS_STATIC, 0xFFFF, "Configure   NFS   Parameters", 10, heading_y, 280 + (more), heading_cy, \
   GW_TEXT_CENTER},                                                                                \
      {GW_CLASS_STATIC, 0xFFFF, "EXPORTS Directories", 10, 144, 120, 8},                          \
      {GW_CLASS_STATIC, 0xFFFF, "(Mountable client directories)", 130, 144, 160, 8},              \
      {GW_CLASS_LIST, ID_EXPORTS_LIST, "", 10, 112, 280 + (more), 31, GW_TABSTOP | GW_GROUP},      \
      {GW_CLASS_GROUP, 0xFFFF, "FSTAB File", 6, 40, 288 + (more), 68},                             \
      {GW_CLASS_STATIC, 0xFFFF, "(Mount/Kvhenter commands automatically performed at startup)", 12, \
       89, 276, 8},                                                                                \
      {GW_CLASS_STATIC, ID_FSTAB_HEADING, "MOUNT/KVHENTER  Subcommands", 12, 80, 276 + (more), 8}, \
      {GW_CLASS_LIST, ID_FSTAB_LIST, "", 12, 44, 276 + (more), 35, GW_TABSTOP | GW_LIST_MONOSPACE},\
      {GW_CLASS_BUTTON, ID_ADD, "~Add", 10, 20, 44, 14, GW_TABSTOP | GW_GROUP | GW_DISABLED},      \
      {GW_CLASS_BUTTON, ID_EDIT, "~Edit", 58, 20, 44, 14, GW_TABSTOP | GW_DISABLED},               \
      {GW_CLASS_BUTTON, ID_DELETE, "De~lete", 106, 20, 44, 14, GW_TABSTOP | GW_DISABLED},          \
      {GW_CLASS_BUTTON, ID_UNDO, "~Undo", 154, 20, 44, 14, GW_TABSTOP | GW_DISABLED},              \
      {GW_CLASS_BUTTON, ID_DEFAULTS, "~Defaults", 202, 20, 44, 14, GW_TABSTOP},                    \
      {GW_CLASS_BUTTON, ID_HELP, "Help", 250, 20, 44, 14, GW_TABSTOP | GW_BUTTON_HELP},            \
  {                                                                                                \
    GW_CLASS_STATIC, 0xFFFF, "Page 2 of 2", 210 + (more), 6, 80, 8, GW_TEXT_RIGHT                  \
  }

// The large variant's lists are this much wider.
constexpr int16_t kLargeMore = 90;

// With `more` at 0 the EXPORTS list runs from x 10 to 290 on a page 300 wide. The rows are packed
// one unit apart: the FSTAB list ends at 79, its column heading starts at 80 and the note above
// that at 89, so making one taller means moving those above it. Add, Edit, Delete and Undo start
// disabled; Defaults and Help do not.
const GwControlTemplate dlg159_controls[] = {NFS_PAGE2_CONTROLS(152, 10, 0)};
// Here the EXPORTS list is 280 + 90 = 370 wide and ends at 380, which keeps the 10 unit margin
// only because the dialog table widens this page by the same kLargeMore, to 390. The page number
// moves right with the edge, while the buttons and the captions over the lists stay where they
// are.
const GwControlTemplate dlg12432_controls[] = {NFS_PAGE2_CONTROLS(148, 16, kLargeMore)};

// `enter` is the text of the ID_ENTER button and the one thing that differs between the two uses.
// Only the first radio button carries GW_GROUP; Read/Write must follow it directly without that
// flag, so that both belong to one group, which ends at the next GW_GROUP, on the ID_ENTER button.
#define EXPORTS_ENTRY_CONTROLS(enter)                                                          \
  {GW_CLASS_STATIC, 0xFFFF, "Directory", 10, 99, 50, 8},                                       \
      {GW_CLASS_ENTRY, ID_EXPORTS_DIRECTORY, "", 65, 98, 185, 10, GW_TABSTOP | GW_GROUP},      \
      {GW_CLASS_STATIC, 0xFFFF, "Clients", 10, 83, 50, 8},                                     \
      {GW_CLASS_ENTRY, ID_EXPORTS_CLIENTS, "", 65, 82, 185, 10, GW_TABSTOP},                   \
      {GW_CLASS_STATIC, 0xFFFF, "Comment", 10, 67, 50, 8},                                     \
      {GW_CLASS_ENTRY, ID_EXPORTS_COMMENT, "", 65, 66, 185, 10, GW_TABSTOP},                   \
      {GW_CLASS_GROUP, 0xFFFF, "Access", 10, 30, 240, 28},                                     \
      {GW_CLASS_RADIO, ID_READ_ONLY, "Read Only", 20, 37, 90, 10, GW_TABSTOP | GW_GROUP},      \
      {GW_CLASS_RADIO, ID_READ_WRITE, "Read/Write", 130, 37, 90, 10},                          \
      {GW_CLASS_BUTTON, ID_ENTER, enter, 10, 8, 56, 14, GW_TABSTOP | GW_GROUP | GW_BUTTON_DEFAULT}, \
      {GW_CLASS_BUTTON, GW_ID_CANCEL, "Cancel", 74, 8, 56, 14, GW_TABSTOP},                   \
  {                                                                                            \
    GW_CLASS_BUTTON, ID_HELP, "Help", 138, 8, 56, 14, GW_TABSTOP | GW_BUTTON_HELP              \
  }

// Both uses share the same control IDs, so code that reads or fills the fields by ID works for
// either dialog.
const GwControlTemplate dlg12418_controls[] = {EXPORTS_ENTRY_CONTROLS("~Add")};
const GwControlTemplate dlg12419_controls[] = {EXPORTS_ENTRY_CONTROLS("~Edit")};

// Laid out for the same 260 by 114 frame as the EXPORTS dialogs, with the button row at the same
// coordinates. The radio group comes first here, so GW_GROUP on the subcommands field is what
// closes it; without that flag the field would fall into the group of mount and kvhenter.
#define FSTAB_ENTRY_CONTROLS(enter)                                                            \
  {GW_CLASS_GROUP, 0xFFFF, "Command", 10, 78, 240, 28},                                        \
      {GW_CLASS_RADIO, ID_MOUNT, "mount", 20, 85, 90, 10, GW_TABSTOP | GW_GROUP},              \
      {GW_CLASS_RADIO, ID_KVHENTER, "kvhenter", 130, 85, 90, 10},                              \
      {GW_CLASS_STATIC, 0xFFFF, "Subcommands", 10, 59, 60, 8},                                 \
      {GW_CLASS_ENTRY, ID_FSTAB_SUBCOMMANDS, "", 75, 58, 175, 10, GW_TABSTOP | GW_GROUP},      \
      {GW_CLASS_STATIC, 0xFFFF, "Comment", 10, 41, 60, 8},                                     \
      {GW_CLASS_ENTRY, ID_FSTAB_COMMENT, "", 75, 40, 175, 10, GW_TABSTOP},                     \
      {GW_CLASS_BUTTON, ID_ENTER, enter, 10, 8, 56, 14, GW_TABSTOP | GW_GROUP | GW_BUTTON_DEFAULT}, \
      {GW_CLASS_BUTTON, GW_ID_CANCEL, "Cancel", 74, 8, 56, 14, GW_TABSTOP},                   \
  {                                                                                            \
    GW_CLASS_BUTTON, ID_HELP, "Help", 138, 8, 56, 14, GW_TABSTOP | GW_BUTTON_HELP              \
  }

// As with EXPORTS, only the button text tells the add and edit forms apart; the titles come from
// the dialog table.
const GwControlTemplate dlg12422_controls[] = {FSTAB_ENTRY_CONTROLS("~Add")};
const GwControlTemplate dlg12423_controls[] = {FSTAB_ENTRY_CONTROLS("~Edit")};

// Carried for the notebook's sake; the library never loads them.
const GwControlTemplate dlg32_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "TCP/IP Base Directory", 10, 50, 200, 8},
    {GW_CLASS_ENTRY, 34, "", 10, 36, 200, 10, GW_TABSTOP | GW_GROUP},
    {GW_CLASS_BUTTON, GW_ID_OK, "OK", 10, 8, 50, 14, GW_TABSTOP | GW_GROUP | GW_BUTTON_DEFAULT},
    {GW_CLASS_BUTTON, GW_ID_CANCEL, "Cancel", 68, 8, 50, 14, GW_TABSTOP},
};
// The notebook covers the whole frame, 340 by 230, so its size and that of dialog 100 in the table
// below have to change together.
const GwControlTemplate dlg100_controls[] = {
    {GW_CLASS_NOTEBOOK, 800, "", 0, 0, 340, 230, GW_TABSTOP},
};

// Each row gives ID, frame style, title, position, size and controls. The pages are child frames
// at 0,0, while the entry dialogs have title bars of their own. Of the large variants only page 2
// is wider; large page 1 keeps 300 because its controls do not spread.
const GwDialogTemplate dialogs[] = {
    {DLG_NFS_PAGE1, GW_FRAME_CHILD, "Configure NFS parameters", 0, 0, 300, 170, dlg158_controls},
    {DLG_NFS_PAGE1_LARGE, GW_FRAME_CHILD, "Configure NFS parameters", 0, 0, 300, 170, dlg12425_controls},
    {DLG_NFS_PAGE2, GW_FRAME_CHILD, "NFS Configuration", 0, 0, 300, 170, dlg159_controls},
    {DLG_NFS_PAGE2_LARGE, GW_FRAME_CHILD, "NFS Configuration", 0, 0, 300 + kLargeMore, 170, dlg12432_controls},
    {DLG_EXPORTS_ADD, GW_FRAME_TITLEBAR, "EXPORTS Entry - Add", 40, 40, 260, 114, dlg12418_controls},
    {DLG_EXPORTS_EDIT, GW_FRAME_TITLEBAR, "EXPORTS Entry - Edit", 40, 40, 260, 114, dlg12419_controls},
    {DLG_FSTAB_ADD, GW_FRAME_TITLEBAR, "FSTAB Entry - Add", 40, 40, 260, 114, dlg12422_controls},
    {DLG_FSTAB_EDIT, GW_FRAME_TITLEBAR, "FSTAB Entry - Edit", 40, 40, 260, 114, dlg12423_controls},
    {32, GW_FRAME_TITLEBAR, "TCP/IP Base Directory", 40, 40, 220, 64, dlg32_controls},
    {100, GW_FRAME_TITLEBAR | GW_FRAME_CLOSE | GW_FRAME_MINIMIZE, "TCP/IP Configuration", 10, 10, 340, 230,
     dlg100_controls},
};

// Help table 1: a panel per page and dialog, and one per field.
const GwHelpSubItem page1_help[] = {
    {ID_TZ_FIELD, 1581}, {ID_UID_FIELD, 1582}, {ID_GID_FIELD, 1583}, {ID_BITS_FIELD, 1584},
    {ID_DBITS_FIELD, 1585}, {ID_UNDO, 1586}, {ID_DEFAULTS, 1587},
};
// ID_UNDO and ID_DEFAULTS are also on page 1 but lead to other panels there (1586 against 1596 for
// Undo), so a control ID means something only within its own subtable.
const GwHelpSubItem page2_help[] = {
    {ID_EXPORTS_LIST, 1591}, {ID_FSTAB_LIST, 1592}, {ID_ADD, 1593}, {ID_EDIT, 1594},
    {ID_DELETE, 1595},       {ID_UNDO, 1596},       {ID_DEFAULTS, 1597},
};
// The two access buttons share panel 1244, since they are two answers to one question.
const GwHelpSubItem exports_help[] = {
    {ID_EXPORTS_DIRECTORY, 1241}, {ID_EXPORTS_CLIENTS, 1242}, {ID_EXPORTS_COMMENT, 1243},
    {ID_READ_ONLY, 1244},         {ID_READ_WRITE, 1244},
};
// Likewise mount and kvhenter share panel 1251.
const GwHelpSubItem fstab_help[] = {
    {ID_MOUNT, 1251}, {ID_KVHENTER, 1251}, {ID_FSTAB_SUBCOMMANDS, 1252}, {ID_FSTAB_COMMENT, 1253},
};
// Each subtable goes under the ID of the first dialog of its pair. The large pages and the edit
// dialogs have no row here and reach theirs through the items below.
const GwHelpSubtable help_subtables[] = {
    {DLG_NFS_PAGE1, page1_help},
    {DLG_NFS_PAGE2, page2_help},
    {DLG_EXPORTS_ADD, exports_help},
    {DLG_FSTAB_ADD, fstab_help},
};
// A row holds the dialog, the subtable for its fields and the panel for the dialog itself. For
// example, DLG_NFS_PAGE1_LARGE names subtable DLG_NFS_PAGE1 and panel 1580, and ID_TZ_FIELD in
// that subtable gives 1581. A new dialog variant needs a row here even when it reuses a subtable.
const GwHelpItem help1_items[] = {
    {DLG_NFS_PAGE1, DLG_NFS_PAGE1, 1580},    {DLG_NFS_PAGE1_LARGE, DLG_NFS_PAGE1, 1580},
    {DLG_NFS_PAGE2, DLG_NFS_PAGE2, 1590},    {DLG_NFS_PAGE2_LARGE, DLG_NFS_PAGE2, 1590},
    {DLG_EXPORTS_ADD, DLG_EXPORTS_ADD, 1240}, {DLG_EXPORTS_EDIT, DLG_EXPORTS_ADD, 1240},
    {DLG_FSTAB_ADD, DLG_FSTAB_ADD, 1250},     {DLG_FSTAB_EDIT, DLG_FSTAB_ADD, 1250},
};
// Items refer to subtables by number, not by pointer, so the compiler will not notice an ID that
// has no subtable.
const GwHelpTable help_tables[] = {{HELP_TABLE_NFS, help1_items}};

// The members are filled by position, and the empty braces hold the place of the second, which
// this library leaves empty; dropping them would shift the help tables into the wrong member.
const GwResources resources = {dialogs, {}, help_tables, help_subtables};

}  // namespace

// The tables have internal linkage, so this macro has to be expanded in the same source file,
// after `resources` is defined.
GW_MODULE_RESOURCES(resources)
// clang-format on
