/*
 * Convolves one or two response channels with a stereo input and no latency, by splitting the
 * response into a uniformly partitioned head of block B and optional later stages with larger
 * blocks M. The head transforms a 2B window on every call, so output is ready for each sample as
 * soon as it arrives. Each stage gathers its input block by block, then spreads the transform,
 * multiply and inverse transform of the block just completed over the head periods of the next
 * block, following a schedule built once per stage. That output plays in the block after, which is
 * why a stage handles only response samples from 2M onward. After construction, call process with
 * any block lengths, and call reset to start again from silence.
 */
#include "dsp/PartitionedConvolver.h"

#include "dsp/ChunkedSpectra.h"
#include "dsp/SlicedRealFft.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace
{
using ChunkedSpectra::kBinsPerChunk;
using ChunkedSpectra::kFloatsPerSlot;

constexpr int kMaxSides = 2;

std::size_t count (int n) noexcept { return static_cast<std::size_t> (n); }

// Example: divideRoundingUp (3616, 8192) is 1, so a partial last partition still gets a slot.
int divideRoundingUp (int numerator, int denominator) noexcept { return (numerator + denominator - 1) / denominator; }

/** FFTW's B + 1 interleaved bins into chunked slot `slot` (B bins, the last
    bin as bin 0's imaginary part), times `scale`. */
void binsToChunks (const float* bins, int numBins, float* spectra, int slots, int slot, float scale) noexcept
{
    for (int chunk = 0; chunk < numBins / kBinsPerChunk; ++chunk)
    {
        float* re = spectra + ChunkedSpectra::chunkStart (chunk, slots, slot);
        float* im = re + kBinsPerChunk;
        const float* from = bins + 2 * chunk * kBinsPerChunk;
        for (int b = 0; b < kBinsPerChunk; ++b)
        {
            re[b] = from[2 * b] * scale;
            im[b] = from[2 * b + 1] * scale;
        }
    }
    // This has to come after the loop: it replaces bin 0's imaginary part, which a real input's
    // transform leaves at zero, with the last bin's real part, so B bins hold all B + 1.
    spectra[ChunkedSpectra::chunkStart (0, slots, slot) + kBinsPerChunk] = bins[2 * numBins] * scale;
}

/** A split spectrum of B bins back into FFTW's B + 1 interleaved bins. */
void splitToBins (const float* spectrum, int numBins, float* bins) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        bins[2 * k] = spectrum[k];
        bins[2 * k + 1] = spectrum[numBins + k];
    }
    // Bin 0's imaginary slot held the last bin, so it is set back to zero here, after the loop has
    // written it. The last bin is then restored from where it rode.
    bins[1] = 0.0f;
    bins[2 * numBins] = spectrum[numBins];
    bins[2 * numBins + 1] = 0.0f;
}

/** Copies the samples of [from, to) of a channel that the response has,
    zero beyond its end, into `reals`, then zeros up to `total`. */
void copySegment (const float* channel, int length, int from, int to, float* reals, int total) noexcept
{
    // Clearing all of `total` first also gives the zero half of the 2B window that keeps the
    // circular convolution linear.
    std::fill (reals, reals + total, 0.0f);
    const int end = std::min (to, length);
    if (end > from)
        std::copy (channel + from, channel + end, reals);
}

// What a step of a stage's work costs, roughly, in nanoseconds on one core:
// the scheduler only needs their proportions right.
double firstPassSliceCost (int rows)
{
    // The trailing-zero count is log2 of a power-of-two size, standing in for the number of
    // butterfly passes.
    return 8.0 * rows * (0.35 + 0.12 * __builtin_ctz (static_cast<unsigned> (rows)));
}
double secondPassSliceCost (int columns)
{
    return 8.0 * columns * (0.2 + 0.12 * __builtin_ctz (static_cast<unsigned> (columns)));
}
constexpr double kBinSliceCost = 256.0 * 1.0;
/** Summing a chunk over all partitions: fast while the spectra stay in the
    cache, bound by memory once they do not. */
double multiplyChunkCost (int partitions, int size)
{
    // Example: size 4096 with 16 partitions gives 2 097 152 bytes, just over 2 MB, so the cost is
    // 5 + 8 * 16 = 133.
    const double spectraBytes = 2.0 * 2.0 * 2.0 * size * partitions * sizeof (float); // input and response, both sides
    return 5.0 + (spectraBytes > 2.0e6 ? 8.0 : 2.5) * partitions;
}
} // namespace

