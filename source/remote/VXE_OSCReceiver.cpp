#include "remote/VXE_OSCReceiver.h"

#include "remote/BridgeCommands.h"
#include "remote/OscPacket.h"
#include "remote/Utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kHighestPort = 65535;

std::unique_ptr<juce::DatagramSocket> makeSocket() { return std::make_unique<juce::DatagramSocket> (false); }

/** The argument as text, or nothing when it is not well-formed UTF-8. */
std::optional<juce::String> toText (std::string_view bytes)
{
    if (! Utf8::isValid (bytes))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

void makeNonBlocking (int fd) noexcept
{
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    fcntl (fd, F_SETFD, FD_CLOEXEC);
}
} // namespace

VXE_OSCReceiver::VXE_OSCReceiver (int stopTimeout)
    : juce::Thread ("VXE_OSC"),
      udpSocket (makeSocket()),
      stopTimeoutMs (stopTimeout)
{
    int fds[2];
    if (pipe (fds) == 0)
    {
        wakeReadFd = fds[0];
        wakeWriteFd = fds[1];
        makeNonBlocking (wakeReadFd);
        makeNonBlocking (wakeWriteFd);
    }
}

VXE_OSCReceiver::~VXE_OSCReceiver()
{
    // Everything the thread uses (the socket, the wake-up pipe, the sender
    // it answers) goes with this object, so the thread must have ended first,
    // however long the command it runs takes: a host listener may block it
    // for longer than any stop timeout.
    stopListening();
    waitForThreadToExit (-1);

    for (const int fd : { wakeReadFd, wakeWriteFd })
        if (fd >= 0)
            ::close (fd);
}

void VXE_OSCReceiver::startListening (int port)
{
    if (isThreadRunning())
        return;

    if (udpSocket->getRawSocketHandle() < 0)
        udpSocket = makeSocket();

    listenPort = port;
    startThread();
}

void VXE_OSCReceiver::setPortWithoutListening (int port) noexcept
{
    if (! isThreadRunning())
        listenPort = port;
}

void VXE_OSCReceiver::stopListening()
{
    signalThreadShouldExit();
    wake();

    if (isThreadRunning())
        waitForThreadToExit (stopTimeoutMs);
}

void VXE_OSCReceiver::wake() noexcept
{
    const char byte = 1;
    if (wakeWriteFd >= 0) [[maybe_unused]]
        const auto written = ::write (wakeWriteFd, &byte, 1);
}

void VXE_OSCReceiver::drainWakeUps() noexcept
{
    char bytes[64];
    while (::read (wakeReadFd, bytes, sizeof (bytes)) > 0)
    {
    }
}

void VXE_OSCReceiver::run()
{
    const int port = listenPort.load();
    if (udpSocket->getRawSocketHandle() < 0 || wakeReadFd < 0 || port < 0 || port > kHighestPort)
        return;

    // Room for bursts from the bridge while a command is being handled; the
    // system caps the size at its own limit.
    constexpr int kReceiveBufferBytes = 1 << 20;
    setsockopt (udpSocket->getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes,
                sizeof (kReceiveBufferBytes));

    if (udpSocket->bindToPort (port, kBindAddress))
    {
        boundPort = udpSocket->getBoundPort();

        while (waitForDatagramOrStop())
            readWaitingDatagrams();
    }

    boundPort = -1;
    udpSocket->shutdown();
}

bool VXE_OSCReceiver::waitForDatagramOrStop()
{
    for (;;)
    {
        if (threadShouldExit())
            return false;

        pollfd fds[2] = { { udpSocket->getRawSocketHandle(), POLLIN, 0 }, { wakeReadFd, POLLIN, 0 } };
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        if ((fds[1].revents & POLLIN) != 0)
            drainWakeUps(); // a stop request, or one left over from an earlier stop

        if (threadShouldExit())
            return false;

        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
            return false;

        if ((fds[0].revents & POLLIN) != 0)
            return true;
    }
}

void VXE_OSCReceiver::readWaitingDatagrams()
{
    char buffer[Osc::kMaxPacketSize];
    juce::String senderAddress;
    int senderPort = 0;

    // Waiting datagrams are read back to back; a stop request is honoured
    // between two of them.
    while (! threadShouldExit())
    {
        const int received =
            udpSocket->read (buffer, static_cast<int> (sizeof (buffer)), false, senderAddress, senderPort);
        if (received < 1)
            return;

        handleDatagram (buffer, received, senderAddress, senderPort);
    }
}

void VXE_OSCReceiver::handleDatagram (const char* data, int size, const juce::String& senderAddress, int senderPort)
{
    if (data == nullptr || size < 1)
        return;

    if (senderAddress.isNotEmpty())
    {
        lastSenderAddress = senderAddress;
        lastSenderPort = senderPort;
    }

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
    const bool known = address == BridgeCommands::kParamAddress || address == BridgeCommands::kPingAddress ||
                       address == BridgeCommands::kGestureAddress;
    if (! known)
        return; // the clutch address carries nothing to do; others are ignored

    // Text that is not well-formed UTF-8 cannot be a command.
    const auto argument = toText (message->argument);
    if (! argument)
        return;

    if (address == BridgeCommands::kParamAddress)
        handleParam (*argument);
    else if (address == BridgeCommands::kPingAddress)
        handlePing (*argument);
    else if (const auto mode = BridgeCommands::parseInputMode (*argument))
        inputMode = *mode;
}

void VXE_OSCReceiver::handleParam (const juce::String& argument)
{
    if (parameterState != nullptr)
        BridgeCommands::applyParam (*parameterState, argument);
}

void VXE_OSCReceiver::handlePing (const juce::String& argument)
{
    const auto reply = BridgeCommands::makePong (argument, juce::Time::currentTimeMillis());
    if (! reply || boundPort.load() < 0 || lastSenderAddress.isEmpty())
        return;

    udpSocket->write (lastSenderAddress, lastSenderPort, reply->data(), static_cast<int> (reply->size()));
}
