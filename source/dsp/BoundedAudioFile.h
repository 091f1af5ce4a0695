#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Opens audio files that may come from anyone without trusting their
    headers: what is read is bounded by what the file really holds.

    - Only regular files are opened, and opening never blocks (a FIFO or a
      device node is refused).
    - WAV and AIFF files reach the framework's readers as their format and
      audio chunks only: metadata chunks, whose parsers size buffers from the
      chunk headers and parse embedded XML recursively, are left out. A data
      chunk that claims more bytes than the file holds is cut to what it
      holds.
    - For compressed formats the length in samples is capped at what the
      file's size could encode. */
namespace BoundedAudioFile
{
/** No compressed format of the framework's reader set packs more sample
    frames than this into one byte of file: a FLAC frame carries at most
    65535 samples and takes at least 8 bytes, a Vorbis packet at most 4096
    and at least one. */
constexpr juce::int64 kMaxFramesPerCompressedByte = 8192;

/** True when the path names a regular file, after following links. Does
    not open the file. */
bool isRegularFile (const juce::File& file);

/** A stream over a regular file, or nullptr for anything else. The file's
    length is taken once, when it is opened. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

/** A reader from the first registered format that claims the file by its
    extension and can read it, with its lengthInSamples no longer than the
    file can hold; nullptr when none can. */
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file);
} // namespace BoundedAudioFile
