/*
 * Opens audio files for decoding so that a reader is never told the file holds more than the bytes
 * on disk. openRegularFile admits only regular files and returns a RegularFileStream whose length
 * is fixed when the file is opened. For WAV and AIFF, createReader walks the chunks with wavLayout
 * or aiffLayout, keeps the format chunk, finds the samples and builds a fresh header whose sizes
 * describe only the sample bytes actually present. A SplicedStream then presents that header
 * followed by a window onto those bytes, so the framework reader sees a small, consistent file.
 * Other formats get the raw stream, and every reader's length is clamped afterwards.
 */
#include "dsp/BoundedAudioFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedAudioFile
{
namespace
{
    /** Reads a regular file through its descriptor, never past the length it
    had when it was opened. */
    class RegularFileStream final : public juce::InputStream
    {
    public:
        // Takes over the descriptor; length is the size fstat reported at open time, and read
        // never goes past it even if the file grows later.
        RegularFileStream (int descriptor, juce::int64 length)
            : fd (descriptor),
              size (length)
        {
        }

        // Closes the descriptor when the stream is destroyed, so the descriptor handed in is
        // closed here and nowhere else.
        ~RegularFileStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return size; }
        bool isExhausted() override { return position >= size; }
        juce::int64 getPosition() override { return position; }

        // Accepts any position and treats negatives as 0; a position past size is kept, which
        // makes read return 0 and isExhausted true.
        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jmax<juce::int64> (0, newPosition);
            return true;
        }

        // Reads with pread at the stored position, so the descriptor's own offset is never used.
        // wanted is clamped to what is left before size: at position 90 of 100 with maxBytes 64 it
        // is 10, and past the end size - position is negative, which gives 0.
        int read (void* destination, int maxBytes) override
        {
            const auto wanted = destination == nullptr ? 0 : juce::jlimit<juce::int64> (0, maxBytes, size - position);
            auto* bytes = static_cast<char*> (destination);
            juce::int64 done = 0;

            while (done < wanted)
            {
                const auto got = ::pread (fd, bytes + done, static_cast<size_t> (wanted - done),
                                          static_cast<off_t> (position + done));
                // A read interrupted by a signal is retried; any other error, or end of file, ends
                // the loop with what was read so far.
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += got;
            }

            // Only bytes actually read advance the position, so after a short read the next read
            // starts at the right place.
            position += done;
            return static_cast<int> (done);
        }

    private:
        const int fd;
        const juce::int64 size;
        juce::int64 position = 0;
    };

    /** A rebuilt header followed by a window onto another stream. */
    class SplicedStream final : public juce::InputStream
    {
    public:
        // After the header come windowLength bytes of sourceStream, starting at windowStart; this
        // stream owns the source.
        SplicedStream (juce::MemoryBlock headerBytes, std::unique_ptr<juce::InputStream> sourceStream,
                       juce::int64 windowStart, juce::int64 windowLength)
            : header (std::move (headerBytes)),
              source (std::move (sourceStream)),
              start (windowStart),
              total (static_cast<juce::int64> (header.getSize()) + windowLength)
        {
        }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jmax<juce::int64> (0, newPosition);
            return true;
        }

        // Serves header bytes from memory, then maps each later position p to source position
        // start + p - headerSize. With a 44-byte header and start 1000, reading 100 bytes at
        // position 40 copies 4 header bytes and then reads 96 bytes from source offset 1000.
        int read (void* destination, int maxBytes) override
        {
            const auto wanted = destination == nullptr ? 0 : juce::jlimit<juce::int64> (0, maxBytes, total - position);
            auto* bytes = static_cast<char*> (destination);
            const auto headerSize = static_cast<juce::int64> (header.getSize());
            juce::int64 done = 0;

            while (done < wanted)
            {
                if (position < headerSize)
                {
                    const auto count = juce::jmin (wanted - done, headerSize - position);
                    std::memcpy (bytes + done, static_cast<const char*> (header.getData()) + position,
                                 static_cast<size_t> (count));
                    done += count;
                    position += count;
                    continue;
                }

                // The source is positioned on every pass, because setPosition on this stream moves
                // only position, and an earlier read may have left the source anywhere.
                source->setPosition (start + position - headerSize);
                const auto got = source->read (bytes + done, static_cast<int> (wanted - done));
                // A source that yields nothing ends the read early, and the caller gets a short
                // count.
                if (got <= 0)
                    break;
                done += got;
                position += got;
            }

            return static_cast<int> (done);
        }

    private:
        const juce::MemoryBlock header;
        const std::unique_ptr<juce::InputStream> source;
        const juce::int64 start, total;
        juce::int64 position = 0;
    };

    /** Where a WAV or AIFF file keeps its samples, and a header that describes
    only them. */
    struct Layout
    {
        // The rebuilt header, in the same format as the original file.
        juce::MemoryBlock header;
        // dataStart is where the samples begin in the original file; dataLength is how many bytes
        // of whole frames are kept from there.
        juce::int64 dataStart = 0;
        juce::int64 dataLength = 0;
        // Bytes per frame across all channels; it is never 0, so dividing by it is defined.
        int frameBytes = 1;
    };

    // Large enough for WAVE_FORMAT_EXTENSIBLE and for AIFC's COMM with its
    // compression name.
    constexpr juce::uint32 kMaxFormatChunkBytes = 256;
    // Keeps a frame well inside the framework readers' 5760-byte scratch buffer.
    constexpr int kMaxChannels = 256;
    constexpr juce::int64 kMaxRiffBytes = 0xffffffffLL; // beyond this, RF64
    constexpr juce::int64 kMaxFormBytes = 0x7fffffffLL; // the AIFF reader takes FORM's size as signed

    // Succeeds only when the seek works and all numBytes arrive; a short read at the end of the
    // file counts as failure.
    bool readAt (juce::InputStream& in, juce::int64 position, void* destination, int numBytes)
    {
        return in.setPosition (position) && in.read (destination, numBytes) == numBytes;
    }

    bool isTag (const char* bytes, const char* tag) { return std::memcmp (bytes, tag, 4) == 0; }

    bool isPlainSampleSize (int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

    /** The samples a file holds: what its data chunk claims, no more than the
    file has after the chunk's start, in whole frames. */
    juce::int64 heldBytes (juce::int64 claimed, juce::int64 dataStart, juce::int64 fileSize, int frameBytes)
    {
        // Example: a claim of 1000 bytes at dataStart 44 in a 500-byte file leaves 456 bytes
        // available, and with 6-byte frames all 456 stay (76 frames). A claim of 100 with room to
        // spare gives 96. A negative claim, or a start past the end, gives 0.
        return juce::jlimit<juce::int64> (0, juce::jmax<juce::int64> (0, fileSize - dataStart), claimed) / frameBytes *
               frameBytes;
    }

    // Returns nullopt unless the file is a RIFF or RF64 WAVE with a usable fmt chunk, a data chunk
    // and a sample layout the reader decodes itself.
    std::optional<Layout> wavLayout (juce::InputStream& in)
    {
        const auto fileSize = in.getTotalLength();
        char head[12];
        if (! readAt (in, 0, head, 12) || ! isTag (head + 8, "WAVE"))
            return std::nullopt;

        const bool rf64 = isTag (head, "RF64");
        if (! rf64 && ! isTag (head, "RIFF"))
            return std::nullopt;

        juce::MemoryBlock format;
        std::optional<juce::int64> ds64DataSize;
        juce::int64 dataStart = -1, claimed = 0;

        // Walks the chunks until a chunk header would cross the end of the file. Only the first
        // fmt and the first data chunk count; later ones are skipped by their size, like unknown
        // chunks.
        for (juce::int64 position = 12; position + 8 <= fileSize;)
        {
            char chunk[8];
            if (! readAt (in, position, chunk, 8))
                break;

            const auto size = static_cast<juce::uint32> (juce::ByteOrder::littleEndianInt (chunk + 4));
            const auto body = position + 8;
            auto length = static_cast<juce::int64> (size);

            // The ds64 body holds an 8-byte RIFF size and then an 8-byte data size, so the data
            // size sits at offset 8. It is used only if ds64 comes before the data chunk.
            if (isTag (chunk, "ds64") && rf64 && size >= 28)
            {
                char sizes[16];
                if (readAt (in, body, sizes, 16))
                    ds64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (sizes + 8));
            }
            else if (isTag (chunk, "fmt ") && format.isEmpty())
            {
                if (size < 16 || size > kMaxFormatChunkBytes)
                    return std::nullopt;
                format.setSize (size);
                if (! readAt (in, body, format.getData(), static_cast<int> (size)))
                    return std::nullopt;
            }
            else if (isTag (chunk, "data") && dataStart < 0)
            {
                // RF64 gives the real size of its data chunk in ds64.
                dataStart = body;
                claimed = rf64 && ds64DataSize ? *ds64DataSize : length;
                // Setting length to the claim makes the walk jump over the samples by their real
                // size, even when the 32-bit size is an RF64 placeholder.
                length = claimed;
            }

            // A ds64 size read as 64 bits can come out negative; the walk stops rather than move
            // backwards, and keeps what it has found.
            if (length < 0)
                break;
            // Chunks are padded to an even length, so an odd size advances one extra byte.
            position = body + length + (length & 1);
        }

        if (format.isEmpty() || dataStart < 0)
            return std::nullopt;

        const auto* fields = static_cast<const juce::uint8*> (format.getData());
        // In fmt, the format tag is at offset 0, the channel count at 2 and the bits per sample at
        // 14; the 16-byte minimum keeps all three inside.
        const int formatTag = juce::ByteOrder::littleEndianShort (fields);
        const int channels = juce::ByteOrder::littleEndianShort (fields + 2);
        const int bits = juce::ByteOrder::littleEndianShort (fields + 14);

        // Integer PCM, float and extensible: what the reader decodes itself
        // (Vorbis inside WAV is left out).
        constexpr int kPcm = 1, kFloat = 3, kExtensible = 0xfffe;
        if ((formatTag != kPcm && formatTag != kFloat && formatTag != kExtensible) || channels < 1 ||
            channels > kMaxChannels || ! isPlainSampleSize (bits))
            return std::nullopt;

        Layout layout;
        // Bits are limited to whole bytes, so each channel takes 1 to 4 bytes; 2 channels of 24
        // bits give 6.
        layout.frameBytes = channels * bits / 8;
        layout.dataStart = dataStart;
        layout.dataLength = heldBytes (claimed, dataStart, fileSize, layout.frameBytes);

        // Beyond 4 GB the sizes move to a ds64 chunk (RF64), as the reader expects.
        const auto formatBytes = static_cast<juce::int64> (format.getSize());
        // The RIFF size counts WAVE, the fmt chunk with its header and pad, the data chunk header
        // and the samples. For a 16-byte fmt and 1000 data bytes it is 4+8+16+8+1000 = 1036, and
        // the header written below is 44 bytes.
        const auto plainRiffBytes = 4 + 8 + formatBytes + (formatBytes & 1) + 8 + layout.dataLength;
        const bool needsRf64 = plainRiffBytes > kMaxRiffBytes;
        constexpr int kDs64Bytes = 28;

        juce::MemoryOutputStream header;
        header.write (needsRf64 ? "RF64" : "RIFF", 4);
        // -1 writes 0xFFFFFFFF, the RF64 placeholder; otherwise the size fits in 32 bits.
        header.writeInt (needsRf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (plainRiffBytes)));
        header.write ("WAVE", 4);
        if (needsRf64)
        {
            header.write ("ds64", 4);
            header.writeInt (kDs64Bytes);
            // The RIFF size grows by the 36 bytes of the ds64 chunk's header and body.
            header.writeInt64 (plainRiffBytes + 8 + kDs64Bytes);
            header.writeInt64 (layout.dataLength);
            header.writeInt64 (0); // sample count of a fact chunk: none
            header.writeInt (0);   // table entries
        }
        header.write ("fmt ", 4);
        header.writeInt (static_cast<int> (formatBytes));
        header.write (format.getData(), format.getSize());
        if ((formatBytes & 1) != 0)
            header.writeByte (0);
        header.write ("data", 4);
        header.writeInt (needsRf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (layout.dataLength)));
        layout.header = header.getMemoryBlock();
        return layout;
    }

    // Accepts only big-endian AIFF or AIFC. Returns nullopt on the same grounds as wavLayout, and
    // also when the rebuilt FORM size would exceed what the reader takes.
    std::optional<Layout> aiffLayout (juce::InputStream& in)
    {
        const auto fileSize = in.getTotalLength();
        char head[12];
        if (! readAt (in, 0, head, 12) || ! isTag (head, "FORM") ||
            ! (isTag (head + 8, "AIFF") || isTag (head + 8, "AIFC")))
            return std::nullopt;

        juce::MemoryBlock common;
        juce::int64 dataStart = -1, claimed = 0;

        for (juce::int64 position = 12; position + 8 <= fileSize;)
        {
            char chunk[8];
            if (! readAt (in, position, chunk, 8))
                break;

            const auto size = static_cast<juce::uint32> (juce::ByteOrder::bigEndianInt (chunk + 4));
            const auto body = position + 8;

            if (isTag (chunk, "COMM") && common.isEmpty())
            {
                if (size < 18 || size > kMaxFormatChunkBytes)
                    return std::nullopt;
                common.setSize (size);
                if (! readAt (in, body, common.getData(), static_cast<int> (size)))
                    return std::nullopt;
            }
            else if (isTag (chunk, "SSND") && dataStart < 0)
            {
                char offsets[8];
                if (! readAt (in, body, offsets, 8))
                    return std::nullopt;
                // SSND starts with a 4-byte offset and a 4-byte block size, and the samples begin
                // offset bytes after them. The claim is the chunk size less those 8 bytes and the
                // offset; it can go negative, and heldBytes then clamps it to 0.
                const auto offset =
                    static_cast<juce::int64> (static_cast<juce::uint32> (juce::ByteOrder::bigEndianInt (offsets)));
                dataStart = body + 8 + offset;
                claimed = static_cast<juce::int64> (size) - 8 - offset;
            }

            // size is unsigned, so this walk always moves forward and needs no check for a
            // negative length.
            position = body + size + (size & 1);
        }

        if (common.isEmpty() || dataStart < 0)
            return std::nullopt;

        const auto* fields = static_cast<const juce::uint8*> (common.getData());
        // COMM holds the channel count at 0 and the sample size at 6, both inside the 18-byte
        // minimum. The bytes between them are copied into the new header as found, and
        // lengthInSamples is clamped later in createReader.
        const int channels = juce::ByteOrder::bigEndianShort (fields);
        const int bits = juce::ByteOrder::bigEndianShort (fields + 6);
        if (channels < 1 || channels > kMaxChannels || ! isPlainSampleSize (bits))
            return std::nullopt;

        Layout layout;
        layout.frameBytes = channels * bits / 8;
        layout.dataStart = dataStart;
        layout.dataLength = heldBytes (claimed, dataStart, fileSize, layout.frameBytes);

        const auto commonBytes = static_cast<juce::int64> (common.getSize());
        // The FORM size counts the form type, the COMM chunk with its pad, the SSND chunk header,
        // its offset and block-size fields, and the samples.
        const auto formBytes = 4 + 8 + commonBytes + (commonBytes & 1) + 8 + 8 + layout.dataLength;
        if (formBytes > kMaxFormBytes)
            return std::nullopt;

        juce::MemoryOutputStream header;
        header.write ("FORM", 4);
        header.writeIntBigEndian (static_cast<int> (formBytes));
        // Keeps the original form type, so an AIFC file stays AIFC and the compression fields in
        // its COMM still match.
        header.write (head + 8, 4);
        header.write ("COMM", 4);
        header.writeIntBigEndian (static_cast<int> (commonBytes));
        header.write (common.getData(), common.getSize());
        if ((commonBytes & 1) != 0)
            header.writeByte (0);
        header.write ("SSND", 4);
        header.writeIntBigEndian (static_cast<int> (8 + layout.dataLength));
        // Both are 0 because in the spliced stream the samples follow directly.
        header.writeIntBigEndian (0); // offset
        header.writeIntBigEndian (0); // block size
        layout.header = header.getMemoryBlock();
        return layout;
    }
} // namespace

