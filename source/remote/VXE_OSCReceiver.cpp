#include "VXE_OSCReceiver.h"

#include "BridgeCommands.h"
#include "OscPacket.h"

#include <string>
#include <sys/socket.h>

namespace
{
constexpr int kStopTimeoutMs = 2000;
constexpr int kIdlePollMs = 1;
constexpr int kHighestPort = 65535;

std::unique_ptr<juce::DatagramSocket> makeSocket() { return std::make_unique<juce::DatagramSocket> (false); }

/** The argument as text. Copying it first puts a zero after it, so a
    malformed UTF-8 sequence at its end cannot read on past it. */
juce::String toText (std::string_view bytes)
{
    const std::string copy (bytes);
    return juce::String (juce::CharPointer_UTF8 (copy.c_str()));
}
} // namespace

VXE_OSCReceiver::VXE_OSCReceiver()
    : juce::Thread ("VXE_OSC"),
      udpSocket (makeSocket())
{
}

VXE_OSCReceiver::~VXE_OSCReceiver()
{
    stopListening();
    closeSocket();
}

bool VXE_OSCReceiver::isSocketOpen() const noexcept
{
    return ! socketClosed.load() && udpSocket->getRawSocketHandle() >= 0;
}

void VXE_OSCReceiver::closeSocket()
{
    // Both threads may get here; only the first closes the descriptor.
    if (! socketClosed.exchange (true))
        udpSocket->shutdown();
}

void VXE_OSCReceiver::startListening (int port)
{
    if (isThreadRunning())
        return;

    if (socketClosed.load())
    {
        udpSocket = makeSocket();
        socketClosed = false;
    }

    listenPort = port;
    startThread();
}

void VXE_OSCReceiver::stopListening()
{
    signalThreadShouldExit();
    closeSocket(); // ends a read in progress before the wait

    if (isThreadRunning())
        waitForThreadToExit (kStopTimeoutMs);
}

int VXE_OSCReceiver::getBoundPort() const { return isThreadRunning() ? udpSocket->getBoundPort() : -1; }

void VXE_OSCReceiver::run()
{
    const int port = listenPort.load();
    if (! isSocketOpen() || port < 0 || port > kHighestPort)
        return;

    // Room for bursts from the bridge while a command is being handled; the
    // system caps the size at its own limit.
    constexpr int kReceiveBufferBytes = 1 << 20;
    setsockopt (udpSocket->getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes,
                sizeof (kReceiveBufferBytes));

    if (! udpSocket->bindToPort (port, kBindAddress))
        return;

    char buffer[Osc::kMaxPacketSize];
    juce::String senderAddress;
    int senderPort = 0;

    while (! threadShouldExit())
    {
        const int received =
            udpSocket->read (buffer, static_cast<int> (sizeof (buffer)), false, senderAddress, senderPort);

        if (received >= 1)
        {
            if (senderAddress.isNotEmpty())
            {
                lastSenderAddress = senderAddress;
                lastSenderPort = senderPort;
            }

            handlePacket (buffer, received);
            continue; // waiting datagrams are read back to back
        }

        if (! threadShouldExit())
            juce::Thread::sleep (kIdlePollMs);
    }

    closeSocket();
}

void VXE_OSCReceiver::handlePacket (const char* data, int size)
{
    Osc::forEachMessage (data, static_cast<std::size_t> (size),
                         [this] (const char* message, std::size_t length)
                         { dispatchSingleMessage (message, static_cast<int> (length)); });
}

void VXE_OSCReceiver::dispatchSingleMessage (const char* data, int size)
{
    if (size <= 0)
        return;

    const auto message = Osc::decodeMessage (data, static_cast<std::size_t> (size));
    if (! message)
        return;

    const auto& address = message->address;

    if (address == BridgeCommands::kParamAddress)
        handleParam (toText (message->argument));
    else if (address == BridgeCommands::kPingAddress)
        handlePing (toText (message->argument));
    else if (address == BridgeCommands::kGestureAddress)
    {
        if (const auto mode = BridgeCommands::parseInputMode (toText (message->argument)))
            inputMode = *mode;
    }
    // The clutch address is known but carries nothing to do; others are ignored.
}

void VXE_OSCReceiver::handleParam (const juce::String& argument)
{
    if (parameterState != nullptr)
        BridgeCommands::applyParam (*parameterState, argument);
}

void VXE_OSCReceiver::handlePing (const juce::String& argument)
{
    const auto reply = BridgeCommands::makePong (argument, juce::Time::currentTimeMillis());
    if (! reply || ! isSocketOpen() || lastSenderAddress.isEmpty())
        return;

    udpSocket->write (lastSenderAddress, lastSenderPort, reply->data(), static_cast<int> (reply->size()));
}
