/*
 * Times the whole chain per frame for mono and stereo, at default settings and with a preset's
 * values, across block sizes. It also times many instances run one after another in each block.
 * Each case builds an instance, applies its settings, prepares it and times blocks of fixed noise.
 */
#include "BenchSupport.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using BenchSupport::kCinematicFarField;
using BenchSupport::Setting;

// The argument is the block size: the cost per frame should not depend on it.
void runChain (benchmark::State& state, int numChannels, const std::vector<Setting>& settings)
{
    // The benchmark argument is the block size, used both to prepare the instance and to size each
    // block.
    const auto blockSize = static_cast<int> (state.range (0));
    VeltraneProcessor processor { BenchSupport::environment() };
    BenchSupport::apply (processor, settings);
    BenchSupport::prepare (processor, numChannels, blockSize);
    BenchSupport::timeBlocks (state, processor, numChannels, blockSize);
}

// An empty list leaves every parameter at its default.
void stereoDefaults (benchmark::State& state) { runChain (state, 2, {}); }
void stereoCinematicFarField (benchmark::State& state) { runChain (state, 2, kCinematicFarField); }
void monoDefaults (benchmark::State& state) { runChain (state, 1, {}); }
void monoCinematicFarField (benchmark::State& state) { runChain (state, 1, kCinematicFarField); }
void stereoHalfMixWithGains (benchmark::State& state)
{
    runChain (state, 2, { { "depth", 40 }, { "mix", 50 }, { "inputGain", -3 }, { "outputGain", 2 } });
}

/** A host session with many tracks: every instance has its own buffer, and
    each block runs all of them one after another. per_frame is the time per
    frame of one instance, to compare with the single-instance figures. */
void manyInstances (benchmark::State& state, const std::vector<Setting>& settings)
{
    // The argument is the number of instances; every instance uses kBlock samples.
    const auto count = static_cast<int> (state.range (0));
    const int blockSize = BenchSupport::kBlock;

    std::vector<std::unique_ptr<VeltraneProcessor>> processors;
    std::vector<juce::AudioBuffer<float>> buffers;
    juce::AudioBuffer<float> noise (2, blockSize);
    juce::Random random (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));

    // Each instance gets its own buffer, as separate tracks would, so no instance reads another's
    // output.
    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<VeltraneProcessor> (BenchSupport::environment()));
        BenchSupport::apply (*processors.back(), settings);
        BenchSupport::prepare (*processors.back(), 2, blockSize);
        buffers.emplace_back (2, blockSize);
    }

    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& buffer = buffers[static_cast<std::size_t> (i)];
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, noise, channel, 0, blockSize);
            processors[static_cast<std::size_t> (i)]->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    // Frames per iteration count every instance: 64 instances of 512 frames give 32768. So
    // per_frame is per frame of one instance, while x_realtime (32768 / 48000 = 0.68 s of audio
    // per iteration) sums them all.
    BenchSupport::reportPerFrame (state, static_cast<double> (count) * blockSize);
}

void instancesDefaults (benchmark::State& state) { manyInstances (state, {}); }
void instancesCinematicFarField (benchmark::State& state) { manyInstances (state, kCinematicFarField); }
} // namespace

// Powers of two from 64 to 4096: seven block sizes.
BENCHMARK (stereoDefaults)->RangeMultiplier (2)->Range (64, 4096);
BENCHMARK (stereoCinematicFarField)->RangeMultiplier (2)->Range (64, 4096);
BENCHMARK (monoDefaults)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (monoCinematicFarField)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (stereoHalfMixWithGains)->Arg (512);
// One instance, as a baseline, against 64.
BENCHMARK (instancesDefaults)->Arg (1)->Arg (64);
BENCHMARK (instancesCinematicFarField)->Arg (1)->Arg (64);
