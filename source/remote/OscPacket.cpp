/*
 * Decodes and encodes the OSC packets the receiver handles. classifyPacket sorts a datagram into a
 * message, a bundle or nothing, and decodeMessage splits one message into address and first
 * argument. Both parts are views into the caller's bytes, so those bytes must outlive the result.
 * Strings are zero-terminated and padded to 4-byte steps, both when read (textAt, paddedLength)
 * and when written (appendPadded). encodeStringMessage builds the pong reply.
 */
#include "remote/OscPacket.h"

#include <cstring>

namespace Osc
{
namespace
{
    /** The text from offset up to the first zero byte or the end. */
    std::string_view textAt (const char* data, std::size_t size, std::size_t offset) noexcept
    {
        const auto* start = data + offset;
        // Callers pass only an offset below size, so at least one byte is searched; with no zero
        // byte the view runs to the packet's end.
        const auto* zero = static_cast<const char*> (std::memchr (start, 0, size - offset));
        return { start, zero != nullptr ? static_cast<std::size_t> (zero - start) : size - offset };
    }

    /** Where the next field starts after a string of this length. */
    std::size_t paddedLength (std::size_t length) noexcept { return length / 4 * 4 + 4; }

    void appendPadded (std::vector<char>& out, std::string_view text)
    {
        out.insert (out.end(), text.begin(), text.end());
        // Adds 1 to 4 zeros, so a terminator is always written: ",s" gets 2, a 4-byte text gets 4.
        out.resize (out.size() + (4 - text.size() % 4), '\0');
    }
} // namespace

std::optional<Message> decodeMessage (const char* data, std::size_t size) noexcept
{
    if (size == 0)
        return std::nullopt;

    const auto address = textAt (data, size, 0);
    if (address.empty())
        return std::nullopt;

    // The terminator counts: addresses of 4 or 5 bytes both put the type tag at 8.
    const auto typeTagOffset = paddedLength (address.size());
    // An address with no zero byte spans the whole packet, so its padded end passes size and is
    // refused here.
    if (typeTagOffset >= size || data[typeTagOffset] != ',')
        return std::nullopt;

    const auto typeTag = textAt (data, size, typeTagOffset);
    const auto argumentOffset = typeTagOffset + paddedLength (typeTag.size());
    if (argumentOffset >= size)
        return std::nullopt;

    const auto argument = textAt (data, size, argumentOffset);
    if (argument.empty())
        return std::nullopt;

    return Message { address, argument };
}

std::int32_t readBigEndianInt32 (const char* data) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    const std::uint32_t value = (std::uint32_t { bytes[0] } << 24) | (std::uint32_t { bytes[1] } << 16) |
                                (std::uint32_t { bytes[2] } << 8) | std::uint32_t { bytes[3] };
    std::int32_t result;
    // Copying the bits reads a set top bit as negative (FF FF FF FF gives -1), which the bundle
    // loop rejects.
    std::memcpy (&result, &value, sizeof (result));
    return result;
}

PacketKind classifyPacket (const char* data, std::size_t size) noexcept
{
    constexpr std::size_t kShortestPacket = 8;
    constexpr std::size_t kShortestBundle = 20;
    static constexpr char kBundleHeader[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', '\0' };

    if (size < kShortestPacket)
        return PacketKind::ignored;
    if (data[0] != '#')
        return PacketKind::message;
    // The 8-byte header, an 8-byte time tag and one 4-byte element size.
    if (size >= kShortestBundle && std::memcmp (data, kBundleHeader, sizeof (kBundleHeader)) == 0)
        return PacketKind::bundle;
    return PacketKind::ignored;
}

std::vector<char> encodeStringMessage (std::string_view address, std::string_view argument)
{
    std::vector<char> out;
    out.reserve (address.size() + argument.size() + 16);
    appendPadded (out, address);
    appendPadded (out, ",s");
    appendPadded (out, argument);
    return out;
}
} // namespace Osc
