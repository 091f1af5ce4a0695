#pragma once

#include "dsp/DepthIRLoader.h"

namespace ResponseWarmUp
{
/** How long a loaded response may take to reach the engine. Its loader
    thread builds it in milliseconds; the bound only stops a file that trims
    down to one sample from being waited for forever. */
constexpr double kTimeoutMs = 3000.0;

/** True once the engine holds a response: until then it holds a one-sample
    pass-through. */
inline bool isLive (int size) noexcept { return size > 1; }

/** The engine takes a new response over while blocks run through it. Calls
    `runBlock` (a block through whatever holds the loader), 1 ms apart so the
    loader thread gets to work, until `arrived` holds for the size in use or
    the time runs out; says whether it arrived. For tools, tests and
    benchmarks: a host simply keeps playing. */
template <typename Arrived, typename RunBlock>
bool runUntil (const DepthIRLoader& loader, Arrived arrived, RunBlock runBlock)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + kTimeoutMs;
    while (! arrived (loader.getCurrentIRSize()))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        runBlock();
        juce::Thread::sleep (1);
    }
    return true;
}

/** runUntil any response is live. */
template <typename RunBlock>
bool runUntilLive (const DepthIRLoader& loader, RunBlock runBlock)
{
    return runUntil (loader, isLive, runBlock);
}
} // namespace ResponseWarmUp