PartitionedConvolver::PartitionedConvolver (const float* const* response, int numChannels, int length)
    : PartitionedConvolver (response, numChannels, length, Partitioning())
{
}

PartitionedConvolver::PartitionedConvolver (const float* const* response, int numChannels, int length,
                                            const Partitioning& partitioning)
    : responseLength (std::max (1, length))
{
    assert (numChannels == 1 || numChannels == 2);
    numChannels = std::clamp (numChannels, 1, kMaxSides);
    length = std::max (0, length);

    head.size = partitioning.headSize;
    // The head covers the response up to twice the first stage size, because the first stage's
    // output comes 2M samples late. With no stages, the head covers all of it. A length of 0 still
    // gives one silent partition.
    const int headEnd = partitioning.stageSizes.empty() ? length : std::min (length, 2 * partitioning.stageSizes[0]);
    head.partitions = std::max (1, divideRoundingUp (headEnd, head.size));
    buildHead (response, numChannels, headEnd);

    for (std::size_t s = 0; s < partitioning.stageSizes.size(); ++s)
    {
        // Stage s covers [2 M_s, 2 M_(s+1)). Example: head 256, stages {1024, 8192} and length
        // 20000 give a head of 8 partitions, 14 partitions of 1024, and 1 of 8192.
        const int start = 2 * partitioning.stageSizes[s];
        // A stage that would start at or past the response's end is not built, and neither is any
        // later one.
        if (start >= length)
            break;
        const int end =
            s + 1 < partitioning.stageSizes.size() ? std::min (length, 2 * partitioning.stageSizes[s + 1]) : length;
        auto& stage = stages.emplace_back();
        stage.size = partitioning.stageSizes[s];
        assert (stage.size % head.size == 0);
        buildStage (stage, start, end, response, numChannels, length);
        scheduleStage (stage);
    }
}

PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::buildHead (const float* const* response, int numChannels, int headEnd)
{
    const int size = head.size;
    const int bins = size; // the last bin rides in bin 0
    // The transforms are 2B long, so each partition's product with a B-sample input block fits
    // without wrapping.
    head.forward = FftwPlans::realToComplex (2 * size);
    head.inverse = FftwPlans::complexToReal (2 * size);

    auto reals = FftwPlans::allocateFloats (count (2 * size));
    auto spectrum = FftwPlans::allocateFloats (count (2 * size + 2));
    Floats responses[kMaxSides];
    for (int channel = 0; channel < numChannels; ++channel)
    {
        responses[channel] = FftwPlans::allocateFloats (ChunkedSpectra::floatsFor (bins, head.partitions));
        for (int p = 0; p < head.partitions; ++p)
        {
            copySegment (response[channel], headEnd, p * size, (p + 1) * size, reals.get(), 2 * size);
            fftwf_execute_dft_r2c (head.forward, reals.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()));
            // The inverse gives 2 B0 times the convolution.
            binsToChunks (spectrum.get(), bins, responses[channel].get(), head.partitions, p,
                          0.5f / static_cast<float> (size));
        }
    }

    for (int side = 0; side < kSides; ++side)
    {
        auto& s = head.sides[side];
        s.window = FftwPlans::allocateFloats (count (2 * size));
        s.spectra = FftwPlans::allocateFloats (ChunkedSpectra::floatsFor (bins, head.partitions));
        s.current = FftwPlans::allocateFloats (count (2 * bins));
        s.history = FftwPlans::allocateFloats (count (2 * bins));
        s.sum = FftwPlans::allocateFloats (count (2 * bins));
        s.bins = FftwPlans::allocateFloats (count (2 * bins + 2));
        s.reals = FftwPlans::allocateFloats (count (2 * size));
        // With a mono response both sides point into responses[0]. The buffers are owned by
        // head.response and head.secondResponse, which these raw pointers must not outlive.
        s.response = responses[std::min (side, numChannels - 1)].get();
    }
    head.response = std::move (responses[0]);
    if (numChannels > 1)
        head.secondResponse = std::move (responses[1]);
}

