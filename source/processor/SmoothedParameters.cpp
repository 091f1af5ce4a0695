#include "processor/SmoothedParameters.h"

#include <cmath>
#include <utility>

namespace
{
using ParameterLayout::rowOf;

/** One parameter's raw value into its target: a value that is not a number
    keeps the last usable target; a switch is on above 0.5. */
template <size_t I>
void readOne (const ParameterCache& cache, float& target) noexcept
{
    constexpr auto index = static_cast<ParameterLayout::Index> (I);
    if constexpr (rowOf (index).isSmoothed())
    {
        const float raw = cache.load (index);
        const float value = rowOf (index).kind == ParameterLayout::Kind::toggle ? (raw > 0.5f ? 1.0f : 0.0f) : raw;
        target = std::isfinite (raw) ? value : target;
    }
}

/** Unrolled, so that each parameter is two loads and a select. */
template <size_t... I>
void readAll (const ParameterCache& cache, std::array<float, ParameterLayout::kNumParameters>& target,
              std::index_sequence<I...>) noexcept
{
    (readOne<I> (cache, target[I]), ...);
}
} // namespace

void SmoothedParameters::prepare (double sampleRate) noexcept
{
    for (size_t i = 0; i < kCount; ++i)
        coefficient[i] =
            DepthDSP::BlockSmoother::poleFor (ParameterLayout::kParameters[i].smoothingSeconds, sampleRate);
    powerSamples = 0;
}

void SmoothedParameters::readTargets (const ParameterCache& cache) noexcept
{
    readAll (cache, target, std::make_index_sequence<kCount>());
}

void SmoothedParameters::snapToTargets() noexcept { current = target; }

void SmoothedParameters::advance (int numSamples) noexcept
{
    // The powers depend only on the poles and the block length.
    if (numSamples != powerSamples)
    {
        for (size_t i = 0; i < kCount; ++i)
            power[i] = std::pow (coefficient[i], static_cast<float> (numSamples));
        powerSamples = numSamples;
    }

    for (size_t i = 0; i < kCount; ++i)
        current[i] = DepthDSP::BlockSmoother::step (current[i], target[i], power[i]);
}
