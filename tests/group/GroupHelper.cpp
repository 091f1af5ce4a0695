// A second process for the group tests:
//   veltrane-group-helper path                        prints the group file path
//   veltrane-group-helper probe                       constructs one instance and prints
//       "mapped 1" or "mapped 0": whether it maps a group file
//   veltrane-group-helper hold GROUP DEPTH STOPFILE [foreign]
//       runs one instance in GROUP with DEPTH, prints "slot N" and "pid P", and keeps
//       it alive until STOPFILE exists (at most 20 s). With "foreign" the slot's owner
//       then names a process id that no process here can have, as an instance in
//       another pid namespace (a sandboxed host) looks from here.

#include "group/SharedGroupMemory.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <unistd.h>

namespace
{
/** Above the largest pid_max Linux allows (2^22). */
constexpr std::uint64_t kForeignProcessId = 0x40000000;

int hold (int group, float depth, const juce::File& stopFile, bool foreign)
{
    VeltraneProcessor processor;
    ParameterValues::setPlainValue (processor.parameters, "group", static_cast<float> (group));
    ParameterValues::setPlainValue (processor.parameters, "depth", depth);
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    const int slot = processor.getGroupMembership().getSlotIndex();
    DepthGroup::SharedGroupMemory view;
    if (foreign && slot >= 0 && view.open (DepthGroup::getShmFilePath()))
        DepthGroup::store (view.file()->slots[slot].owner, kForeignProcessId << 32 | 1u);

    std::printf ("slot %d\npid %d\n", slot, static_cast<int> (getpid()));
    std::fflush (stdout);

    for (int waited = 0; waited < 20000 && ! stopFile.exists(); waited += 5)
        juce::Thread::sleep (5);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::String mode = argc > 1 ? argv[1] : "";

    if (mode == "path")
    {
        std::printf ("%s\n", DepthGroup::getShmFilePath());
        return 0;
    }

    if (mode == "probe")
    {
        const VeltraneProcessor processor;
        std::printf ("mapped %d\n", processor.getGroupMembership().isMapped() ? 1 : 0);
        return 0;
    }

    if (mode == "hold" && (argc == 5 || (argc == 6 && juce::String (argv[5]) == "foreign")))
        return hold (juce::String (argv[2]).getIntValue(), juce::String (argv[3]).getFloatValue(), juce::File (argv[4]),
                     argc == 6);

    std::fputs ("usage: veltrane-group-helper path | probe | hold GROUP DEPTH STOPFILE [foreign]\n", stderr);
    return 2;
}
