#include "DepthIRLoader.h"

#include <cstdlib>

namespace
{
constexpr float kActiveAmount = 0.001f;
constexpr double kBlendRampSeconds = 0.05;

/** Whether a buffer of this size can be had right now; a response too big
    for memory is refused rather than crashing the host. */
bool canAllocate (int numChannels, juce::int64 numSamples)
{
    const auto bytes = static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (numSamples) * sizeof (float);
    void* probe = std::malloc (bytes);
    std::free (probe);
    return probe != nullptr;
}
} // namespace

DepthIRLoader::DepthIRLoader() { formatManager.registerBasicFormats(); }

std::unique_ptr<juce::AudioFormatReader> DepthIRLoader::createReaderFor (const juce::File& file)
{
    for (auto* format : formatManager)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();
        if (stream == nullptr)
            continue;

        // The format takes the stream over, and deletes it when it fails.
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }
    return nullptr;
}

bool DepthIRLoader::loadIRFromFile (const juce::File& file)
{
    if (formatManager.getNumKnownFormats() == 0)
        return false;

    const auto reader = createReaderFor (file);
    if (reader == nullptr)
        return false;

    const auto channels = static_cast<int> (reader->numChannels);
    const auto length = reader->lengthInSamples;
    if (channels < 1 || channels > kMaxChannels || length < 1 || reader->sampleRate <= 0.0 ||
        static_cast<double> (length) > kMaxSeconds * reader->sampleRate || ! canAllocate (channels, length))
        return false;

    juce::AudioBuffer<float> response (channels, static_cast<int> (length));
    reader->read (&response, 0, static_cast<int> (length), 0, true, true);

    convolution.loadImpulseResponse (std::move (response), reader->sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    return true;
}

void DepthIRLoader::rememberLoadedFile (const juce::File& file)
{
    irPath = file.getFullPathName();
    irName = file.getFileNameWithoutExtension();
    irLoaded = true;
}

void DepthIRLoader::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    preConvolution.setSize (2, blockSize);
    wetSmoother.reset (static_cast<int> (kBlendRampSeconds * sampleRate));
    wetSmoother.setCurrentAndTargetValue (0.0f);
    prepared = true;

    const juce::File current (irPath);
    if (irLoaded && irPath.isNotEmpty() && current.existsAsFile())
        loadIRFromFile (current);
}

void DepthIRLoader::process (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    if (! irLoaded.load() || amount <= kActiveAmount)
        return;

    wetSmoother.setTargetValue (juce::jmin (1.0f, amount));
    if (! prepared)
        return;

    // Longer blocks than announced pass their remainder unconvolved.
    const int n = juce::jmin (preConvolution.getNumSamples(), buffer.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        preConvolution.copyFrom (channel, 0, buffer, channel, 0, n);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (n));
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto* dryLeft = preConvolution.getReadPointer (0);
    const auto* dryRight = preConvolution.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float m = wetSmoother.getNextValue();
        left[i] = left[i] * m + dryLeft[i] * (1.0f - m);
        right[i] = right[i] * m + dryRight[i] * (1.0f - m);
    }
}
