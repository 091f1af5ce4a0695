#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** The message loop of a plug-in build on Linux, without the framework's
    busy wait.

    There the framework runs a plug-in's messages (timers, asynchronous
    updates, window events) on one shared "JUCE Plugin Message Thread" per
    binary, whose loop dispatches what is pending and otherwise sleeps for a
    millisecond: a thousand wake-ups a second from the first instance on,
    whatever the instances do. While an instance holds this, that thread is
    stopped and a thread of our own runs the same dispatching, but sleeps in
    poll() on the framework's event descriptors until a message, a timer or
    a window event is there.

    Hosts can take the loop over: an LV2 host showing the editor, or a VST3
    host that offers a run loop, makes its own thread the message thread and
    drives the dispatching. Our thread then dispatches nothing, and takes the
    loop back once the framework restarts its own thread (when the host lets
    go). Nothing announces that restart, so ours looks for it every 50 ms
    while a host has the loop, and once a second otherwise. When the last
    instance goes, our thread ends and the framework's thread comes back, as
    the framework expects to find it.

    Hold it through a juce::SharedResourcePointer, from LV2 builds only: in
    an application (the Standalone, the tools, the tests) the application's
    own thread runs the messages; and the VST3 wrapper releases an instance
    while it holds the message manager's lock, which our thread may be
    waiting for in that moment, so it could not be joined there. */
class PluginMessageLoop
{
public:
    PluginMessageLoop();
    ~PluginMessageLoop();

    /** Called on a host's thread that has just taken the loop over (the
        framework makes it the message thread before it creates an editor):
        returns once our thread has finished the message it may still be
        dispatching, so the two never run messages at once. */
    void waitForDispatchToFinish();

    /** The name of the thread that runs it (at most 15 bytes, or the
        system keeps the process's name for it). */
    static constexpr const char* kThreadName = "VeltraneMsgLoop";

private:
    class LoopThread;
    std::unique_ptr<LoopThread> thread;

    JUCE_DECLARE_NON_COPYABLE (PluginMessageLoop)
};
