/*
 * Opens an audio file through libsndfile only after it exists and RegularFile can open it for
 * reading, putting the reason for any refusal in whyNot, then decodes it on demand. open records
 * the file's size with fstat, hands the descriptor to libsndfile and refuses streams with no
 * channels or a rate that is not positive. read decodes at most kChunkFrames frames per call into
 * a reused interleaved buffer and copies the destination's share of channels out; a short or
 * failed decode sets ended, after which every read returns 0.
 */
#include "dsp/SoundFile.h"

#include "dsp/RegularFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Frames decoded per call into the interleaved scratch buffer.
constexpr int kChunkFrames = 4096;
} // namespace

std::unique_ptr<SoundFile> SoundFile::open (const juce::File& file, juce::String& whyNot)
{
    if (! file.exists())
    {
        whyNot = "no such file";
        return nullptr;
    }

    const int fd = RegularFile::openForReading (file);
    if (fd < 0)
    {
        whyNot = file.isDirectory()                  ? "it is a folder"
                 : RegularFile::isRegularFile (file) ? "cannot be opened"
                                                     : "not a regular file";
        return nullptr;
    }

    struct stat status
    {
    };
    // A failed fstat gives a size of 0 instead of refusing the file.
    const juce::int64 bytes = ::fstat (fd, &status) == 0 ? static_cast<juce::int64> (status.st_size) : 0;

    SF_INFO info {};
    auto* handle = sf_open_fd (fd, SFM_READ, &info, SF_TRUE);
    if (handle == nullptr)
    {
        ::close (fd); // libsndfile closes it only when the open succeeds
        whyNot = "not an audio file in a format it reads";
        return nullptr;
    }

    // Zero channels would leave read's interleaved buffer empty, so such a stream is closed and
    // refused like an unreadable one.
    if (info.channels < 1 || ! (info.samplerate > 0))
    {
        sf_close (handle);
        whyNot = "not an audio file in a format it reads";
        return nullptr;
    }

    return std::unique_ptr<SoundFile> (
        new SoundFile (handle, info.channels, static_cast<double> (info.samplerate), info.frames, bytes));
}

SoundFile::SoundFile (sf_private_tag* h, int channels, double rate, juce::int64 claimed, juce::int64 bytes)
    : handle (h),
      numChannels (channels),
      sampleRate (rate),
      claimedFrames (juce::jmax<juce::int64> (0, claimed)),
      fileBytes (bytes)
{
}

SoundFile::~SoundFile() { sf_close (handle); }

int SoundFile::read (juce::AudioBuffer<float>& destination, int startSample, int numFrames)
{
    // File channels beyond the destination's are decoded and dropped; destination channels beyond
    // the file's are not written.
    const int channelsOut = juce::jmin (numChannels, destination.getNumChannels());
    // Keeps writes inside the destination: 1000 samples, startSample 900 and 512 frames asked
    // gives 100.
    numFrames = juce::jmin (numFrames, destination.getNumSamples() - startSample);
    if (ended || numFrames <= 0 || startSample < 0)
        return 0;

    // Sized once, on the first read, for one chunk of every file channel, e.g. 4096 x 2 = 8192
    // floats for stereo.
    if (interleaved.empty())
        interleaved.resize (static_cast<size_t> (kChunkFrames) * static_cast<size_t> (numChannels));

    int done = 0;
    while (done < numFrames)
    {
        const int wanted = juce::jmin (kChunkFrames, numFrames - done);
        const auto got = static_cast<int> (sf_readf_float (handle, interleaved.data(), wanted));
        if (got <= 0)
        {
            ended = true;
            break;
        }

        for (int channel = 0; channel < channelsOut; ++channel)
        {
            auto* out = destination.getWritePointer (channel, startSample + done);
            // Each frame holds numChannels samples in a row, so stepping by numChannels from the
            // channel's offset picks that channel's sample from each frame.
            const float* in = interleaved.data() + channel;
            for (int i = 0; i < got; ++i)
                out[i] = in[static_cast<size_t> (i) * static_cast<size_t> (numChannels)];
        }
        done += got;

        // A short chunk means the data ended or stopped decoding; setting ended keeps later reads
        // from decoding past it.
        if (got < wanted)
        {
            ended = true;
            break;
        }
    }
    return done;
}
