#pragma once

#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace TestHelpers
{
/** A buffer of deterministic white noise in [-0.5, 0.5]. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed = 1);

/** A buffer of zeros with a 1 at `position` in `channel`. */
juce::AudioBuffer<float> makeImpulse (int numChannels, int numSamples, int channel = 0, int position = 0);

/** Sets the layout (1 = mono, 2 = stereo per side) and prepares. */
void prepare (VeltraneProcessor& processor, double sampleRate, int blockSize, int inputChannels = 2,
              int outputChannels = 2);

void setPlain (VeltraneProcessor& processor, const juce::String& id, float value);
void setPlain (VeltraneProcessor& processor, std::initializer_list<std::pair<const char*, float>> values);

/** Processes the whole buffer in place in blocks of blockSize. */
void processInBlocks (VeltraneProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize);

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** True when no sample is NaN or infinite (maxAbsDifference skips NaN). */
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** Runs a command and returns its exit code and merged stdout/stderr. */
struct CommandResult
{
    int exitCode;
    juce::String output;
};
CommandResult runCommand (const juce::StringArray& command);

/** A fresh empty folder under the test HOME, removed on destruction. */
struct TemporaryFolder
{
    TemporaryFolder();
    ~TemporaryFolder();
    juce::File folder;
};

/** Writes the buffer as a WAV file with the given bit depth. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
               int bitsPerSample = 32);

struct LoadedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0;
    int bitsPerSample = 0;
    bool usesFloatingPoint = false;
};
LoadedAudio readAudio (const juce::File& file);
} // namespace TestHelpers
