#pragma once

#include "dsp/DepthIRLoader.h"

namespace ResponseWarmUp
{
/** How long to run blocks for a response to arrive. A prepared loader builds
    a response while it loads it, so it has arrived when the load returns;
    the bound only stops a wait for what never comes (a file that trims down
    to one sample, an unprepared loader) from lasting forever. */
constexpr double kTimeoutMs = 3000.0;

/** True once a response of more than one sample is built: before the first
    load and prepare there is none (size 0). */
inline bool isLive (int size) noexcept { return size > 1; }

/** Calls `runBlock` (a block through whatever holds the loader), 1 ms
    apart, until `arrived` holds for the size of the newest response or the
    time runs out; says whether it arrived. For tools, tests and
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
