// libFuzzer target for a datagram's whole path through an instance: the
// sender, the OSC packet or bundle, the argument's text, its JSON, the bridge
// command, the parameter change with its listeners (group slot included), the
// pong sent back, and the next audio block.

#include "fuzz/FuzzSupport.h"
#include "remote/OscPacket.h"

namespace
{
VeltraneProcessor* processor = nullptr;
VXE_OSCReceiver* receiver = nullptr;
juce::DatagramSocket* bridge = nullptr; // where pongs go
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    processor = new VeltraneProcessor();
    FuzzSupport::prepare (*processor);

    receiver = new VXE_OSCReceiver();
    receiver->setParameterState (&processor->parameters);
    receiver->startListening (0);
    for (int i = 0; i < 2000 && receiver->getBoundPort() <= 0; ++i)
        juce::Thread::sleep (1);
    FuzzSupport::require (receiver->getBoundPort() > 0, "the receiver did not bind");

    bridge = new juce::DatagramSocket (false);
    FuzzSupport::require (bridge->bindToPort (0, "127.0.0.1"), "the bridge socket did not bind");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > Osc::kMaxPacketSize)
        return 0;

    receiver->handleDatagram (reinterpret_cast<const char*> (data), static_cast<int> (size), "127.0.0.1",
                              bridge->getBoundPort());

    char reply[Osc::kMaxPacketSize];
    while (bridge->read (reply, sizeof (reply), false) > 0)
        FuzzSupport::require (Osc::decodeMessage (reply, sizeof (reply)).has_value(), "a pong that does not decode");

    FuzzSupport::processAndCheck (*processor, 1);
    return 0;
}
