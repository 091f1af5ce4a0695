#include "BenchSupport.h"

namespace BenchSupport
{
void prepare (VeltraneProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
}

void timeBlocks (benchmark::State& state, VeltraneProcessor& processor, int numChannels)
{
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
} // namespace BenchSupport
