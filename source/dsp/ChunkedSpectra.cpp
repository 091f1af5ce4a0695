#include "dsp/ChunkedSpectra.h"

#include "dsp/VectorClones.h"

#include <algorithm>
#include <cstring>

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

    /** The slots a sum runs over: `count` consecutive slots of x and of h. */
    struct Run
    {
        const float* x;
        const float* h;
        int count;
    };
} // namespace

VELTRANE_VECTOR_CLONES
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

        for (const auto& run : runs)
        {
            const float* xs = run.x;
            const float* hs = run.h;
            for (int p = 0; p < run.count; ++p, xs += slotFloats, hs += slotFloats)
            {
                Half xr0, xr1, xi0, xi1, hr0, hr1, hi0, hi1;
                load (xr0, xs);
                load (xr1, xs + H);
                load (xi0, xs + C);
                load (xi1, xs + C + H);
                load (hr0, hs);
                load (hr1, hs + H);
                load (hi0, hs + C);
                load (hi1, hs + C + H);
                re0 += xr0 * hr0 - xi0 * hi0;
                re1 += xr1 * hr1 - xi1 * hi1;
                im0 += xr0 * hi0 + xi0 * hr0;
                im1 += xr1 * hi1 + xi1 * hr1;
            }
        }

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
