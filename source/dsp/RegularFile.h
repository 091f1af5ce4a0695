#pragma once

#include <juce_core/juce_core.h>

/** Files named from outside (a saved project, a dialog, a command line) are
    opened only when they are regular files: a FIFO would block the opener and
    a device would never end. */
namespace RegularFile
{
/** True when the path names a regular file, after following links. Does
    not open the file. */
bool isRegularFile (const juce::File& file);

/** A read-only descriptor on the file, opened without blocking and kept
    only when it is a regular file; -1 otherwise. The caller closes it. */
int openForReading (const juce::File& file);
} // namespace RegularFile
