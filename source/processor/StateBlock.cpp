/*
 * Writes the state as a binary block through the framework, and reads it back by checking an
 * 8-byte header (a marker, then a text length) before handing the text to SafeXml::parse.
 */
#include "processor/StateBlock.h"

#include "processor/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace StateBlock
{
namespace
{
    constexpr juce::uint32 kMagic = 0x21324356;
    constexpr int kHeaderBytes = 8;
} // namespace

void write (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (xml, destination);
}

std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kHeaderBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return nullptr;

    const auto length = static_cast<juce::uint32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length == 0)
        return nullptr;

    const auto available = static_cast<juce::uint32> (sizeInBytes - kHeaderBytes);
    const auto* text = bytes + kHeaderBytes;
    // The text ends at the stated length, the end of the data or the first zero byte, whichever
    // comes first; e.g. 20 bytes with a stated length of 100 leave 12, cut to 10 if byte 10 is
    // zero.
    const auto taken = static_cast<std::size_t> (juce::jmin (length, available));
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, taken));

    return SafeXml::parse ({ text, zero != nullptr ? static_cast<std::size_t> (zero - text) : taken });
}
} // namespace StateBlock
