#pragma once

#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>

/** Pointers to the live plain value of every parameter, taken once at
    construction. The audio thread reads parameters only through these
    atomics, never through the value tree. */
class ParameterCache
{
public:
    explicit ParameterCache (juce::AudioProcessorValueTreeState& state);

    float load (ParameterLayout::Index index) const noexcept
    {
        return values[static_cast<size_t> (index)]->load (std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<float>*, ParameterLayout::kNumParameters> values {};
};
