#include "dsp/ChunkedSpectra.h"

#include "dsp/VectorClones.h"

#include <algorithm>
#include <cstring>

// The sums are most of the engine's work. Besides the project's AVX2 build
// they have one with FMA and one with AVX-512: their rounding differs from
// the baseline's, by float error, which the convolution (held to -120 dB,
// not lane for lane) allows. Same conditions as VELTRANE_VECTOR_CLONES.
#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(__AVX2__) &&   \
    ! defined(VELTRANE_SANITIZED) && ! defined(VELTRANE_NO_VECTOR_CLONES)
#define VELTRANE_SUM_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VELTRANE_SUM_CLONES
#endif

namespace ChunkedSpectra
{
namespace
{
    constexpr int C = kBinsPerChunk;
    constexpr int H = C / 2;

    /** Half a chunk's bins: the compiler maps it onto one AVX register or two
    SSE ones. The sums stay in registers as long as no reference to them is
    taken. */
    typedef float Half __attribute__ ((vector_size (H * sizeof (float))));

    // Vectors are only passed by reference: by value, a vector wider than the
    // baseline's registers would change the calling convention between the
    // builds.
    __attribute__ ((always_inline)) inline void load (Half& half, const float* from) noexcept
    {
        std::memcpy (&half, from, sizeof (Half));
    }

    __attribute__ ((always_inline)) inline void store (float* to, const Half& half) noexcept
    {
        std::memcpy (to, &half, sizeof (Half));
    }

    /** Adds the product of one slot of x and h to a set of sums. */
    __attribute__ ((always_inline)) inline void accumulate (const float* x, const float* h, Half& re0, Half& re1,
                                                            Half& im0, Half& im1) noexcept
    {
        Half xr0, xr1, xi0, xi1, hr0, hr1, hi0, hi1;
        load (xr0, x);
        load (xr1, x + H);
        load (xi0, x + C);
        load (xi1, x + C + H);
        load (hr0, h);
        load (hr1, h + H);
        load (hi0, h + C);
        load (hi1, h + C + H);
        re0 += xr0 * hr0;
        re0 -= xi0 * hi0;
        re1 += xr1 * hr1;
        re1 -= xi1 * hi1;
        im0 += xr0 * hi0;
        im0 += xi0 * hr0;
        im1 += xr1 * hi1;
        im1 += xi1 * hr1;
    }

    /** The slots a sum runs over: `count` consecutive slots of x and of h. */
    struct Run
    {
        const float* x;
        const float* h;
        int count;
    };
} // namespace

VELTRANE_SUM_CLONES
void multiplyAccumulate (SpectrumSet input, int firstSlot, SpectrumSet response, int firstPartition, int count,
                         const float* initial, float* sum, int bins, int chunkBegin, int chunkEnd) noexcept
{
    // The input slots run from firstSlot to the end of the set, then on
    // from its start.
    const int firstRun = std::min (count, input.slots - firstSlot);
    const auto slotFloats = static_cast<std::size_t> (kFloatsPerSlot);

    for (int chunk = chunkBegin; chunk < chunkEnd; ++chunk)
    {
        const float* x = input.data + chunkStart (chunk, input.slots, 0);
        const float* h = response.data + chunkStart (chunk, response.slots, firstPartition);
        const Run runs[] = { { x + static_cast<std::size_t> (firstSlot) * slotFloats, h, firstRun },
                             { x, h + static_cast<std::size_t> (firstRun) * slotFloats, count - firstRun } };

        const auto offset = static_cast<std::size_t> (chunk) * C;
        Half re0 {}, re1 {}, im0 {}, im1 {};
        if (initial != nullptr)
        {
            load (re0, initial + offset);
            load (re1, initial + offset + H);
            load (im0, initial + bins + offset);
            load (im1, initial + bins + offset + H);
        }
        float first = re0[0], last = im0[0];

        // Two sets of sums, for even and odd slots, so that each addition
        // waits on the one two slots back rather than the one before.
        Half re2 {}, re3 {}, im2 {}, im3 {};
        for (const auto& run : runs)
        {
            const float* xs = run.x;
            const float* hs = run.h;
            int p = 0;
            for (; p + 1 < run.count; p += 2, xs += 2 * slotFloats, hs += 2 * slotFloats)
            {
                accumulate (xs, hs, re0, re1, im0, im1);
                accumulate (xs + slotFloats, hs + slotFloats, re2, re3, im2, im3);
            }
            if (p < run.count)
                accumulate (xs, hs, re0, re1, im0, im1);
        }
        re0 += re2;
        re1 += re3;
        im0 += im2;
        im1 += im3;

        // Bin 0 holds two real bins: the first and the last.
        if (chunk == 0)
        {
            for (const auto& run : runs)
                for (int p = 0; p < run.count; ++p)
                {
                    first += run.x[static_cast<std::size_t> (p) * slotFloats] *
                             run.h[static_cast<std::size_t> (p) * slotFloats];
                    last += run.x[static_cast<std::size_t> (p) * slotFloats + C] *
                            run.h[static_cast<std::size_t> (p) * slotFloats + C];
                }
            re0[0] = first;
            im0[0] = last;
        }

        store (sum + offset, re0);
        store (sum + offset + H, re1);
        store (sum + bins + offset, im0);
        store (sum + bins + offset + H, im1);
    }
}
} // namespace ChunkedSpectra
