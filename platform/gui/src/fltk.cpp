// The FLTK backend: real windows under X11.
#include "core.h"

namespace gw {
Backend* make_fltk() { return nullptr; }
}  // namespace gw
