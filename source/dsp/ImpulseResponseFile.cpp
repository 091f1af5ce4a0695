#include "dsp/ImpulseResponseFile.h"

#include "dsp/SoundFile.h"

#include <cmath>
#include <new>

namespace ImpulseResponseFile
{
namespace
{
    constexpr int kChunkFrames = 1 << 14;

    Result refused (const juce::String& why) { return { std::nullopt, why }; }

    /** The last frame of the chunk that is not silent plus one, 0 when all
        of it is silent; -1 when a sample is not a finite number. */
    int soundingLength (const juce::AudioBuffer<float>& chunk, int numFrames)
    {
        int length = 0;
        for (int channel = 0; channel < chunk.getNumChannels(); ++channel)
        {
            const auto* samples = chunk.getReadPointer (channel);
            for (int i = 0; i < numFrames; ++i)
            {
                if (! std::isfinite (samples[i]))
                    return -1;
                if (samples[i] != 0.0f)
                    length = juce::jmax (length, i + 1);
            }
        }
        return length;
    }

    /** Keeps decoded audio, growing geometrically, and leaves a run of
        silence unstored until sound follows it: silence at the end is what
        the engine trims anyway. */
    class GrowingResponse
    {
    public:
        GrowingResponse (int numChannels, juce::int64 maxFrames)
            : samples (numChannels, 0),
              limit (maxFrames)
        {
        }

        /** False when there is no memory for it. */
        bool append (const juce::AudioBuffer<float>& chunk, int numFrames, int sounding)
        {
            if (sounding == 0)
            {
                pendingSilence += numFrames;
                return true;
            }

            const auto needed = length + pendingSilence + numFrames;
            if (needed > samples.getNumSamples() && ! grow (needed))
                return false;

            for (int channel = 0; channel < samples.getNumChannels(); ++channel)
            {
                samples.clear (channel, static_cast<int> (length), static_cast<int> (pendingSilence));
                samples.copyFrom (channel, static_cast<int> (length + pendingSilence), chunk, channel, 0, numFrames);
            }
            length = needed;
            pendingSilence = 0;
            lastSound = length - (numFrames - sounding);
            return true;
        }

        bool holdsSound() const noexcept { return lastSound > 0; }

        /** The samples up to the last sound; the allocation is kept as it is. */
        juce::AudioBuffer<float> release()
        {
            samples.setSize (samples.getNumChannels(), static_cast<int> (lastSound), true, false, true);
            return std::move (samples);
        }

    private:
        bool grow (juce::int64 needed)
        {
            // Half as much again each time, but never past the limit.
            const juce::int64 grown = samples.getNumSamples() + samples.getNumSamples() / 2;
            const auto capacity = juce::jmax (needed, juce::jmin (grown, limit));
            try
            {
                samples.setSize (samples.getNumChannels(), static_cast<int> (capacity), true, false, true);
                return true;
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
        }

        juce::AudioBuffer<float> samples;
        const juce::int64 limit;        // the most frames ever stored
        juce::int64 length = 0;         // frames stored
        juce::int64 pendingSilence = 0; // silent frames decoded after them
        juce::int64 lastSound = 0;
    };
} // namespace

Result read (const juce::File& file)
{
    juce::String whyNot;
    const auto source = SoundFile::open (file, whyNot);
    if (source == nullptr)
        return refused (whyNot);

    const auto rate = source->getSampleRate();
    if (! (rate >= kLowestRate && rate <= kHighestRate))
        return refused ("a sample rate of " + juce::String (rate, 0) + " Hz (8 kHz to 768 kHz are read)");
    if (source->getNumChannels() > kMaxChannels)
        return refused (juce::String (source->getNumChannels()) + " channels (at most 16 are read)");

    const int channels = juce::jmin (source->getNumChannels(), kChannelsUsed);
    const auto maxFrames = static_cast<juce::int64> (kMaxSeconds * rate);

    juce::AudioBuffer<float> chunk;
    GrowingResponse response (channels, maxFrames);
    try
    {
        chunk.setSize (channels, kChunkFrames);
    }
    catch (const std::bad_alloc&)
    {
        return refused ("no memory to read it");
    }

    juce::int64 decoded = 0;
    for (;;)
    {
        const int got = source->read (chunk, 0, kChunkFrames);
        if (got <= 0)
            break;

        decoded += got;
        if (decoded > maxFrames)
            return refused ("longer than 60 seconds");

        const int sounding = soundingLength (chunk, got);
        if (sounding < 0)
            return refused ("it holds a sample that is not a finite number");
        if (! response.append (chunk, got, sounding))
            return refused ("no memory to read it");
    }

    if (decoded == 0)
        return refused ("it holds no audio");

    Response result;
    result.sampleRate = rate;
    if (response.holdsSound())
        result.samples = response.release();
    else
    {
        // All silence: one silent frame, which the engine takes as a response
        // that mutes the convolved signal, as the file would.
        result.samples.setSize (channels, 1);
        result.samples.clear();
    }
    return { std::move (result), {} };
}
} // namespace ImpulseResponseFile
