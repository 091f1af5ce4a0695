#include "dsp/DepthIRLoader.h"

#include "dsp/BoundedAudioFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

namespace
{
constexpr float kActiveAmount = 0.001f;
constexpr double kBlendRampSeconds = 0.05;

constexpr int kScanFrames = 1 << 16;

bool allSamplesFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return false;
    }
    return true;
}

/** The number of frames up to and including the last one that is not
    silent (at least 1), or -1 when the file cannot be read or holds a
    sample that is not a finite number.

    What follows is silence, which the engine trims off anyway; and a
    compressed file whose header claims more than it holds reads as silence
    there, so this is what keeps such a claim from being allocated. */
juce::int64 lengthUpToLastSound (juce::AudioFormatReader& reader, juce::int64 length, int numChannels)
{
    juce::AudioBuffer<float> scratch (numChannels, kScanFrames);
    juce::int64 end = 1;

    for (juce::int64 start = 0; start < length; start += kScanFrames)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (kScanFrames, length - start));
        if (! reader.read (&scratch, 0, count, start, true, true))
            return -1;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = scratch.getReadPointer (channel);
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (samples[i]))
                    return -1;
                if (samples[i] != 0.0f)
                    end = juce::jmax (end, start + i + 1);
            }
        }
    }

    return end;
}
} // namespace

DepthIRLoader::DepthIRLoader() { formatManager.registerBasicFormats(); }

bool DepthIRLoader::loadIRFromFile (const juce::File& file)
{
    if (formatManager.getNumKnownFormats() == 0)
        return false;

    const auto reader = BoundedAudioFile::createReader (formatManager, file);
    if (reader == nullptr)
        return false;

    // The length is already bounded by what the file holds.
    const auto channels = static_cast<int> (reader->numChannels);
    const auto length = reader->lengthInSamples;
    const auto rate = reader->sampleRate;
    if (channels < 1 || channels > kMaxChannels || length < 1 || length > std::numeric_limits<int>::max() ||
        ! std::isfinite (rate) || rate <= 0.0 || static_cast<double> (length) > kMaxSeconds * rate)
        return false;

    const int channelsRead = juce::jmin (channels, kChannelsUsed);
    const auto audibleLength = lengthUpToLastSound (*reader, length, channelsRead);
    if (audibleLength < 1)
        return false;

    juce::AudioBuffer<float> response;
    try
    {
        response.setSize (channelsRead, static_cast<int> (audibleLength));
    }
    catch (const std::bad_alloc&)
    {
        return false; // too big for memory now: refused like any unusable file
    }

    // Checked again: the file may have changed since the scan.
    if (! reader->read (&response, 0, response.getNumSamples(), 0, true, true) || ! allSamplesFinite (response))
        return false;

    return handOver (std::move (response), rate);
}

bool DepthIRLoader::handOver (juce::AudioBuffer<float>&& response, double rate)
{
    const std::scoped_lock lock (engineLock);
    if (convolution == nullptr)
    {
        try
        {
            // Prepared before the audio thread can see it, so that prepare
            // never runs while it processes.
            auto created = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { kHeadSize });
            if (prepared)
                created->prepare (engineSpec());
            convolution = std::move (created);
        }
        catch (const std::bad_alloc&)
        {
            return false; // no memory for the engine: nothing has changed
        }
        audioEngine.store (convolution.get(), std::memory_order_release);
    }

    // The slot is free, or holds a response the engine has not taken yet,
    // unless the audio thread is taking one out this very moment.
    for (;;)
    {
        int state = pendingState.load (std::memory_order_acquire);
        if (state != taking && pendingState.compare_exchange_weak (state, writing, std::memory_order_acquire))
            break;
        std::this_thread::yield();
    }
    pending.samples = std::move (response); // frees one the engine never took
    pending.sampleRate = rate;
    pendingState.store (posted, std::memory_order_release);
    return true;
}

