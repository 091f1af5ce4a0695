#include "DiffuseField.h"

#include <algorithm>

namespace DepthDSP
{
namespace
{
    constexpr double kNominalRate = 44100.0;
    constexpr double kLongestFactor = 3.0; // headroom over the largest length factor, 2.5
    constexpr int kGuardSamples = 17;
} // namespace

void DiffuseField::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (size_t i = 0; i < stages.size(); ++i)
    {
        auto& line = stages[i];
        const double nominal = kStageLengths[i];
        line.length = static_cast<int> (nominal * kLongestFactor * sampleRate / kNominalRate) + kGuardSamples;
        line.buffer.resize (static_cast<size_t> (line.length), 0.0f);
        line.writeIndex = 0;
        line.delay = delayFor (static_cast<float> (nominal), line);
    }

    stateLeft = stateRight = 0.0f;
}

void DiffuseField::setBlockValues (float lengthFactor, float newDampingCoefficient) noexcept
{
    dampingCoefficient = newDampingCoefficient;

    for (size_t i = 0; i < stages.size(); ++i)
        stages[i].delay = delayFor (static_cast<float> (kStageLengths[i]) * lengthFactor, stages[i]);
}

int DiffuseField::delayFor (float nominalLength, const DelayLine& line) const noexcept
{
    const auto samples = static_cast<int> (static_cast<double> (nominalLength) * sampleRate / kNominalRate);
    return std::min (samples, line.length - 1);
}
} // namespace DepthDSP
