#pragma once

#include "remote/VXE_OSCReceiver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace OscTest
{
/** Raw OSC bytes: each piece with its terminating zero, padded to 4. */
std::string osc (std::initializer_list<std::string> pieces);

/** A bundle of elements, each prefixed with its big-endian size. */
std::string bundle (std::initializer_list<std::string> elements);

/** A size field followed by nothing, to build malformed bundles. */
std::string sizeField (int size);

std::string paramMessage (const std::string& json);
std::string pingMessage (const std::string& json);

/** A port on 127.0.0.1 that was free a moment ago. */
int freeLoopbackPort();

/** Waits (bounded) until the receiver has bound its port; gives the port. */
int waitUntilBound (const VXE_OSCReceiver& receiver);

/** The bridge side of a test: a loopback socket that sends datagrams to a
    receiver and reads its replies. */
class Client
{
public:
    explicit Client (int receiverPort);

    void send (const std::string& bytes);

    /** The JSON text of the next pong, or nothing within the timeout. */
    std::optional<std::string> nextPong (int timeoutMs = 2000);

    /** Sends a ping with a fresh id and waits for its pong. Datagrams are
        handled in order, so everything sent before has been handled. */
    void flush();

private:
    juce::DatagramSocket socket;
    int port;
    int nextFlushId = 900000;
};
} // namespace OscTest
