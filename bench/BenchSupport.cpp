/*
 * Helpers shared by the benchmarks. They apply parameter settings, set a layout and prepare at
 * kRate, time processBlock on fixed noise, and turn the timings into per-frame and real-time
 * counters. They also read CPU clocks so that any wait, such as a sleep or runMessageLoop, can be
 * priced as shares of one core. A chain benchmark calls apply, then prepare, then timeBlocks,
 * which ends in reportPerFrame.
 */
#include "BenchSupport.h"

#include "processor/ParameterValues.h"

#include <ctime>

namespace juce
{
// JUCE's own message-queue step (Linux). Plug-in builds have no modal loops
// to run the queue for a while, so the benchmarks run it themselves.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace BenchSupport
{
// Settings are applied in order, so a repeated id keeps its last value, and an empty list leaves
// the defaults.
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
    // The layout is set before prepareToPlay so that preparation sees the final channel count.
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (kRate, blockSize);
    processor.prepareToPlay (kRate, blockSize);
}

void timeBlocks (benchmark::State& state, VeltraneProcessor& processor, int numChannels, int blockSize)
{
    juce::AudioBuffer<float> noise (numChannels, blockSize), buffer (numChannels, blockSize);
    // Seed 1 gives the same noise, within ±0.25, on every run.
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
    // The rate counter multiplies by iterations and divides by elapsed time, and kInvert turns it
    // into time per frame: 512 frames in 1 ms gives 512000 frames/s, shown as about 1.95 µs.
    state.counters["per_frame"] = benchmark::Counter (
        framesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of work: 512 / 48000 = 0.0107 s of audio per 1 ms iteration
    // reads as 10.7.
    state.counters["x_realtime"] =
        benchmark::Counter (framesPerIteration / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

static double cpuSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

double processCpuSeconds() { return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID); }

double threadCpuSeconds() { return cpuSeconds (CLOCK_THREAD_CPUTIME_ID); }

CoreShare measureCoreShare (benchmark::State& state, const std::function<void (int milliseconds)>& wait)
{
    double process = 0.0, thread = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double processBefore = processCpuSeconds();
        const double threadBefore = threadCpuSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        wait (1000);
        process += processCpuSeconds() - processBefore;
        thread += threadCpuSeconds() - threadBefore;
        wall += juce::Time::getMillisecondCounterHiRes() / 1000.0 - wallBefore;
    }
    // Both CPU totals are divided by the summed wall time: 0.05 s of process CPU over 1 s gives
    // 5.0 percent.
    return { 100.0 * process / wall, 100.0 * thread / wall };
}

void measureIdleCoreShare (benchmark::State& state)
{
    state.counters["core_percent"] =
        measureCoreShare (state, [] (int milliseconds) { juce::Thread::sleep (milliseconds); }).process;
}

void runMessageLoop (int milliseconds)
{
    bool due = false;
    // The timer's callback runs on this thread during a dispatch, so the flag needs no locking.
    // The loop ends right after the message that set it.
    juce::Timer::callAfterDelay (milliseconds, [&due] { due = true; });
    while (! due)
        juce::dispatchNextMessageOnSystemQueue (false);
}
} // namespace BenchSupport
