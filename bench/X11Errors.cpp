#include "X11Errors.h"

// Xlib alone in this file: its macros (None, Bool, Status) clash with JUCE.
#include <X11/Xlib.h>

namespace BenchSupport
{
void ignoreX11Errors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace BenchSupport
