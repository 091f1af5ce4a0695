// libFuzzer target for the shared group file: any bytes as the file an
// instance maps, while it claims a slot, joins a group, publishes, follows
// surface commands and group settings in its audio blocks, and releases.

#include "fuzz/FuzzSupport.h"
#include "group/SharedGroupMemory.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kMostBytes = 2 * DepthGroup::kGroupFileSize;
    if (size < 1 || size > kMostBytes)
        return 0;

    const juce::File file (DepthGroup::getShmFilePath());
    file.replaceWithData (data + 1, size - 1);

    VeltraneProcessor processor;
    FuzzSupport::prepare (processor);
    auto* group = processor.parameters.getParameter ("group");
    group->setValueNotifyingHost (group->convertTo0to1 (static_cast<float> (data[0] % 26)));
    FuzzSupport::processAndCheck (processor, 3);
    return 0;
}
