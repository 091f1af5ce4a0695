/*
 * Helpers that build raw OSC bytes by hand, plus a loopback UDP client that talks to a receiver
 * under test. osc, sizeField and bundle assemble messages and bundles, including malformed ones.
 * Client sends them, reads pong replies, and uses ping/pong round trips to know that earlier
 * datagrams were handled.
 */
#include "remote/OscTestClient.h"

#include "remote/OscPacket.h"

namespace OscTest
{
std::string osc (std::initializer_list<std::string> pieces)
{
    std::string out;
    for (const auto& piece : pieces)
    {
        out += piece;
        // Appends 1 to 4 zeros: a two-byte piece gets two and a 12-byte piece four, so every piece
        // ends in a terminator and the total stays a multiple of 4.
        out.append (4 - piece.size() % 4, '\0');
    }
    return out;
}

std::string sizeField (int size)
{
    // Going through uint32 writes negative sizes in two's complement, so -4 becomes the bytes FF
    // FF FF FC.
    const auto value = static_cast<std::uint32_t> (size);
    return { static_cast<char> (value >> 24), static_cast<char> (value >> 16), static_cast<char> (value >> 8),
             static_cast<char> (value) };
}

std::string bundle (std::initializer_list<std::string> elements)
{
    std::string out ("#bundle\0", 8);
    out.append (8, '\0'); // time tag: ignored
    for (const auto& element : elements)
        out += sizeField (static_cast<int> (element.size())) + element;
    return out;
}

std::string paramMessage (const std::string& json) { return osc ({ "/qm/vxe/bridge/param", ",s", json }); }
std::string pingMessage (const std::string& json) { return osc ({ "/qm/vxe/ping", ",s", json }); }

int freeLoopbackPort()
{
    juce::DatagramSocket probe;
    // Port 0 lets the system choose, and the probe closes when it goes out of scope, freeing the
    // port again.
    EXPECT_TRUE (probe.bindToPort (0, "127.0.0.1"));
    return probe.getBoundPort();
}

int waitUntilBound (const VXE_OSCReceiver& receiver)
{
    // Polls once a millisecond for up to 2000 attempts; on timeout it records a non-fatal failure
    // and returns -1.
    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        if (const int port = receiver.getBoundPort(); port > 0)
            return port;
        juce::Thread::sleep (1);
    }
    ADD_FAILURE() << "the receiver did not bind within 2 s";
    return -1;
}

Client::Client (int receiverPort)
    : port (receiverPort)
{
    // The client binds its own loopback socket so the receiver's replies have an address to come
    // back to.
    EXPECT_TRUE (socket.bindToPort (0, "127.0.0.1"));
}

void Client::send (const std::string& bytes)
{
    ASSERT_EQ (socket.write ("127.0.0.1", port, bytes.data(), static_cast<int> (bytes.size())),
               static_cast<int> (bytes.size()));
}

std::optional<std::string> Client::nextPong (int timeoutMs)
{
    if (socket.waitUntilReady (true, timeoutMs) != 1)
        return std::nullopt;

    char buffer[Osc::kMaxPacketSize];
    const int received = socket.read (buffer, static_cast<int> (sizeof (buffer)), false);
    const auto message = received > 0 ? Osc::decodeMessage (buffer, static_cast<std::size_t> (received)) : std::nullopt;
    // Only one datagram is read, so anything that is not a pong yields nothing instead of a
    // further wait.
    if (! message || message->address != "/qm/vxe/pong")
        return std::nullopt;
    return std::string (message->argument);
}

void Client::flush()
{
    // Ids start at 900000, away from the small ids the tests send, and each flush uses a new one,
    // so an earlier pong cannot pass for this one.
    const int id = nextFlushId++;
    send (pingMessage ("{\"ping_id\": " + std::to_string (id) + "}"));
    const auto pong = nextPong();
    ASSERT_TRUE (pong.has_value()) << "no pong for the flush ping";
    ASSERT_NE (pong->find ("\"ping_id\": " + std::to_string (id)), std::string::npos) << *pong;
}
} // namespace OscTest