void PartitionedConvolver::buildStage (Stage& stage, int start, int end, const float* const* response, int numChannels,
                                       int length)
{
    const int size = stage.size;
    stage.partitions = divideRoundingUp (end - start, size);
    stage.fft = &SlicedRealFft::forSize (size);
    stage.scratch = FftwPlans::allocateFloats (count (2 * size));
    stage.transformed = FftwPlans::allocateFloats (count (2 * size));

    auto reals = FftwPlans::allocateFloats (count (2 * size));
    Floats responses[kMaxSides];
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& spectra = responses[channel];
        spectra = FftwPlans::allocateFloats (ChunkedSpectra::floatsFor (size, stage.partitions));
        for (int p = 0; p < stage.partitions; ++p)
        {
            const int from = start + p * size;
            copySegment (response[channel], std::min (end, length), from, from + size, reals.get(), 2 * size);
            stage.fft->forward (reals.get(), stage.scratch.get(), stage.transformed.get(), spectra.get(),
                                stage.partitions, p);
        }
        // The inverse gives M = B times the convolution.
        const float scale = 1.0f / static_cast<float> (size);
        const auto total = ChunkedSpectra::floatsFor (size, stage.partitions);
        for (std::size_t i = 0; i < total; ++i)
            spectra[i] *= scale;
    }

    for (int side = 0; side < kSides; ++side)
    {
        auto& s = stage.sides[side];
        // There are three 2M windows, because during block b one is being filled in its second
        // half, the next gets the same input as its first half (the overlap), and the third,
        // holding block b - 1, is being transformed by scheduled work.
        s.windows = FftwPlans::allocateFloats (count (3 * 2 * size));
        s.spectra = FftwPlans::allocateFloats (ChunkedSpectra::floatsFor (size, stage.partitions));
        s.sum = FftwPlans::allocateFloats (count (2 * size));
        // There are two 2M outputs: the inverse for block b writes buffer b % 2 during block b +
        // 1, while buffer (b + 1) % 2 plays.
        s.outputs = FftwPlans::allocateFloats (count (2 * 2 * size));
        s.response = responses[std::min (side, numChannels - 1)].get();
    }
    stage.response = std::move (responses[0]);
    if (numChannels > 1)
        stage.secondResponse = std::move (responses[1]);
}

void PartitionedConvolver::scheduleStage (Stage& stage)
{
    // Every step of one block's work, in order, with its cost.
    struct Unit
    {
        Work::Kind kind;
        int side, index;
        double cost;
    };
    std::vector<Unit> units;
    const auto& fft = *stage.fft;
    const auto add = [&units] (Work::Kind kind, int side, int slices, double cost)
    {
        for (int i = 0; i < slices; ++i)
            units.push_back ({ kind, side, i, cost });
    };
    const int rows = fft.secondPassSlices() * SlicedRealFft::kTransformsPerSlice;
    const int columns = fft.firstPassSlices() * SlicedRealFft::kTransformsPerSlice;
    // Keep this order of units. Both sides share stage.scratch and stage.transformed, so one
    // side's forward transform must be unpacked before the other side's starts, and packing must
    // follow all the multiplies.
    for (int side = 0; side < kSides; ++side)
    {
        add (Work::forwardFirst, side, fft.firstPassSlices(), firstPassSliceCost (rows));
        add (Work::forwardSecond, side, fft.secondPassSlices(), secondPassSliceCost (columns));
        add (Work::unpack, side, fft.binSlices(), kBinSliceCost);
    }
    for (int side = 0; side < kSides; ++side)
        add (Work::multiply, side, stage.size / kBinsPerChunk, multiplyChunkCost (stage.partitions, stage.size));
    for (int side = 0; side < kSides; ++side)
    {
        add (Work::pack, side, fft.binSlices(), kBinSliceCost);
        add (Work::inverseFirst, side, fft.firstPassSlices(), firstPassSliceCost (rows));
        add (Work::inverseSecond, side, fft.secondPassSlices(), secondPassSliceCost (columns));
    }

    double total = 0.0;
    for (const auto& unit : units)
        total += unit.cost;

    // A unit goes to the head period in which the middle of its cost falls
    // when the total is spread evenly; consecutive units of one kind and
    // side within a period become one range.
    const int periods = stage.size / head.size;
    auto& work = stage.work;
    auto& periodStart = stage.periodStart;
    work.clear();
    periodStart.assign (count (periods + 1), 0);
    double before = 0.0;
    int period = 0;
    for (const auto& unit : units)
    {
        // Example: a total of 1000 spread over 4 periods, with a unit of cost 40 after 240, has
        // its middle at 260, so it is due in period 1. The last period caps anything rounding past
        // it.
        const int due = std::min (periods - 1, static_cast<int> ((before + 0.5 * unit.cost) / total * periods));
        while (period < due)
            periodStart[count (++period)] = static_cast<int> (work.size());
        before += unit.cost;

        // A range only grows inside the current period, so no range spans two periods' work.
        const bool extends = ! work.empty() && static_cast<int> (work.size()) > periodStart[count (period)] &&
                             work.back().kind == unit.kind && work.back().side == unit.side &&
                             work.back().end == unit.index;
        if (extends)
            ++work.back().end;
        else
            work.push_back ({ unit.kind, static_cast<std::uint8_t> (unit.side), unit.index, unit.index + 1 });
    }
    // Periods after the last unit get empty ranges, so periodStart[periods] is the work count.
    while (period < periods)
        periodStart[count (++period)] = static_cast<int> (work.size());
}

