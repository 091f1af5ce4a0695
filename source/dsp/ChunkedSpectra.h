#pragma once

#include <cstddef>

/** How the convolution engine stores spectra, and the one operation that
    runs over all of them: multiplying the input spectra of the last P
    blocks by the P partitions of a response and summing the products.

    A spectrum of B bins (B a multiple of kBinsPerChunk) is cut into chunks
    of kBinsPerChunk bins, each kept as the real parts of its bins followed
    by their imaginary parts. A set of spectra that is summed over (the
    input spectra of a stage, the partitions of its response) keeps the
    same chunk of every spectrum together: chunk c of the spectrum in slot s
    of a set with S slots starts at float (c * S + s) * kFloatsPerSlot. The
    sum over every partition for a range of bins is then one pass over
    contiguous memory, with the sums for a chunk held in registers.

    The spectrum of 2B real samples has B + 1 bins of which the first and
    the last are real: bin 0 holds the first as its real part and the last
    as its imaginary part, and is multiplied as two real numbers.

    A single spectrum that is not summed over (the sum itself) is kept
    split: the B real parts, then the B imaginary parts. */
namespace ChunkedSpectra
{
constexpr int kBinsPerChunk = 16;
constexpr int kFloatsPerSlot = 2 * kBinsPerChunk;

/** The floats a set of `slots` spectra of `bins` bins takes. */
inline std::size_t floatsFor (int bins, int slots) noexcept
{
    return static_cast<std::size_t> (bins) * 2 * static_cast<std::size_t> (slots);
}

/** Where chunk `chunk` of the spectrum in `slot` starts. */
inline std::size_t chunkStart (int chunk, int slots, int slot) noexcept
{
    return (static_cast<std::size_t> (chunk) * static_cast<std::size_t> (slots) + static_cast<std::size_t> (slot)) *
           kFloatsPerSlot;
}

/** A set of spectra and the number of slots it has. */
struct SpectrumSet
{
    const float* data;
    int slots;
};

/** For the chunks [chunkBegin, chunkEnd) of spectra of `bins` bins:
    sum = initial (or zero when null) + the sum over p < count of
    input[slot (firstSlot + p) mod input.slots] times
    response[slot firstPartition + p]. `sum` and `initial` are split
    spectra (bins real parts, then bins imaginary parts). */
void multiplyAccumulate (SpectrumSet input, int firstSlot, SpectrumSet response, int firstPartition, int count,
                         const float* initial, float* sum, int bins, int chunkBegin, int chunkEnd) noexcept;
} // namespace ChunkedSpectra
