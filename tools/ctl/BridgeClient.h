#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The bridge application's side of the OSC link, for one instance on this
    machine. */
class BridgeClient
{
public:
    explicit BridgeClient (int instancePort);

    bool isReady() const { return ready; }

    /** Sends one message with a JSON string argument. */
    bool send (const char* address, const juce::String& json);

    /** Waits for a pong carrying this ping id; gives its JSON text. */
    std::optional<juce::String> waitForPong (int pingId, int timeoutMs);

private:
    juce::DatagramSocket socket;
    int port;
    bool ready;
};
