#include "dsp/SlicedRealFft.h"

#include "dsp/FftwPlans.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace
{
constexpr int C = ChunkedSpectra::kBinsPerChunk;

int log2Of (int value)
{
    int bits = 0;
    while ((1 << bits) < value)
        ++bits;
    return bits;
}

fftwf_complex* asComplex (float* data) noexcept { return reinterpret_cast<fftwf_complex*> (data); }

// FFTW's out-of-place transforms leave their input alone; its interface
// just does not say so.
float* writable (const float* data) noexcept { return const_cast<float*> (data); }

std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

/** Multiplies `count` interleaved complex numbers by the twiddles (or their
    conjugates when `conjugate` is -1). */
VELTRANE_VECTOR_CLONES
void multiplyByTwiddles (float* data, const float* twiddles, std::size_t count, float conjugate) noexcept
{
    for (std::size_t i = 0; i < 2 * count; i += 2)
    {
        const float re = data[i], im = data[i + 1];
        const float wr = twiddles[i], wi = conjugate * twiddles[i + 1];
        data[i] = re * wr - im * wi;
        data[i + 1] = re * wi + im * wr;
    }
}

// Between the complex transform Z of M points and the real transform X,
// with W = exp (-pi i / M) and its powers split into real parts (wr) and
// imaginary parts (wi). Bin 0 pairs with bin M, which is bin 0 again.

/** X[k] = E + W^k O for k = first + j, j in [0, n), where
    E = (Z[k] + conj Z[M - k]) / 2 is the transform of the even samples and
    O = (Z[k] - conj Z[M - k]) / 2i that of the odd ones. Z[k] is at j of
    (zr, zi), Z[M - k] at n - 1 - j of (mr, mi); the twiddles start at
    `first`. */
VELTRANE_VECTOR_CLONES
void unpackBins (const float* __restrict zr, const float* __restrict zi, const float* __restrict mr,
                 const float* __restrict mi, const float* __restrict wr, const float* __restrict wi,
                 float* __restrict re, float* __restrict im, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float ar = zr[j], ai = zi[j], br = mr[n - 1 - j], bi = -mi[n - 1 - j];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float or_ = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        re[j] = er + (wr[j] * or_ - wi[j] * oi);
        im[j] = ei + (wr[j] * oi + wi[j] * or_);
    }
}

/** `n` interleaved complex numbers into split parts. */
VELTRANE_VECTOR_CLONES
void deinterleave (const float* __restrict z, float* __restrict re, float* __restrict im, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        re[j] = z[2 * j];
        im[j] = z[2 * j + 1];
    }
}

/** The unpacking undone from a split spectrum Y, for k in [begin, end),
    0 < begin: E = (Y[k] + conj Y[M - k]) / 2,
    O = (Y[k] - conj Y[M - k]) conj (W^k) / 2 and Z[k] = E + iO. */
VELTRANE_VECTOR_CLONES
void packBins (const float* __restrict yr, const float* __restrict yi, int size, const float* __restrict wr,
               const float* __restrict wi, float* __restrict z, int begin, int end) noexcept
{
    for (int k = begin; k < end; ++k)
    {
        const int m = size - k;
        const float ar = yr[k], ai = yi[k], br = yr[m], bi = -yi[m];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float or_ = dr * wr[k] + di * wi[k], oi = di * wr[k] - dr * wi[k];
        z[2 * k] = er - oi;
        z[2 * k + 1] = ei + or_;
    }
}
} // namespace

const SlicedRealFft& SlicedRealFft::forSize (int complexSize)
{
    // Never destroyed (engines may run until the very end of the process),
    // and reachable to the end.
    static std::mutex lock;
    static auto* made = new std::map<int, std::unique_ptr<SlicedRealFft>>();
    const std::scoped_lock scoped (lock);
    auto& slot = (*made)[complexSize];
    if (slot == nullptr)
        slot.reset (new SlicedRealFft (complexSize));
    return *slot;
}

SlicedRealFft::SlicedRealFft (int complexSize)
    : size (complexSize),
      rows (1 << ((log2Of (complexSize) + 1) / 2)),
      columns (complexSize / rows)
{
    assert (complexSize >= 256 && (complexSize & (complexSize - 1)) == 0);
    constexpr int n = kTransformsPerSlice;

    // The first pass reads column c, row r of the input at r * columns + c
    // and writes it at c * rows + r; the second reads row r, column c of
    // that at c * rows + r and writes bin r + rows * c.
    forwardFirst = FftwPlans::complexBatch ({ rows, n, columns, 1, 1, rows, FFTW_FORWARD });
    forwardSecond = FftwPlans::complexBatch ({ columns, n, rows, 1, rows, 1, FFTW_FORWARD });
    inverseFirst = FftwPlans::complexBatch ({ rows, n, columns, 1, 1, rows, FFTW_BACKWARD });
    inverseSecond = FftwPlans::complexBatch ({ columns, n, rows, 1, rows, 1, FFTW_BACKWARD });

    const double pi = std::acos (-1.0);
    passTwiddles.resize (2 * at (size));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            const double angle = -2.0 * pi * static_cast<double> (c) * static_cast<double> (r) / size;
            const auto index = 2 * at (c * rows + r);
            passTwiddles[index] = static_cast<float> (std::cos (angle));
            passTwiddles[index + 1] = static_cast<float> (std::sin (angle));
        }

    binTwiddles.resize (2 * at (size));
    for (int k = 0; k < size; ++k)
    {
        const double angle = -pi * static_cast<double> (k) / size;
        binTwiddles[at (k)] = static_cast<float> (std::cos (angle));
        binTwiddles[at (size + k)] = static_cast<float> (std::sin (angle));
    }
}

