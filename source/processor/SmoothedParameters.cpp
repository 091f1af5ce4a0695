#include "SmoothedParameters.h"

#include <cmath>

namespace
{
struct SmootherRow
{
    std::atomic<float>* ParameterCache::*source;
    float timeConstantSeconds;
    bool isSwitch;
};

// One row per SmoothedParameters::Index, in the same order.
constexpr std::array<SmootherRow, SmoothedParameters::count> kRows { {
    { &ParameterCache::inputGain, 0.05f, false },
    { &ParameterCache::outputGain, 0.05f, false },
    { &ParameterCache::mix, 0.02f, false },
    { &ParameterCache::depth, 0.1f, false },
    { &ParameterCache::room, 0.1f, false },
    { &ParameterCache::size, 0.1f, false },
    { &ParameterCache::air, 0.08f, false },
    { &ParameterCache::tone, 0.08f, false },
    { &ParameterCache::early, 0.08f, false },
    { &ParameterCache::late, 0.08f, false },
    { &ParameterCache::glue, 0.08f, false },
    { &ParameterCache::dampen, 0.08f, false },
    { &ParameterCache::pan, 0.05f, false },
    { &ParameterCache::width, 0.05f, false },
    { &ParameterCache::tilt, 0.08f, false },
    { &ParameterCache::scene, 0.1f, false },
    { &ParameterCache::irMix, 0.05f, false },
    { &ParameterCache::absorp, 0.08f, false },
    // Switches glide too, so a section fades rather than clicks.
    { &ParameterCache::depthEnable, 0.035f, true },
    { &ParameterCache::spaceEnable, 0.035f, true },
    { &ParameterCache::characterEnable, 0.035f, true },
} };

constexpr size_t kFirstAfterLevels = SmoothedParameters::mix + 1;
} // namespace

void SmoothedParameters::prepare (double sampleRate) noexcept
{
    for (size_t i = 0; i < smoothers.size(); ++i)
        smoothers[i].setTimeConstant (kRows[i].timeConstantSeconds, sampleRate);
}

void SmoothedParameters::readTargets (const ParameterCache& cache) noexcept
{
    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        const float raw = (cache.*kRows[i].source)->load (std::memory_order_relaxed);
        if (! std::isfinite (raw))
            continue; // a value that is not a number keeps the last usable target

        smoothers[i].target = kRows[i].isSwitch ? (raw > 0.5f ? 1.0f : 0.0f) : raw;
    }
}

void SmoothedParameters::snapToTargets() noexcept
{
    for (auto& smoother : smoothers)
        smoother.snapToTarget();
}

void SmoothedParameters::advanceLevels (int numSamples) noexcept
{
    for (size_t i = 0; i < kFirstAfterLevels; ++i)
        smoothers[i].advance (numSamples);
}

void SmoothedParameters::advanceRest (int numSamples) noexcept
{
    for (size_t i = kFirstAfterLevels; i < smoothers.size(); ++i)
        smoothers[i].advance (numSamples);
}
