#include "dsp/FftwPlans.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

namespace FftwPlans
{
namespace
{
    enum class Kind
    {
        realToComplex,
        complexToReal,
        complexBatch
    };

    using Key = std::tuple<Kind, int, int, int, int, int, int, int, int>;

    struct Planner
    {
        std::mutex lock;
        std::map<Key, fftwf_plan> plans;
    };

    Planner& planner()
    {
        // Never destroyed: engines may run until the very end of the process.
        // Reachable to the end, so a leak checker sees the plans as kept.
        static auto* instance = new Planner();
        return *instance;
    }

    /** Arrays to plan on, aligned as the arrays the plans will run on. */
    struct PlanningArrays
    {
        explicit PlanningArrays (std::size_t floats)
            : in (allocateFloats (floats)),
              out (allocateFloats (floats))
        {
        }
        AlignedFloats in, out;
    };

    template <typename Make>
    fftwf_plan findOrMake (const Key& key, Make&& make)
    {
        auto& p = planner();
        const std::scoped_lock lock (p.lock);
        if (const auto found = p.plans.find (key); found != p.plans.end())
            return found->second;

        const auto plan = make();
        if (plan == nullptr)
            throw std::bad_alloc();
        p.plans.emplace (key, plan);
        return plan;
    }

    // Estimated, not measured: the engine's transforms are small batches that
    // FFTW's estimate plans as fast as its measurements do (checked with the
    // convolution benchmarks), and an estimate costs microseconds where
    // measuring costs a tenth of a second per process and gives plans that vary
    // from run to run.
    constexpr unsigned kFlags = FFTW_ESTIMATE;
} // namespace

fftwf_plan realToComplex (int size)
{
    return findOrMake ({ Kind::realToComplex, size, 0, 0, 0, 0, 0, 0, 0 },
                       [size]
                       {
                           PlanningArrays arrays (static_cast<std::size_t> (size + 2));
                           return fftwf_plan_dft_r2c_1d (size, arrays.in.get(),
                                                         reinterpret_cast<fftwf_complex*> (arrays.out.get()), kFlags);
                       });
}

fftwf_plan complexToReal (int size)
{
    return findOrMake ({ Kind::complexToReal, size, 0, 0, 0, 0, 0, 0, 0 },
                       [size]
                       {
                           PlanningArrays arrays (static_cast<std::size_t> (size + 2));
                           return fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (arrays.in.get()),
                                                         arrays.out.get(), kFlags);
                       });
}

fftwf_plan complexBatch (const Batch& b)
{
    return findOrMake (
        { Kind::complexBatch, b.size, b.count, b.inStride, b.inDistance, b.outStride, b.outDistance, b.sign, 0 },
        [&b]
        {
            // Large enough for the furthest element either side touches.
            const auto extent = [&b] (int stride, int distance)
            { return static_cast<std::size_t> ((b.size - 1) * stride + (b.count - 1) * distance + 1); };
            const auto complexCount = std::max (extent (b.inStride, b.inDistance), extent (b.outStride, b.outDistance));
            PlanningArrays arrays (2 * complexCount);
            int n = b.size;
            return fftwf_plan_many_dft (1, &n, b.count, reinterpret_cast<fftwf_complex*> (arrays.in.get()), nullptr,
                                        b.inStride, b.inDistance, reinterpret_cast<fftwf_complex*> (arrays.out.get()),
                                        nullptr, b.outStride, b.outDistance, b.sign, kFlags);
        });
}

void AlignedFree::operator() (float* data) const noexcept { std::free (data); }

AlignedFloats allocateFloats (std::size_t count)
{
    const auto bytes = ((count * sizeof (float) + kAlignment - 1) / kAlignment) * kAlignment;
    auto* data = static_cast<float*> (std::aligned_alloc (kAlignment, bytes == 0 ? kAlignment : bytes));
    if (data == nullptr)
        throw std::bad_alloc();
    std::memset (data, 0, bytes);
    return AlignedFloats (data);
}
} // namespace FftwPlans
