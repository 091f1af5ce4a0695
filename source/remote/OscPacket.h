#pragma once

// OSC 1.0 packets as the bridge sends them: a message with a string address,
// a type tag and a first argument read as text, or a bundle of such
// messages. Plain C++ with no framework types, so the decoder can be fuzzed
// on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Osc
{
/** The parts of one message; both views point into the packet's bytes. */
struct Message
{
    std::string_view address;
    std::string_view argument;
};

/** The largest datagram the receiver reads; the rest of a longer one is lost. */
constexpr std::size_t kMaxPacketSize = 4096;

/** Takes one message apart. The type tag must start with ","; its letters
    are not checked, and the first argument is always read as text up to its
    first zero byte. Gives nothing for an empty address, a missing type tag,
    or a missing or empty argument. */
std::optional<Message> decodeMessage (const char* data, std::size_t size) noexcept;

/** Reads a bundle element's big-endian signed 32-bit size. */
std::int32_t readBigEndianInt32 (const char* data) noexcept;

enum class PacketKind
{
    ignored,
    message,
    bundle
};

/** Packets under 8 bytes are ignored; one that starts with "#" is a bundle
    only with at least 20 bytes and the "#bundle" header. */
PacketKind classifyPacket (const char* data, std::size_t size) noexcept;

/** Hands every element of a bundle to `handle (const char*, size_t)` in
    packet order, ignoring the time tag. Stops at the first element whose
    size is 0 or negative or runs past the end. */
template <typename Handler>
void forEachBundleElement (const char* data, std::size_t size, Handler&& handle)
{
    constexpr std::size_t kFirstElement = 16;
    for (std::size_t position = kFirstElement; position + 4 <= size;)
    {
        const std::int64_t elementSize = readBigEndianInt32 (data + position);
        if (elementSize <= 0 || position + 4 + static_cast<std::size_t> (elementSize) > size)
            return;

        handle (data + position + 4, static_cast<std::size_t> (elementSize));
        position += 4 + static_cast<std::size_t> (elementSize);
    }
}

/** Hands every message of a packet (the packet itself, or each element of
    a bundle) to `handle (const char*, size_t)`. A bundle inside a bundle
    reaches the handler as a message addressed "#bundle". */
template <typename Handler>
void forEachMessage (const char* data, std::size_t size, Handler&& handle)
{
    switch (classifyPacket (data, size))
    {
        case PacketKind::message:
            handle (data, size);
            break;
        case PacketKind::bundle:
            forEachBundleElement (data, size, handle);
            break;
        case PacketKind::ignored:
            break;
    }
}

/** A message with one string argument: the address, ",s" and the text,
    each with its terminating zero and padded with zeros to a multiple of 4. */
std::vector<char> encodeStringMessage (std::string_view address, std::string_view argument);
} // namespace Osc
