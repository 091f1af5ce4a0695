#pragma once

#include <cstddef>
#include <fftw3.h>
#include <memory>

/** FFTW single-precision plans, made once per shape for the whole process
    and kept until it ends. FFTW's planner is not thread-safe, so every plan
    is made under one process-wide lock; executing a plan with the
    new-array functions (fftwf_execute_dft and friends) is thread-safe and
    takes no lock. Plans are estimated (FFTW_ESTIMATE) the first time a shape
    is asked for.

    Plans are made on arrays aligned to kAlignment bytes: every array a plan
    is executed on must start at such an address too. */
namespace FftwPlans
{
constexpr std::size_t kAlignment = 64;

/** Real to complex, out of place: `size` reals to size / 2 + 1 bins. */
fftwf_plan realToComplex (int size);

/** Complex to real, out of place, unnormalised (size times the inverse);
    it overwrites its input. */
fftwf_plan complexToReal (int size);

/** `count` complex transforms of `size` points, out of place: element j of
    transform t is read at in[t * inDistance + j * inStride] and written to
    out[t * outDistance + j * outStride]. Sign -1 forward, +1 inverse
    (unnormalised). */
struct Batch
{
    int size = 0;
    int count = 0;
    int inStride = 1;
    int inDistance = 0;
    int outStride = 1;
    int outDistance = 0;
    int sign = FFTW_FORWARD;
};
fftwf_plan complexBatch (const Batch& batch);

/** Frees what allocateFloats gave out. */
struct AlignedFree
{
    void operator() (float* data) const noexcept;
};
using AlignedFloats = std::unique_ptr<float[], AlignedFree>;

/** `count` floats at a kAlignment-byte boundary, set to zero. Throws
    std::bad_alloc when there is no memory. */
AlignedFloats allocateFloats (std::size_t count);
} // namespace FftwPlans
