#include "render/OfflineRender.h"

RenderSource::RenderSource (std::unique_ptr<juce::AudioFormatReader> fileReader)
    : reader (std::move (fileReader))
{
}

RenderSource::RenderSource (juce::AudioBuffer<float> samples, double sampleRate)
    : buffer (std::move (samples)),
      bufferRate (sampleRate)
{
}

int RenderSource::getNumChannels() const
{
    return reader != nullptr ? static_cast<int> (reader->numChannels) : buffer.getNumChannels();
}

double RenderSource::getSampleRate() const { return reader != nullptr ? reader->sampleRate : bufferRate; }

juce::int64 RenderSource::getLengthInSamples() const
{
    return reader != nullptr ? reader->lengthInSamples : buffer.getNumSamples();
}

void RenderSource::read (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position)
{
    block.clear (0, numSamples);
    const auto available = juce::jlimit<juce::int64> (0, numSamples, getLengthInSamples() - position);
    if (available <= 0)
        return;

    const auto count = static_cast<int> (available);
    if (reader != nullptr)
    {
        reader->read (&block, 0, count, position, true, true);
        return;
    }

    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        block.copyFrom (channel, 0, buffer, channel, static_cast<int> (position), count);
}

bool prepareForChannels (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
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

bool renderOffline (juce::AudioProcessor& processor, RenderSource& source, juce::AudioFormatWriter& writer,
                    int blockSize, juce::int64 tailSamples, const std::function<void (double)>& onProgress)
{
    const auto total = source.getLengthInSamples() + tailSamples;
    juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const auto numSamples = static_cast<int> (juce::jmin<juce::int64> (blockSize, total - position));
        block.setSize (block.getNumChannels(), numSamples, true, false, true);
        source.read (block, numSamples, position);

        processor.processBlock (block, midi);

        if (! writer.writeFromAudioSampleBuffer (block, 0, numSamples))
            return false;

        onProgress (static_cast<double> (position + numSamples) / static_cast<double> (total));
    }

    return true;
}