void PartitionedConvolver::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                    int numSamples) noexcept
{
    const float* const in[kSides] = { inLeft, inRight };
    float* const out[kSides] = { outLeft, outRight };
    for (int done = 0; done < numSamples;)
    {
        // Parts end at head-period boundaries so that endHeadPeriod runs exactly when a period
        // fills. Example: head 256, time 200 and 100 samples give parts of 56 and 44.
        const int position = static_cast<int> (time % head.size);
        const int part = std::min (numSamples - done, head.size - position);
        processPeriodPart (in, out, done, part);
        done += part;
    }
}

void PartitionedConvolver::processPeriodPart (const float* const* in, float* const* out, int offset,
                                              int numSamples) noexcept
{
    const int size = head.size;
    const int position = static_cast<int> (time % size);

    // Every side's input is taken before any output is written: the arrays
    // may be the same.
    for (int side = 0; side < kSides; ++side)
    {
        const float* input = in[side] + offset;
        std::copy (input, input + numSamples, head.sides[side].window.get() + size + position);
        for (auto& stage : stages)
        {
            const auto block = time / stage.size;
            const int at = static_cast<int> (time % stage.size);
            float* windows = stage.sides[side].windows.get();
            // The first copy fills block b's window in its second half, and the second copy fills
            // block b + 1's window in its first half.
            std::copy (input, input + numSamples, windows + (block % 3) * 2 * stage.size + stage.size + at);
            std::copy (input, input + numSamples, windows + ((block + 1) % 3) * 2 * stage.size + at);
        }
    }

    const int chunks = size / kBinsPerChunk;
    for (int side = 0; side < kSides; ++side)
    {
        auto& s = head.sides[side];
        // The whole window is transformed on every call, with zeros where samples have not yet
        // arrived, which is how the head needs no latency.
        fftwf_execute_dft_r2c (head.forward, s.window.get(), reinterpret_cast<fftwf_complex*> (s.bins.get()));
        binsToChunks (s.bins.get(), size, s.current.get(), 1, 0, 1.0f);
        ChunkedSpectra::multiplyAccumulate ({ s.current.get(), 1 }, 0, { s.response, head.partitions }, 0, 1,
                                            s.history.get(), s.sum.get(), size, 0, chunks);
        splitToBins (s.sum.get(), size, s.bins.get());
        fftwf_execute_dft_c2r (head.inverse, reinterpret_cast<fftwf_complex*> (s.bins.get()), s.reals.get());

        float* output = out[side] + offset;
        // The second half of the 2B result is the linear convolution for the current period's
        // positions.
        const float* convolved = s.reals.get() + size + position;
        std::copy (convolved, convolved + numSamples, output);
        for (const auto& stage : stages)
        {
            const auto block = time / stage.size;
            // This plays the output of the block before last, 2M samples late, matching the
            // stage's start at 2M in the response.
            const float* played =
                stage.sides[side].outputs.get() + (block % 2) * 2 * stage.size + stage.size + time % stage.size;
            for (int i = 0; i < numSamples; ++i)
                output[i] += played[i];
        }
    }

    time += numSamples;
    if (time % size == 0)
        endHeadPeriod();
}

