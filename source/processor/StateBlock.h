#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The host's saved-state block: the framework's wrapped-XML format (magic
    "VC2!", an unsigned 32-bit little-endian text length, the UTF-8 text and
    a zero byte). */
namespace StateBlock
{
/** Writes the element as one line with the standard declaration. */
void write (const juce::XmlElement& xml, juce::MemoryBlock& destination);

/** The element the block holds, or null for a block that is too short, has
    another magic number or a zero length, or whose text is refused or does
    not parse. The text taken is the smaller of the stored length and the
    bytes that follow it, cut at the first zero byte. */
std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);
} // namespace StateBlock
