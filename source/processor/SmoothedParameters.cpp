#include "SmoothedParameters.h"

#include <cmath>

namespace
{
struct SmootherRow
{
    std::atomic<float>* ParameterCache::*source;
    float timeConstantSeconds;
};

// One row per SmoothedParameters::Index, in the same order.
constexpr std::array<SmootherRow, SmoothedParameters::count> kRows { {
    { &ParameterCache::inputGain, 0.05f },
    { &ParameterCache::outputGain, 0.05f },
    { &ParameterCache::mix, 0.02f },
    { &ParameterCache::depth, 0.1f },
    { &ParameterCache::room, 0.1f },
    { &ParameterCache::size, 0.1f },
    { &ParameterCache::air, 0.08f },
    { &ParameterCache::tone, 0.08f },
    { &ParameterCache::early, 0.08f },
    { &ParameterCache::late, 0.08f },
    { &ParameterCache::glue, 0.08f },
    { &ParameterCache::dampen, 0.08f },
    { &ParameterCache::pan, 0.05f },
    { &ParameterCache::width, 0.05f },
    { &ParameterCache::tilt, 0.08f },
    { &ParameterCache::scene, 0.1f },
    { &ParameterCache::irMix, 0.05f },
    { &ParameterCache::absorp, 0.08f },
    // Switches glide too, so a section fades rather than clicks.
    { &ParameterCache::depthEnable, 0.035f },
    { &ParameterCache::spaceEnable, 0.035f },
    { &ParameterCache::characterEnable, 0.035f },
} };

constexpr size_t kFirstAfterLevels = SmoothedParameters::mix + 1;
constexpr size_t kFirstSwitch = SmoothedParameters::depthEnable;
static_assert (kFirstSwitch + 3 == SmoothedParameters::count, "the three section switches come last");
} // namespace

void SmoothedParameters::prepare (double sampleRate) noexcept
{
    for (size_t i = 0; i < count; ++i)
        coefficient[i] = DepthDSP::BlockSmoother::poleFor (kRows[i].timeConstantSeconds, sampleRate);
    powerSamples = 0;
}

void SmoothedParameters::readTargets (const ParameterCache& cache) noexcept
{
    // A value that is not a number keeps the last usable target.
    for (size_t i = 0; i < kFirstSwitch; ++i)
    {
        const float raw = (cache.*kRows[i].source)->load (std::memory_order_relaxed);
        target[i] = std::isfinite (raw) ? raw : target[i];
    }
    for (size_t i = kFirstSwitch; i < count; ++i)
    {
        const float raw = (cache.*kRows[i].source)->load (std::memory_order_relaxed);
        target[i] = std::isfinite (raw) ? (raw > 0.5f ? 1.0f : 0.0f) : target[i];
    }
}

void SmoothedParameters::snapToTargets() noexcept { current = target; }

void SmoothedParameters::advanceLevels (int numSamples) noexcept { advance (0, kFirstAfterLevels, numSamples); }

void SmoothedParameters::advanceRest (int numSamples) noexcept { advance (kFirstAfterLevels, count, numSamples); }

void SmoothedParameters::advance (size_t first, size_t end, int numSamples) noexcept
{
    // The powers depend only on the poles and the block length.
    if (numSamples != powerSamples)
    {
        for (size_t i = 0; i < count; ++i)
            power[i] = std::pow (coefficient[i], static_cast<float> (numSamples));
        powerSamples = numSamples;
    }

    for (size_t i = first; i < end; ++i)
        current[i] = DepthDSP::BlockSmoother::step (current[i], target[i], power[i]);
}
