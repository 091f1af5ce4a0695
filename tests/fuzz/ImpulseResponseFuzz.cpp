// libFuzzer target for impulse-response files: any bytes written to a file,
// loaded as the editor's load button does or named by a restored project
// (the two ways a response reaches the engine), then audio through the
// instance with the response blended in. Run with -malloc_limit_mb so that
// memory beyond what the loader's limits allow is a finding.

#include "fuzz/FuzzSupport.h"

namespace
{
VeltraneProcessor* processor = nullptr;
juce::MemoryBlock savedState;
// libsndfile goes by the contents, but the name is what a user sees.
const char* const kExtensions[] = { ".wav", ".aiff", ".flac", ".ogg" };

/** The saved state with its irPath naming the file. */
juce::MemoryBlock stateNaming (const juce::File& file)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (savedState.getData(), static_cast<int> (savedState.getSize()));
    FuzzSupport::require (xml != nullptr, "the instance's own state reads back");
    xml->setAttribute ("irPath", file.getFullPathName());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    processor = new VeltraneProcessor();
    FuzzSupport::prepare (*processor);
    processor->parameters.getParameter ("irMix")->setValueNotifyingHost (1.0f);
    processor->getStateInformation (savedState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto file = FuzzSupport::home().getChildFile (juce::String ("response") + kExtensions[data[0] % 4]);
    file.replaceWithData (data + 1, size - 1);

    if ((data[0] & 4) != 0)
    {
        const auto state = stateNaming (file);
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
    else
    {
        processor->loadImpulseResponse (file);
    }

    FuzzSupport::processAndCheck (*processor, 2);
    file.deleteFile();
    return 0;
}
