/*
 * Runs the real UDP receiver on loopback ports against a processor's parameter state and drives it
 * with hand-built datagrams. Most tests send and then call flush, whose ping must be answered
 * after everything sent before; only then do they read parameters or the input mode. Several case
 * tables build on the state left by earlier rows. Other tests cover the receiver's lifetime: an
 * idle stop, a stop that times out while a command blocks, rapid start and stop, ports that cannot
 * be bound, moving to a restored port, and a packet from a standard OSC command-line tool.
 */
#include "helpers/TestHelpers.h"
#include "remote/OscTestClient.h"
#include "remote/VXE_OSCReceiver.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace OscTest;

namespace
{
struct ReceiverFixture : ::testing::Test
{
    VeltraneProcessor processor;
    VXE_OSCReceiver receiver;
    int port = -1;
    std::unique_ptr<Client> client;

    void SetUp() override
    {
        // The parameter state is attached before listening starts, so the first datagram already
        // has somewhere to go; port 0 lets the system pick a free port.
        receiver.setParameterState (&processor.parameters);
        receiver.startListening (0);
        port = waitUntilBound (receiver);
        ASSERT_GT (port, 0);
        client = std::make_unique<Client> (port);
    }

    float plain (const char* id) { return ParameterValues::getPlainValue (processor.parameters, id); }
};

/** The receiver reads this much of a datagram and loses the rest. */
constexpr std::size_t kLargestDatagram = 4096;

/** A param message of exactly `bytes` bytes, its JSON padded with a note. */
std::string paramMessageOfSize (double value, std::size_t bytes)
{
    const std::string start = R"({"param_id": "mix", "value": )" + std::to_string (value) + R"(, "note": ")";
    const std::string end = "\"}";
    // Address and type tag take 28 bytes, the text's zero byte one more.
    const auto json = start + std::string (bytes - 29 - start.size() - end.size(), 'x') + end;
    // For 4096 bytes the JSON is 4067 bytes, and osc adds one zero to reach 4068, a multiple of 4.
    // That makes the message exactly 4096 bytes, as checked next.
    const auto message = paramMessage (json);
    EXPECT_EQ (message.size(), bytes);
    return message;
}
} // namespace

TEST_F (ReceiverFixture, DatagramsTakeEffectInArrivalOrder)
{
    struct Case
    {
        const char* name;
        std::string datagram;
        float expectedMix;
    };
    // Rows run in order on one processor, and each expected mix follows from the rows before. A
    // trailing slash, capitals or a tag without a comma change nothing. A bundle applies its
    // elements in order, so the second wins, and a negative size stops a bundle after its 0.4
    // element. A clutch message carrying param JSON leaves mix alone.
    const Case cases[] = {
        { "param", paramMessage (R"({"param_id": "mix", "value": 0.5})"), 50.0f },
        { "clamped above", paramMessage (R"({"param_id": "mix", "value": 1.7})"), 100.0f },
        { "short datagram", std::string ("/qm/vx", 6), 100.0f },
        { "trailing slash", osc ({ "/qm/vxe/bridge/param/", ",s", R"({"param_id": "mix", "value": 0.1})" }), 100.0f },
        { "capitals", osc ({ "/QM/VXE/BRIDGE/PARAM", ",s", R"({"param_id": "mix", "value": 0.1})" }), 100.0f },
        { "no comma in the tag", osc ({ "/qm/vxe/bridge/param", "s", R"({"param_id": "mix", "value": 0.1})" }),
          100.0f },
        { "clamped below", paramMessage (R"({"param_id": "mix", "value": -1})"), 0.0f },
        { "bundle, second wins",
          bundle ({ paramMessage (R"({"param_id": "mix", "value": 0.2})"),
                    paramMessage (R"({"param_id": "mix", "value": 0.3})") }),
          30.0f },
        { "bad element ends the bundle",
          bundle ({ paramMessage (R"({"param_id": "mix", "value": 0.4})") }) + sizeField (-1) +
              paramMessage (R"({"param_id": "mix", "value": 0.9})"),
          40.0f },
        { "nested bundle ignored", bundle ({ bundle ({ paramMessage (R"({"param_id": "mix", "value": 0.9})") }) }),
          40.0f },
        { "non-finite value", paramMessage (R"({"param_id": "mix", "value": 1e999})"), 40.0f },
        { "clutch", osc ({ "/qm/vxe/bridge/clutch", ",s", R"({"param_id": "mix", "value": 0.9})" }), 40.0f },
        { "exactly the largest datagram", paramMessageOfSize (0.6, kLargestDatagram), 60.0f },
        { "beyond it the text is cut", paramMessageOfSize (0.7, kLargestDatagram + 4), 60.0f },
    };

    // The 4100-byte message loses its last 4 bytes, which hold the JSON's closing quote and brace
    // and its zero, so it is not applied and mix stays at 60.
    for (const auto& c : cases)
    {
        client->send (c.datagram);
        // flush returns only once the receiver has answered a later ping, so the datagram above
        // has been handled by then.
        client->flush();
        EXPECT_NEAR (plain ("mix"), c.expectedMix, 1.0e-4f) << c.name;
    }
}

