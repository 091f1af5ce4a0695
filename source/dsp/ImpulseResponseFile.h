#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** Reads an impulse-response file whole, within limits that hold whatever
    its header says: memory grows only with what is really decoded, and never
    past what the limits allow. */
namespace ImpulseResponseFile
{
/** Rates no one records a room at are refused, and with them the lengths
    that a made-up rate would stretch into seconds. */
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;
/** Longer files are refused: at the highest rate this is what bounds the
    memory a load takes. Seconds are the same at the file's rate and at the
    session rate the engine converts it to. */
constexpr double kMaxSeconds = 60.0;
/** Files with more channels than this are refused. */
constexpr int kMaxChannels = 16;
/** The engine's stereo option uses a file's first two channels only, so
    only those are kept. */
constexpr int kChannelsUsed = 2;

struct Response
{
    juce::AudioBuffer<float> samples; // the file's first two channels, up to its last sound
    double sampleRate = 0.0;
};

struct Result
{
    std::optional<Response> response;
    juce::String whyNot; // set when there is no response
};

/** The file's samples up to its last sound (trailing silence is counted
    against the length limit but never stored), or the reason it is
    refused: not a regular file, not audio, a rate outside the limits, more
    than kMaxChannels channels, longer than kMaxSeconds, no samples, a sample
    that is not a finite number, or no memory for it. */
Result read (const juce::File& file);
} // namespace ImpulseResponseFile
