// What idle Veltrane instances cost inside a host, as a user runs them: the
// built LV2 bundle loaded through the framework's own LV2 hosting (as the
// host tests load it), prepared and left idle, beside the same host with
// nothing loaded and with as many instances of a plug-in of another
// framework (the LV2 project's own example amplifier, plain C): what any
// LV2 plug-in costs in this host, the floor. The share of one core the
// whole process spends.

#include "host/Lv2StateText.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <ctime>
#include <memory>
#include <vector>

namespace
{
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

/** CPU time so far of this process's threads, in seconds: those the host
    runs under the process's own name (this thread, the LV2 host's worker)
    and all the others (the instances' own threads). */
struct ThreadTimes
{
    double host = 0.0, instances = 0.0;
};

ThreadTimes threadTimes()
{
    const auto processName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    ThreadTimes times;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        // schedstat: nanoseconds spent running, first field.
        const auto seconds = task.getChildFile ("schedstat")
                                 .loadFileAsString()
                                 .upToFirstOccurrenceOf (" ", false, false)
                                 .getLargeIntValue() *
                             1.0e-9;
        (task.getChildFile ("comm").loadFileAsString().trim() == processName ? times.host : times.instances) += seconds;
    }
    return times;
}

/** A 2-second stereo room (decaying noise) as a 32-bit float WAV file,
    written by hand: this host links no audio-file writers. */
juce::File writeRoom()
{
    constexpr int kRate = 48000, kFrames = 2 * kRate;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + kFrames * 8);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort (2);
    out.writeInt (kRate);
    out.writeInt (kRate * 8);
    out.writeShort (8);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (kFrames * 8);
    juce::Random random (3);
    for (int i = 0; i < kFrames * 2; ++i)
        out.writeFloat ((random.nextFloat() - 0.5f) * std::exp (-3.0f * static_cast<float> (i / 2) / kRate));
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("veltrane-bench-room.wav");
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

/** The host restores a saved state of the instance that names the room. */
void loadTheRoom (juce::AudioPluginInstance& plugin, const juce::File& room)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto state = Lv2StateText::namingResponse (saved.toString(), room);
    plugin.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
}

/** An LV2 plug-in: where its bundle lies and its URI. */
struct Lv2Plugin
{
    const char* folder;
    const char* uri;
};

const Lv2Plugin kVeltrane { VELTRANE_LV2_FOLDER, VELTRANE_LV2_URI };
// Debian's lv2-examples, which `make deps` installs.
const Lv2Plugin kExampleAmplifier { "/usr/lib/lv2", "http://lv2plug.in/plugins/eg-amp" };

// instances: 0 (the host alone), 1 or 64 of `plugin`; room: whether each
// holds the room (Veltrane only).
void idleLv2Instances (benchmark::State& state, const Lv2Plugin& plugin)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> descriptions;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (auto* format = formats.getFormat (i); format->getName() == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (plugin.folder), true, false);
            format->findAllTypesForFile (descriptions, plugin.uri);
        }
    if (descriptions.isEmpty())
    {
        state.SkipWithError ((juce::String (plugin.uri) + " was not found under " + plugin.folder).toRawUTF8());
        return;
    }

    const auto room = state.range (1) != 0 ? writeRoom() : juce::File();
    const juce::ScopeGuard deleteTheRoom { [&] { room.deleteFile(); } }; // after the instances
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < state.range (0); ++i)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (*descriptions[0], 48000.0, 512, error);
        if (instance == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        instance->setRateAndBufferSizeDetails (48000.0, 512);
        instance->prepareToPlay (48000.0, 512);
        if (room != juce::File())
            loadTheRoom (*instance, room);
        instances.push_back (std::move (instance));
    }
    juce::Thread::sleep (1000); // start-up work is not idle time

    double spent = 0.0, elapsed = 0.0;
    ThreadTimes split;
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const auto threadsBefore = threadTimes();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (2000);
        spent += processCpuSeconds() - cpuBefore;
        const auto threadsAfter = threadTimes();
        split.host += threadsAfter.host - threadsBefore.host;
        split.instances += threadsAfter.instances - threadsBefore.instances;
        elapsed += (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
    }
    // The whole process; the host's own threads (its LV2 worker polls
    // whatever is loaded); and what is left, the instances' threads.
    state.counters["core_percent"] = 100.0 * spent / elapsed;
    state.counters["host_threads_percent"] = 100.0 * split.host / elapsed;
    state.counters["instance_threads_percent"] = 100.0 * split.instances / elapsed;
}

/** Each case: three repetitions of 2 × 2 s, since the host's own worker
    varies by some tenths of a percent from run to run. */
void asIdleCase (benchmark::internal::Benchmark* idleCase)
{
    idleCase->ArgNames ({ "instances", "room" })
        ->Iterations (2)
        ->Repetitions (3)
        ->ReportAggregatesOnly (true)
        ->UseRealTime()
        ->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK_CAPTURE (idleLv2Instances, veltrane, kVeltrane)
    ->Apply (asIdleCase)
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 1 });
BENCHMARK_CAPTURE (idleLv2Instances, floor, kExampleAmplifier)->Apply (asIdleCase)->Args ({ 1, 0 })->Args ({ 64, 0 });

int main (int argc, char** argv)
{
    // The host's message thread is this one; instances keep to their own.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