TEST_F (ReceiverFixture, TextThatIsNotUtf8IsDroppedAndTheInstanceCarriesOn)
{
    // Each of these once overran the heap while the argument became a string.
    const std::string hostile[] = {
        osc ({ "/qm/vxe/ping", ",s", "{\x80" + std::string (200, 'B') }),
        osc ({ "/qm/vxe/bridge/gesture", ",s", "\x80" }),
        osc ({ "/qm/vxe/bridge/param", ",s", "{\"param_id\": \"mix\", \xc0\x80 \"value\": 0.1}" }),
        osc ({ "/qm/vxe/bridge/param", ",s", "{\"param_id\": \"mix\", \"value\": 0.1, \"x\": \"\xed\xa0\x80\"}" }),
        osc ({ "/qm/vxe/bridge/param", ",s", "{\"param_id\": \"mix\", \"value\": 0.1, \"x\": \"\xed\xbf\xbf\"}" }),
        osc ({ "/qm/vxe/bridge/param", ",s", "{\"param_id\": \"mix\", \"value\": 0.1, \"x\": \"\xf4\x90\x80\x80\"}" }),
    };
    // 300 datagrams with invalid UTF-8 go out. The flush then shows the receiver still answers,
    // and mix staying at 100 shows none of those param messages took effect.
    for (int round = 0; round < 50; ++round)
        for (const auto& datagram : hostile)
            client->send (datagram);
    client->flush();
    EXPECT_NEAR (plain ("mix"), 100.0f, 1.0e-4f);

    // Well-formed text beyond ASCII still works, up to each edge of what
    // UTF-8 may hold.
    const std::pair<const char*, float> wellFormed[] = {
        { "caf\xc3\xa9 \xf0\x9f\x8e\xa7", 25.0f },
        { "\x7f \xc2\x80 \xdf\xbf", 30.0f },                              // U+007F, U+0080, U+07FF
        { "\xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf", 35.0f }, // U+0800, U+D7FF, U+E000, U+FFFF
        { "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", 40.0f },                   // U+10000, U+10FFFF
    };
    // Each note carries a different value, 0.25 to 0.40, so each accepted message visibly moves
    // mix from the one before.
    for (const auto& [note, mix] : wellFormed)
    {
        client->send (paramMessage ("{\"param_id\": \"mix\", \"value\": " + std::to_string (mix / 100.0f) +
                                    ", \"note\": \"" + note + "\"}"));
        client->flush();
        EXPECT_NEAR (plain ("mix"), mix, 1.0e-4f) << note;
    }
}

TEST_F (ReceiverFixture, PingIsAnsweredToTheSenderWithItsId)
{
    // Times taken on either side of the round trip bound the reply's ts, with a millisecond of
    // slack each way for the conversion to seconds.
    const auto before = juce::Time::currentTimeMillis();
    client->send (pingMessage (R"({"ping_id": 42})"));
    const auto pong = client->nextPong();
    const auto after = juce::Time::currentTimeMillis();
    ASSERT_TRUE (pong.has_value());

    const auto reply = juce::JSON::parse (juce::String (*pong));
    EXPECT_EQ (static_cast<int> (reply["ping_id"]), 42);
    EXPECT_EQ (reply["source"].toString(), "veltrane");
    const double ts = reply["ts"];
    EXPECT_GE (ts, static_cast<double> (before) / 1000.0 - 0.001);
    EXPECT_LE (ts, static_cast<double> (after) / 1000.0 + 0.001);

    // A ping that is not JSON gets no answer: the next pong is the flush's.
    client->send (pingMessage ("no json"));
    client->send (osc ({ "/QM/VXE/PING", ",s", R"({"ping_id": 5})" }));
    // flush asserts that the next pong carries its own id, so this fails if the non-JSON ping or
    // the capitalised address had been answered.
    client->flush();
}

