#pragma once

#include "dsp/ChunkedSpectra.h"

#include <fftw3.h>
#include <vector>

/** The FFT of 2M real samples, and its inverse, cut into slices of a few
    microseconds each, so that a large transform can be spread over many
    short periods of audio instead of landing whole in one.

    The 2M reals are taken as M complex numbers (even samples real, odd
    samples imaginary), whose M-point FFT is done in two passes (M = rows x
    columns): `columns` transforms of `rows` points with a twiddle factor
    each, then `rows` transforms of `columns` points. Each pass is cut into
    slices of kTransformsPerSlice transforms. The M complex bins then become
    the M + 1 bins of the real transform, in slices of kBinsPerSlice bins,
    written in ChunkedSpectra's layout. The inverse takes a split spectrum
    (as ChunkedSpectra sums them) and runs the same steps backwards; it is unnormalised: the inverse of the forward
    transform gives M times the input.

    The slices of one step depend only on the step before: run them in
    order, each step complete before the next begins. Every array is
    FftwPlans::kAlignment-aligned. One object per size serves the whole
    process (forSize); its functions are const and thread-safe. */
class SlicedRealFft
{
public:
    static constexpr int kTransformsPerSlice = 8;
    static constexpr int kBinsPerSlice = 256;

    /** The transform of 2 * complexSize reals, complexSize a power of two
        from 256 on. Made with its plans the first time a size is asked
        for; throws std::bad_alloc when there is no memory. */
    static const SlicedRealFft& forSize (int complexSize);

    int complexSize() const noexcept { return size; }
    int firstPassSlices() const noexcept { return columns / kTransformsPerSlice; }
    int secondPassSlices() const noexcept { return rows / kTransformsPerSlice; }
    int binSlices() const noexcept { return size / kBinsPerSlice; }

    /** Forward, in order: 2M reals -> `scratch` -> `transformed` (2M floats
        each, M complex numbers interleaved) -> slot `slot` of the chunked
        set `spectra` (M bins). */
    void forwardFirstPass (const float* reals, float* scratch, int sliceBegin, int sliceEnd) const noexcept;
    void forwardSecondPass (const float* scratch, float* transformed, int sliceBegin, int sliceEnd) const noexcept;
    void unpack (const float* transformed, float* spectra, int slots, int slot, int sliceBegin,
                 int sliceEnd) const noexcept;

    /** Inverse, in order: a split spectrum (M bins, as
        ChunkedSpectra::multiplyAccumulate sums) -> `transformed` -> `scratch`
        -> 2M reals. */
    void pack (const float* spectrum, float* transformed, int sliceBegin, int sliceEnd) const noexcept;
    void inverseFirstPass (const float* transformed, float* scratch, int sliceBegin, int sliceEnd) const noexcept;
    void inverseSecondPass (const float* scratch, float* reals, int sliceBegin, int sliceEnd) const noexcept;

    /** The whole forward transform, all slices of each step in turn. */
    void forward (const float* reals, float* scratch, float* transformed, float* spectra, int slots,
                  int slot) const noexcept;

private:
    explicit SlicedRealFft (int complexSize);

    void twiddle (float* scratch, int sliceBegin, int sliceEnd, float conjugate) const noexcept;

    int size, rows, columns;
    fftwf_plan forwardFirst = nullptr, forwardSecond = nullptr, inverseFirst = nullptr, inverseSecond = nullptr;
    std::vector<float> passTwiddles; // exp (-2 pi i c r / M) at 2 * (c * rows + r)
    std::vector<float> binTwiddles;  // exp (-pi i k / M): real parts at k, imaginary parts at M + k
};
