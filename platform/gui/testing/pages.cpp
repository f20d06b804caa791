// A page library for the layer's tests: its dialogs and strings live in its
// own module, found through the module handle.
#include "meridol/gui.h"

namespace {
const GwControlTemplate page_controls[] = {
    {GW_CLASS_STATIC, 0xFFFF, "Page of a library", 4, 40, 100, 8},
    {GW_CLASS_ENTRY, 816, "from the library", 4, 20, 100, 9},
};
const GwDialogTemplate dialogs[] = {
    {158, GW_FRAME_CHILD, "", 0, 0, 200, 60, page_controls},
};
const GwStringEntry strings[] = {{1, "library string"}};
const GwResources resources = {dialogs, strings};
}  // namespace

GW_MODULE_RESOURCES(resources);