void PartitionedConvolver::endHeadPeriod() noexcept
{
    const int size = head.size;
    const int chunks = size / kBinsPerChunk;
    // This is the index of the period that has just filled, counted since the reset.
    const auto period = time / size - 1;
    // Spectra fill slots in descending order, wrapping round, so the slot order reads newest
    // first.
    const int slot = head.partitions - 1 - static_cast<int> (period % head.partitions);
    for (auto& s : head.sides)
    {
        // The period just filled joins the input spectra (newest first in
        // slot order), and the sum of what all but the newest partition
        // bring to the next period is made.
        for (int chunk = 0; chunk < chunks; ++chunk)
            std::copy_n (s.current.get() + ChunkedSpectra::chunkStart (chunk, 1, 0), kFloatsPerSlot,
                         s.spectra.get() + ChunkedSpectra::chunkStart (chunk, head.partitions, slot));
        // Only periods since the reset are summed. Example: with 8 partitions, after period 0 only
        // the newest spectrum times partition 1 is added. From period 6 on, all 7 are.
        const int earlier = static_cast<int> (std::min<std::int64_t> (head.partitions - 1, period + 1));
        if (earlier > 0)
            ChunkedSpectra::multiplyAccumulate ({ s.spectra.get(), head.partitions }, slot,
                                                { s.response, head.partitions }, 1, earlier, nullptr, s.history.get(),
                                                size, 0, chunks);

        // The filled half becomes the next window's overlap, and the new half is zeroed for the
        // per-call transforms.
        std::copy_n (s.window.get() + size, size, s.window.get());
        std::fill_n (s.window.get() + size, size, 0.0f);
    }

    for (auto& stage : stages)
    {
        // Until a whole stage block has arrived there is no work to run.
        if (time < stage.size)
            continue;
        const auto block = time / stage.size - 1;
        // This finds which head period of the current block has just ended, and so which slice of
        // the schedule runs now.
        const int step = static_cast<int> (time % stage.size) / size;
        const int first = stage.periodStart[count (step)], last = stage.periodStart[count (step + 1)];
        for (int w = first; w < last; ++w)
            runStageWork (stage, stage.work[count (w)], block);
    }
}

void PartitionedConvolver::runStageWork (Stage& stage, const Work& work, std::int64_t block) noexcept
{
    const auto& fft = *stage.fft;
    auto& s = stage.sides[work.side];
    const auto reals = count (2 * stage.size);
    // This uses the same descending slot order as the head, with the block just completed in the
    // newest slot.
    const int slot = stage.partitions - 1 - static_cast<int> (block % stage.partitions);
    switch (work.kind)
    {
        case Work::forwardFirst:
            fft.forwardFirstPass (s.windows.get() + static_cast<std::size_t> (block % 3) * reals, stage.scratch.get(),
                                  work.begin, work.end);
            break;
        case Work::forwardSecond:
            fft.forwardSecondPass (stage.scratch.get(), stage.transformed.get(), work.begin, work.end);
            break;
        case Work::unpack:
            fft.unpack (stage.transformed.get(), s.spectra.get(), stage.partitions, slot, work.begin, work.end);
            break;
        case Work::multiply:
        {
            // Only blocks since the reset hold spectra. Example: block 0 multiplies 1 partition,
            // and from block P - 1 on all P are multiplied.
            const int valid = static_cast<int> (std::min<std::int64_t> (stage.partitions, block + 1));
            ChunkedSpectra::multiplyAccumulate ({ s.spectra.get(), stage.partitions }, slot,
                                                { s.response, stage.partitions }, 0, valid, nullptr, s.sum.get(),
                                                stage.size, work.begin, work.end);
            break;
        }
        case Work::pack:
            fft.pack (s.sum.get(), stage.transformed.get(), work.begin, work.end);
            break;
        case Work::inverseFirst:
            fft.inverseFirstPass (stage.transformed.get(), stage.scratch.get(), work.begin, work.end);
            break;
        case Work::inverseSecond:
            fft.inverseSecondPass (stage.scratch.get(), s.outputs.get() + static_cast<std::size_t> (block % 2) * reals,
                                   work.begin, work.end);
            break;
    }
}

void PartitionedConvolver::reset() noexcept
{
    time = 0;
    for (auto& s : head.sides)
    {
        std::fill_n (s.window.get(), 2 * head.size, 0.0f);
        std::fill_n (s.history.get(), 2 * head.size, 0.0f);
    }
    // Input spectra from before are never read again (a block sums only the
    // blocks since the reset); what the first blocks read of the windows
    // and the outputs is cleared.
    for (auto& stage : stages)
        for (auto& s : stage.sides)
        {
            std::fill_n (s.windows.get(), stage.size, 0.0f);
            std::fill_n (s.outputs.get() + stage.size, stage.size, 0.0f);
            std::fill_n (s.outputs.get() + 3 * stage.size, stage.size, 0.0f);
        }
}
