#include "BenchSupport.h"
#include "remote/VXE_OSCReceiver.h"

#include <benchmark/benchmark.h>

namespace
{
using BenchSupport::processCpuSeconds;

// The receiver waits in poll() while idle; this reports what its thread
// costs meanwhile as a share of one core.
void idleReceiverCpuShare (benchmark::State& state)
{
    VXE_OSCReceiver receiver;
    receiver.startListening (0);
    while (receiver.getBoundPort() <= 0)
        juce::Thread::sleep (1);

    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        juce::Thread::sleep (1000);
        cpu += processCpuSeconds() - cpuBefore;
        wall += juce::Time::getMillisecondCounterHiRes() / 1000.0 - wallBefore;
    }

    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    receiver.stopListening();
}
} // namespace

BENCHMARK (idleReceiverCpuShare)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
