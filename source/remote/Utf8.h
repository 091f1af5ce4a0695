#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Utf8
{
/** Whether the bytes are well-formed UTF-8 with no zero byte: no overlong
    forms (so no hidden U+0000), no surrogates, nothing above U+10FFFF and no
    sequence cut short. Text from outside is checked with this before the
    framework's string classes see it, since they size and copy malformed
    text inconsistently. */
constexpr bool isValid (std::string_view bytes) noexcept
{
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<std::uint8_t> (bytes[i]);
        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t lowest = 0, code = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1, lowest = 0x80, code = lead & 0x1fu;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2, lowest = 0x800, code = lead & 0x0fu;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3, lowest = 0x10000, code = lead & 0x07u;
        }
        else
        {
            return false;
        }

        if (bytes.size() - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<std::uint8_t> (bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}
} // namespace Utf8
