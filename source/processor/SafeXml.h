#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

/** Parses XML that comes from outside (saved states, preset files). The
    framework's parser recurses once per nesting level and expands entities
    from a document type declaration, so a hostile document could overflow
    the stack; only documents within a small nesting depth, in well-formed
    UTF-8 and without declarations or CDATA sections reach it. */
namespace SafeXml
{
/** Deeper than anything this plug-in writes (two levels) by a wide margin,
    and shallow enough for the smallest host thread stack. */
constexpr int kMaxDepth = 32;

/** The deepest element nesting of the text, counted the way the parser reads
    it; -1 when the text holds something refused outright (a declaration
    other than a comment, a CDATA section, or "<" inside an attribute value). */
int nestingDepth (std::string_view text) noexcept;

/** The document's root element, or null when the text is refused or does not parse. */
std::unique_ptr<juce::XmlElement> parse (std::string_view text);

/** The same for a file's contents; files over a megabyte are refused. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
} // namespace SafeXml
