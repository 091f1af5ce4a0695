#include "dsp/ResponseShaping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

namespace ResponseShaping
{
namespace
{
    constexpr int kMaxChannels = 2;

    /** How many samples of one channel lie at its start and at its end below
    the threshold (the whole length for a channel that never reaches it). */
    std::pair<std::ptrdiff_t, std::ptrdiff_t> quietEnds (const float* samples, int numSamples, float threshold)
    {
        const auto loud = [threshold] (float sample) { return std::abs (sample) >= threshold; };
        const auto begin = std::distance (samples, std::find_if (samples, samples + numSamples, loud));
        const auto end = std::distance (std::make_reverse_iterator (samples + numSamples),
                                        std::find_if (std::make_reverse_iterator (samples + numSamples),
                                                      std::make_reverse_iterator (samples), loud));
        return { begin, end };
    }

    /** Brings a response louder than full scale below it by a power of two.
    That is exact and the normalisation undoes it, but it keeps the energy
    and the resampler's sums inside single precision, which a float file's
    samples near the largest float would overflow. */
    void scaleDownToFullScale (juce::AudioBuffer<float>& response)
    {
        const float peak = response.getMagnitude (0, response.getNumSamples());
        if (! (peak > 1.0f))
            return;

        int exponent = 0;
        std::frexp (peak, &exponent);
        // In two steps, each a normal number, up to the exponent 128.
        response.applyGain (std::ldexp (1.0f, -(exponent / 2)));
        response.applyGain (std::ldexp (1.0f, -(exponent - exponent / 2)));
    }
} // namespace

juce::AudioBuffer<float> fitAndTrim (const juce::AudioBuffer<float>& response)
{
    const int numChannels = std::min (response.getNumChannels(), kMaxChannels);
    const int numSamples = response.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
    {
        juce::AudioBuffer<float> impulse (1, 1);
        impulse.setSample (0, 0, 1.0f);
        return impulse;
    }

    // The start and end every channel keeps below the threshold.
    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
    std::ptrdiff_t quietStart = numSamples, quietEnd = numSamples;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto [begin, end] = quietEnds (response.getReadPointer (channel), numSamples, threshold);
        quietStart = std::min (quietStart, begin);
        quietEnd = std::min (quietEnd, end);
    }

    if (quietStart == numSamples)
    {
        juce::AudioBuffer<float> silent (numChannels, 1);
        silent.clear();
        return silent;
    }

    const int length = std::max (1, numSamples - static_cast<int> (quietStart + quietEnd));
    juce::AudioBuffer<float> trimmed (numChannels, length);
    for (int channel = 0; channel < numChannels; ++channel)
        trimmed.copyFrom (channel, 0, response, channel, static_cast<int> (quietStart), length);
    scaleDownToFullScale (trimmed);
    return trimmed;
}

juce::AudioBuffer<float> atSessionRate (const juce::AudioBuffer<float>& response, double fileRate, double sessionRate)
{
    juce::AudioBuffer<float> result;
    if (fileRate == sessionRate)
        result = response;
    else
    {
        const auto factorReading = fileRate / sessionRate;
        juce::AudioBuffer<float> original = response;
        juce::MemoryAudioSource memorySource (original, false);
        juce::ResamplingAudioSource resamplingSource (&memorySource, false, response.getNumChannels());

        const auto finalSize = juce::roundToInt (juce::jmax (1.0, response.getNumSamples() / factorReading));
        resamplingSource.setResamplingRatio (factorReading);
        resamplingSource.prepareToPlay (finalSize, fileRate);

        result.setSize (response.getNumChannels(), finalSize);
        resamplingSource.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
    }

    // The energy of the loudest channel, summed in order in single precision.
    const int numSamples = result.getNumSamples();
    float energy = 0.0f;
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
    {
        const auto* samples = result.getReadPointer (channel);
        energy = juce::jmax (energy, std::accumulate (samples, samples + numSamples, 0.0f,
                                                      [] (float sum, float sample) { return sum + sample * sample; }));
    }
    const float gain = energy < 1e-8f ? 1.0f : 0.125f / std::sqrt (energy);
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
        juce::FloatVectorOperations::multiply (result.getWritePointer (channel), gain, numSamples);
    return result;
}
} // namespace ResponseShaping
