#pragma once

#include "group/SharedGroupMemory.h"
#include "remote/VXE_OSCReceiver.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** What an instance reaches outside itself: the folder it keeps the factory
    presets in, the group file it maps and the port its receiver binds. The
    defaults are what every instance in a host uses; tools and tests that
    must stay out of a live session's way pass their own. */
struct ProcessorEnvironment
{
    /** Where the factory presets are kept; empty: the user's preset folder,
        found afresh on every use. */
    juce::File presetFolder;

    /** The group file to map; none: the instance stays outside every group. */
    std::optional<std::string> groupFile { DepthGroup::getShmFilePath() };

    /** The port the receiver binds (0: the system chooses); none: no receiver
        runs, and a restored state's port is only kept for the next save. */
    std::optional<int> receiverPort { VXE_OSCReceiver::kDefaultPort };

    /** Binds no port, maps no group file and keeps the presets in the folder given. */
    static ProcessorEnvironment isolated (const juce::File& presetFolder)
    {
        ProcessorEnvironment environment;
        environment.presetFolder = presetFolder;
        environment.groupFile.reset();
        environment.receiverPort.reset();
        return environment;
    }
};
