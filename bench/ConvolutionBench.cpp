#include "BenchSupport.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using BenchSupport::kBlock;
using BenchSupport::kRate;

/** A 2-second stereo room: decaying noise, written once per run. */
juce::File roomResponseFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-room.wav");
    if (file.existsAsFile())
        return file;

    juce::AudioBuffer<float> response (2, static_cast<int> (2.0 * kRate));
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < response.getNumSamples(); ++i)
            response.setSample (channel, i,
                                (random.nextFloat() - 0.5f) * std::exp (-3.0f * static_cast<float> (i / kRate)));

    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), kRate, 2, 32, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
    return file;
}

/** Runs blocks until the engine holds the response; gives the time taken. */
double blocksUntilLive (VeltraneProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Until then the engine holds a one-sample pass-through response.
    while (processor.irLoader.getCurrentIRSize() <= 1 && juce::Time::getMillisecondCounterHiRes() - started < 30000.0)
    {
        processor.processBlock (buffer, midi);
        juce::Thread::sleep (1);
    }
    return juce::Time::getMillisecondCounterHiRes() - started;
}

void stereoWithTwoSecondImpulseResponse (benchmark::State& state)
{
    VeltraneProcessor processor { BenchSupport::environment() };
    ParameterValues::setPlainValue (processor.parameters, "irMix", 50.0f);
    const auto file = roomResponseFile();
    processor.irLoader.loadIRFromFile (file);
    processor.irLoader.rememberLoadedFile (file);
    BenchSupport::prepare (processor, 2);

    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    blocksUntilLive (processor, silence);
    BenchSupport::timeBlocks (state, processor, 2);
}

// From the load call to the engine swapping the response in, with audio
// blocks running as a host would run them.
void impulseResponseLoadToAudible (benchmark::State& state)
{
    const auto file = roomResponseFile();
    double total = 0.0;

    for (auto _ : state)
    {
        VeltraneProcessor processor { BenchSupport::environment() };
        ParameterValues::setPlainValue (processor.parameters, "irMix", 50.0f); // the engine swaps only while it runs
        BenchSupport::prepare (processor, 2);
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.irLoader.loadIRFromFile (file);
        processor.irLoader.rememberLoadedFile (file);
        blocksUntilLive (processor, buffer);
        total += juce::Time::getMillisecondCounterHiRes() - started;
    }
    state.counters["load_ms"] = total / static_cast<double> (state.iterations());
}
} // namespace

BENCHMARK (stereoWithTwoSecondImpulseResponse);
BENCHMARK (impulseResponseLoadToAudible)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
