#include "processor/PluginMessageLoop.h"

#if JUCE_LINUX || JUCE_BSD

// The framework's X window system: the message thread opens the display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The framework's shared plug-in message thread: its object is shared
// with the format wrapper through the same SharedResourcePointer.
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

class PluginMessageLoop::LoopThread : public juce::Thread, private juce::LinuxEventLoopInternal::Listener
{
public:
    LoopThread()
        : Thread (kThreadName),
          wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    ~LoopThread() override
    {
        finish();
        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    /** Stops the framework's thread and starts ours in its place, unless the
        framework's thread is not running (a host already drives the loop).
        Returns whether ours runs. */
    bool begin()
    {
        if (wakeFd < 0 || ! frameworkThread->isRunning())
            return false;

        handOverFrom = frameworkThread->getThreadId();
        frameworkThread->stop();
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        if (startThread (Priority::high) && started.wait (10000))
            return true;

        // No thread of ours: the framework's runs the loop again.
        finish();
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        if (! frameworkThread->isRunning())
            frameworkThread->start();
        return false;
    }

    void finish()
    {
        if (! isThreadRunning())
            return;

        signalThreadShouldExit();
        wake();
        stopThread (-1);
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

        // The framework's thread comes back as it was, unless a host drives
        // the loop now (it restarts that thread itself when it lets go).
        if (ranTheLoopLast.load() && ! frameworkThread->isRunning())
            frameworkThread->start();
    }

    std::atomic<bool> ranTheLoopLast { false };

    /** Returns once no message is being dispatched on our thread: a host
        thread that has just become the message thread calls it before it
        runs anything of ours. */
    void waitForDispatchToFinish()
    {
        if (! isThreadRunning() || getCurrentThreadId() == getThreadId())
            return;

        {
            const std::scoped_lock lock (dispatching);
            // The host took the loop in the very moment ours took it back
            // from the framework's restarted thread: it is the host's.
            auto* messageManager = juce::MessageManager::getInstance();
            if (messageManager->getCurrentMessageThread() == getThreadId())
                messageManager->setCurrentThreadAsMessageThread();
        }
        wake(); // ours may sleep on descriptors that are the host's now
    }

private:
    void run() override
    {
        takeTheLoopFrom (handOverFrom);
        started.signal();

        std::vector<pollfd> descriptors;
        while (! threadShouldExit())
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                waitForAnEvent (descriptors);
            else
                waitForHostToLetGo();
            if (threadShouldExit())
                break;

            // A host that let go of the loop restarts the framework's thread:
            // once that thread has made itself the message thread it is
            // stopped again, and the loop is ours once more. (A thread still
            // starting may not have its id yet: it is looked at next time.)
            if (frameworkThread->isRunning())
            {
                const auto framework = frameworkThread->getThreadId();
                if (framework != nullptr && juce::MessageManager::getInstance()->getCurrentMessageThread() == framework)
                {
                    frameworkThread->stop();
                    takeTheLoopFrom (framework);
                }
            }

            // While a host drives the loop its thread dispatches, not ours.
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            {
                ranTheLoopLast = false;
                continue;
            }

            for (;;)
            {
                // One message at a time, so a host taking the loop over waits
                // for one message at most (see waitForDispatchToFinish).
                const std::scoped_lock lock (dispatching);
                if (threadShouldExit() || ! juce::MessageManager::getInstance()->isThisTheMessageThread() ||
                    ! juce::dispatchNextMessageOnSystemQueue (true))
                    break;
            }
        }
    }

    /** Makes ours the message thread, if the framework's stopped thread
        still is: a host that took the loop while that thread stopped keeps it. */
    void takeTheLoopFrom (juce::Thread::ThreadID framework)
    {
        auto* messageManager = juce::MessageManager::getInstance();
        if (messageManager->getCurrentMessageThread() != framework)
        {
            ranTheLoopLast = false;
            return;
        }
        messageManager->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        ranTheLoopLast = true;
    }

    /** Sleeps until one of the framework's descriptors (its message queue,
        the display) or our wake-up is readable, or for a second at most: a
        host can take the loop and give it back without anything of ours
        running (an editor that fails to open), and only a look tells. */
    void waitForAnEvent (std::vector<pollfd>& descriptors)
    {
        descriptors.clear();
        descriptors.push_back ({ wakeFd, POLLIN, 0 });
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            descriptors.push_back ({ fd, POLLIN, 0 });

        if (::poll (descriptors.data(), static_cast<nfds_t> (descriptors.size()), kLongestSleepMilliseconds) > 0 &&
            (descriptors[0].revents & POLLIN) != 0)
        {
            eventfd_t count = 0;
            ::eventfd_read (wakeFd, &count);
        }
    }

    /** While a host drives the loop, the framework's descriptors are its
        to read. Nothing tells us when it lets go (the framework just
        restarts its own thread), so ours looks a few times a second, and
        only for as long as the host has the loop (an editor is open). */
    void waitForHostToLetGo()
    {
        pollfd wakeUp { wakeFd, POLLIN, 0 };
        if (::poll (&wakeUp, 1, kHostCheckMilliseconds) > 0)
        {
            eventfd_t count = 0;
            ::eventfd_read (wakeFd, &count);
        }
    }

    static constexpr int kHostCheckMilliseconds = 50;
    static constexpr int kLongestSleepMilliseconds = 1000;

    void wake() noexcept
    {
        if (wakeFd >= 0)
            ::eventfd_write (wakeFd, 1);
    }

    // A descriptor was added or removed (a window opened or closed): look at the new set.
    void fdCallbacksChanged() override { wake(); }

    juce::SharedResourcePointer<juce::MessageThread> frameworkThread;
    juce::WaitableEvent started;
    std::mutex dispatching;
    juce::Thread::ThreadID handOverFrom = nullptr; // the framework's thread, stopped by begin()
    const int wakeFd;
};

PluginMessageLoop::PluginMessageLoop()
    : thread (std::make_unique<LoopThread>())
{
    if (! thread->begin())
        thread.reset();
}

PluginMessageLoop::~PluginMessageLoop() = default;

void PluginMessageLoop::waitForDispatchToFinish()
{
    if (thread != nullptr)
        thread->waitForDispatchToFinish();
}

#else

class PluginMessageLoop::LoopThread
{
};

PluginMessageLoop::PluginMessageLoop() = default;
PluginMessageLoop::~PluginMessageLoop() = default;
void PluginMessageLoop::waitForDispatchToFinish() {}

#endif
