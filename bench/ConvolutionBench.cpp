#include "BenchSupport.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/ResponseShaping.h"
#include "dsp/ResponseWarmUp.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <ctime>
#include <fftw3.h>
#include <memory>
#include <sched.h>
#include <vector>
#include <zita-convolver.h>

namespace
{
using BenchSupport::kRate;

/** A stereo room of `seconds`: decaying noise, from -6 dB to -58 dB. */
juce::AudioBuffer<float> roomResponse (double seconds = 2.0)
{
    juce::AudioBuffer<float> response (2, static_cast<int> (seconds * kRate));
    juce::Random random (3);
    const double decay = -3.0 * 2.0 / seconds; // 6.9 dB per second for the 2 s room, slower for longer ones
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < response.getNumSamples(); ++i)
            response.setSample (channel, i,
                                (random.nextFloat() - 0.5f) * static_cast<float> (std::exp (decay * i / kRate)));
    return response;
}

/** The 2 s room as a WAV file in the temporary folder, written once per run
    and deleted when the run ends. */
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

juce::AudioBuffer<float> noiseBlock (int blockSize)
{
    juce::AudioBuffer<float> noise (2, blockSize);
    juce::Random random (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));
    return noise;
}

/** Runs `processOne` on `seconds` of fresh noise in blocks, untimed: long
    enough, for a response as long, that every partition holds input. */
template <typename ProcessOne>
void runFor (double seconds, int blockSize, ProcessOne&& processOne)
{
    const auto noise = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (double done = 0; done < seconds * kRate; done += blockSize)
    {
        buffer.makeCopyOf (noise, true);
        processOne (buffer);
    }
}

/** The costliest block's CPU time and its share of the block's real-time
    budget. */
void reportWorstBlock (benchmark::State& state, double worstMicroseconds, int blockSize)
{
    state.counters["worst_block_us"] = worstMicroseconds;
    state.counters["worst_budget_pct"] = 100.0 * worstMicroseconds / (1.0e6 * blockSize / kRate);
}

/** The costliest of `seconds` of blocks of fresh noise through
    `processOne`, in CPU time: each block is timed on its own. */
template <typename ProcessOne>
double costliestBlock (double seconds, int blockSize, ProcessOne&& processOne)
{
    const auto noise = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    double worst = 0.0;
    for (double done = 0; done < seconds * kRate; done += blockSize)
    {
        buffer.makeCopyOf (noise, true);
        const double started = threadMicroseconds();
        processOne (buffer);
        worst = juce::jmax (worst, threadMicroseconds() - started);
    }
    return worst;
}

/** Times `processOne` on fresh noise every block and reports the average
    (time per frame, real-time factor). */
template <typename ProcessOne>
void timeAverageBlock (benchmark::State& state, int blockSize, ProcessOne&& processOne)
{
    const auto noise = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, noise, channel, 0, blockSize);
        processOne (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    BenchSupport::reportPerFrame (state, blockSize);
}

/** The average as above; then, outside the timing (timing each block costs
    a system call), the costliest block of two seconds. */
template <typename ProcessOne>
void timeStereoBlocks (benchmark::State& state, int blockSize, ProcessOne&& processOne)
{
    timeAverageBlock (state, blockSize, processOne);
    reportWorstBlock (state, costliestBlock (2.0, blockSize, processOne), blockSize);
}

/** Runs blocks until the loader holds the response; gives the time taken. */
double blocksUntilLive (VeltraneProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ResponseWarmUp::runUntilLive (processor.getIRLoader(), [&] { processor.processBlock (buffer, midi); });
    return juce::Time::getMillisecondCounterHiRes() - started;
}

/** An instance at IR Mix 50 prepared for `blockSize`, with the room live. */
std::unique_ptr<VeltraneProcessor> instanceWithTheRoom (int blockSize = BenchSupport::kBlock)
{
    auto processor = std::make_unique<VeltraneProcessor> (BenchSupport::environment());
    ParameterValues::setPlainValue (processor->parameters, "irMix", 50.0f);
    processor->loadImpulseResponse (roomResponseFile());
    BenchSupport::prepare (*processor, 2, blockSize);

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    blocksUntilLive (*processor, silence);
    return processor;
}

