#include "BenchSupport.h"
#include "dsp/ResponseWarmUp.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace
{
using BenchSupport::kBlock;
using BenchSupport::kRate;

/** The real-time budget of one block, in microseconds. */
constexpr double kBlockBudgetMicroseconds = 1.0e6 * kBlock / kRate;

/** A 2-second stereo room: decaying noise. */
juce::AudioBuffer<float> roomResponse()
{
    juce::AudioBuffer<float> response (2, static_cast<int> (2.0 * kRate));
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < response.getNumSamples(); ++i)
            response.setSample (channel, i,
                                (random.nextFloat() - 0.5f) * std::exp (-3.0f * static_cast<float> (i / kRate)));
    return response;
}

/** The room as a WAV file in the temporary folder, written once per run and
    deleted when the run ends. */
const juce::File& roomResponseFile()
{
    static const juce::TemporaryFile temporary (".wav");
    const auto& file = temporary.getFile();
    if (file.existsAsFile())
        return file;

    const auto response = roomResponse();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), kRate, 2, 32, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
    return file;
}

/** CPU time of the calling thread: a block's cost without the time the
    thread spent preempted by other work on a shared machine. */
double threadMicroseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1.0e6 + static_cast<double> (now.tv_nsec) * 1.0e-3;
}

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> noise (2, kBlock);
    juce::Random random (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kBlock; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));
    return noise;
}

/** Times `processOne` on fresh noise every block and reports the average
    (time per frame, real-time factor) and the costliest block (its CPU time
    and its share of the block's real-time budget). */
template <typename ProcessOne>
void timeStereoBlocks (benchmark::State& state, ProcessOne&& processOne)
{
    const auto noise = noiseBlock();
    juce::AudioBuffer<float> buffer (2, kBlock);
    double worst = 0.0;

    for (auto _ : state)
    {
        const double started = threadMicroseconds();
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, noise, channel, 0, kBlock);
        processOne (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        worst = juce::jmax (worst, threadMicroseconds() - started);
    }

    state.counters["per_frame"] =
        benchmark::Counter (kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["worst_block_us"] = worst;
    state.counters["worst_budget_pct"] = 100.0 * worst / kBlockBudgetMicroseconds;
}

/** Runs blocks until the engine holds the response; gives the time taken. */
double blocksUntilLive (VeltraneProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ResponseWarmUp::runUntilLive (processor.getIRLoader(), [&] { processor.processBlock (buffer, midi); });
    return juce::Time::getMillisecondCounterHiRes() - started;
}

/** An instance at IR Mix 50 with the room live in its engine. */
std::unique_ptr<VeltraneProcessor> instanceWithTheRoom()
{
    auto processor = std::make_unique<VeltraneProcessor> (BenchSupport::environment());
    ParameterValues::setPlainValue (processor->parameters, "irMix", 50.0f);
    const auto& file = roomResponseFile();
    processor->loadImpulseResponse (file);
    BenchSupport::prepare (*processor, 2);

    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    blocksUntilLive (*processor, silence);
    return processor;
}

// The whole chain with the room at IR Mix 50.
void stereoWithTwoSecondImpulseResponse (benchmark::State& state)
{
    auto processor = instanceWithTheRoom();
    juce::MidiBuffer midi;
    timeStereoBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); });
}

// The framework's convolution alone on the room, uniformly partitioned
// (head 0) or with a head of that many samples and a longer-block tail: how
// the head size was chosen.
void convolutionEngineAlone (benchmark::State& state)
{
    using Convolution = juce::dsp::Convolution;
    const auto head = static_cast<int> (state.range (0));
    auto convolution =
        head == 0 ? std::make_unique<Convolution>() : std::make_unique<Convolution> (Convolution::NonUniform { head });
    convolution->loadImpulseResponse (roomResponse(), kRate, Convolution::Stereo::yes, Convolution::Trim::yes,
                                      Convolution::Normalise::yes);
    convolution->prepare ({ kRate, static_cast<juce::uint32> (kBlock), 2 }); // builds the queued response here
    if (convolution->getCurrentIRSize() <= 1 || convolution->getLatency() != 0)
    {
        state.SkipWithError ("the response is not live, or the engine adds latency");
        return;
    }

    timeStereoBlocks (state,
                      [&] (juce::AudioBuffer<float>& buffer)
                      {
                          juce::dsp::AudioBlock<float> block (buffer);
                          convolution->process (juce::dsp::ProcessContextReplacing<float> (block));
                      });
}

// From the load call to the engine swapping the response in, with audio
// blocks running as a host would run them.
void impulseResponseLoadToAudible (benchmark::State& state)
{
    const auto& file = roomResponseFile();
    double total = 0.0;

    for (auto _ : state)
    {
        VeltraneProcessor processor { BenchSupport::environment() };
        ParameterValues::setPlainValue (processor.parameters, "irMix", 50.0f); // the engine swaps only while it runs
        BenchSupport::prepare (processor, 2);
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.loadImpulseResponse (file);
        blocksUntilLive (processor, buffer);
        total += juce::Time::getMillisecondCounterHiRes() - started;
    }
    state.counters["load_ms"] = total / static_cast<double> (state.iterations());
}

// A project restored into a prepared instance (as LV2 hosts do it): how long
// the restore takes now that it builds the named room's engine itself, and
// whether the room is in use from the first block after it.
void restoredResponseInUse (benchmark::State& state)
{
    const auto& file = roomResponseFile();
    juce::MemoryBlock saved;
    {
        VeltraneProcessor source { BenchSupport::environment() };
        ParameterValues::setPlainValue (source.parameters, "irMix", 50.0f);
        source.loadImpulseResponse (file);
        source.getStateInformation (saved);
    }

    double total = 0.0;
    bool liveAtOnce = true;
    for (auto _ : state)
    {
        VeltraneProcessor processor { BenchSupport::environment() };
        BenchSupport::prepare (processor, 2);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        total += juce::Time::getMillisecondCounterHiRes() - started;
        liveAtOnce = liveAtOnce && ResponseWarmUp::isLive (processor.getIRLoader().getCurrentIRSize());
    }
    state.counters["restore_ms"] = total / static_cast<double> (state.iterations());
    state.counters["live_at_first_block"] = liveAtOnce ? 1.0 : 0.0;
}

// Prepared instances with nothing to process, as in a paused session, with
// no response or with the room loaded: what their threads cost while
// waiting, as a share of one core.
void idleInstances (benchmark::State& state)
{
    const bool withTheRoom = state.range (1) != 0;
    std::vector<std::unique_ptr<VeltraneProcessor>> processors;
    for (int i = 0; i < state.range (0); ++i)
    {
        if (withTheRoom)
        {
            processors.push_back (instanceWithTheRoom());
            continue;
        }
        processors.push_back (std::make_unique<VeltraneProcessor> (BenchSupport::environment()));
        BenchSupport::prepare (*processors.back(), 2);
    }
    juce::Thread::sleep (500); // let the engines finish their hand-over work

    BenchSupport::measureIdleCoreShare (state);
}
} // namespace

BENCHMARK (stereoWithTwoSecondImpulseResponse);
BENCHMARK (convolutionEngineAlone)
    ->ArgName ("head")
    ->Arg (0)
    ->Arg (1024)
    ->Arg (2048)
    ->Arg (4096)
    ->Arg (8192)
    ->Arg (16384);
BENCHMARK (impulseResponseLoadToAudible)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (restoredResponseInUse)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (idleInstances)
    ->ArgNames ({ "instances", "room" })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 1 })
    ->Iterations (3)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