TEST_F (ReceiverFixture, BundleRunsParamThenPingAtOnce)
{
    // One datagram and no flush: the pong alone shows the bundle was handled, and depth must
    // already read 60 when it arrives, because elements run in order.
    client->send (
        bundle ({ paramMessage (R"({"param_id": "depth", "value": 0.6})"), pingMessage (R"({"ping_id": 8})") }));
    const auto pong = client->nextPong();
    ASSERT_TRUE (pong.has_value());
    EXPECT_NE (pong->find ("\"ping_id\": 8"), std::string::npos);
    EXPECT_NEAR (plain ("depth"), 60.0f, 1.0e-4f) << "the param ran before the ping";
}

TEST_F (ReceiverFixture, GestureRecordsTheInputMode)
{
    // Rows build on each other: text that is not JSON leaves the mode at 2, while "{}" and a
    // capitalised mode reset it to 0.
    const std::pair<const char*, int> cases[] = {
        { R"({"input_mode": "spatial"})", 1 }, { R"({"input_mode": "pad_orient"})", 2 }, { "not json", 2 },
        { R"({"input_mode": "SPATIAL"})", 0 }, { R"({"input_mode": "spatial"})", 1 },    { "{}", 0 },
    };
    for (const auto& [json, mode] : cases)
    {
        client->send (osc ({ "/qm/vxe/bridge/gesture", ",s", json }));
        client->flush();
        EXPECT_EQ (receiver.getInputMode(), mode) << json;
    }
}

TEST_F (ReceiverFixture, BurstOfThousandsIsAppliedInOrderWhileAudioRuns)
{
    // Listener calls may come from the receiver thread while the test later reads the list, so
    // both sides take the lock.
    struct Recorder : juce::AudioProcessorValueTreeState::Listener
    {
        std::mutex lock;
        std::vector<float> values;
        void parameterChanged (const juce::String&, float value) override
        {
            std::lock_guard<std::mutex> guard (lock);
            values.push_back (value);
        }
    } recorder;
    processor.parameters.addParameterListener ("depth", &recorder);

    TestHelpers::prepare (processor, 48000.0, 256);
    std::atomic<bool> audioRunning { true };
    // processBlock runs on its own thread for the whole burst, so parameter changes meet live
    // audio processing.
    std::thread audio (
        [&]
        {
            auto buffer = TestHelpers::makeNoise (2, 256);
            juce::MidiBuffer midi;
            while (audioRunning)
                processor.processBlock (buffer, midi);
        });

    // Steps of 0.7 % around the range: every command is a change.
    constexpr int kCommands = 6000;
    // Steps of 7 wrap modulo 1000, with 994 followed by 1, so consecutive values always differ and
    // each command fires the listener once, 6000 times in all.
    const auto stepOf = [] (int i) { return (i * 7) % 1000; };
    for (int i = 0; i < kCommands; ++i)
    {
        // Four decimals in the text keep steps of 0.007 exact.
        const double value = stepOf (i) / 1000.0;
        client->send (
            paramMessage ("{\"param_id\": \"depth\", \"value\": " + juce::String (value, 4).toStdString() + "}"));
        // Bursts of 200 back to back, each followed by a round trip, so the
        // socket buffer never holds more than one burst however busy the
        // machine is.
        if (i % 200 == 199)
            client->flush();
    }
    client->flush();
    audioRunning = false;
    audio.join();
    // The audio thread is joined and the listener removed before the list is read, so no call can
    // still be adding to it.
    processor.parameters.removeParameterListener ("depth", &recorder);

    std::lock_guard<std::mutex> guard (recorder.lock);
    ASSERT_EQ (recorder.values.size(), static_cast<size_t> (kCommands));
    for (int i = 0; i < kCommands; ++i)
    {
        // The expected plain value is a tenth of the step, so step 7 gives 0.7; the values must
        // also arrive in sending order.
        const float expected = static_cast<float> (stepOf (i)) / 10.0f;
        ASSERT_NEAR (recorder.values[static_cast<size_t> (i)], expected, 1.0e-3f) << "command " << i;
    }
}

TEST (Receiver, StopsAnIdleReceiverWithinAFewMilliseconds)
{
    VXE_OSCReceiver receiver;
    receiver.startListening (0);
    ASSERT_GT (waitUntilBound (receiver), 0);

    // Stopping must take under 100 ms and leave no thread running.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    receiver.stopListening();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 100.0);
    EXPECT_FALSE (receiver.isThreadRunning());

    // A stopped receiver listens again on a fresh socket.
    receiver.startListening (0);
    EXPECT_GT (waitUntilBound (receiver), 0);
}

