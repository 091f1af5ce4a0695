#include "helpers/CraftedAudio.h"

#include "helpers/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace CraftedAudio
{

juce::MemoryBlock pcmFormatChunk (double rate, int channels, int bits)
{
    const int frameBytes = channels * bits / 8;
    return Bytes()
        .tag ("fmt ")
        .le32 (16)
        .le16 (1)
        .le16 (channels)
        .le32 (static_cast<juce::uint32> (rate))
        .le32 (static_cast<juce::uint32> (rate * frameBytes))
        .le16 (frameBytes)
        .le16 (bits)
        .block();
}

/** A RIFF file whose size field covers the chunks given. */
juce::MemoryBlock riff (const juce::MemoryBlock& chunks)
{
    return Bytes()
        .tag ("RIFF")
        .le32 (static_cast<juce::uint32> (chunks.getSize() + 4))
        .tag ("WAVE")
        .bytes (chunks)
        .block();
}

/** A 1 KB WAV file whose data chunk claims `claimedBytes`. */
juce::MemoryBlock wavClaiming (double rate, int channels, int bits, juce::uint32 claimedBytes)
{
    const auto chunks = Bytes()
                            .bytes (pcmFormatChunk (rate, channels, bits))
                            .tag ("data")
                            .le32 (claimedBytes)
                            .audio (1024 - 44)
                            .block();
    return Bytes().tag ("RIFF").le32 (0xfffffff0u).tag ("WAVE").bytes (chunks).block();
}

/** A short valid WAV followed by a chunk whose header claims `claimedBytes`. */
juce::MemoryBlock wavWithTrailingChunk (const char* type, juce::uint32 claimedBytes, const juce::MemoryBlock& body)
{
    const auto chunks = Bytes()
                            .bytes (pcmFormatChunk (48000.0, 1, 16))
                            .tag ("data")
                            .le32 (800)
                            .audio (800)
                            .tag (type)
                            .le32 (claimedBytes)
                            .bytes (body)
                            .block();
    return riff (chunks);
}

/** An RF64 file whose ds64 chunk claims `claimedBytes` of data, followed by
    `heldBytes` of 16-bit stereo audio. */
juce::MemoryBlock rf64Claiming (juce::uint64 claimedBytes, int heldBytes)
{
    return Bytes()
        .tag ("RF64")
        .le32 (0xffffffffu)
        .tag ("WAVE")
        .tag ("ds64")
        .le32 (28)
        .le32 (0xfffffff0u) // RIFF size, low and high words
        .le32 (0x7fffffffu)
        .le32 (static_cast<juce::uint32> (claimedBytes)) // data size, low and high words
        .le32 (static_cast<juce::uint32> (claimedBytes >> 32))
        .le32 (0) // fact sample count
        .le32 (0)
        .le32 (0) // table entries
        .bytes (pcmFormatChunk (48000.0, 2, 16))
        .tag ("data")
        .le32 (0xffffffffu)
        .audio (heldBytes)
        .block();
}

juce::MemoryBlock aiffCommon (int channels, juce::uint32 frames, int bits, double rate)
{
    return Bytes().tag ("COMM").be32 (18).be16 (channels).be32 (frames).be16 (bits).extended (rate).block();
}

juce::MemoryBlock aiff (const juce::MemoryBlock& chunks)
{
    return Bytes()
        .tag ("FORM")
        .be32 (static_cast<juce::uint32> (chunks.getSize() + 4))
        .tag ("AIFF")
        .bytes (chunks)
        .block();
}

juce::MemoryBlock aiffSound (juce::uint32 claimedBytes, int realBytes)
{
    return Bytes().tag ("SSND").be32 (claimedBytes).be32 (0).be32 (0).audio (realBytes).block();
}

/** Encodes the buffer with one of the framework's writers. */
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << "no " << format.getFormatName() << " writer";
            return {};
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return block;
}

