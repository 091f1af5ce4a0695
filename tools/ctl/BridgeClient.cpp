/*
 * Sends OSC messages that carry one JSON string to an instance's UDP port on loopback, and waits
 * for the pong that matches a ping. One socket, bound at construction, both sends and receives, so
 * the client that sent a ping is the one that must wait for its pong.
 */
#include "ctl/BridgeClient.h"

#include "remote/BridgeCommands.h"
#include "remote/OscPacket.h"

namespace
{
constexpr const char* kLoopback = "127.0.0.1";
}

// The socket is bound to port 0, so the OS picks a free port. This relies on socket being declared
// before ready.
BridgeClient::BridgeClient (int instancePort)
    : port (instancePort),
      ready (socket.bindToPort (0, kLoopback))
{
}

bool BridgeClient::send (const char* address, const juce::String& json)
{
    const auto packet = Osc::encodeStringMessage (address, json.toStdString());
    const auto size = static_cast<int> (packet.size());
    // A partial write counts as a failure.
    return socket.write (kLoopback, port, packet.data(), size) == size;
}

std::optional<juce::String> BridgeClient::waitForPong (int pingId, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    char buffer[Osc::kMaxPacketSize];

    for (auto now = juce::Time::getMillisecondCounter(); now < deadline; now = juce::Time::getMillisecondCounter())
    {
        // A wait that times out or fails goes back to the loop, which checks the deadline again.
        if (socket.waitUntilReady (true, static_cast<int> (deadline - now)) != 1)
            continue;

        const int received = socket.read (buffer, static_cast<int> (sizeof (buffer)), false);
        const auto message =
            received > 0 ? Osc::decodeMessage (buffer, static_cast<std::size_t> (received)) : std::nullopt;
        if (! message || message->address != BridgeCommands::kPongAddress)
            continue;

        const auto text =
            juce::String::fromUTF8 (message->argument.data(), static_cast<int> (message->argument.size()));
        // Pongs that answer other pings are skipped. A reply without ping_id converts to 0.
        if (static_cast<int> (juce::JSON::parse (text)["ping_id"]) == pingId)
            return text;
    }

    return std::nullopt;
}
