// A second process for the group tests:
//   veltrane-group-helper path                        prints the group file path
//   veltrane-group-helper hold GROUP DEPTH STOPFILE   runs one instance in GROUP with
//       DEPTH, prints "slot N" and "pid P", and keeps it alive until STOPFILE exists
//       (at most 20 s)

#include "group/SharedGroupMemory.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <unistd.h>

namespace
{
int hold (int group, float depth, const juce::File& stopFile)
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

    std::printf ("slot %d\npid %d\n", processor.getGroupMembership().getSlotIndex(), static_cast<int> (getpid()));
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

    if (mode == "hold" && argc == 5)
        return hold (juce::String (argv[2]).getIntValue(), juce::String (argv[3]).getFloatValue(),
                     juce::File (argv[4]));

    std::fputs ("usage: veltrane-group-helper path | hold GROUP DEPTH STOPFILE\n", stderr);
    return 2;
}
