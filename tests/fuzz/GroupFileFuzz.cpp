// libFuzzer target for the shared group file: any bytes as the file an
// instance maps, while it claims a slot, joins a group, publishes, follows
// surface commands and group settings in its audio blocks, and releases;
// and as the file Veltrane Stage's model reads, shows (every number finite,
// every name text) and edits with values taken from the bytes too. With the
// first byte's top bit set, the file is then cut short under the running
// instance, which must go on without faulting once its mapping has been
// replaced, and under the stage, which must report it.

#include "fuzz/FuzzSupport.h"
#include "group/SharedGroupMemory.h"
#include "stage/StageModel.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
void requireShowable (const StageModel& model)
{
    for (const auto& group : model.getSnapshot().groups)
    {
        const auto& settings = group.settings;
        for (const float value : { settings.trimDb, settings.interactionAmount, settings.x, settings.y, settings.z })
            FuzzSupport::require (std::isfinite (value), "the stage shows a setting that is not a number");
        for (const float value : group.linked)
            FuzzSupport::require (std::isfinite (value), "the stage shows a linked value that is not a number");
        for (const auto& member : group.members)
        {
            FuzzSupport::require (std::isfinite (member.peak) && member.peak >= 0.0f, "the stage shows a bad peak");
            for (const float value : member.values)
                FuzzSupport::require (std::isfinite (value), "the stage shows a member value that is not a number");
        }
        FuzzSupport::require (group.name.getNumBytesAsUTF8() <= 32, "a name longer than its bytes");
    }
    FuzzSupport::require (model.getSnapshot().status == StageModel::FileStatus::ok ||
                              model.describeProblem().isNotEmpty(),
                          "an unusable file the stage does not explain");
}

/** Edits as a user makes them, with values (any float, NaN included) and a
    name (any bytes) from the end of the input. */
void editFromBytes (StageModel& model, const std::uint8_t* data, std::size_t size)
{
    float values[4] {};
    std::memcpy (values, data + size - sizeof (values), sizeof (values));
    const int group = 1 + data[size - 1] % 24;
    model.setPosition (group, values[0], values[1], values[2]);
    model.setTrim (group, values[3]);
    model.setInteraction (group, values[0]);
    model.setMute (group, (data[size - 2] & 1) != 0);
    model.command (group, data[size - 3] % 13, values[1]);
    // A name always arrives as text; bytes that are not UTF-8 are made text first.
    const auto* nameBytes = reinterpret_cast<const char*> (data + size - 40);
    model.setName (group, juce::CharPointer_UTF8::isValidString (nameBytes, 40)
                              ? juce::String::fromUTF8 (nameBytes, 40)
                              : juce::String::toHexString (nameBytes, 20, 0));
}
} // namespace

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

    StageModel stage (DepthGroup::getShmFilePath());
    stage.refresh (0.0);
    requireShowable (stage);

    VeltraneProcessor processor;
    FuzzSupport::prepare (processor);
    auto* group = processor.parameters.getParameter ("group");
    group->setValueNotifyingHost (group->convertTo0to1 (static_cast<float> ((data[0] & 0x7f) % 26)));
    FuzzSupport::processAndCheck (processor, 3);

    stage.refresh (1.0);
    requireShowable (stage);
    if (size > 48)
        editFromBytes (stage, data, size);
    stage.refresh (2.0);
    requireShowable (stage);
    FuzzSupport::processAndCheck (processor, 1);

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
        stage.refresh (3.0);
        requireShowable (stage);
        FuzzSupport::require (! stage.isWritable(), "the stage writes into a file cut short");
    }
    return 0;
}
