/*
 * RenderSource hides whether samples stream from a SoundFile or come from an in-memory buffer,
 * giving renderOffline one read call, a hard length bound and a length guess for progress.
 * renderOffline pulls blocks from the source, fills the space past the input's end with the tail's
 * silence, runs each block through the processor and writes it. It stops at the first block that
 * would hold no samples. prepareForChannels is meant to run on the processor before renderOffline.
 */
#include "render/OfflineRender.h"

RenderSource::RenderSource (std::unique_ptr<SoundFile> fileToRead)
    : file (std::move (fileToRead))
{
}

RenderSource::RenderSource (juce::AudioBuffer<float> samples, double sampleRate)
    : buffer (std::move (samples)),
      bufferRate (sampleRate)
{
}

int RenderSource::getNumChannels() const { return file != nullptr ? file->getNumChannels() : buffer.getNumChannels(); }

double RenderSource::getSampleRate() const { return file != nullptr ? file->getSampleRate() : bufferRate; }

juce::int64 RenderSource::getMaxLength() const
{
    // The bound for a file scales with its size: a 1 MiB file may yield at most 4096 × 1048576 ≈
    // 4.3 billion frames.
    return file != nullptr ? file->getFileBytes() * kMaxFramesPerFileByte : buffer.getNumSamples();
}

juce::int64 RenderSource::getExpectedLength() const
{
    // A header's claim is clamped to the bound, so a huge claimed length cannot stall the progress
    // figure near zero.
    return file != nullptr ? juce::jmin (file->getClaimedFrames(), getMaxLength()) : buffer.getNumSamples();
}

int RenderSource::read (juce::AudioBuffer<float>& block, int numSamples)
{
    // Cleared first, so whatever the source does not supply reads as silence.
    block.clear (0, numSamples);
    if (file != nullptr)
        return file->read (block, 0, numSamples);

    // The count is what remains, clamped to 0 through numSamples: with 1000 frames left and blocks
    // of 512, reads return 512, then 488, then 0.
    const auto count = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, buffer.getNumSamples() - position));
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        block.copyFrom (channel, 0, buffer, channel, static_cast<int> (position), count);
    position += count;
    return count;
}

bool prepareForChannels (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    // Any channel count other than 1 gets stereo. If the layout is refused, the processor is left
    // unprepared.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return false;

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return true;
}

RenderOutcome renderOffline (juce::AudioProcessor& processor, RenderSource& source, juce::AudioFormatWriter& writer,
                             int blockSize, juce::int64 tailSamples, const std::function<void (double)>& onProgress)
{
    // The input and its tail form one stream, cut into blocks of blockSize:
    // where the input ends inside a block, the tail's silence fills it.
    juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    RenderOutcome outcome;
    bool inputEnded = false;
    juce::int64 tailLeft = tailSamples;

    for (;;)
    {
        // Restores the full size, since the previous pass may have shrunk the block.
        // avoidReallocating keeps this from allocating on each pass.
        block.setSize (block.getNumChannels(), blockSize, false, false, true);
        int fromInput = 0;
        if (inputEnded)
            block.clear();
        else
        {
            fromInput = source.read (block, blockSize);
            // A short read marks the end of the input, and later passes never call the source
            // again.
            inputEnded = fromInput < blockSize;
            outcome.inputFrames += fromInput;
            // Checked after every block, so an overlong stream is stopped within one block of its
            // bound.
            if (outcome.inputFrames > source.getMaxLength())
                return { RenderOutcome::inputTooLong, outcome.inputFrames, outcome.totalFrames };
            if (inputEnded && outcome.inputFrames == 0)
                return { RenderOutcome::noInput, 0, 0 };
        }

        // Tail samples fill what the input left of the block. With blocks of 512, a last read of
        // 200 and a 1000-sample tail, the tail gives 312, then 512, then 176, and then 0, which
        // ends the loop.
        const auto fromTail = static_cast<int> (juce::jmin<juce::int64> (blockSize - fromInput, tailLeft));
        tailLeft -= fromTail;
        const int numSamples = fromInput + fromTail;
        if (numSamples == 0)
            break;

        // Shrinks the block while keeping its samples, so the processor and the writer see only
        // the valid frames.
        block.setSize (block.getNumChannels(), numSamples, true, false, true);
        processor.processBlock (block, midi);

        if (! writer.writeFromAudioSampleBuffer (block, 0, numSamples))
            return { RenderOutcome::writeFailed, outcome.inputFrames, outcome.totalFrames };
        outcome.totalFrames += numSamples;

        // Takes the larger of the frames read so far and the guess, so an input longer than its
        // guess still gives a sensible fraction; the fraction is capped at 1.
        const auto expected = juce::jmax (outcome.inputFrames, source.getExpectedLength()) + tailSamples;
        onProgress (juce::jmin (1.0, static_cast<double> (outcome.totalFrames) / static_cast<double> (expected)));
    }

    return outcome;
}
