#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>

namespace FuzzSupport
{
namespace
{
    juce::File& homeFolder()
    {
        static juce::File folder;
        return folder;
    }
} // namespace

void initialise()
{
    char folderTemplate[] = "/tmp/veltrane-fuzz-XXXXXX";
    const char* folder = mkdtemp (folderTemplate);
    require (folder != nullptr, "cannot create a temporary HOME");

    homeFolder() = juce::File (folder);
    setenv ("HOME", folder, 1);
    setenv ("XDG_CONFIG_HOME", (juce::String (folder) + "/.config").toRawUTF8(), 1);

    // Started for the life of the process and never shut down: libFuzzer
    // ends with exit(), after which the framework's own statics go away in
    // an order a scoped shutdown could not follow. The instances the targets
    // keep are likewise left to the end of the process.
    juce::initialiseJuce_GUI();
    std::atexit ([] { homeFolder().deleteRecursively(); });
}

juce::File home() { return homeFolder(); }

void require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "fuzz finding: %s\n", what);
    std::abort();
}

void prepare (VeltraneProcessor& processor)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
}

void processAndCheck (VeltraneProcessor& processor, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (int block = 0; block < blocks; ++block)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                require (std::isfinite (buffer.getSample (channel, i)), "an output sample is not finite");
    }

    for (auto* parameter : processor.getParameters())
        require (std::isfinite (parameter->getValue()), "a parameter value is not finite");
}
} // namespace FuzzSupport
