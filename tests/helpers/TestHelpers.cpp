/*
 * Builds test signals, sets up and drives a VeltraneProcessor (layout, plain parameter values,
 * block-by-block processing), compares buffers, runs child processes, and writes and reads audio
 * files through the framework's WAV writer and basic format readers. The helpers that use gtest
 * ASSERT macros (prepare, setPlain, writeWav) record the failure and return from the helper
 * itself, not from the calling test. TemporaryFolder lives under HOME, which the test main points
 * at a fresh temporary folder.
 */
#include "helpers/TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace TestHelpers
{
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed)
{
    // A fixed seed gives the same noise on every run; nextFloat lies in [0, 1), so subtracting 0.5
    // gives [-0.5, 0.5).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    return buffer;
}

juce::AudioBuffer<float> makeImpulse (int numChannels, int numSamples, int channel, int position)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // Clearing sets every sample to zero before the one impulse; channel and position must lie
    // inside the buffer.
    buffer.clear();
    buffer.setSample (channel, position, 1.0f);
    return buffer;
}

void prepare (VeltraneProcessor& processor, double sampleRate, int blockSize, int inputChannels, int outputChannels)
{
    // Any count other than 1 maps to stereo, so 2 and also 6 ask for a stereo bus.
    const auto setFor = [] (int channels)
    { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (inputChannels));
    layout.outputBuses.add (setFor (outputChannels));
    ASSERT_TRUE (processor.setBusesLayout (layout));

    // The rate and block size are set before prepareToPlay, so the processor reports the same
    // details it was prepared with.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void setPlain (VeltraneProcessor& processor, const juce::String& id, float value)
{
    // The id is streamed into the failure message to name the parameter that was refused.
    ASSERT_TRUE (ParameterValues::setPlainValue (processor.parameters, id, value)) << id;
}

void setPlain (VeltraneProcessor& processor, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        setPlain (processor, id, value);
}

void processInBlocks (VeltraneProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    // The last block is shorter when the length is not a multiple: 1000 samples in blocks of 512
    // gives blocks of 512 and 488.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // This buffer points into the caller's channel data at offset start, so processBlock
        // writes its result in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
    EXPECT_EQ (a.getNumSamples(), b.getNumSamples());

    float difference = 0.0f;
    // When the sizes differ, the EXPECTs above record the failure and only the overlapping region
    // is compared.
    for (int channel = 0; channel < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++channel)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
        {
            const float d = std::abs (a.getSample (channel, i) - b.getSample (channel, i));
            // A NaN on either side is as different as it gets, never a match.
            difference = std::isnan (d) ? std::numeric_limits<float>::infinity() : juce::jmax (difference, d);
        }
    return difference;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

CommandResult runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    // A command that cannot start returns exit code -1 and a message naming the program.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command[0] };

    const auto output = process.readAllProcessOutput();
    // Waits up to 60 seconds for the process to end before its exit code is read.
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("tmp", ""))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder() { folder.deleteRecursively(); }

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    // Deleted first because the framework opens an existing file for appending, which would leave
    // the old bytes in front.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream only once it exists; until then the unique_ptr still owns it and
    // frees it on failure.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

LoadedAudio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // No registered format could read the file: the result is empty, with a zero rate.
    if (reader == nullptr)
        return {};

    LoadedAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    audio.usesFloatingPoint = reader->usesFloatingPointData;
    // Sized to the reader's full length, so the single read fills the whole buffer.
    audio.buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio.buffer, 0, audio.buffer.getNumSamples(), 0, true, true);
    return audio;
}
} // namespace TestHelpers
