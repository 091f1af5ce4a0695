#pragma once

/** Makes X errors harmless for the rest of the process, as hosts do. JUCE
    installs its own error-ignoring handler only in an application built as
    one (the Standalone); code built as a plug-in, as every tool here is,
    leaves that to the host, and Xlib's default handler exits on the first
    error. Without a window manager (Xvfb, a bare X server) a new window sets
    properties through atoms that do not exist, so every program that opens
    a window calls this first. */
namespace X11Errors
{
void ignore();
} // namespace X11Errors
