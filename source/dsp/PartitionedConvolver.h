#pragma once

#include "dsp/FftwPlans.h"

#include <cstdint>
#include <fftw3.h>
#include <vector>

class SlicedRealFft;

/** Stereo convolution with a room-length response, without latency, at any
    block size.

    The response is cut into partitions that grow with their distance from
    its start (non-uniform partitioned convolution in the frequency domain,
    overlap-save):
    - the head: the first 2 x stageSizes[0] samples in partitions of
      headSize. Each block transforms the head period it has filled so far
      (even partly), so output sample n depends on input up to n, however
      the host cuts its blocks;
    - stages: each stage of partition size B takes the response from 2B on
      (up to where the next stage starts). Its work for a block of B input
      samples (the transform, the products with all its partitions, the
      inverse) is cut into slices and spread evenly over the B / headSize
      head periods that follow, and its output is played from one block
      later, which is why it starts at 2B: no block carries a whole large
      transform, and the costliest block stays close to the average.

    A response of one channel is heard on both sides; of two, the left input
    is convolved with the first and the right with the second.

    Everything is allocated, and every FFT plan made, by the constructor:
    process and reset allocate nothing, take no lock and make no system
    call. One thread at a time may call process or reset. */
class PartitionedConvolver
{
public:
    struct Partitioning
    {
        /** The head's partition size: a power of two from 16 to 4096. */
        int headSize = 64;
        /** Partition sizes of the stages after the head, each a power of two
            of at least 256 and 16 x headSize, growing. A stage exists only
            when the response reaches where it starts. */
        std::vector<int> stageSizes { 1024, 8192 };
    };

    /** Builds the engine for `length` samples of `numChannels` (1 or 2)
        channels. Throws std::bad_alloc when there is no memory for it. */
    PartitionedConvolver (const float* const* response, int numChannels, int length);
    PartitionedConvolver (const float* const* response, int numChannels, int length, const Partitioning& partitioning);
    ~PartitionedConvolver();

    /** Convolves the next numSamples of each side; in and out may be the same
        arrays. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    /** Forgets every sample processed so far: the output from here on is as
        if the input had been silent before. */
    void reset() noexcept;

    int getResponseLength() const noexcept { return responseLength; }

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

private:
    using Floats = FftwPlans::AlignedFloats;
    static constexpr int kSides = 2;

    struct Head
    {
        int size = 0;       // partition size (B0)
        int partitions = 0; // P0
        fftwf_plan forward = nullptr, inverse = nullptr;
        Floats response; // P0 partition spectra of the first side, chunked, scaled for the inverse
        Floats secondResponse;
        struct Side
        {
            Floats window;  // the last full period, then the one filling (2 B0 reals)
            Floats spectra; // input spectra of the last P0 periods, chunked
            Floats current; // spectrum of the period filling
            Floats history; // what the earlier periods add to the period filling (split)
            Floats sum;     // history + current x first partition (split)
            Floats bins;    // FFTW's complex bins (B0 + 1)
            Floats reals;   // the inverse transform (2 B0 reals)
            const float* response = nullptr;
        } sides[kSides];
    };

    /** One step of a stage's work for a block, run in some head period. */
    struct Work
    {
        enum Kind : std::uint8_t
        {
            forwardFirst,
            forwardSecond,
            unpack,
            multiply,
            pack,
            inverseFirst,
            inverseSecond
        };
        Kind kind;
        std::uint8_t side;
        int begin, end; // slices (chunks for multiply)
    };

    struct Stage
    {
        int size = 0;       // partition size (B)
        int partitions = 0; // P
        const SlicedRealFft* fft = nullptr;
        Floats response; // P partition spectra of the first side, chunked, scaled for the inverse
        Floats secondResponse;
        Floats scratch, transformed;  // between the passes (2B floats each), shared by both sides
        std::vector<Work> work;       // one block's work in order
        std::vector<int> periodStart; // work[periodStart[q] .. periodStart[q + 1]) in the q-th head period
        struct Side
        {
            Floats windows; // 3 windows of 2B reals: block j ends window j % 3 and starts window (j + 1) % 3
            Floats spectra; // input spectra of the last P blocks, chunked
            Floats sum;     // products summed over the partitions (split)
            Floats outputs; // 2 inverse transforms of 2B reals: block j's is played from (j + 2) B on
            const float* response = nullptr;
        } sides[kSides];
    };

    void buildHead (const float* const* response, int numChannels, int length);
    void buildStage (Stage& stage, int start, int end, const float* const* response, int numChannels, int length);
    void scheduleStage (Stage& stage);

    void processPeriodPart (const float* const* in, float* const* out, int offset, int count) noexcept;
    void endHeadPeriod() noexcept;
    void runStageWork (Stage& stage, const Work& work, std::int64_t block) noexcept;

    int responseLength = 0;
    Head head;
    std::vector<Stage> stages;
    std::int64_t time = 0; // samples processed since construction or the last reset
};
