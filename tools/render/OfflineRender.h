#pragma once

#include "dsp/SoundFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Where the samples of a render come from: an audio file read as it
    streams, or a buffer. */
class RenderSource
{
public:
    /** No input decodes to more sample frames than this per byte of its
        file: far above what any codec packs into real audio (FLAC's
        reference encoder stores a 4096-frame block of silence in about 16
        bytes, a lossy codec's quietest packets take more), far below what a
        crafted stream of repeated frames could claim. */
    static constexpr juce::int64 kMaxFramesPerFileByte = 4096;

    explicit RenderSource (std::unique_ptr<SoundFile> file);
    RenderSource (juce::AudioBuffer<float> samples, double sampleRate);

    int getNumChannels() const;
    double getSampleRate() const;

    /** How many frames this source may yield at most. */
    juce::int64 getMaxLength() const;
    /** A guess at the length, for progress only: a file's header claim
        within the bound, or the buffer's length. */
    juce::int64 getExpectedLength() const;

    /** Writes the next frames into the first numSamples of the block and
        silence after them; returns how many came from the source, 0 once
        it has ended. */
    int read (juce::AudioBuffer<float>& block, int numSamples);

private:
    std::unique_ptr<SoundFile> file;
    juce::AudioBuffer<float> buffer;
    double bufferRate = 0.0;
    juce::int64 position = 0;
};

struct RenderOutcome
{
    enum Status
    {
        rendered,
        writeFailed,
        noInput,     // the source held no audio at all
        inputTooLong // it went on past its bound
    };
    Status status = rendered;
    juce::int64 inputFrames = 0;
    juce::int64 totalFrames = 0;
};

/** Runs the whole source plus tailSamples of silence through the processor
    in blocks and hands every processed block to the writer. */
RenderOutcome renderOffline (juce::AudioProcessor& processor, RenderSource& source, juce::AudioFormatWriter& writer,
                             int blockSize, juce::int64 tailSamples, const std::function<void (double)>& onProgress);

/** Sets the processor up for the channel count (1: mono in and out,
    2: stereo in and out) and prepares it. */
bool prepareForChannels (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize);
