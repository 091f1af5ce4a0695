#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

/** Audio files built byte by byte, for what a well-behaved writer never
    writes: headers that claim more than the file holds. */
namespace CraftedAudio
{
/** Builds a file byte by byte: RIFF fields are little-endian, AIFF fields big-endian. */
struct Bytes
{
    juce::MemoryOutputStream out;

    Bytes& tag (const char* fourCC)
    {
        out.write (fourCC, 4);
        return *this;
    }
    Bytes& le16 (int value)
    {
        out.writeShort (static_cast<short> (value));
        return *this;
    }
    Bytes& le32 (juce::uint32 value)
    {
        out.writeInt (static_cast<int> (value));
        return *this;
    }
    Bytes& be16 (int value)
    {
        out.writeShortBigEndian (static_cast<short> (value));
        return *this;
    }
    Bytes& be32 (juce::uint32 value)
    {
        out.writeIntBigEndian (static_cast<int> (value));
        return *this;
    }
    /** An 80-bit extended float, as AIFF stores its sample rate. */
    Bytes& extended (double value)
    {
        int exponent = 0;
        const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
        be16 (16382 + exponent);
        const auto bits = static_cast<juce::uint64> (std::ldexp (mantissa, 64));
        out.writeInt64BigEndian (static_cast<juce::int64> (bits));
        return *this;
    }
    /** Audio-like bytes: a spike every 16 bytes over a low constant. */
    Bytes& audio (int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            out.writeByte (static_cast<char> (i % 16 == 0 ? 0x60 : 0x08));
        return *this;
    }
    Bytes& repeat (const char* text, int times)
    {
        for (int i = 0; i < times; ++i)
            out.write (text, std::strlen (text));
        return *this;
    }
    Bytes& bytes (const juce::MemoryBlock& block)
    {
        out.write (block.getData(), block.getSize());
        return *this;
    }
    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

juce::MemoryBlock pcmFormatChunk (double rate, int channels, int bits);

/** A RIFF file whose size field covers the chunks given. */
juce::MemoryBlock riff (const juce::MemoryBlock& chunks);

/** A 1 KB WAV file whose data chunk claims `claimedBytes`. */
juce::MemoryBlock wavClaiming (double rate, int channels, int bits, juce::uint32 claimedBytes);

/** A short valid WAV followed by a chunk whose header claims `claimedBytes`. */
juce::MemoryBlock wavWithTrailingChunk (const char* type, juce::uint32 claimedBytes, const juce::MemoryBlock& body);

/** An RF64 file whose ds64 chunk claims `claimedBytes` of data, followed by
    `heldBytes` of 16-bit stereo audio. */
juce::MemoryBlock rf64Claiming (juce::uint64 claimedBytes, int heldBytes);

juce::MemoryBlock aiffCommon (int channels, juce::uint32 frames, int bits, double rate);

juce::MemoryBlock aiff (const juce::MemoryBlock& chunks);

juce::MemoryBlock aiffSound (juce::uint32 claimedBytes, int realBytes);

/** Encodes the buffer with one of the framework's writers. */
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& buffer, double rate, int bits);

/** A FLAC file of the audio given whose stream header claims `claimedFrames`. */
juce::MemoryBlock flacClaiming (const juce::AudioBuffer<float>& audio, double rate, juce::uint32 claimedFrames);

juce::uint32 oggPageChecksum (const juce::uint8* page, size_t size);

/** An Ogg Vorbis file of a few real pages whose last page claims to end at
    `claimedFrames`. */
juce::MemoryBlock oggClaiming (int channels, double rate, juce::int64 claimedFrames);

/** A mono 16-bit 48 kHz FLAC stream of `numBlocks` frames of 65535 samples,
    each a constant subframe of a few bytes: some 5000 decoded samples per
    byte of file, as no encoder of real audio writes. */
juce::MemoryBlock flacOfConstantBlocks (int numBlocks);
} // namespace CraftedAudio
