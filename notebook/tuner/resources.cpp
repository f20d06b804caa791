// The notebook's resources: the notebook frame 100, the host-name page 144
// (20488 for large displays), the closing dialog 12544, and help table 1.
#include <array>

#include "meridol/gui.h"
#include "tuner.h"

// The tables below are laid out by hand.
// clang-format off

namespace {

const GwControlTemplate dlg100_controls[] = {
    {GW_CLASS_NOTEBOOK, ID_NOTEBOOK, "", 0, 0, 400, 250, GW_TABSTOP},
};

// The host-name page; the large variant has a taller heading.
constexpr std::array<GwControlTemplate, 6> host_page_controls(int16_t heading_y, int16_t heading_cy) {
  return {{
      {GW_CLASS_STATIC, 0xFFFF, "Configure   HOSTNAME", 10, heading_y, 370, heading_cy, GW_TEXT_CENTER},
      {GW_CLASS_STATIC, 0xFFFF, "This Machine's Hostname", 16, 100, 100, 10},
      {GW_CLASS_ENTRY, ID_HOST_FIELD, "", 120, 100, 160, 10, GW_TABSTOP},
      {GW_CLASS_BUTTON, ID_UNDO, "~Undo", 16, 8, 50, 14, GW_TABSTOP},
      {GW_CLASS_BUTTON, ID_DEFAULTS, "~Defaults", 76, 8, 50, 14, GW_TABSTOP},
      {GW_CLASS_BUTTON, ID_HELP, "Help", 136, 8, 50, 14, GW_TABSTOP | GW_BUTTON_HELP},
  }};
}
constexpr auto dlg144_controls = host_page_controls(150, 12);
constexpr auto dlg20488_controls = host_page_controls(140, 22);

const GwControlTemplate dlg12544_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "You have chosen to End the TCP/IP Configuration Notebook Program", 8, 94, 324, 10,
     GW_TEXT_CENTER},
    {GW_CLASS_STATIC, 0xFFFF, "Select Save to close the notebook and save all changes to hard disk.", 8, 74, 324,
     10},
    {GW_CLASS_STATIC, 0xFFFF, "Select Discard to close the notebook WITHOUT saving ANY changes to hard disk.", 8,
     62, 324, 10},
    {GW_CLASS_STATIC, 0xFFFF, "Select Cancel to return back to the notebook.", 8, 50, 324, 10},
    {GW_CLASS_BUTTON, ID_SAVE, "Save", 55, 12, 60, 14, GW_TABSTOP | GW_BUTTON_DEFAULT},
    {GW_CLASS_BUTTON, ID_DISCARD, "Discard", 140, 12, 60, 14, GW_TABSTOP},
    {GW_CLASS_BUTTON, ID_CLOSE_CANCEL, "Cancel", 225, 12, 60, 14, GW_TABSTOP},
};

const GwDialogTemplate dialogs[] = {
    {DLG_NOTEBOOK, GW_FRAME_TITLEBAR | GW_FRAME_CLOSE | GW_FRAME_MINIMIZE, "TCP/IP Configuration", 20, 20, 400,
     250, dlg100_controls},
    {DLG_HOSTNAME, GW_FRAME_CHILD, "Configure Services (FTP, HOSTNAME, RESOLV)", 0, 0, 390, 170, dlg144_controls},
    {DLG_HOSTNAME_LARGE, GW_FRAME_CHILD, "Configure Services (FTP, HOSTNAME, RESOLV)", 0, 0, 390, 170,
     dlg20488_controls},
    {DLG_CLOSING, GW_FRAME_TITLEBAR | GW_FRAME_CLOSE, "Closing TCP/IP Configuration", 0, 0, 340, 112,
     dlg12544_controls},
};

// Help table 1: the panels of KVTUNER.HLP for each window and its fields.
const GwHelpItem help1_items[] = {
    {DLG_NOTEBOOK, 0, 100},
    {DLG_HOSTNAME, 144, 144},
    {DLG_HOSTNAME_LARGE, 144, 144},
    {DLG_CLOSING, 12544, 12544},
};
const GwHelpTable help_tables[] = {{1, help1_items}};
const GwHelpSubItem help144_items[] = {{ID_HOST_FIELD, 154}, {ID_UNDO, 26}, {ID_DEFAULTS, 25}};
const GwHelpSubItem help12544_items[] = {{ID_SAVE, 28}, {ID_DISCARD, 1}, {ID_CLOSE_CANCEL, 29}};
const GwHelpSubtable help_subtables[] = {{144, help144_items}, {12544, help12544_items}};

const GwResources resources = {dialogs, {}, help_tables, help_subtables};
GW_PROGRAM_RESOURCES(resources);

}  // namespace

// Keeps this file's registration when the notebook is linked from a library.
void kvtuner_resources_linked() {}
// clang-format on