TEST (Receiver, OutlivesACommandSlowerThanEveryStopTimeout)
{
    // A host listener that blocks the receiver thread inside a param command
    // for longer than the stops wait: the receiver must not go away under
    // its thread.
    struct BlockingListener : juce::AudioProcessorValueTreeState::Listener
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, released = false;

        // Blocks the calling thread, here the receiver's, until the test sets released. It signals
        // entry first, so the test knows the command is under way.
        void parameterChanged (const juce::String&, float) override
        {
            std::unique_lock<std::mutex> guard (lock);
            entered = true;
            changed.notify_all();
            changed.wait (guard, [this] { return released; });
        }
    } listener;

    VeltraneProcessor processor;
    processor.parameters.addParameterListener ("mix", &listener);

    constexpr int kStopTimeoutMs = 20;
    // Built with a 20 ms stop timeout and held in an optional, so another thread can destroy it
    // with reset.
    std::optional<VXE_OSCReceiver> receiver (std::in_place, kStopTimeoutMs);
    receiver->setParameterState (&processor.parameters);
    receiver->startListening (0);
    const int port = waitUntilBound (*receiver);
    ASSERT_GT (port, 0);

    Client (port).send (paramMessage (R"({"param_id": "mix", "value": 0.5})"));
    {
        std::unique_lock<std::mutex> guard (listener.lock);
        // Waits up to 5 s for the receiver thread to be stuck inside the listener.
        ASSERT_TRUE (listener.changed.wait_for (guard, std::chrono::seconds (5), [&] { return listener.entered; }));
    }

    // A restore's stop gives up after its timeout; the thread keeps its
    // socket, and a start meanwhile leaves it alone.
    receiver->stopListening();
    EXPECT_TRUE (receiver->isThreadRunning());
    receiver->startListening (0);

    std::atomic<bool> destroyed { false };
    // Destruction runs on its own thread because it must wait for the blocked receiver thread;
    // after ten stop timeouts it must still be waiting.
    std::thread destroyer (
        [&]
        {
            receiver.reset();
            destroyed = true;
        });
    juce::Thread::sleep (10 * kStopTimeoutMs);
    EXPECT_FALSE (destroyed) << "the receiver went away while its thread still ran";

    {
        std::lock_guard<std::mutex> guard (listener.lock);
        // Releasing the listener lets the receiver thread finish, after which destruction
        // completes.
        listener.released = true;
        listener.changed.notify_all();
    }
    destroyer.join();
    EXPECT_TRUE (destroyed);
    // The listener is removed only after the receiver is gone, because the receiver thread was
    // calling into it.
    processor.parameters.removeParameterListener ("mix", &listener);
}

TEST (Receiver, StartAndStopBackToBackWhileThePortIsRead)
{
    // Hosts that scan plug-ins create and destroy instances this fast: the
    // stop may come while the thread is still binding.
    std::atomic<bool> done { false };
    auto receiver = std::make_unique<VXE_OSCReceiver>();
    std::atomic<VXE_OSCReceiver*> current { receiver.get() };
    // A second thread reads the bound port throughout, and it must always be -1 or higher, even
    // mid-start or mid-stop.
    std::thread reader (
        [&]
        {
            while (! done)
                EXPECT_GE (current.load()->getBoundPort(), -1);
        });

    // Odd rounds start a receiver that is already running, and even rounds stop straight after
    // starting, possibly before the thread has bound.
    for (int i = 0; i < 200; ++i)
    {
        receiver->startListening (0);
        if (i % 2 == 0)
            receiver->stopListening();
    }
    receiver->stopListening();
    EXPECT_FALSE (receiver->isThreadRunning());
    EXPECT_EQ (receiver->getBoundPort(), -1);
    done = true;
    reader.join();

    // Instances destroyed straight after starting, with no explicit stop.
    for (int i = 0; i < 50; ++i)
    {
        VXE_OSCReceiver shortLived;
        shortLived.startListening (0);
    }
}

