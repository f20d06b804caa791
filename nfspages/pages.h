// The two NFS pages of the notebook, their entry dialogs and the library's
// page entry. Everything here stays inside the library.
#pragma once
#include <cstdint>

#include "meridol/gui.h"

// Dialogs of the library's resources (the second of a pair is the variant
// for large displays).
enum : uint16_t {
  DLG_NFS_PAGE1 = 158,
  DLG_NFS_PAGE1_LARGE = 12425,
  DLG_NFS_PAGE2 = 159,
  DLG_NFS_PAGE2_LARGE = 12432,
  DLG_EXPORTS_ADD = 12418,
  DLG_EXPORTS_EDIT = 12419,
  DLG_FSTAB_ADD = 12422,
  DLG_FSTAB_EDIT = 12423,
  HELP_TABLE_NFS = 1,
};

// Controls.
enum : uint16_t {
  ID_HELP = 14,
  ID_ENTER = 16,
  ID_ADD = 22,
  ID_DELETE = 23,
  ID_EDIT = 24,
  ID_DEFAULTS = 25,
  ID_UNDO = 26,
  // page 1, in the order of the five settings
  ID_TZ_FIELD = 816,
  ID_UID_FIELD = 817,
  ID_GID_FIELD = 818,
  ID_BITS_FIELD = 819,
  ID_DBITS_FIELD = 820,
  // page 2
  ID_FSTAB_LIST = 557,
  ID_EXPORTS_LIST = 558,
  ID_FSTAB_HEADING = 561,
  // EXPORTS entry
  ID_EXPORTS_DIRECTORY = 12358,
  ID_EXPORTS_CLIENTS = 12359,
  ID_EXPORTS_COMMENT = 12360,
  ID_READ_ONLY = 12361,
  ID_READ_WRITE = 12368,
  // FSTAB entry
  ID_MOUNT = 12355,
  ID_KVHENTER = 12356,
  ID_FSTAB_SUBCOMMANDS = 12357,
  ID_FSTAB_COMMENT = 12435,
};

uint32_t KvleafPages(uint32_t previous, const char** tab, GwProc* proc, char** help_lib);

GwResult cfg_nfs1_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
GwResult cfg_nfs2_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
GwResult cfg_exports_edit_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
GwResult cfg_fstab_edit_proc(GwWindow w, uint32_t msg, GwParam p1, GwParam p2);
