// libFuzzer target for the shared group file: any bytes as the file an
// instance maps, while it claims a slot, joins a group, publishes, follows
// surface commands and group settings in its audio blocks, and releases.
// With the first byte's top bit set, the file is then cut short under the
// running instance, which must go on without faulting once its mapping has
// been replaced.

#include "fuzz/FuzzSupport.h"
#include "group/SharedGroupMemory.h"

#include <fcntl.h>
#include <unistd.h>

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
    group->setValueNotifyingHost (group->convertTo0to1 (static_cast<float> ((data[0] & 0x7f) % 26)));
    FuzzSupport::processAndCheck (processor, 3);

    const auto& membership = processor.getGroupMembership();
    if ((data[0] & 0x80) != 0 && membership.isMapped())
    {
        const int fd = ::open (DepthGroup::getShmFilePath(), O_RDWR | O_CLOEXEC);
        FuzzSupport::require (fd >= 0 && ::ftruncate (fd, static_cast<off_t> ((size - 1) % 4096)) == 0,
                              "cannot cut the group file");
        ::close (fd);
        for (int waited = 0; waited < 5000 && ! membership.isDetachedFromFile(); ++waited)
            juce::Thread::sleep (1);
        FuzzSupport::require (membership.isDetachedFromFile(), "a cut file's mapping was never replaced");
        FuzzSupport::processAndCheck (processor, 3);
    }
    return 0;
}
