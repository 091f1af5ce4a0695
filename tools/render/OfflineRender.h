#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Where the samples of a render come from: a file reader or a buffer. */
class RenderSource
{
public:
    explicit RenderSource (std::unique_ptr<juce::AudioFormatReader> fileReader);
    RenderSource (juce::AudioBuffer<float> samples, double sampleRate);

    int getNumChannels() const;
    double getSampleRate() const;
    juce::int64 getLengthInSamples() const;

    /** Fills the first numSamples of the block from position onwards; past
        the end it writes silence. */
    void read (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position);

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> buffer;
    double bufferRate = 0.0;
};

/** Runs the whole source plus tailSamples of silence through the processor
    in blocks and hands every processed block to the writer. Returns false
    when the writer fails. */
bool renderOffline (juce::AudioProcessor& processor, RenderSource& source, juce::AudioFormatWriter& writer,
                    int blockSize, juce::int64 tailSamples, const std::function<void (double)>& onProgress);

/** Sets the processor up for the channel count (1: mono in and out,
    2: stereo in and out) and prepares it. */
bool prepareForChannels (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize);