// The whole chain with the room at IR Mix 50, at 64, 256 and 512-sample
// blocks, once the room's whole length holds input.
void stereoWithTwoSecondImpulseResponse (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    auto processor = instanceWithTheRoom (blockSize);
    juce::MidiBuffer midi;
    const auto processOne = [&] (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); };
    runFor (2.5, blockSize, processOne);
    timeStereoBlocks (state, blockSize, processOne);
}

/** A room as the loader prepares it (trimmed, normalised). */
juce::AudioBuffer<float> shapedAsLoaded (const juce::AudioBuffer<float>& room)
{
    return ResponseShaping::atSessionRate (ResponseShaping::fitAndTrim (room), kRate, kRate);
}

/** The engine for a room, as the loader builds it. */
std::unique_ptr<PartitionedConvolver> engineFor (const juce::AudioBuffer<float>& room)
{
    const auto shaped = shapedAsLoaded (room);
    const float* channels[] = { shaped.getReadPointer (0), shaped.getReadPointer (1) };
    return std::make_unique<PartitionedConvolver> (channels, 2, shaped.getNumSamples());
}

// The engine alone on the 2 s room (no copy of the dry signal, no blend).
void convolutionEngineAlone (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    auto engine = engineFor (roomResponse());
    const auto processOne = [&] (juce::AudioBuffer<float>& buffer)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        engine->process (left, right, left, right, buffer.getNumSamples());
    };
    runFor (2.5, blockSize, processOne);
    timeStereoBlocks (state, blockSize, processOne);
}

