#include "BenchSupport.h"

#include "processor/ParameterValues.h"

#include <ctime>

namespace BenchSupport
{
void apply (VeltraneProcessor& processor, const std::vector<Setting>& settings)
{
    for (const auto& setting : settings)
        ParameterValues::setPlainValue (processor.parameters, setting.id, setting.value);
}

void prepare (VeltraneProcessor& processor, int numChannels, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (kRate, blockSize);
    processor.prepareToPlay (kRate, blockSize);
}

void timeBlocks (benchmark::State& state, VeltraneProcessor& processor, int numChannels, int blockSize)
{
    juce::AudioBuffer<float> noise (numChannels, blockSize), buffer (numChannels, blockSize);
    juce::Random random (1);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));

    // Fresh input every block keeps levels realistic; the copy is timed too
    // (a few ns per frame), which is cheaper and steadier than pausing.
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, noise, channel, 0, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerFrame (state, blockSize);
}

void reportPerFrame (benchmark::State& state, double framesPerIteration)
{
    state.counters["per_frame"] = benchmark::Counter (
        framesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter (framesPerIteration / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

void measureIdleCoreShare (benchmark::State& state)
{
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        juce::Thread::sleep (1000);
        cpu += processCpuSeconds() - cpuBefore;
        wall += juce::Time::getMillisecondCounterHiRes() / 1000.0 - wallBefore;
    }
    state.counters["core_percent"] = 100.0 * cpu / wall;
}
} // namespace BenchSupport
