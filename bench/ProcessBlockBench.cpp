#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Setting
{
    const char* id;
    float value;
};

void runChain (benchmark::State& state, int numChannels, std::initializer_list<Setting> settings)
{
    VeltraneProcessor processor;
    for (const auto& setting : settings)
        ParameterValues::setPlainValue (processor.parameters, setting.id, setting.value);

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> noise (numChannels, kBlock), buffer (numChannels, kBlock);
    juce::Random random (1);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < kBlock; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));

    // Fresh input every block keeps levels realistic; the copy is timed too
    // (a few ns per frame), which is cheaper and steadier than pausing.
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, noise, channel, 0, kBlock);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Shown as time per frame ("ns") and as seconds of audio per second of
    // work, the real-time factor (shown with a "/s" suffix).
    state.counters["per_frame"] =
        benchmark::Counter (kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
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
