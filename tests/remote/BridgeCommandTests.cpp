/*
 * Table-driven tests of three bridge command handlers, each fed the JSON text a message carries.
 * applyParam writes one parameter of a processor's state, makePong turns a ping into an encoded
 * OSC reply, and parseInputMode reads a gesture's mode. Each case states the outcome for one
 * input, including malformed, out-of-range and non-JSON text. The last test pushes thousands of
 * random fragments through all three handlers and requires only that no parameter ends up
 * non-finite.
 */
#include "helpers/TestHelpers.h"
#include "remote/BridgeCommands.h"
#include "remote/OscPacket.h"

TEST (BridgeCommands, ParamSetsAnyParameterFromANormalisedValue)
{
    struct Case
    {
        const char* json;
        const char* id;
        float expectedPlain; // NAN: the parameter keeps its default
    };
    // Values are normalised, so 0.5 gives 50 on mix while tilt needs 0.75 for 50 and group turns
    // 0.125 into 3. Out-of-range numbers, even ±1e300, clamp to the ends, and a numeric string and
    // a boolean are accepted. A missing value or id, an empty or unknown id, a number that
    // overflows to infinity, the string "inf", an array and non-JSON text are all rejected.
    const Case cases[] = {
        { R"({"param_id": "mix", "value": 0.5})", "mix", 50.0f },
        { R"({"param_id": "tilt", "value": 0.75})", "tilt", 50.0f },
        { R"({"param_id": "mix", "value": 1.7})", "mix", 100.0f },
        { R"({"value": -1, "param_id": "depth"})", "depth", 0.0f },
        { R"({"param_id": "mix", "value": 1e300})", "mix", 100.0f },
        { R"({"param_id": "mix", "value": -1e300})", "mix", 0.0f },
        { R"({"param_id": "group", "value": 0.125})", "group", 3.0f },
        { R"({"param_id": "depth", "value": "0.25"})", "depth", 25.0f },
        { R"({"param_id": "depthEnable", "value": false})", "depthEnable", 0.0f },
        { R"({"param_id": "depth"})", "depth", NAN },
        { R"({"value": 0.5})", "depth", NAN },
        { R"({"param_id": "", "value": 0.5})", "depth", NAN },
        { R"({"param_id": "loudness", "value": 0.5})", "depth", NAN },
        { R"({"param_id": "depth", "value": 1e999})", "depth", NAN },
        { R"({"param_id": "depth", "value": "inf"})", "depth", NAN },
        { R"(["depth", 0.5])", "depth", NAN },
        { "not json", "depth", NAN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // A fresh processor per case, so the value read before the call is the parameter's default
        // and no case sees another's changes.
        VeltraneProcessor processor;
        const float before = ParameterValues::getPlainValue (processor.parameters, c.id);
        const bool applied = BridgeCommands::applyParam (processor.parameters, c.json);

        // The return value must be true exactly when a plain value is expected, and a rejected
        // case must leave the value as it was before the call.
        EXPECT_EQ (applied, ! std::isnan (c.expectedPlain));
        const float expected = std::isnan (c.expectedPlain) ? before : c.expectedPlain;
        EXPECT_NEAR (ParameterValues::getPlainValue (processor.parameters, c.id), expected, 1.0e-4f);
    }
}

TEST (BridgeCommands, PongCarriesThePingIdAndTheTimeInSeconds)
{
    struct Case
    {
        const char* json;
        int expectedId;
    };
    // A missing id gives 0 and a string id is parsed; 7.9 truncates to 7, 1e30 saturates at the
    // largest int, and a negative id passes through.
    const Case cases[] = {
        { R"({"ping_id": 42})", 42 }, { R"({"ping_id": "7"})", 7 },           { "{}", 0 },
        { R"({"ping_id": 7.9})", 7 }, { R"({"ping_id": 1e30})", 2147483647 }, { R"({"ping_id": -3})", -3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // The time goes in as milliseconds and the reply carries it as seconds, so 1765545600123
        // becomes 1765545600.123.
        const auto pong = BridgeCommands::makePong (c.json, 1765545600123);
        ASSERT_TRUE (pong.has_value());

        const auto message = Osc::decodeMessage (pong->data(), pong->size());
        ASSERT_TRUE (message.has_value());
        EXPECT_EQ (message->address, "/qm/vxe/pong");
        // The 12-byte address plus its zero pads to 16, so bytes 16 to 19 must be the string type
        // tag with its padding.
        EXPECT_EQ (std::string (pong->begin() + 16, pong->begin() + 20), std::string (",s\0\0", 4));
        EXPECT_EQ (pong->size() % 4, 0u);

        const juce::String text (std::string (message->argument));
        // pongText, given the same id and time, must produce exactly the text inside the packet.
        EXPECT_EQ (text, BridgeCommands::pongText (c.expectedId, 1765545600123));

        auto reply = juce::JSON::parse (text);
        auto* object = reply.getDynamicObject();
        ASSERT_NE (object, nullptr);
        const auto& properties = object->getProperties();
        // Exactly four keys, which the parsed object keeps in the order written.
        ASSERT_EQ (properties.size(), 4);
        EXPECT_EQ (properties.getName (0).toString(), "type");
        EXPECT_EQ (properties.getName (1).toString(), "ts");
        EXPECT_EQ (properties.getName (2).toString(), "ping_id");
        EXPECT_EQ (properties.getName (3).toString(), "source");
        EXPECT_EQ (reply["type"].toString(), "pong");
        EXPECT_DOUBLE_EQ (static_cast<double> (reply["ts"]), 1765545600.123);
        EXPECT_EQ (static_cast<int> (reply["ping_id"]), c.expectedId);
        EXPECT_EQ (reply["source"].toString(), "veltrane");
    }

    // Text that is not a JSON object gets no pong at all, unlike "{}", which is answered with id
    // 0.
    EXPECT_FALSE (BridgeCommands::makePong ("not json", 0).has_value());
    EXPECT_FALSE (BridgeCommands::makePong ("[1, 2]", 0).has_value());
    EXPECT_TRUE (BridgeCommands::pongText (1, 0).startsWith (R"({"type": "pong", "ts": )"));
}

TEST (BridgeCommands, GestureAnnouncesTheInputMode)
{
    struct Case
    {
        const char* json;
        std::optional<int> mode;
    };
    // Matching is exact and case-sensitive, so unknown or missing modes give 0, while text that is
    // not JSON gives no value at all.
    const Case cases[] = {
        { R"({"input_mode": "spatial"})", 1 },
        { R"({"input_mode": "pad_orient"})", 2 },
        { R"({"input_mode": "SPATIAL"})", 0 },
        { R"({"input_mode": "pad"})", 0 },
        { "{}", 0 },
        { "spatial", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BridgeCommands::parseInputMode (c.json), c.mode) << c.json;
}

TEST (BridgeCommands, HostileJsonNeverLeavesANonFiniteParameter)
{
    VeltraneProcessor processor;
    juce::Random random (9);
    const char* const fragments[] = { "{", "}",     "\"param_id\"", ":",   "\"depth\"", "\"mix\"", "\"value\"",
                                      ",", "1e308", "-1e308",       "NaN", "\"nan\"",   "0.5",     "[",
                                      "]", "null",  "\"\\u0000\"" };

    // Each round joins 1 to 12 fragments, because the loop counts down from nextInt(12) to 0
    // inclusive. Results are ignored, and the same processor is kept, so applied values build up
    // across rounds.
    for (int round = 0; round < 3000; ++round)
    {
        juce::String json;
        for (int piece = random.nextInt (12); piece >= 0; --piece)
            json << fragments[random.nextInt (static_cast<int> (std::size (fragments)))];

        BridgeCommands::applyParam (processor.parameters, json);
        BridgeCommands::makePong (json, 0);
        BridgeCommands::parseInputMode (json);
    }

    // After all rounds, only finiteness is checked, for the two parameters the fragments name.
    for (const auto& id : { "depth", "mix" })
        EXPECT_TRUE (std::isfinite (ParameterValues::getPlainValue (processor.parameters, id)));
}