void DepthIRLoader::passOnPendingResponse (juce::dsp::Convolution& engine) noexcept
{
    int expected = posted;
    if (! pendingState.compare_exchange_strong (expected, taking, std::memory_order_acquire))
        return;

    // The samples move into the engine's command: nothing is allocated or freed.
    engine.loadImpulseResponse (std::move (pending.samples), pending.sampleRate, juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    pendingState.store (none, std::memory_order_release);
}

juce::dsp::ProcessSpec DepthIRLoader::engineSpec() const noexcept
{
    return { sampleRate, static_cast<juce::uint32> (juce::jmin (blockSize, kMaxPieceSize)), 2 };
}

int DepthIRLoader::getCurrentIRSize() const
{
    const auto* engine = audioEngine.load (std::memory_order_acquire);
    return engine != nullptr ? engine->getCurrentIRSize() : 0;
}

int DepthIRLoader::getLatency() const
{
    const auto* engine = audioEngine.load (std::memory_order_acquire);
    return engine != nullptr ? engine->getLatency() : 0;
}

bool DepthIRLoader::loadAndRemember (const juce::File& file)
{
    if (! loadIRFromFile (file))
        return false;

    irPath = file.getFullPathName();
    irName = file.getFileNameWithoutExtension();
    irLoaded = true;
    return true;
}

void DepthIRLoader::prepare (double newSampleRate, int newBlockSize)
{
    {
        const std::scoped_lock lock (engineLock);
        sampleRate = newSampleRate;
        blockSize = newBlockSize;

        // Nothing below may run with such values: the engine would divide by
        // them, spin on them, or size its buffers from them.
        prepared = std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= kMaxSampleRate && blockSize >= 1;
        if (! prepared)
            return;
    }

    preConvolution.setSize (2, juce::jmin (blockSize, kMaxPieceSize));
    wetSmoother.reset (static_cast<int> (kBlendRampSeconds * sampleRate));
    wetSmoother.setCurrentAndTargetValue (0.0f);
    blendStopped = false;

    // Read before the engine is prepared, which then takes it over at once:
    // the first blocks run with the file as it is now, at the new rate.
    const juce::File current (irPath);
    if (irLoaded && irPath.isNotEmpty() && current.existsAsFile())
        loadIRFromFile (current);

    const std::scoped_lock lock (engineLock);
    if (convolution != nullptr)
    {
        passOnPendingResponse (*convolution);
        convolution->prepare (engineSpec());
    }
}

void DepthIRLoader::process (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    // A new response goes to the engine whatever the blend, so that it is
    // built by the time the blend needs it.
    auto* engine = audioEngine.load (std::memory_order_acquire);
    if (engine != nullptr)
        passOnPendingResponse (*engine);

    // Written as a negation so that a NaN amount also counts as stopped.
    if (! irLoaded.load() || ! (amount > kActiveAmount))
    {
        blendStopped = true;
        return;
    }

    wetSmoother.setTargetValue (juce::jmin (1.0f, amount));
    if (! prepared || engine == nullptr || buffer.getNumChannels() < 2)
        return;

    // While stopped the engine kept the input from before the stop; it would
    // play that tail again. Clearing it neither allocates nor locks.
    if (blendStopped)
    {
        engine->reset();
        blendStopped = false;
    }

    // A longer block than announced runs through the engine in pieces of
    // the prepared size.
    const int pieceSize = preConvolution.getNumSamples();
    for (int start = 0; start < buffer.getNumSamples(); start += pieceSize)
        processPiece (*engine, buffer, start, juce::jmin (pieceSize, buffer.getNumSamples() - start));
}

void DepthIRLoader::processPiece (juce::dsp::Convolution& engine, juce::AudioBuffer<float>& buffer, int start,
                                  int numSamples) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
        preConvolution.copyFrom (channel, 0, buffer, channel, start, numSamples);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, static_cast<size_t> (start),
                                        static_cast<size_t> (numSamples));
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    const auto* dryLeft = preConvolution.getReadPointer (0);
    const auto* dryRight = preConvolution.getReadPointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = wetSmoother.getNextValue();
        left[i] = left[i] * m + dryLeft[i] * (1.0f - m);
        right[i] = right[i] * m + dryRight[i] * (1.0f - m);
    }
}