void SlicedRealFft::twiddle (float* scratch, int sliceBegin, int sliceEnd, float conjugate) const noexcept
{
    // Column c, row r, by exp (-+2 pi i c r / M).
    const auto begin = at (sliceBegin * kTransformsPerSlice * rows);
    const auto end = at (sliceEnd * kTransformsPerSlice * rows);
    multiplyByTwiddles (scratch + 2 * begin, passTwiddles.data() + 2 * begin, end - begin, conjugate);
}

void SlicedRealFft::forwardFirstPass (const float* reals, float* scratch, int sliceBegin, int sliceEnd) const noexcept
{
    for (int slice = sliceBegin; slice < sliceEnd; ++slice)
    {
        const int column = slice * kTransformsPerSlice;
        fftwf_execute_dft (forwardFirst, asComplex (writable (reals) + 2 * column),
                           asComplex (scratch + 2 * at (column * rows)));
    }
    twiddle (scratch, sliceBegin, sliceEnd, 1.0f);
}

void SlicedRealFft::forwardSecondPass (const float* scratch, float* transformed, int sliceBegin,
                                       int sliceEnd) const noexcept
{
    for (int slice = sliceBegin; slice < sliceEnd; ++slice)
    {
        const int row = slice * kTransformsPerSlice;
        fftwf_execute_dft (forwardSecond, asComplex (writable (scratch) + 2 * row), asComplex (transformed + 2 * row));
    }
}

void SlicedRealFft::inverseFirstPass (const float* transformed, float* scratch, int sliceBegin,
                                      int sliceEnd) const noexcept
{
    for (int slice = sliceBegin; slice < sliceEnd; ++slice)
    {
        const int column = slice * kTransformsPerSlice;
        fftwf_execute_dft (inverseFirst, asComplex (writable (transformed) + 2 * column),
                           asComplex (scratch + 2 * at (column * rows)));
    }
    twiddle (scratch, sliceBegin, sliceEnd, -1.0f);
}

void SlicedRealFft::inverseSecondPass (const float* scratch, float* reals, int sliceBegin, int sliceEnd) const noexcept
{
    for (int slice = sliceBegin; slice < sliceEnd; ++slice)
    {
        const int row = slice * kTransformsPerSlice;
        fftwf_execute_dft (inverseSecond, asComplex (writable (scratch) + 2 * row), asComplex (reals + 2 * row));
    }
}

void SlicedRealFft::unpack (const float* transformed, float* spectra, int slots, int slot, int sliceBegin,
                            int sliceEnd) const noexcept
{
    constexpr int n = kBinsPerSlice;
    const float* z = transformed;
    for (int slice = sliceBegin; slice < sliceEnd; ++slice)
    {
        // The slice's bins k and the bins M - k they pair with, split.
        const int first = slice * n;
        alignas (64) float zr[n], zi[n], mr[n], mi[n];
        deinterleave (z + 2 * first, zr, zi, n);
        const int mirrorStart = size - first - n + 1;
        if (first == 0)
        {
            deinterleave (z + 2 * mirrorStart, mr, mi, n - 1);
            mr[n - 1] = z[0]; // bin M is bin 0
            mi[n - 1] = z[1];
        }
        else
            deinterleave (z + 2 * mirrorStart, mr, mi, n);

        alignas (64) float re[n], im[n];
        unpackBins (zr, zi, mr, mi, binTwiddles.data() + first, binTwiddles.data() + size + first, re, im, n);
        if (first == 0)
        {
            re[0] = z[0] + z[1]; // the first real bin
            im[0] = z[0] - z[1]; // the last
        }

        for (int chunk = 0; chunk < n / C; ++chunk)
        {
            float* to = spectra + ChunkedSpectra::chunkStart (first / C + chunk, slots, slot);
            std::copy_n (re + chunk * C, C, to);
            std::copy_n (im + chunk * C, C, to + C);
        }
    }
}

void SlicedRealFft::pack (const float* spectrum, float* transformed, int sliceBegin, int sliceEnd) const noexcept
{
    const float* yr = spectrum;
    const float* yi = spectrum + size;
    const float* wr = binTwiddles.data();
    const float* wi = wr + size;
    for (int slice = sliceBegin; slice < sliceEnd; ++slice)
    {
        const int begin = slice * kBinsPerSlice;
        if (begin == 0)
        {
            transformed[0] = 0.5f * (yr[0] + yi[0]);
            transformed[1] = 0.5f * (yr[0] - yi[0]);
        }
        packBins (yr, yi, size, wr, wi, transformed, std::max (1, begin), begin + kBinsPerSlice);
    }
}

void SlicedRealFft::forward (const float* reals, float* scratch, float* transformed, float* spectra, int slots,
                             int slot) const noexcept
{
    forwardFirstPass (reals, scratch, 0, firstPassSlices());
    forwardSecondPass (scratch, transformed, 0, secondPassSlices());
    unpack (transformed, spectra, slots, slot, 0, binSlices());
}