/** A FLAC file of the audio given whose stream header claims `claimedFrames`. */
juce::MemoryBlock flacClaiming (const juce::AudioBuffer<float>& audio, double rate, juce::uint32 claimedFrames)
{
    juce::FlacAudioFormat flac;
    auto block = encode (flac, audio, rate, 16);
    // "fLaC", a 4-byte block header, then STREAMINFO: the 36-bit total sample
    // count fills the low nibble of its byte 13 and bytes 14 to 17.
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    bytes[8 + 13] &= 0xf0;
    for (int i = 0; i < 4; ++i)
        bytes[8 + 14 + i] = static_cast<juce::uint8> (claimedFrames >> (24 - 8 * i));
    return block;
}

juce::uint32 oggPageChecksum (const juce::uint8* page, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<juce::uint32> (page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

/** An Ogg Vorbis file of a few real pages whose last page claims to end at
    `claimedFrames`. */
juce::MemoryBlock oggClaiming (int channels, double rate, juce::int64 claimedFrames)
{
    // Noise fills several pages: the decoder takes the stream's start from
    // the first page, so that one must stay honest.
    juce::OggVorbisAudioFormat ogg;
    auto block = encode (ogg, TestHelpers::makeNoise (channels, 8000), rate, 16);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    const auto size = block.getSize();

    size_t lastPage = 0;
    for (size_t i = 0; i + 27 <= size; ++i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            lastPage = i;

    auto* page = bytes + lastPage;
    for (int i = 0; i < 8; ++i)
        page[6 + i] = static_cast<juce::uint8> (claimedFrames >> (8 * i));
    std::memset (page + 22, 0, 4);
    const auto pageSize = size - lastPage;
    const auto crc = oggPageChecksum (page, pageSize);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = static_cast<juce::uint8> (crc >> (8 * i));
    return block;
}

namespace
{
    juce::uint8 flacCrc8 (const juce::uint8* data, size_t size)
    {
        juce::uint8 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<juce::uint8> ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        return crc;
    }

    juce::uint16 flacCrc16 (const juce::uint8* data, size_t size)
    {
        juce::uint16 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= static_cast<juce::uint16> (data[i] << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<juce::uint16> ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
        }
        return crc;
    }
} // namespace

juce::MemoryBlock flacOfConstantBlocks (int numBlocks)
{
    constexpr int kBlockSize = 65535;
    constexpr juce::uint64 kRate = 48000;
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeByte (static_cast<char> (0x80)); // the last metadata block: STREAMINFO, 34 bytes
    out.writeByte (0);
    out.writeByte (0);
    out.writeByte (34);
    out.writeShortBigEndian (static_cast<short> (kBlockSize)); // smallest and largest block
    out.writeShortBigEndian (static_cast<short> (kBlockSize));
    for (int i = 0; i < 6; ++i)
        out.writeByte (0); // frame sizes unknown
    // Rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36).
    const juce::uint64 format = kRate << 44 | juce::uint64 { 0 } << 41 | juce::uint64 { 15 } << 36 |
                                static_cast<juce::uint64> (numBlocks) * kBlockSize;
    out.writeInt64BigEndian (static_cast<juce::int64> (format));
    for (int i = 0; i < 16; ++i)
        out.writeByte (0); // no MD5 signature

    for (int frame = 0; frame < numBlocks; ++frame)
    {
        std::vector<juce::uint8> bytes { 0xff, 0xf8, 0x70, 0x00 }; // fixed blocks, size at the end, mono
        if (frame < 0x80)
            bytes.push_back (static_cast<juce::uint8> (frame));
        else
        {
            bytes.push_back (static_cast<juce::uint8> (0xc0 | frame >> 6));
            bytes.push_back (static_cast<juce::uint8> (0x80 | (frame & 0x3f)));
        }
        bytes.push_back (static_cast<juce::uint8> ((kBlockSize - 1) >> 8));
        bytes.push_back (static_cast<juce::uint8> ((kBlockSize - 1) & 0xff));
        bytes.push_back (flacCrc8 (bytes.data(), bytes.size()));
        bytes.push_back (0x00); // a constant subframe
        bytes.push_back (0x10); // of 0x1000
        bytes.push_back (0x00);
        const auto crc = flacCrc16 (bytes.data(), bytes.size());
        bytes.push_back (static_cast<juce::uint8> (crc >> 8));
        bytes.push_back (static_cast<juce::uint8> (crc & 0xff));
        out.write (bytes.data(), bytes.size());
    }
    return out.getMemoryBlock();
}
} // namespace CraftedAudio