TEST (Receiver, BadPortsEndTheThreadQuietly)
{
    // Ports outside 0 to 65535 make the thread end by itself, and it is given up to about a second
    // to do so.
    for (int port : { -1, 65536, 70000 })
    {
        VXE_OSCReceiver receiver;
        receiver.startListening (port);
        for (int i = 0; i < 1000 && receiver.isThreadRunning(); ++i)
            juce::Thread::sleep (1);
        EXPECT_FALSE (receiver.isThreadRunning()) << port;
    }

    // The highest port is still a port. It lies above the system's range for
    // ports it hands out, so it is normally free; when it is not, there is
    // nothing to learn here.
    constexpr int kHighestPort = 65535;
    // The probe socket is a temporary, closed at the end of this statement, so the port is free
    // again before the receiver binds.
    if (! juce::DatagramSocket().bindToPort (kHighestPort, VXE_OSCReceiver::kBindAddress))
        GTEST_SKIP() << "port " << kHighestPort << " is in use";
    VXE_OSCReceiver receiver;
    receiver.startListening (kHighestPort);
    EXPECT_EQ (waitUntilBound (receiver), kHighestPort);
}

TEST (Receiver, RestoredStateMovesTheReceiverToItsPort)
{
    // Builds a binary state blob whose XML root is Parameters and holds the given config element.
    const auto stateWith = [] (const juce::String& oscConfig)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<Parameters>" + oscConfig + "</Parameters>"), block);
        return block;
    };
    const auto savedPort = [] (VeltraneProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()))
            ->getChildByName ("OSCConfig")
            ->getStringAttribute ("port");
    };

    VeltraneProcessor processor;
    // 9002 is the port saved by a processor that has not been restored.
    EXPECT_EQ (savedPort (processor), "9002");

    const int port = freeLoopbackPort();
    // Restore accepts this lower-case element name, and the saved state writes it back as
    // OSCConfig.
    const auto moved = stateWith ("<oscconfig port=\"" + juce::String (port) + "\"/>");
    processor.setStateInformation (moved.getData(), static_cast<int> (moved.getSize()));
    EXPECT_EQ (savedPort (processor), juce::String (port));
    EXPECT_EQ (waitUntilBound (processor.getOscReceiver()), port);

    Client client (port);
    client.flush(); // the instance answers on its new port

    struct Case
    {
        const char* config;
        const char* expectedPort;
    };
    // With no element, the previous port is kept, and an element without a port gives 9002. Text
    // is read as its leading digits, so abc gives 0 and 70000x gives 70000. Numbers beyond an int
    // saturate at the int limits.
    for (const auto& c :
         { Case { "", nullptr }, Case { "<OSCConfig/>", "9002" }, Case { "<OSCConfig port=\"abc\"/>", "0" },
           // Out of range, and beyond an int: saturated, saved as it is in effect.
           Case { "<OSCConfig port=\"99999999999\"/>", "2147483647" },
           Case { "<OSCConfig port=\"-99999999999\"/>", "-2147483648" },
           Case { "<OSCConfig port=\"70000x\"/>", "70000" } })
    {
        const auto before = savedPort (processor);
        const auto block = stateWith (c.config);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (savedPort (processor), c.expectedPort != nullptr ? juce::String (c.expectedPort) : before)
            << c.config;
        // For saved ports above 65535, the receiver thread ends on its own and the bound port
        // returns to -1.
        if (c.expectedPort != nullptr && juce::String (c.expectedPort).getLargeIntValue() > 65535)
        {
            for (int i = 0; i < 1000 && processor.getOscReceiver().isThreadRunning(); ++i)
                juce::Thread::sleep (1);
            EXPECT_EQ (processor.getOscReceiver().getBoundPort(), -1) << c.config;
        }
    }
}

TEST (Receiver, RealOscClientSetsAParameter)
{
    const auto oscsend = juce::File ("/usr/bin/oscsend");
    ASSERT_TRUE (oscsend.existsAsFile()) << "liblo-tools is missing (make deps installs it)";

    VeltraneProcessor processor;
    VXE_OSCReceiver receiver;
    receiver.setParameterState (&processor.parameters);
    receiver.startListening (0);
    const int port = waitUntilBound (receiver);

    // oscsend sends one message with a single string argument, type s, to the receiver's port; the
    // flush below makes sure it was handled before depth is read.
    const auto result =
        TestHelpers::runCommand ({ oscsend.getFullPathName(), "127.0.0.1", juce::String (port), "/qm/vxe/bridge/param",
                                   "s", R"({"param_id": "depth", "value": 0.4})" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    Client (port).flush();
    EXPECT_NEAR (ParameterValues::getPlainValue (processor.parameters, "depth"), 40.0f, 1.0e-4f);
}
