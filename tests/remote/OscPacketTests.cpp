/*
 * Tests the OSC decoder and encoder on hand-built byte strings. decodeAll walks a packet with
 * forEachMessage, decodes each element it reports and keeps only those that decode, so each case
 * lists just the messages that survive. Cases cover padding and terminator rules, rejected tags
 * and empty strings, bundles with broken size fields or nested bundles, and an exact encoding. A
 * randomised pass mutates valid packets and checks what comes out.
 */
#include "remote/OscPacket.h"
#include "remote/OscTestClient.h"

using namespace OscTest;

namespace
{
std::vector<std::pair<std::string, std::string>> decodeAll (const std::string& packet)
{
    std::vector<std::pair<std::string, std::string>> messages;
    Osc::forEachMessage (packet.data(), packet.size(),
                         [&] (const char* data, std::size_t size)
                         {
                             // Elements that fail to decode are dropped without trace, so an empty
                             // list means nothing usable was found.
                             if (auto message = Osc::decodeMessage (data, size))
                                 messages.emplace_back (message->address, message->argument);
                         });
    return messages;
}

using Decoded = std::vector<std::pair<std::string, std::string>>;
} // namespace

TEST (OscPacket, DecodesMessagesAndBundlesByTheWireRules)
{
    const std::string param = paramMessage ("{\"a\": 1}");
    const std::string ping = pingMessage ("{}");
    // A ",f" tag followed by four raw bytes, one of them zero.
    const std::string floatTag = osc ({ "/qm/vxe/ping", ",f" }) + std::string ("\x42\x28\x00\x01", 4);

    struct Case
    {
        const char* name;
        std::string packet;
        Decoded expected;
    };
    // The argument is read as a zero-terminated string whatever the tag letter says, so the float
    // case yields only the bytes before the first zero. A message needs a comma-led tag, a
    // non-empty address and a non-empty argument, each terminated inside the packet. A bundle
    // needs at least 20 bytes: the header, the time tag and one size field. A zero, negative or
    // oversized size stops the bundle but keeps earlier elements, and a nested bundle is skipped
    // while the element after it is still decoded.
    const Case cases[] = {
        { "string message", param, { { "/qm/vxe/bridge/param", "{\"a\": 1}" } } },
        { "seven bytes are ignored", std::string ("/qm/vxe", 7), {} },
        { "float argument is read as text", floatTag, { { "/qm/vxe/ping", std::string ("\x42\x28", 2) } } },
        { "type tag must start with a comma", osc ({ "/qm/vxe/ping", "s", "{}" }), {} },
        { "missing argument", osc ({ "/qm/vxe/ping", ",s" }), {} },
        { "empty argument", osc ({ "/qm/vxe/ping", ",s", "" }), {} },
        { "empty address", osc ({ "", ",s", "{}" }) + "pad", {} },
        // "/qm/vxe/bridge/param" is 20 bytes: its type tag starts at 24, so
        // padding with one zero instead of four misplaces it.
        { "20-byte address with short padding", std::string ("/qm/vxe/bridge/param\0,s\0\0{}\0\0", 30), {} },
        { "address and tag without zeros run to the end", std::string ("/qm/vxe/ping"), {} },
        { "bundle in order",
          bundle ({ param, ping }),
          { { "/qm/vxe/bridge/param", "{\"a\": 1}" }, { "/qm/vxe/ping", "{}" } } },
        { "bundle shorter than 20 bytes", std::string ("#bundle\0\0\0\0\0\0\0\0\0", 16), {} },
        { "other # packet", "#bundlx" + std::string (30, '\0'), {} },
        { "zero size ends the bundle",
          bundle ({ param }) + sizeField (0) + ping,
          { { "/qm/vxe/bridge/param", "{\"a\": 1}" } } },
        { "negative size ends the bundle",
          bundle ({ param }) + sizeField (-4) + ping,
          { { "/qm/vxe/bridge/param", "{\"a\": 1}" } } },
        { "size past the end ends the bundle",
          bundle ({ param }) + sizeField (400) + ping,
          { { "/qm/vxe/bridge/param", "{\"a\": 1}" } } },
        { "nested bundle is not opened",
          bundle ({ bundle ({ ping }), param }),
          { { "/qm/vxe/bridge/param", "{\"a\": 1}" } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decodeAll (c.packet), c.expected) << c.name;
}

TEST (OscPacket, EncodesPaddedStringMessages)
{
    const auto encoded = Osc::encodeStringMessage ("/qm/vxe/pong", "{}");
    // The 12-byte address takes four zeros to reach 16, and the tag and the two-byte argument take
    // two zeros each, giving 24 bytes.
    const std::string expected ("/qm/vxe/pong\0\0\0\0,s\0\0{}\0\0", 24);
    EXPECT_EQ (std::string (encoded.begin(), encoded.end()), expected);

    const auto decoded = Osc::decodeMessage (encoded.data(), encoded.size());
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->address, "/qm/vxe/pong");
    EXPECT_EQ (decoded->argument, "{}");
}

TEST (OscPacket, RandomAndMutatedPacketsAreHandledSafely)
{
    // A quick in-process pass; the libFuzzer target goes much further.
    juce::Random random (42);
    const std::string seeds[] = { bundle (
                                      { paramMessage ("{\"param_id\": \"mix\", \"value\": 0.5}"), pingMessage ("{}") }),
                                  paramMessage ("{}") };

    for (int round = 0; round < 20000; ++round)
    {
        // Rounds alternate between a bundle seed and a lone message.
        std::string packet = seeds[round % 2];
        const int mutations = 1 + random.nextInt (8);
        // Each mutation overwrites, truncates at, or inserts before a random position; a
        // truncation to nothing ends the mutations early.
        for (int m = 0; m < mutations && ! packet.empty(); ++m)
        {
            const auto at = static_cast<size_t> (random.nextInt (static_cast<int> (packet.size())));
            switch (random.nextInt (3))
            {
                case 0:
                    packet[at] = static_cast<char> (random.nextInt (256));
                    break;
                case 1:
                    packet.resize (at);
                    break;
                default:
                    packet.insert (at, 1, static_cast<char> (random.nextInt (256)));
                    break;
            }
        }

        // Whatever decodes must have a non-empty address and argument whose lengths together fit
        // inside the packet.
        for (const auto& [address, argument] : decodeAll (packet))
        {
            ASSERT_FALSE (address.empty());
            ASSERT_FALSE (argument.empty());
            ASSERT_LE (address.size() + argument.size(), packet.size());
        }
    }
}
