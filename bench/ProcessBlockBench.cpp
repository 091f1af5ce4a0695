#include "BenchSupport.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct Setting
{
    const char* id;
    float value;
};

void runChain (benchmark::State& state, int numChannels, std::initializer_list<Setting> settings)
{
    VeltraneProcessor processor { BenchSupport::environment() };
    for (const auto& setting : settings)
        ParameterValues::setPlainValue (processor.parameters, setting.id, setting.value);

    BenchSupport::prepare (processor, numChannels);
    BenchSupport::timeBlocks (state, processor, numChannels);
}

// The twelve values of the "Cinematic Far Field" factory preset: a heavy
// setting with every stage active.
const std::initializer_list<Setting> kCinematicFarField {
    { "depth", 75 }, { "room", 60 }, { "size", 35 }, { "dampen", 35 }, { "early", 50 }, { "late", 70 },
    { "air", 55 },   { "tone", 35 }, { "glue", 45 }, { "pan", 50 },    { "width", 55 }, { "scene", 75 },
};

void stereoDefaults (benchmark::State& state) { runChain (state, 2, {}); }
void stereoCinematicFarField (benchmark::State& state) { runChain (state, 2, kCinematicFarField); }
void monoCinematicFarField (benchmark::State& state) { runChain (state, 1, kCinematicFarField); }
void stereoHalfMixWithGains (benchmark::State& state)
{
    runChain (state, 2, { { "depth", 40 }, { "mix", 50 }, { "inputGain", -3 }, { "outputGain", 2 } });
}
} // namespace

BENCHMARK (stereoDefaults);
BENCHMARK (stereoCinematicFarField);
BENCHMARK (monoCinematicFarField);
BENCHMARK (stereoHalfMixWithGains);