// The framework's engine as the loader used to run it (a 4096-sample head),
// on the same room: what the engine replaced.
void frameworkEngineAlone (benchmark::State& state)
{
    using Convolution = juce::dsp::Convolution;
    const auto blockSize = static_cast<int> (state.range (0));
    Convolution convolution (Convolution::NonUniform { 4096 });
    convolution.loadImpulseResponse (roomResponse(), kRate, Convolution::Stereo::yes, Convolution::Trim::yes,
                                     Convolution::Normalise::yes);
    convolution.prepare ({ kRate, static_cast<juce::uint32> (blockSize), 2 }); // builds the queued response here
    const auto processOne = [&] (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    runFor (2.5, blockSize, processOne);
    timeStereoBlocks (state, blockSize, processOne);
}

// zita-convolver (Debian's 4.0.3) on the same room, as a host runs it (with
// its measured transforms, where our engine estimates its plans): the
// first partition size equals the block, so the calling thread does the
// head and the library's worker threads (normal priority) the larger
// partitions. Each block waits for them (sync), so the output is whole even
// though the benchmark runs faster than real time. Registered with the
// process's CPU time, like the other engines here, so its workers count.
void zitaConvolverAlone (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    auto shaped = shapedAsLoaded (roomResponse());
    const auto length = static_cast<uint32_t> (shaped.getNumSamples());

    Convproc convolver;
    convolver.set_options (Convproc::OPT_FFTW_MEASURE); // its fastest transforms
    bool ready = convolver.configure (2, 2, length, static_cast<uint32_t> (blockSize),
                                      static_cast<uint32_t> (blockSize), Convproc::MAXPART, 0.0f) == 0;
    for (int channel = 0; ready && channel < 2; ++channel)
        ready = convolver.impdata_create (static_cast<uint32_t> (channel), static_cast<uint32_t> (channel), 1,
                                          shaped.getWritePointer (channel), 0, static_cast<int32_t> (length)) == 0;
    if (! ready || convolver.start_process (0, SCHED_OTHER) != 0)
    {
        state.SkipWithError ("zita-convolver refused the room");
        return;
    }

    const auto processOne = [&] (juce::AudioBuffer<float>& buffer)
    {
        const auto bytes = sizeof (float) * static_cast<size_t> (blockSize);
        for (uint32_t channel = 0; channel < 2; ++channel)
            std::memcpy (convolver.inpdata (channel), buffer.getReadPointer (static_cast<int> (channel)), bytes);
        convolver.process (true);
        for (uint32_t channel = 0; channel < 2; ++channel)
            std::memcpy (buffer.getWritePointer (static_cast<int> (channel)), convolver.outdata (channel), bytes);
    };
    runFor (2.5, blockSize, processOne);
    timeAverageBlock (state, blockSize, processOne);

    convolver.stop_process();
    while (! convolver.check_stop())
        juce::Thread::sleep (1);
    convolver.cleanup();
    // Its measured plans stay in FFTW's process-wide wisdom, which would
    // hand them to transforms our engine plans later in the run.
    fftwf_forget_wisdom();
}

/** Runs blocks through `processOne` untimed for `fillSeconds` (as long as
    the room, so that every partition holds input), then reports the
    average over three seconds of blocks and the costliest block of three
    more seconds with its share of the block's budget. */
template <typename ProcessOne>
void timeOnceFilled (benchmark::State& state, double fillSeconds, int blockSize, ProcessOne&& processOne)
{
    runFor (fillSeconds, blockSize, processOne);
    for (auto _ : state)
        runFor (3.0, blockSize, processOne);
    BenchSupport::reportPerFrame (state, 3.0 * kRate);
    reportWorstBlock (state, costliestBlock (3.0, blockSize, processOne), blockSize);
}

// The engine alone on rooms of 2 to 60 s at 64, 256 and 512-sample blocks:
// whether every block stays well within its budget.
void convolutionWorstBlock (benchmark::State& state)
{
    const auto seconds = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    auto engine = engineFor (roomResponse (seconds));
    timeOnceFilled (state, seconds + 0.2, blockSize,
                    [&] (juce::AudioBuffer<float>& buffer)
                    {
                        auto* left = buffer.getWritePointer (0);
                        auto* right = buffer.getWritePointer (1);
                        engine->process (left, right, left, right, buffer.getNumSamples());
                    });
}

// The same for the framework's engine as the loader used to run it, with
// the 60 s room at 512-sample blocks: its tail's whole transform and sum
// land in every eighth block. It sums every partition whatever its input,
// so it needs no filling first.
void frameworkEngineWorstBlock (benchmark::State& state)
{
    using Convolution = juce::dsp::Convolution;
    const auto seconds = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    Convolution convolution (Convolution::NonUniform { 4096 });
    convolution.loadImpulseResponse (roomResponse (seconds), kRate, Convolution::Stereo::yes, Convolution::Trim::yes,
                                     Convolution::Normalise::yes);
    convolution.prepare ({ kRate, static_cast<juce::uint32> (blockSize), 2 });
    timeOnceFilled (state, 0.2, blockSize,
                    [&] (juce::AudioBuffer<float>& buffer)
                    {
                        juce::dsp::AudioBlock<float> block (buffer);
                        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
                    });
}

// From the load call to the response in use, with audio blocks running as a
// host would run them.
void impulseResponseLoadToAudible (benchmark::State& state)
{
    const auto& file = roomResponseFile();
    double total = 0.0;

    for (auto _ : state)
    {
        VeltraneProcessor processor { BenchSupport::environment() };
        ParameterValues::setPlainValue (processor.parameters, "irMix", 50.0f);
        BenchSupport::prepare (processor, 2);
        juce::AudioBuffer<float> buffer (2, BenchSupport::kBlock);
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
    juce::Thread::sleep (500); // let anything started by the loads settle

    BenchSupport::measureIdleCoreShare (state);
}
} // namespace

BENCHMARK (stereoWithTwoSecondImpulseResponse)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512);
BENCHMARK (convolutionEngineAlone)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512)->MeasureProcessCPUTime();
BENCHMARK (frameworkEngineAlone)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512)->MeasureProcessCPUTime();
BENCHMARK (zitaConvolverAlone)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512)->MeasureProcessCPUTime();
BENCHMARK (convolutionWorstBlock)
    ->ArgNames ({ "seconds", "block" })
    ->ArgsProduct ({ { 2, 10, 30, 60 }, { 64, 256, 512 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (frameworkEngineWorstBlock)
    ->ArgNames ({ "seconds", "block" })
    ->Args ({ 60, 512 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (impulseResponseLoadToAudible)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (restoredResponseInUse)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (idleInstances)
    ->ArgNames ({ "instances", "room" })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 1 })
    ->Iterations (3)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
