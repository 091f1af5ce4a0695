#include "processor/SafeXml.h"

#include "dsp/RegularFile.h"
#include "remote/Utf8.h"

namespace SafeXml
{
namespace
{
    constexpr juce::int64 kMaxFileBytes = 1 << 20;

    bool startsWith (std::string_view text, std::size_t at, std::string_view prefix) noexcept
    {
        return text.compare (at, prefix.size(), prefix) == 0;
    }

    /** Where the text after the next `terminator` from `at` starts, or npos. */
    std::size_t skipPast (std::string_view text, std::size_t at, std::string_view terminator) noexcept
    {
        const auto found = text.find (terminator, at);
        return found == std::string_view::npos ? found : found + terminator.size();
    }

    /** Reads a start tag from just after its "<": where it ends, and whether
        it closes itself. npos when it holds "<" anywhere, or never ends. */
    std::size_t skipStartTag (std::string_view text, std::size_t at, bool& selfClosing) noexcept
    {
        for (auto i = at; i < text.size(); ++i)
        {
            const char c = text[i];
            if (c == '<')
                return std::string_view::npos;
            if (c == '"' || c == '\'')
            {
                const auto close = text.find (c, i + 1);
                if (close == std::string_view::npos || text.substr (i, close - i).find ('<') != std::string_view::npos)
                    return std::string_view::npos;
                i = close;
            }
            else if (c == '>')
            {
                selfClosing = i > at && text[i - 1] == '/';
                return i + 1;
            }
        }
        return std::string_view::npos;
    }
} // namespace

int nestingDepth (std::string_view text) noexcept
{
    int depth = 0, deepest = 0;
    for (std::size_t i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i))
    {
        if (startsWith (text, i, "<!--"))
            i = skipPast (text, i + 4, "-->");
        else if (startsWith (text, i, "<?"))
            i = skipPast (text, i + 2, "?>");
        else if (startsWith (text, i, "<!"))
            return -1; // document types (and their entities) and CDATA are never needed here
        else if (startsWith (text, i, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            i = skipPast (text, i + 2, ">");
        }
        else
        {
            bool selfClosing = false;
            i = skipStartTag (text, i + 1, selfClosing);
            if (i == std::string_view::npos)
                return -1;
            if (! selfClosing)
                deepest = juce::jmax (deepest, ++depth);
            else
                deepest = juce::jmax (deepest, depth + 1);
        }

        if (i == std::string_view::npos)
            break;
    }
    return deepest;
}

std::unique_ptr<juce::XmlElement> parse (std::string_view text)
{
    if (! Utf8::isValid (text))
        return nullptr;

    const int depth = nestingDepth (text);
    if (depth < 0 || depth > kMaxDepth)
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    // A pipe or device named as a preset would block or never end.
    if (! RegularFile::isRegularFile (file) || file.getSize() > kMaxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    return parse ({ static_cast<const char*> (bytes.getData()), bytes.getSize() });
}
} // namespace SafeXml
