#pragma once

namespace BenchSupport
{
/** Makes X errors harmless for the rest of the process, as hosts do. JUCE
    installs its own error-ignoring handler only in an application (the
    Standalone); a plug-in build leaves that to the host, and Xlib's default
    handler exits on the first error. Under Xvfb there is no window manager
    to have created WM_PROTOCOLS and its kin, so opening a window sets
    properties through atoms that do not exist. */
void ignoreX11Errors();
} // namespace BenchSupport
