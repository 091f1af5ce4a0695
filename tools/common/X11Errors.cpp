#include "common/X11Errors.h"

// Xlib alone in this file: its macros (None, Bool, Status) clash with JUCE.
#include <X11/Xlib.h>

namespace X11Errors
{
void ignore()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace X11Errors
