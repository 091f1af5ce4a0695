#pragma once

// The state an LV2 host saves for a Veltrane instance is Turtle text whose
// StateString property holds the plug-in's state block in base 64. Shared
// by the host tests and the host benchmark, which load the built bundle.

#include <juce_audio_processors/juce_audio_processors.h>

namespace Lv2StateText
{
/** The saved text with the state block's root given an irPath: restored,
    it names that impulse response. Empty when the text holds no block. */
inline juce::String namingResponse (const juce::String& turtle, const juce::File& response)
{
    const auto encoded =
        turtle.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    block.fromBase64Encoding (encoded);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
        return {};
    xml->setAttribute ("irPath", response.getFullPathName());
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return turtle.replace (encoded, block.toBase64Encoding());
}
} // namespace Lv2StateText
