#pragma once

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace BenchSupport
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** The benchmarks' instances exchange no datagrams, so they bind no port; the
    group file and the presets are the ones under the benchmark's own HOME. */
inline ProcessorEnvironment environment()
{
    ProcessorEnvironment environment;
    environment.receiverPort.reset();
    return environment;
}

/** Sets a mono (1) or stereo (2) layout and prepares at 48 kHz, 512 samples. */
void prepare (VeltraneProcessor& processor, int numChannels);

/** Times processBlock on fresh noise every block and reports the time per
    sample frame and the real-time factor. */
void timeBlocks (benchmark::State& state, VeltraneProcessor& processor, int numChannels);
} // namespace BenchSupport
