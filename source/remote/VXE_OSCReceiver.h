#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** Listens for the bridge application's OSC datagrams on one UDP port and
    runs its commands on its own thread ("VXE_OSC"). The socket is bound to
    the loopback address only: the bridge runs on the same machine, and
    nothing else on the network can drive the instance or bounce pongs off it.

    startListening / stopListening run on the message thread; the commands,
    parameter changes they make and pong replies run on the receiver thread,
    which alone touches the socket while it runs. The thread sleeps in poll()
    until a datagram or a stop request arrives, so an idle instance costs
    nothing. */
class VXE_OSCReceiver : public juce::Thread
{
public:
    static constexpr int kDefaultPort = 9002;
    static constexpr const char* kBindAddress = "127.0.0.1";
    /** How long stopListening waits for the thread to end. */
    static constexpr int kStopTimeoutMs = 2000;

    explicit VXE_OSCReceiver (int stopTimeoutMs = kStopTimeoutMs);
    /** Stops the thread and waits for it to end without a time limit:
        nothing it uses may go first. */
    ~VXE_OSCReceiver() override;

    /** The parameters the param command sets; until it is given, param
        commands do nothing. */
    void setParameterState (juce::AudioProcessorValueTreeState* state) noexcept { parameterState = state; }

    /** Starts the thread, which binds the port (0: the system chooses).
        Does nothing while the thread runs. */
    void startListening (int port);

    /** Wakes the thread and waits at most the stop timeout (2000 ms) for it
        to end; the thread closes the socket on its way out. A thread still
        running then keeps its socket: startListening leaves it alone until
        the thread has ended. */
    void stopListening();

    /** Records the port saved with the state without binding it, for an
        instance that runs no receiver. Does nothing while the thread runs. */
    void setPortWithoutListening (int port) noexcept;

    /** The port asked for by the last startListening; saved with the state. */
    int getListenPort() const noexcept { return listenPort.load(); }

    /** The port actually bound, or -1 when not listening. */
    int getBoundPort() const noexcept { return boundPort.load(); }

    /** The input mode the bridge last announced: 0 pad, 1 spatial, 2 pad_orient. */
    int getInputMode() const noexcept { return inputMode.load(); }

    void run() override;

    /** Everything the thread does with one datagram: remembers its sender,
        then runs its message or each message of its bundle. */
    void handleDatagram (const char* data, int size, const juce::String& senderAddress, int senderPort);

    /** Takes one message (a packet or a bundle element) apart and runs it. */
    void dispatchSingleMessage (const char* data, int size);

    void handleParam (const juce::String& argument);
    void handlePing (const juce::String& argument);

private:
    void readWaitingDatagrams();
    bool waitForDatagramOrStop();
    void wake() noexcept;
    void drainWakeUps() noexcept;

    // Replaced only by startListening while the thread is stopped; while it
    // runs, only the receiver thread binds, reads, writes and closes it.
    std::unique_ptr<juce::DatagramSocket> udpSocket;
    const int stopTimeoutMs;
    std::atomic<int> listenPort { kDefaultPort };
    std::atomic<int> boundPort { -1 };
    // A self-pipe: stopListening writes a byte to end the thread's poll().
    int wakeReadFd = -1, wakeWriteFd = -1;
    juce::AudioProcessorValueTreeState* parameterState = nullptr;
    std::atomic<int> inputMode { 0 };

    // Receiver thread only.
    juce::String lastSenderAddress;
    int lastSenderPort = 9000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VXE_OSCReceiver)
};
