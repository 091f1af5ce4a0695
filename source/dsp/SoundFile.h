#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct sf_private_tag;

/** An audio file read through libsndfile (WAV, RF64, W64, AIFF/AIFC, FLAC,
    Ogg Vorbis and Opus, CAF, MP3 and the other formats it reads), treated as
    input from anyone: only regular files are opened, and the header's frame
    count is never used to size anything. Reading goes on in chunks until
    the real data ends. */
class SoundFile
{
public:
    /** Opens the file; nullptr, with the reason in `whyNot`, when it is
        missing, not a regular file or not audio in a format libsndfile reads. */
    static std::unique_ptr<SoundFile> open (const juce::File& file, juce::String& whyNot);

    ~SoundFile();

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The file's size in bytes when it was opened. */
    juce::int64 getFileBytes() const noexcept { return fileBytes; }
    /** What the header claims, which may be anything: good for a progress
        estimate, never for sizing. */
    juce::int64 getClaimedFrames() const noexcept { return claimedFrames; }

    /** Reads up to numFrames frames onwards from where the last read ended
        into the destination's channels from startSample: the file's first
        channels, as many as the destination has (extra destination channels
        are left alone). Returns the frames read; fewer than asked only where
        the real data ends or cannot be decoded, after which every read
        returns 0. */
    int read (juce::AudioBuffer<float>& destination, int startSample, int numFrames);

private:
    SoundFile (sf_private_tag* handle, int numChannels, double sampleRate, juce::int64 claimedFrames,
               juce::int64 fileBytes);

    sf_private_tag* const handle;
    const int numChannels;
    const double sampleRate;
    const juce::int64 claimedFrames;
    const juce::int64 fileBytes;
    std::vector<float> interleaved;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (SoundFile)
};