// stat follows symbolic links, so a link to a regular file passes; a missing path fails.
bool isRegularFile (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// Returns nullptr for anything that is not a regular file or cannot be opened read-only.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    // Checked before opening, since opening a device can have effects of its
    // own; checked again on the open descriptor, in case the path changed.
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    if (! isRegularFile (file))
        return nullptr;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    // The length comes from fstat on the open descriptor, not from the earlier path check.
    return std::make_unique<RegularFileStream> (fd, static_cast<juce::int64> (info.st_size));
}

// Tries each format whose canHandleFile accepts the file and opens the file again for each
// attempt. A failed layout or a failed reader moves on to the next format; nullptr means none
// succeeded.
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = openRegularFile (file);
        if (stream == nullptr)
            continue;

        const bool isWav = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr;
        const bool isAiff = dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
        juce::int64 maxFrames = 0;

        if (isWav || isAiff)
        {
            auto layout = isWav ? wavLayout (*stream) : aiffLayout (*stream);
            if (! layout)
                continue;

            // The number of whole frames in the kept data; for example, 96 bytes of 6-byte frames
            // is 16.
            maxFrames = layout->dataLength / layout->frameBytes;
            stream = std::make_unique<SplicedStream> (std::move (layout->header), std::move (stream), layout->dataStart,
                                                      layout->dataLength);
        }
        else
        {
            // With no layout there is no sample count to check, so the frame limit is scaled from
            // the file's byte length by kMaxFramesPerCompressedByte.
            maxFrames = stream->getTotalLength() * kMaxFramesPerCompressedByte;
        }

        // The format takes the stream over, and deletes it when it fails.
        if (auto* reader = format->createReaderFor (stream.release(), true))
        {
            // Clamps the length the decoder read from the header fields to between 0 and the
            // frames that the bytes allow.
            reader->lengthInSamples = juce::jlimit<juce::int64> (0, maxFrames, reader->lengthInSamples);
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return nullptr;
}
} // namespace BoundedAudioFile
